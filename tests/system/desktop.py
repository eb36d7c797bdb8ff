"""A private X display for the whole-system tests, Python standard library
only: Xvfb started directly, input through xdotool, and screenshots read
from the root window with Xlib's XGetImage (through ctypes), kept as PNG.

`Display()` starts Xvfb on a free display number (claimed with an flock
under /tmp/.tavrune-xvfb, the same claim files the C++ client tests use, so
the two never take one number); `.env` is what a program needs to open a
window there; `.shot()` a `Shot`; `.key`, `.key_down`, `.key_up`, `.type`,
`.move`, `.button_down`, `.button_up`, `.click` drive xdotool; `.stop()`.
"""

import ctypes
import ctypes.util
import fcntl
import os
import struct
import subprocess
import time
import zlib

CLAIM_DIR = "/tmp/.tavrune-xvfb"
FIRST_DISPLAY = 100        # display numbers tried, above what a desktop uses
DISPLAY_SPAN = 800
START_TIMEOUT = 20.0       # seconds for Xvfb to accept connections on a loaded machine
XDOTOOL_TIMEOUT = 10.0     # seconds for one xdotool call
PR_SET_PDEATHSIG = 1       # prctl: a signal for the child when its parent dies
ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF

_libc = ctypes.CDLL(None, use_errno=True)


def die_with_parent():
    """preexec_fn: the child gets SIGTERM when the test process dies, so a
    test killed on its time limit leaves no X server or game behind."""
    _libc.prctl(PR_SET_PDEATHSIG, 15, 0, 0, 0)


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


def _xlib():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XGetImage.restype = ctypes.POINTER(_XImage)
    lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    return lib


class Shot:
    """One screenful: `w`, `h` and (r, g, b) per pixel."""

    def __init__(self, w, h, rgb):
        self.w, self.h, self.rgb = w, h, rgb   # rgb: bytes, 3 per pixel, rows top down

    def at(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.rgb[i:i + 3])

    def pixels(self, x, y, w, h):
        for j in range(y, y + h):
            for i in range(x, x + w):
                yield self.at(i, j)

    def mean(self, x, y, w, h):
        """The average colour of a rectangle."""
        n, s = 0, [0, 0, 0]
        for p in self.pixels(x, y, w, h):
            n += 1
            for k in range(3):
                s[k] += p[k]
        return tuple(v / max(n, 1) for v in s)

    def count(self, x, y, w, h, test):
        """How many pixels of a rectangle pass `test((r, g, b))`."""
        return sum(1 for p in self.pixels(x, y, w, h) if test(p))

    def colours(self, x, y, w, h):
        """The number of distinct colours in a rectangle."""
        return len(set(self.pixels(x, y, w, h)))

    def differs(self, other, x, y, w, h, by=24):
        """Pixels of a rectangle that changed by more than `by` in a channel."""
        return sum(1 for a, b in zip(self.pixels(x, y, w, h), other.pixels(x, y, w, h))
                   if max(abs(a[k] - b[k]) for k in range(3)) > by)

    def save_png(self, path):
        rows = b"".join(b"\0" + self.rgb[y * self.w * 3:(y + 1) * self.w * 3] for y in range(self.h))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
        with open(path, "wb") as f:
            f.write(png)


class Display:
    """Xvfb on a display number of our own."""

    def __init__(self, width=800, height=600):
        self.proc = None
        self._claim = None
        self._x = None
        self._dpy = None
        os.makedirs(CLAIM_DIR, exist_ok=True)
        first = os.getpid() % DISPLAY_SPAN
        for i in range(DISPLAY_SPAN):
            n = FIRST_DISPLAY + (first + i) % DISPLAY_SPAN
            if self._claim_number(n):
                break
        else:
            raise RuntimeError("no free X display number")
        self.number = n
        self.name = ":%d" % n
        # -noreset: SDL opens and closes a probe connection first, and a
        # server resetting after its last client refuses the next one for a moment.
        self.proc = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "%dx%dx24" % (width, height),
                                      "-nolisten", "tcp", "-noreset"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=die_with_parent)
        self._x = _xlib()
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            if self.proc.poll() is not None:
                raise RuntimeError("Xvfb %s ended at start (%s)" % (self.name, self.proc.returncode))
            self._dpy = self._x.XOpenDisplay(self.name.encode())
            if self._dpy:
                break
            if time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("Xvfb %s did not come up" % self.name)
            time.sleep(0.05)
        self.width, self.height = width, height
        self.env = dict(os.environ, DISPLAY=self.name, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="x11")

    def _claim_number(self, n):
        f = open(os.path.join(CLAIM_DIR, "%d.lock" % n), "a+")
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            f.close()
            return False
        # A number whose X lock or socket exists is somebody's: even a failing
        # second server on it may remove the running one's socket.
        if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
            f.close()
            return False
        self._claim = f
        return True

    def shot(self):
        """The whole screen as it is now."""
        root = self._x.XDefaultRootWindow(self._dpy)
        p = self._x.XGetImage(self._dpy, root, 0, 0, self.width, self.height, ALL_PLANES, ZPIXMAP)
        if not p:
            raise RuntimeError("XGetImage failed")
        img = p.contents
        try:
            if img.bits_per_pixel != 32 or img.byte_order != 0:
                raise RuntimeError("unexpected screen format: %d bits, byte order %d"
                                   % (img.bits_per_pixel, img.byte_order))
            raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        finally:
            img.destroy_image(ctypes.cast(p, ctypes.c_void_p))
        # Little-endian 32-bit pixels: blue, green, red, unused.
        rgb = bytearray(self.width * self.height * 3)
        for y in range(self.height):
            row = raw[y * img.bytes_per_line:y * img.bytes_per_line + self.width * 4]
            out = y * self.width * 3
            rgb[out:out + self.width * 3:3] = row[2::4]
            rgb[out + 1:out + self.width * 3:3] = row[1::4]
            rgb[out + 2:out + self.width * 3:3] = row[0::4]
        return Shot(self.width, self.height, bytes(rgb))

    # -- input through xdotool (XTEST: what a real keyboard and mouse send) ----

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True,
                       timeout=XDOTOOL_TIMEOUT, stdout=subprocess.DEVNULL)

    def key_down(self, key):
        self.xdotool("keydown", key)

    def key_up(self, key):
        self.xdotool("keyup", key)

    def key(self, key, hold=0.05):
        """A press and, `hold` seconds later, the release."""
        self.key_down(key)
        time.sleep(hold)
        self.key_up(key)

    def type(self, text):
        self.xdotool("type", "--delay", 40, text)

    def move(self, x, y):
        self.xdotool("mousemove", x, y)

    def button_down(self, button=1):
        self.xdotool("mousedown", button)

    def button_up(self, button=1):
        self.xdotool("mouseup", button)

    def click(self, x, y, button=1, hold=0.05):
        self.move(x, y)
        time.sleep(0.05)
        self.button_down(button)
        time.sleep(hold)
        self.button_up(button)

    def stop(self):
        if self._dpy:
            self._x.XCloseDisplay(self._dpy)
            self._dpy = None
        if self.proc is not None:
            if self.proc.poll() is None:
                self.proc.terminate()
                try:
                    self.proc.wait(10)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
            self.proc = None
        if self._claim is not None:
            self._claim.close()
            self._claim = None

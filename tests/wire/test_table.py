"""The raw-protocol test client's tables against the game's own wire list.

The program in WIRE_TABLE prints the list the C++ builders and readers are
held to (message numbers, payload layouts, records, the parts of the state
block, the protocol's constants); every table of tavwire must say the same.
Layouts written as conditional codecs are checked by what they do: payloads
generated from the list, in every variant its conditions allow, must decode
to the fields the list names and encode back to the same bytes.
"""

import itertools
import os
import subprocess
import unittest

import tavwire as tw

# tavwire's field kinds by the list's names for them.
_PRIM_NAMES = {"boolean": "bool", "string": "str"}

# tavwire's names for constants the C++ side names otherwise.
_CONSTANT_NAMES = {
    "MOUSE_BUTTON_LEFT": "MOUSE_LEFT",
    "MOUSE_BUTTON_RIGHT": "MOUSE_RIGHT",
    "CHAT_PLAYER_LIST": "CHAT_PLAYERS",
}

_DIRECTIONS = {"TO_SERVER": tw.TO_SERVER, "TO_CLIENT": tw.TO_CLIENT}


class Field:
    def __init__(self, text):
        self.name, kind = text.split(":", 1)
        self.kind, _, self.cond = kind.partition("?")

    def __repr__(self):
        return "%s:%s%s" % (self.name, self.kind, "?" + self.cond if self.cond else "")


def parse_fields(text):
    return [Field(word) for word in text.split()]


def load_table():
    program = os.environ.get("WIRE_TABLE")
    if not program:
        raise AssertionError("WIRE_TABLE must name the wire-list printer (ctest sets it)")
    out = subprocess.run([program], check=True, stdout=subprocess.PIPE, text=True).stdout
    table = {"message": {}, "payload": {}, "record": {}, "part": [], "constant": {}}
    for line in out.splitlines():
        what, rest = line.split(" ", 1)
        if what == "message":
            number, name = rest.split()
            table["message"][name] = int(number)
        elif what == "payload":
            name, direction, *fields = rest.split(" ")
            table["payload"][(name, _DIRECTIONS[direction])] = parse_fields(" ".join(fields))
        elif what == "record":
            name, _, fields = rest.partition(" ")
            table["record"][name] = parse_fields(fields)
        elif what == "part":
            bit, name, kind = rest.split()
            table["part"].append((int(bit), name, kind))
        elif what == "constant":
            name, value = rest.split()
            table["constant"][name] = int(value)
        else:
            raise AssertionError("unknown line from the wire-list printer: %r" % line)
    return table


def kind_name(kind):
    """The list's name for one of tavwire's field kinds."""
    if isinstance(kind, tw._RecordKind):
        return kind.cls.__name__
    if isinstance(kind, tw._Prim):
        return _PRIM_NAMES.get(kind.name, kind.name)
    raise AssertionError("unknown field kind %r" % kind)


class Generator:
    """Payloads and the values they hold, generated from the list."""

    def __init__(self, table):
        self.table = table
        self.counter = 0

    def _next(self):
        self.counter += 1
        return self.counter

    def value(self, kind):
        """(python value, bytes) of one field of `kind`."""
        n = self._next()
        w = tw.Writer()
        if kind in ("u8", "bool"):
            v = {"u8": n % 200 + 2, "bool": True}[kind]
            getattr(w, "boolean" if kind == "bool" else kind)(v)
        elif kind in ("i16", "i32"):
            v = n + 2
            getattr(w, kind)(v)
        elif kind in ("u16", "u32"):
            v = n + 1000
            getattr(w, kind)(v)
        elif kind == "f32":
            v = n + 0.5
            w.f32(v)
        elif kind == "str":
            v = "t%d" % n
            w.string(v)
        elif kind == "point":
            v = (n + 0.25, -n - 0.75)
            w.point(v)
        elif kind == "rect":
            v = (n, -n, n + 1, n + 2)
            w.rect(v)
        elif kind == "state":
            # Every part but the box, which a Msg_Entity never carries.
            parts = {}
            w.u8(sum(bit for bit, name, _ in self.table["part"] if name != "bounds"))
            for bit, name, part_kind in self.table["part"]:
                if name != "bounds":
                    parts[name], data = self.value(part_kind)
                    w.raw(data)
            v = tw.EntityState(**parts)
        elif kind in self.table["record"]:
            fields = {}
            for f in self.table["record"][kind]:
                fields[f.name], data = self.value(f.kind)
                w.raw(data)
            v = getattr(tw, kind)(**fields)
        else:
            raise AssertionError("the list names an unknown kind %r" % kind)
        return v, w.bytes()

    def payloads(self, fields):
        """Every variant of a layout: (expected fields, payload bytes)."""
        conds = [f for f in fields if f.cond]
        for choice in itertools.product((True, False), repeat=len(conds)):
            wanted = dict(zip((f.name for f in conds), choice))
            # Values that make each condition hold or not, as chosen.
            forced = {}
            for f in conds:
                on = wanted[f.name]
                if "=" in f.cond:
                    ref, number = f.cond.split("=")
                    forced[ref] = int(number) if on else int(number) + 1
                elif f.cond.endswith("<0"):
                    forced[f.cond[:-2]] = -1 if on else 1
                elif f.cond != "rest":
                    forced[f.cond] = "w" if on else ""
            values, w = {}, tw.Writer()
            for f in fields:
                if f.cond and not wanted[f.name]:
                    values[f.name] = None
                    continue
                if f.name in forced:
                    v = forced[f.name]
                    data = tw.Writer()
                    getattr(data, {"str": "string", "bool": "boolean"}.get(f.kind, f.kind))(v)
                    data = data.bytes()
                else:
                    v, data = self.value(f.kind)
                values[f.name] = v
                w.raw(data)
            yield values, w.bytes()


class WireTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.table = load_table()

    def test_message_numbers(self):
        self.assertEqual({m.name: int(m) for m in tw.Msg}, self.table["message"])
        with_payload = {self.table["message"][name] for name, _ in self.table["payload"]}
        reserved = set(self.table["message"].values()) - with_payload
        self.assertEqual(set(tw.RESERVED_MSGS), reserved)

    def test_constants(self):
        for name, value in self.table["constant"].items():
            with self.subTest(constant=name):
                py_name = _CONSTANT_NAMES.get(name, name)
                self.assertTrue(hasattr(tw, py_name), "tavwire lacks %s" % py_name)
                self.assertEqual(getattr(tw, py_name), value)

    def test_records(self):
        py_records = {name for name in dir(tw)
                      if isinstance(getattr(tw, name), type) and issubclass(getattr(tw, name), tw._Record)
                      and getattr(tw, name).LAYOUT}
        self.assertEqual(py_records, set(self.table["record"]))
        for name, fields in self.table["record"].items():
            with self.subTest(record=name):
                py = [(n, kind_name(k)) for n, k in getattr(tw, name).LAYOUT]
                self.assertEqual(py, [(f.name, f.kind) for f in fields])

    def test_state_parts(self):
        py = [(bit, name, kind_name(kind)) for bit, name, kind in tw.EntityState._PARTS]
        self.assertEqual(py, self.table["part"])

    def test_payload_layouts(self):
        self.assertEqual({(tw.Msg(m).name, d) for m, d in tw._LAYOUTS}, set(self.table["payload"]),
                         "tavwire's payloads and the list's differ")
        gen = Generator(self.table)
        for (name, direction), fields in self.table["payload"].items():
            with self.subTest(payload=name, direction=direction):
                msg = tw.Msg[name]
                codec = tw._LAYOUTS[(msg, direction)]
                if not isinstance(codec, tw._Custom):
                    self.assertEqual([(n, kind_name(k)) for n, k in codec], [(f.name, f.kind) for f in fields])
                else:
                    self.assertEqual(codec.names, {f.name for f in fields})
                # What the codec does, on every variant the list allows.
                for values, payload in gen.payloads(fields):
                    decoded = vars(tw.decode(msg, direction, payload))
                    decoded.pop("msg")
                    self.assertEqual(decoded, values)
                    sent = {k: v for k, v in decoded.items() if v is not None}
                    self.assertEqual(tw.encode(msg, direction, **sent), payload)


if __name__ == "__main__":
    unittest.main()

"""What a careless script author or administrator is told, against the
server as a process (paths of the programs in TV_SERVER and TV_GENDATA): a
hook declared with the wrong number of parameters, a _Main ended by a stack
overflow, a map that does not exist at start-up, texts given to number
settings and a mode that does not exist, and a hook that warns in every
frame. Each is told in the log, once, and nothing else changes."""

import re
import time
import unittest

from tavserver import GENDATA, SERVER, Server
from tavwire import Msg, SelectedWeapon, join, drain, MOUSE_LEFT, MOUSE_PRESSED

WAIT = 15.0  # generous: the suite may share the machine with heavy builds

HOSTS = ("host AddWeapon(t, name, script, anim, cooldown, ammo);\nhost EquipWeapon(player, name, ammo);\n"
         "host AddTrigger(level, script, x, y, w, h);\nhost GetPos(id);\n")

# A fire hook of the given parameters that would write to them, and a
# trigger that prints the script's last global whenever it changes. The
# fire hook is called with two arguments.
def count_script(params):
    return (HOSTS + "var g_shown;\nvar g_keep;\n"
            "func fire(" + params + ")\n{\n    print \"fired\\n\";\n    player = 5;\n    return 0;\n}\n"
            "func look(player)\n{\n"
            "    if (g_keep != g_shown) { g_shown = g_keep; print \"keep \"; print g_keep; print \"\\n\"; }\n"
            "    return 0;\n}\n"
            "func _main()\n{\n    g_keep = 42;\n"
            '    AddWeapon(1, "gun", "row:fire", "", 0, 50);\n    EquipWeapon(0, "gun", 10);\n'
            '    AddTrigger("arena", "row:look", 0, 0, 5000, 5000);\n}\n')


def started(server):
    server.start()
    return server


@unittest.skipUnless(SERVER and GENDATA, "TV_SERVER and TV_GENDATA name the programs")
class HookParameters(unittest.TestCase):
    def test_wrong_count_is_not_run_and_named_once(self):
        for params, declared in (("player, aim, extra", "3 parameters"), ("player", "1 parameter")):
            with self.subTest(params=params):
                server = started(Server(files={"scripts/row.zss": count_script(params)}, generated=True))
                client = None
                try:
                    client = server.client(WAIT).connect()
                    join(client, "ann", WAIT)
                    server.command("loadscript row.zss")
                    server.wait_log("Loaded script row.zss successfully", WAIT)
                    server.wait_log("keep 42", WAIT)
                    client.send_msg(Msg.SelectWeapon, selected=SelectedWeapon(1, 0))
                    client.send_msg(Msg.MouseRequest, action=MOUSE_PRESSED, buttons=MOUSE_LEFT, x=1.0, y=0.0)
                    # The fire button stays held: the weapon is tried in every frame.
                    chats = [f.decode().text for f in drain(client, 1.0) if f.header == Msg.Chat]
                    self.assertIn("Unable to fire", " ".join(chats))
                    out = server.log()
                    line = "Script row.zss: FIRE declares %s but is called with 2 arguments; it is not called\n" \
                           % declared
                    self.assertEqual(out.count(line), 1, out[-3000:])
                    self.assertNotIn("fired", out)
                    self.assertEqual(re.findall(r"keep \d+", out), ["keep 42"])
                    self.assertEqual(server.script_faults(), [])
                finally:
                    if client is not None:
                        client.close()
                    server.stop()


DEEP = "func down(n)\n{\n    return down(n + 1);\n}\nfunc _main()\n{\n    down(0);\n}\n"
SKIPPED = "Script deep.zss: _Main was ended by a virtual machine error, script skipped\n"


@unittest.skipUnless(SERVER and GENDATA, "TV_SERVER and TV_GENDATA name the programs")
class MainFaults(unittest.TestCase):
    def test_stack_overflow_in_main_fails_the_load(self):
        server = Server(files={"scripts/deep.zss": DEEP}, generated=True)
        server.start()
        try:
            # Listed at start-up, then loaded from the console.
            server.command("loadscript deep.zss")
            out = server.wait_log("Failed to load script deep.zss\n", WAIT)
            self.assertIn("ZOLT VM Error: Stack overflow", out)
            self.assertEqual(out.count(SKIPPED), 1, out[-3000:])
            self.assertNotIn("Loaded script deep.zss successfully", out)
            # Nothing of it stays registered: it loads (and fails) again.
            server.command("loadscript deep.zss")
            out = server.wait_log(SKIPPED, WAIT, count=2)
            self.assertNotIn("already found in the script list", out)
        finally:
            server.stop()


@unittest.skipUnless(SERVER and GENDATA, "TV_SERVER and TV_GENDATA name the programs")
class StartUpMap(unittest.TestCase):
    def test_missing_map_fails_start_up(self):
        server = Server(conf={"sv_map": "outpst"}, generated=True)
        with self.assertRaises(Exception):
            server.start()
        server.proc.stdin.close()
        out = server.log()
        self.assertNotEqual(server.proc.returncode, 0, out[-3000:])
        self.assertEqual(out.count('Unable to load map "outpst": map file ./maps/outpst.tvw: does not open\n'), 1,
                         out[-3000:])
        self.assertNotIn("successfully up and running", out)
        self.assertNotIn("Setting up network engine", out)


@unittest.skipUnless(SERVER and GENDATA, "TV_SERVER and TV_GENDATA name the programs")
class Settings(unittest.TestCase):
    def test_texts_for_numbers_and_unknown_modes_are_refused(self):
        # By a start-up script: the limit keeps the number set before.
        server = Server(conf={"sv_limit": "5", "sv_mode": "tdm"}, script='SetConf("sv_limit", "seven");\n',
                        generated=True)
        server.start()
        try:
            out = server.log()
            self.assertEqual(out.count('sv_limit refused: "seven" is not a number\n'), 1, out[-3000:])
            cases = [
                # console line, its whole answer, the query, its answer
                ("sv_gravity abc", 'sv_gravity refused: "abc" is not a number\n', "sv_gravity",
                 "sv_gravity equals to 200\n"),
                ("sv_walkspeed 12abc", 'sv_walkspeed refused: "12abc" is not a number\n', "sv_walkspeed",
                 "sv_walkspeed equals to 200\n"),
                ("sv_limit", "sv_limit equals to 5\n", None, None),
                ("sv_gravity 350", "sv_gravity set to 350\n", "sv_gravity", "sv_gravity equals to 350\n"),
                ("sv_mode ctff", 'sv_mode refused: "ctff" is none of dm, tdm, ctf, base; the mode stays "tdm"\n',
                 "sv_mode", 'sv_mode equals to "tdm"\n'),
                ("sv_fps 5000", "sv_fps is at most 1000\nsv_fps set to 1000\n", "sv_fps",
                 "sv_fps equals to 1000\n"),
            ]
            for line, answer, query, value in cases:
                with self.subTest(line=line):
                    start = len(server.log())
                    server.command(line)
                    if query:
                        server.command(query)
                        out = server.wait_log(value, WAIT, start=start)
                    else:
                        out = server.wait_log(answer, WAIT, start=start)
                    self.assertTrue(out[start:].startswith(answer), out[start:])
            self.assertNotIn('set to "ctff"', server.log())
        finally:
            server.stop()


WARN = (HOSTS + 'func look(player)\n{\n    GetPos("abc");\n    return 0;\n}\n'
        'func _main()\n{\n    AddTrigger("arena", "warn:look", 0, 0, 5000, 5000);\n}\n')


@unittest.skipUnless(SERVER and GENDATA, "TV_SERVER and TV_GENDATA name the programs")
class ScriptWarnings(unittest.TestCase):
    def test_a_hook_warning_every_frame_is_limited(self):
        server = Server(files={"scripts/warn.zss": WARN}, generated=True)
        server.start()
        client = None
        try:
            client = server.client(WAIT).connect()
            join(client, "ann", WAIT)
            start = len(server.log())
            server.command("loadscript warn.zss")
            server.wait_log("ZOLT VM Warning: ", WAIT, start=start)
            began = time.monotonic()
            out = server.wait_log(" more warnings and errors left out of the log\n", WAIT, count=2, start=start)
            seconds = time.monotonic() - began
            warnings = out[start:].count("ZOLT VM Warning: ")
            # Ten a second, in windows that begin with their first report.
            self.assertLessEqual(warnings, 10 * (int(seconds) + 2), out[-3000:])
            held = [int(n) for n in re.findall(r"Script warn.zss: (\d+) more warnings and errors left out",
                                               out[start:])]
            self.assertTrue(all(n > 0 for n in held), held)
            self.assertIsNone(server.proc.poll())
        finally:
            if client is not None:
                client.close()
            server.stop()


if __name__ == "__main__":
    unittest.main()

"""Script hooks that change what the server is walking through when they
run, against the server as a process (paths of the programs in TV_SERVER
and TV_GENDATA): a weapon's fire script, a trigger, a projectile's update and
a script loaded from the console, each making a change that adds, removes
or reallocates what the server walks (more weapons of the same category, a
new map, fewer slots, another mode, another trigger). After each, the
server still answers its console and the player still receives state."""

import time
import unittest

from tavserver import GENDATA, SERVER, Server
from tavattack import chat_echo
from tavwire import Msg, SelectedWeapon, WireTimeout, drain, join, KEY_RIGHT, MOUSE_LEFT, MOUSE_PRESSED

WAIT = 15.0  # generous: the suite may share the machine with heavy builds

HOSTS = ("host SetConf(name, value);\nhost AddWeapon(t, name, script, anim, cooldown, ammo);\n"
         "host EquipWeapon(player, name, ammo);\nhost AddTrigger(level, script, x, y, w, h);\n"
         "host AddProj(pos);\nhost SetProjInfo(id, update, impact, box);\nhost GetPos(id);\n"
         "host GetPlayerEntity(player);\n")

# How each hook is set up by the row's script ("row" is its key).
HOOKS = {
    "fire": 'AddWeapon(1, "gun", "row:hook", "", 0, 50);\nEquipWeapon(0, "gun", 10);\n',
    "trigger": 'AddTrigger("arena", "row:hook", 0, 0, 5000, 5000);\n',
    "projectile": 'var b[2]; b[0] = 4; b[1] = 4;\n'
                  'SetProjInfo(AddProj(GetPos(GetPlayerEntity(0))), "row:hook", "", b);\n',
    "console": "hook(0, 0);\n",
}
CHANGES = {
    "equip": 'AddWeapon(1, "gun2", "", "", 0, 50); AddWeapon(1, "gun3", "", "", 0, 50);\n'
             'EquipWeapon(0, "gun2", 5); EquipWeapon(0, "gun3", 5);\n',
    "map": 'SetConf("sv_map", "default");\n',
    "slots": 'SetConf("sv_maxplayers", "1");\n',
    "mode": 'SetConf("sv_mode", "tdm");\n',
    "trigger": 'AddTrigger("arena", "row:hook", 0, 0, 4000, 4000);\n',
}
TABLE = [
    ("fire", "equip"), ("fire", "map"), ("fire", "slots"),
    ("trigger", "map"), ("trigger", "trigger"), ("trigger", "mode"),
    ("projectile", "map"), ("projectile", "slots"),
    ("console", "map"), ("console", "mode"),
]


# The arguments the game calls each hook with (the console row calls it itself).
PARAMS = {"fire": "a, b", "trigger": "a", "projectile": "a", "console": "a, b",
          "projectile update": "a", "projectile impact": "a, b", "npc update": "a", "power-up": "a, b"}


def row_script(hook, change):
    return (HOSTS + "var g_done;\nfunc change()\n{\n" + CHANGES[change] + "}\n"
            "func hook(" + PARAMS[hook] + ")\n{\n    if (g_done == 0) { g_done = 1; print \"hook changes\\n\"; change(); }\n"
            "    return 0;\n}\n"
            "func _main()\n{\n" + HOOKS[hook] + "}\n")


def wait_for(client, header, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while True:
        frame = client.recv(max(0.0, deadline - time.monotonic()))
        if frame is None:
            raise WireTimeout("no %s" % Msg(header).name)
        if frame.header == header:
            return frame


@unittest.skipUnless(SERVER and GENDATA, "TV_SERVER and TV_GENDATA name the programs")
class ScriptHooks(unittest.TestCase):
    def test_each_hook_and_change(self):
        for hook, change in TABLE:
            with self.subTest(hook=hook, change=change):
                self.run_row(hook, change)

    def run_row(self, hook, change):
        server = Server(files={"scripts/row.zss": row_script(hook, change)}, generated=True)
        server.start()
        client = None
        try:
            client = server.client(WAIT).connect()
            join(client, "ann", WAIT)
            server.command("loadscript row.zss")
            server.wait_log("Loaded script row.zss successfully", WAIT)
            if hook == "fire":
                client.send_msg(Msg.SelectWeapon, selected=SelectedWeapon(1, 0))
                client.send_msg(Msg.MouseRequest, action=MOUSE_PRESSED, buttons=MOUSE_LEFT, x=1.0, y=0.0)
            server.wait_log("hook changes", WAIT)
            # A few frames for what the change set off.
            time.sleep(0.3)
            drain(client)

            server.command("players")
            server.wait_log("Players connected:", WAIT)
            client.send_msg(Msg.MoveRequest, key=KEY_RIGHT, pressed=1)
            wait_for(client, Msg.Entity)
            self.assertIsNone(server.proc.poll(), server.log()[-3000:])
        finally:
            if client is not None:
                client.close()
            server.stop()


# Hooks that never end. Each row's script ("row", or "server" for the
# respawn hook, which the game calls by that name) sets the hook up in its
# _main; the hook prints one line and loops for ever.
SPIN = 'func hook(a, b)\n{\n    var i;\n    print "entered hook\\n";\n    while (1) { i = i + 1; }\n    return 5;\n}\n'
RUNAWAY = {
    "fire": HOOKS["fire"],
    "trigger": HOOKS["trigger"],
    "projectile update": HOOKS["projectile"],
    "projectile impact": 'var b[2]; b[0] = 4; b[1] = 4;\n'
                         'SetProjInfo(AddProj(GetPos(GetPlayerEntity(0))), "", "row:hook", b);\n',
    "npc update": 'var n; n = AddNPC("bot", "", GetPos(GetPlayerEntity(0)));\nSetNPCFunc(n, 0, "row:hook");\n',
    "power-up": 'var p, d[9]; p = GetPos(GetPlayerEntity(0));\n'
                'd[0] = "row:hook"; d[1] = 1000.0; d[2] = p[0]; d[3] = p[1]; d[4] = p[6]; d[5] = "";\n'
                'd[6] = 0; d[7] = 4000; d[8] = 4000;\nAddPowerup(d);\n',
    "respawn": None,
}
RUNAWAY_HOSTS = HOSTS + "host AddNPC(name, function, position);\nhost SetNPCFunc(entity, which, function);\n" \
                        "host AddPowerup(description);\n"
RAN_AWAY = " ran past "
NOT_AGAIN = " instruction cycles and was stopped; it is not called again until the script is reloaded\n"


def runaway_files(hook):
    if hook == "respawn":
        return {"scripts/server.zss": "func _main()\n{\n}\n" + SPIN.replace("func hook(a, b)", "func respawn(a)")}
    spin = SPIN.replace("func hook(a, b)", "func hook(%s)" % PARAMS[hook])
    return {"scripts/row.zss": RUNAWAY_HOSTS + spin + "func _main()\n{\n" + RUNAWAY[hook] + "}\n"}


@unittest.skipUnless(SERVER and GENDATA, "TV_SERVER and TV_GENDATA name the programs")
class RunawayHooks(unittest.TestCase):
    """A hook that never ends is abandoned with one log line, the game keeps
    its pace, and the hook is not called again until its script is reloaded."""

    def test_each_hook(self):
        for hook in RUNAWAY:
            with self.subTest(hook=hook):
                self.run_row(hook)

    def test_main_that_never_ends_from_the_console_and_a_map(self):
        spin = "func _main()\n{\n    var i;\n    while (1) { i = i + 1; }\n}\n"
        other_map = ("TVMFILE maps/default.txt\nSCRIPT spinmap.zss\nMAP arena\n"
                     "RESPAWNPOINT 100 300\nRESPAWNPOINT 1100 300\n")
        server = Server(files={"scripts/spin.zss": spin, "scripts/spinmap.zss": spin, "maps/other.tvw": other_map},
                        generated=True)
        server.start()
        client = None
        try:
            client = server.client(WAIT).connect()
            join(client, "ann", WAIT)
            for command, name in (("loadscript spin.zss", "spin.zss"), ("sv_map other", "spinmap.zss")):
                server.command(command)
                server.wait_log("Script %s: _Main still running after " % name, WAIT)
                drain(client, 0.1)
                echo = chat_echo(client, "after " + name, WAIT)
                self.assertIsNotNone(echo, "no chat echo")
                self.assertLess(echo, 1.0)
            out = server.log()
            self.assertIn("Failed to load script spin.zss\n", out)
            # Whichever bound comes first: the cycles, or the time on a busy machine.
            self.assertRegex(out, r"Script spin.zss: _Main still running after \d+ (instruction cycles|ms), "
                                  r"script skipped\n")
            self.assertIsNone(server.proc.poll())
        finally:
            if client is not None:
                client.close()
            server.stop()

    def run_row(self, hook):
        server = Server(files=runaway_files(hook), generated=True)
        server.start()
        clients = []

        def player(name):
            c = server.client(WAIT).connect()
            clients.append(c)
            join(c, name, WAIT)
            return c

        def called(times):
            """Waits for the hook's `times`-th cut, then checks that it was entered and cut that often."""
            out = server.wait_log(RAN_AWAY, WAIT, count=times)
            time.sleep(1.0)  # time for more calls, were any made
            out = server.log()
            self.assertEqual(out.count("entered hook"), times, out[-3000:])
            self.assertEqual(out.count(RAN_AWAY), times, out[-3000:])
            line = out[out.index("Script %s.zss: %s ran past " % (script, function)):].split("\n")[0] + "\n"
            self.assertTrue(line.endswith(NOT_AGAIN), line)

        try:
            script, function = ("server", "RESPAWN") if hook == "respawn" else ("row", "HOOK")
            honest = player("ann")
            if hook != "respawn":
                server.command("loadscript row.zss")
                server.wait_log("Loaded script row.zss successfully", WAIT)
                if hook == "fire":
                    honest.send_msg(Msg.SelectWeapon, selected=SelectedWeapon(1, 0))
                    honest.send_msg(Msg.MouseRequest, action=MOUSE_PRESSED, buttons=MOUSE_LEFT, x=1.0, y=0.0)
            called(1)
            # An honest player's chat comes back at once (a frozen frame sends nothing).
            drain(honest, 0.1)
            for n in range(3):
                echo = chat_echo(honest, "echo %d" % n, WAIT)
                self.assertIsNotNone(echo, "no chat echo")
                self.assertLess(echo, 1.0)
                time.sleep(0.5)
            at = len(server.log())
            server.command("fps")
            out = server.wait_log("The current FPS is: ", WAIT, start=at)
            fps = int(out[out.index("The current FPS is: ", at):].split()[4])
            self.assertGreaterEqual(fps, 30, out[at:])
            if hook == "respawn":
                player("bob")  # respawned without the hook
                server.command("reloadscript server.zss")
                server.wait_log("Loaded script server.zss successfully", WAIT)
                player("cid")
            else:
                server.command("reloadscript row.zss")
                server.wait_log("Loaded script row.zss successfully", WAIT)
            called(2)
            self.assertIsNone(server.proc.poll())
        finally:
            for c in clients:
                c.close()
            server.stop()


if __name__ == "__main__":
    unittest.main()

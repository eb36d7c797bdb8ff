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


def row_script(hook, change):
    return (HOSTS + "var g_done;\nfunc change()\n{\n" + CHANGES[change] + "}\n"
            "func hook(a, b)\n{\n    if (g_done == 0) { g_done = 1; print \"hook changes\\n\"; change(); }\n"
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


if __name__ == "__main__":
    unittest.main()

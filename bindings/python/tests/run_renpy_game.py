"""Runs the Ren'Py game of the binding's tests (renpy/) with Ren'Py:
argv[1] the engine, argv[2] the game, argv[3] a scratch folder of the build,
emptied first. The game runs as a copy there with the binding, the module
and its platform library in game/python-packages/, HOME and XDG_* there
(Ren'Py writes ~/.renpy), started from another working folder that holds
decoys, as LD_LIBRARY_PATH does. Its status is the session's."""

import os
import shutil
import subprocess
import sys
import time

import hosts


def main(renpy, source, scratch):
    shutil.rmtree(scratch, ignore_errors=True)
    game = os.path.join(scratch, "Jeu de Zoë")
    shutil.copytree(source, game)
    hosts.place(os.path.join(game, "game", "python-packages"))
    working = os.path.join(scratch, "working")
    # The second is where the binding's name, python-packages/brenlow.py,
    # leads when read against the working folder rather than the game's.
    for folder in (working, os.path.join(working, "python-packages")):
        hosts.place_decoys(folder)
    localsteam = os.path.join(scratch, "localsteam")
    os.makedirs(localsteam)
    with open(os.path.join(localsteam, "achievements.txt"), "w") as known:
        known.write("ACH_WIN\n")
    home = os.path.join(scratch, "home")
    variables = {"HOME": home, "LOCALSTEAM_HOME": localsteam}
    for name in ("CONFIG_HOME", "DATA_HOME", "CACHE_HOME", "STATE_HOME", "RUNTIME_DIR"):
        variables["XDG_" + name] = os.path.join(home, name.lower())
    for folder in variables.values():
        os.makedirs(folder, exist_ok=True)
    started = time.monotonic()
    status = subprocess.run([renpy, game], cwd=working, env=hosts.decoy_environment(**variables),
                            timeout=120).returncode
    print("Ren'Py ran for %.1f s and ended with status %d" % (time.monotonic() - started, status))
    return status


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

"""Runs the Ren'Py game of the binding's tests (renpy/) with Ren'Py:
argv[1] the engine, argv[2] the game, argv[3] a scratch folder of the build,
emptied first. The game runs as a copy there with the binding, the module
and its platform library in game/python-packages/, HOME and XDG_* there
(Ren'Py writes ~/.renpy), started from another working folder that holds
decoys, as LD_LIBRARY_PATH does; then once more with brenlow.py kept in an
.rpa archive instead, the pair still on disk. The status is 0 when both
sessions passed."""

import os
import pickle
import shutil
import subprocess
import sys
import time
import zlib

import hosts


def archive(game, name):
    """Moves game/name into game/scripts.rpa, in the archive format Ren'Py
    reads (3.0, with a zero key: offsets and lengths as they are)."""
    path = os.path.join(game, name)
    with open(path, "rb") as file:
        data = file.read()
    header = len("RPA-3.0 %016x %08x\n" % (0, 0))
    index = zlib.compress(pickle.dumps({name: [(header, len(data))]}, protocol=2))
    with open(os.path.join(game, "scripts.rpa"), "wb") as rpa:
        rpa.write(b"RPA-3.0 %016x %08x\n" % (header + len(data), 0) + data + index)
    os.remove(path)


def run(renpy, source, scratch, archived):
    shutil.rmtree(scratch, ignore_errors=True)
    game = os.path.join(scratch, "Jeu de Zoë")
    shutil.copytree(source, game)
    hosts.place(os.path.join(game, "game", "python-packages"))
    if archived:
        archive(os.path.join(game, "game"), "python-packages/brenlow.py")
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
    print("Ren'Py ran for %.1f s, brenlow.py %s, and ended with status %d"
          % (time.monotonic() - started, "in an .rpa" if archived else "a file", status))
    return status


def main(renpy, source, scratch):
    statuses = [run(renpy, source, os.path.join(scratch, folder), archived)
                for folder, archived in (("files", False), ("archived", True))]
    return max(statuses)


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

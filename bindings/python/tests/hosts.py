"""What the tests that start a host process share: a game's folder holding
the binding and the module with its platform library, and decoys of both
where a loader that searches would find them first (LD_LIBRARY_PATH, the
working folder). The module is BRENLOW_LIBRARY, its platform library the
libsteam_api.so beside it; BRENLOW_DECOY_MODULE_DIR and
BRENLOW_DECOY_PLATFORM_DIR hold the decoys."""

import os
import shutil

BINDING = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "brenlow.py")
MODULE = os.environ["BRENLOW_LIBRARY"]
PLATFORM = os.path.join(os.path.dirname(MODULE), "libsteam_api.so")
DECOY_FOLDERS = (os.environ["BRENLOW_DECOY_MODULE_DIR"], os.environ["BRENLOW_DECOY_PLATFORM_DIR"])
DECOYS = tuple(os.path.join(folder, name) for folder, name in
               zip(DECOY_FOLDERS, (os.path.basename(MODULE), os.path.basename(PLATFORM))))


def place(folder, binding=True, pair=True):
    """Copies the binding and the module with its platform library (pair)
    into folder, made if missing."""
    os.makedirs(folder, exist_ok=True)
    for wanted, files in ((binding, (BINDING,)), (pair, (MODULE, PLATFORM))):
        for file in files if wanted else ():
            shutil.copy(file, folder)


def place_decoys(folder):
    """Both decoys in folder, under the real files' names."""
    os.makedirs(folder, exist_ok=True)
    for decoy in DECOYS:
        shutil.copy(decoy, folder)


def decoy_environment(**variables):
    """This process's environment with the decoys' folders on
    LD_LIBRARY_PATH, none of the suite's PYTHONPATH (a host imports its own
    copy of the binding), and variables."""
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    environment["LD_LIBRARY_PATH"] = os.pathsep.join(DECOY_FOLDERS)
    environment.update(variables)
    return environment


def mapped_libraries():
    """The module and platform files mapped into this process (Linux)."""
    with open("/proc/self/maps") as maps:
        paths = {line.split(None, 5)[-1].strip() for line in maps if "/" in line}
    return sorted(p for p in paths if os.path.basename(p) in ("libBrenlow.so", "libsteam_api.so"))

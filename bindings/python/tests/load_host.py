"""A host of the binding, run as a process of its own by the load rule's
tests: imports brenlow from argv[1] (a zip put on sys.path, or the file
itself, under the name given, relative or not), moves to the working folder
argv[2], then makes Module() (given argv[3] as its path, when there is one)
and starts a session. Prints what it loaded as JSON."""

import importlib.machinery
import importlib.util
import json
import os
import sys

import hosts


def import_binding(where):
    if where.endswith(".zip"):
        sys.path.insert(0, where)
        import brenlow  # pylint: disable=import-outside-toplevel
        return brenlow
    # A loader of its own keeps __file__ as given, as a game engine's does.
    loader = importlib.machinery.SourceFileLoader("brenlow", where)
    binding = importlib.util.module_from_spec(importlib.util.spec_from_loader("brenlow", loader))
    loader.exec_module(binding)
    return binding


def main(where, working, path=None):
    brenlow = import_binding(where)
    os.chdir(working)
    report = {"file": brenlow.__file__}
    try:
        steam = brenlow.Module(path)
        report["loaded"] = steam.native._name  # pylint: disable=protected-access
        with steam.session():
            report["folder"] = steam.user_data_folder()
    except brenlow.BrenlowError as error:
        report["error"] = str(error)
    report["mapped"] = hosts.mapped_libraries()
    print(json.dumps(report))


if __name__ == "__main__":
    main(*sys.argv[1:])

#!/usr/bin/env python3
"""wine_run_test.py WINE_RUN TRIES PAUSE

cmake/wine-run.sh against a stand-in wine first on PATH, which refuses a start
as Wine's start.exe does (exit 1, "ShellExecuteEx failed" on standard output)
a number of times and then runs a program that writes to both outputs and
answers a status of its own; a stand-in sleep keeps each pause asked for.
A refused start is tried again, TRIES tries at most, PAUSE seconds apart, and
then ends with Wine's message and status; any other answer is the program's,
the first time; what the program wrote comes through unchanged, once.
Wine's home and XDG folders are inside the prefix, whatever the caller's are.
"""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

REFUSAL = (b"Application could not be started, or no application associated with the specified file.\r\n"
           b"ShellExecuteEx failed: File not found.\r\n")
PROGRAM_OUT = b"out: first\r\nout: last, no newline"
PROGRAM_ERR = b"err: only\n"

STANDIN_WINE = r"""#!/bin/sh
starts=$(($(cat "$STANDIN/starts") + 1))
echo "$starts" >"$STANDIN/starts"
printf '%s\n' "$*" >>"$STANDIN/commands"
printf '%s\n' "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" >"$STANDIN/homes"
if [ "$starts" -le "$STANDIN_REFUSALS" ]; then
    printf 'Application could not be started, or no application associated with the specified file.\r\n'
    printf 'ShellExecuteEx failed: File not found.\r\n'
    exit 1
fi
printf 'out: first\r\nout: last, no newline'
printf 'err: only\n' >&2
exit "$STANDIN_STATUS"
"""
STANDIN_SLEEP = """#!/bin/sh
echo "$*" >>"$STANDIN/pauses"
"""
COMMAND = ["game.exe", "--slot", "two words"]
USER_FOLDERS = {"HOME": "/home/player", **{f"XDG_{kind}_HOME": f"/home/player/{kind.lower()}"
                                          for kind in ("CONFIG", "DATA", "CACHE", "STATE")}}


def main():
    wine_run, tries, pause = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    beyond = tries + 5  # refusals past any limit: a start Wine refuses for good
    # name, refusals, the program's status; then the starts, the status, standard output
    # and the program's own standard error expected
    cases = [
        ("RefusedThenRuns", tries - 1, 0, tries, 0, PROGRAM_OUT, PROGRAM_ERR),
        ("RefusedThenFails", 1, 3, 2, 3, PROGRAM_OUT, PROGRAM_ERR),
        ("FailsWithoutWinesMessage", 0, 1, 1, 1, PROGRAM_OUT, PROGRAM_ERR),
        ("AlwaysRefused", beyond, 0, tries, 1, REFUSAL, b""),
    ]
    failures = 0
    for name, refusals, program_status, starts, status, out, err in cases:
        with tempfile.TemporaryDirectory() as folder:
            standin = Path(folder)
            for tool, text in (("wine", STANDIN_WINE), ("sleep", STANDIN_SLEEP)):
                (standin / tool).write_text(text)
                (standin / tool).chmod(0o755)
            for record in ("starts", "commands", "pauses", "homes"):
                (standin / record).write_text("0\n" if record == "starts" else "")
            env = dict(os.environ, PATH=f"{standin}:{os.environ['PATH']}", STANDIN=str(standin),
                       STANDIN_REFUSALS=str(refusals), STANDIN_STATUS=str(program_status), **USER_FOLDERS)
            done = subprocess.run(["sh", wine_run, str(standin / "prefix")] + COMMAND, env=env,
                                  capture_output=True, timeout=60)
            lines = done.stderr.splitlines(keepends=True)
            notes = [line for line in lines if line.startswith(b"wine-run.sh: ")]
            found = {
                "starts": int((standin / "starts").read_text()),
                "status": done.returncode,
                "standard output": done.stdout,
                "the program's standard error": b"".join(line for line in lines if line not in notes),
                "commands": (standin / "commands").read_text().splitlines(),
                "pauses": (standin / "pauses").read_text().split(),
                "notes of a try again": len(notes),
                "home folders outside the prefix": [folder for folder in (standin / "homes").read_text().split()
                                                    if not folder.startswith(f"{standin}/prefix/")],
            }
        wanted = {
            "starts": starts,
            "status": status,
            "standard output": out,
            "the program's standard error": err,
            "commands": [" ".join(COMMAND)] * starts,
            "pauses": [pause] * (starts - 1),
            "notes of a try again": starts - 1,
            "home folders outside the prefix": [],
        }
        wrong = [f"  {key}: {found[key]!r}, not {wanted[key]!r}" for key in wanted if found[key] != wanted[key]]
        print(f"{name}: " + ("\n".join(["FAILED"] + wrong) if wrong else "ok"))
        failures += bool(wrong)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

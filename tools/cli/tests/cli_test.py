#!/usr/bin/env python3
"""Runs brenlow-cli.exe through a table of command lines and compares its
standard output, standard error and exit status with what each must give.

cli_test.py --bits 32|64 --programs DIR --stand-in DLL [--other-width-stand-in DLL] --scratch DIR -- RUN...

DIR holds brenlow-cli.exe beside the module and the local platform library:
Brenlow.dll and steam_api.dll for 32 bits, Brenlow64.dll and steam_api64.dll
for 64. The stand-in is a library of the same bitness exporting only
Tarvik_GetFileTimestamp, which answers the file name as a number; the other
width's is the same built for the other bitness. RUN... runs a Windows program
(Wine with its prefix). Every case gets a data folder of its own for the local
platform, empty unless the case fills it.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Dict, List, Optional, Union

CLI = "brenlow-cli.exe"
# How cmake/wine-run.sh begins a line of its own on standard error.
WINE_RUN_NOTE = b"wine-run.sh: "
# Per bitness: the module's and the platform library's file names, the
# machine as the program names it, and the other bitness's.
WIDTHS = {
    32: {"module": "Brenlow.dll", "platform": "steam_api.dll", "own": "32-bit x86", "other": "64-bit x64"},
    64: {"module": "Brenlow64.dll", "platform": "steam_api64.dll", "own": "64-bit x64", "other": "32-bit x86"},
}


@dataclass
class Starts:
    """Expected text that only has to begin the output."""
    text: str


@dataclass
class Matches:
    """Expected text as a regular expression over the whole output."""
    pattern: str


Expected = Union[str, bytes, Starts, Matches]


@dataclass
class Case:
    name: str
    args: List[str]
    stdout: Expected = ""
    stderr: Expected = ""
    status: int = 0
    stdin: bytes = b""
    # Files of the data folder to make first: relative path -> bytes, or
    # (bytes, modification time in seconds since 1970).
    home: Dict[str, object] = field(default_factory=dict)
    # The program's folder: its files ("cli", "module", "platform") -> the
    # source of each. By default the build's own folder is used as it is.
    layout: Optional[Dict[str, str]] = None
    # Files of the working folder, given the same way.
    working_folder: Dict[str, str] = field(default_factory=dict)
    # Further checks after the run: (case folder, data folder) -> problems.
    check: Optional[Callable[[Path, Path], List[str]]] = None
    needs: Optional[str] = None


def windows_path(path: Path) -> str:
    # Wine's drive Z: is the root of the Unix file system.
    return "Z:" + str(path).replace("/", "\\")


BLOB = bytes(range(256)) * 4 + b"\r\n\x1a\n\r\x00"  # every byte value, line ends, Ctrl-Z
SAVE = b"level=3;gold=120\n"


def nothing_made(case_dir: Path, home: Path) -> List[str]:
    made = sorted(p.name for p in home.iterdir())
    return [f"the data folder is not empty, so something ran: {made}"] if made else []


def cloud_file_is(name: str, data: bytes) -> Callable[[Path, Path], List[str]]:
    def check(case_dir: Path, home: Path) -> List[str]:
        stored = home / "users" / "player" / "remote" / name
        if not stored.is_file():
            return [f"{stored} was not written"]
        got = stored.read_bytes()
        return [] if got == data else [f"{stored} holds {len(got)} bytes that differ from the {len(data)} written"]
    return check


def local_file_is(name: str, data: bytes) -> Callable[[Path, Path], List[str]]:
    def check(case_dir: Path, home: Path) -> List[str]:
        got = (case_dir / name).read_bytes() if (case_dir / name).is_file() else None
        return [] if got == data else [f"{name} holds {got!r}, not {data!r}"]
    return check


USAGE = "usage: brenlow-cli COMMAND [ARGUMENT...]"
LOAD_FAILURE = r"brenlow-cli: cannot load {folder}\\{module}: "

# Timestamps and their UTC dates, worked out apart from the program: past
# 2^32, before 1970, a leap day, and the ends of four-digit years and of int64.
TIMESTAMPS = [
    ("4294967297", "2106-02-07T06:28:17Z"),
    ("-1", "1969-12-31T23:59:59Z"),
    ("-2208988800", "1900-01-01T00:00:00Z"),
    ("951782400", "2000-02-29T00:00:00Z"),
    ("253402300799", "9999-12-31T23:59:59Z"),
    ("253402300800", "+10000-01-01T00:00:00Z"),
    ("-62167219200", "0000-01-01T00:00:00Z"),
    ("-62167219201", "-00001-12-31T23:59:59Z"),
    ("9223372036854775807", "+292277026596-12-04T15:30:07Z"),
    ("-9223372036854775808", "-292277022657-01-27T08:29:52Z"),
]

CASES = [
    # The command line is checked whole before anything runs.
    Case("help", ["--help"], stdout=Starts(USAGE)),
    Case("help after a command", ["init", "--help"], stdout=Starts(USAGE), check=nothing_made),
    Case("no command", [], status=2, stderr=Starts("brenlow-cli: no command\n" + USAGE)),
    Case("unknown command", ["init", "frob"], status=2,
         stderr=Starts('brenlow-cli: unknown command "frob"\n' + USAGE), check=nothing_made),
    Case("missing name", ["init", "unlock"], status=2,
         stderr=Starts("brenlow-cli: unlock needs NAME\n" + USAGE), check=nothing_made),
    Case("missing file", ["init", "write", "slot.sav"], status=2,
         stderr=Starts("brenlow-cli: write needs NAME and FILE (or -)\n" + USAGE), check=nothing_made),

    # Against the local platform.
    Case("session",
         ["init", "inited", "folder", "unlock", "ACH_FIRST_STEPS", "achieved", "ACH_FIRST_STEPS",
          "achieved", "ACH_COLLECTOR", "cloud", "write", "slot.sav", "save.in", "size", "slot.sav",
          "read", "slot.sav", "save.out", "delete", "slot.sav", "shutdown"],
         stdout="Tarvik_Init() -> true\n"
                "Tarvik_IsSteamInited() -> 1\n"
                'Tarvik_GetUserDataFolder() -> "{home}\\users\\player\\local"\n'
                'Tarvik_UnlockAchievement("ACH_FIRST_STEPS") -> true\n'
                'Tarvik_IsAchievementUnlocked("ACH_FIRST_STEPS", &unlocked) -> true, unlocked = true\n'
                'Tarvik_IsAchievementUnlocked("ACH_COLLECTOR", &unlocked) -> true, unlocked = false\n'
                "Tarvik_IsCloudEnabled() -> true\n"
                'Tarvik_WriteFile("slot.sav", <17 bytes of save.in>, 17) -> true\n'
                'Tarvik_GetFileSize("slot.sav") -> 17\n'
                'Tarvik_GetFileSize("slot.sav") -> 17\n'
                'Tarvik_ReadFile("slot.sav", buffer, 17) -> 17\n'
                'Tarvik_DeleteFile("slot.sav") -> true\n'
                "Tarvik_Shutdown()\n",
         check=local_file_is("save.out", SAVE)),
    Case("timestamp from the platform", ["init", "timestamp", "old.sav"],
         home={"users/player/remote/old.sav": (SAVE, 1000000000)},
         stdout="Tarvik_Init() -> true\n"
                'Tarvik_GetFileTimestamp("old.sav") -> 1000000000 (2001-09-09T01:46:40Z)\n'),
    Case("failures are named and the rest still runs",
         ["inited", "folder", "init", "achieved", "ACH_UNKNOWN", "size", "missing.sav",
          "read", "missing.sav", "missing.out", "delete", "missing.sav", "timestamp", "missing.sav",
          "shutdown", "inited"],
         status=1,
         stdout="Tarvik_IsSteamInited() -> 0\n"
                'Tarvik_GetUserDataFolder() -> ""\n'
                "Tarvik_Init() -> true\n"
                'Tarvik_IsAchievementUnlocked("ACH_UNKNOWN", &unlocked) -> false, unlocked = (not written)\n'
                'Tarvik_GetFileSize("missing.sav") -> 0\n'
                'Tarvik_GetFileSize("missing.sav") -> 0\n'
                'Tarvik_DeleteFile("missing.sav") -> false\n'
                'Tarvik_GetFileTimestamp("missing.sav") -> 0 (1970-01-01T00:00:00Z)\n'
                "Tarvik_Shutdown()\n"
                "Tarvik_IsSteamInited() -> 0\n",
         stderr="brenlow-cli: inited failed: Tarvik_IsSteamInited answered 0\n"
                "brenlow-cli: folder failed: Tarvik_GetUserDataFolder answered empty text\n"
                "brenlow-cli: achieved ACH_UNKNOWN failed: Tarvik_IsAchievementUnlocked answered false\n"
                "brenlow-cli: size missing.sav failed: Tarvik_GetFileSize answered 0\n"
                "brenlow-cli: read missing.sav failed: Tarvik_GetFileSize answered 0, nothing to read\n"
                "brenlow-cli: delete missing.sav failed: Tarvik_DeleteFile answered false\n"
                "brenlow-cli: timestamp missing.sav failed: Tarvik_GetFileTimestamp answered 0\n"
                "brenlow-cli: inited failed: Tarvik_IsSteamInited answered 0\n"),
    Case("platform refuses to start", ["init", "unlock", "ACH_FIRST_STEPS"], status=1,
         home={"localsteam.ini": b"init = fail\n"},
         stdout="Tarvik_Init() -> false\n" 'Tarvik_UnlockAchievement("ACH_FIRST_STEPS") -> false\n',
         stderr="brenlow-cli: init failed: Tarvik_Init answered false\n"
                "brenlow-cli: unlock ACH_FIRST_STEPS failed: Tarvik_UnlockAchievement answered false\n"),
    Case("cloud off for the application", ["init", "cloud"], status=1,
         home={"localsteam.ini": b"cloud_for_app = off\n"},
         stdout="Tarvik_Init() -> true\nTarvik_IsCloudEnabled() -> false\n",
         stderr="brenlow-cli: cloud failed: Tarvik_IsCloudEnabled answered false\n"),
    Case("write from a file that is not there", ["init", "write", "slot.sav", "no-such.in"], status=1,
         stdout="Tarvik_Init() -> true\n",
         stderr="brenlow-cli: write slot.sav failed: cannot read no-such.in\n"),

    # Binary data byte for byte through the standard streams; when the data
    # takes standard output, the answers go to standard error.
    Case("write from standard input", ["init", "write", "blob.bin", "-"], stdin=BLOB,
         stdout="Tarvik_Init() -> true\n"
                f'Tarvik_WriteFile("blob.bin", <{len(BLOB)} bytes of standard input>, {len(BLOB)}) -> true\n',
         check=cloud_file_is("blob.bin", BLOB)),
    Case("read to standard output", ["init", "read", "blob.bin", "-"],
         home={"users/player/remote/blob.bin": BLOB},
         stdout=BLOB,
         stderr="Tarvik_Init() -> true\n"
                f'Tarvik_GetFileSize("blob.bin") -> {len(BLOB)}\n'
                f'Tarvik_ReadFile("blob.bin", buffer, {len(BLOB)}) -> {len(BLOB)}\n'),

    # Any 64-bit timestamp, from the stand-in module.
    Case("timestamps and their dates",
         [word for value, _ in TIMESTAMPS for word in ("timestamp", value)] + ["timestamp", "0"],
         layout={"cli": "cli", "module": "stand_in"}, status=1,
         stdout="".join(f'Tarvik_GetFileTimestamp("{value}") -> {value} ({date})\n' for value, date in TIMESTAMPS)
                + 'Tarvik_GetFileTimestamp("0") -> 0 (1970-01-01T00:00:00Z)\n',
         stderr="brenlow-cli: timestamp 0 failed: Tarvik_GetFileTimestamp answered 0\n"),

    # A module that cannot be loaded or bound: one line, and nothing runs.
    # The module is looked for in the program's own folder only.
    Case("no module beside the program", ["init"], layout={"cli": "cli"}, status=1,
         working_folder={"module": "module", "platform": "platform"},
         stderr=Matches(LOAD_FAILURE + r"no such file \(system error 126\)\n")),
    Case("no platform library beside the module", ["init"], layout={"cli": "cli", "module": "module"},
         status=1,
         stderr=Matches(LOAD_FAILURE + r"{platform}, the platform library it needs, is not beside it"
                        r" \(system error \d+\)\n")),
    Case("module of the other bitness", ["init"],
         layout={"cli": "cli", "module": "other_width_stand_in", "platform": "platform"},
         status=1, needs="other_width_stand_in",
         stderr=Matches(LOAD_FAILURE + r"it is {other}; this program and the module must be {own}"
                        r" \(system error \d+\)\n")),
    Case("platform library of the other bitness", ["init"],
         layout={"cli": "cli", "module": "module", "platform": "other_width_stand_in"},
         status=1, needs="other_width_stand_in",
         stderr=Matches(LOAD_FAILURE + r"{platform} beside it is {other}; the module needs a {own}"
                        r" one \(system error \d+\)\n")),
    Case("a library that is not the module", ["timestamp", "5", "init"],
         layout={"cli": "cli", "module": "stand_in"},
         status=1,
         stderr=Matches(r"brenlow-cli: {folder}\\{module} has no export Tarvik_Init \(system error 127\)\n")),
]


def describe(data: Union[str, bytes]) -> str:
    if isinstance(data, bytes) and len(data) > 200:
        return f"<{len(data)} bytes>"
    return repr(data)


def compare(what: str, expected: Expected, got: bytes, names: Dict[str, str]) -> List[str]:
    if isinstance(expected, bytes):
        return [] if got == expected else [f"{what}: expected {describe(expected)}, got {describe(got)}"]
    text = got.decode("latin-1")
    if isinstance(expected, Matches):
        # Folder names are literal text inside the pattern.
        pattern = expected.pattern.format(**{k: re.escape(v) for k, v in names.items()})
        return [] if re.fullmatch(pattern, text, re.S) else [f"{what}: expected to match {pattern!r}, got {text!r}"]
    if isinstance(expected, Starts):
        want = expected.text.format(**names)
        return [] if text.startswith(want) else [f"{what}: expected to begin with {want!r}, got {text!r}"]
    want = expected.format(**names)
    return [] if text == want else [f"{what}: expected {want!r}, got {text!r}"]


def run_case(case: Case, options, sources: Dict[str, Path]) -> List[str]:
    case_dir = options.scratch / re.sub(r"[^a-z0-9]+", "-", case.name.lower())
    shutil.rmtree(case_dir, ignore_errors=True)
    home = case_dir / "home"
    home.mkdir(parents=True)
    for relative, content in case.home.items():
        data, stamp = content if isinstance(content, tuple) else (content, None)
        path = home / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        if stamp is not None:
            os.utime(path, (stamp, stamp))
    (case_dir / "save.in").write_bytes(SAVE)

    files = {"cli": CLI, "module": options.width["module"], "platform": options.width["platform"]}
    if case.layout is None:
        programs = options.programs
    else:
        programs = case_dir / "program"
        programs.mkdir()
        for role, source in case.layout.items():
            shutil.copy(sources[source], programs / files[role])
    for role, source in case.working_folder.items():
        shutil.copy(sources[source], case_dir / files[role])

    env = dict(os.environ, LOCALSTEAM_HOME=windows_path(home))
    result = subprocess.run(options.run + [str(programs / CLI)] + case.args, input=case.stdin,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=case_dir, env=env,
                            timeout=120)
    names = dict(options.width, home=windows_path(home), folder=windows_path(programs))
    problems = []
    if result.returncode != case.status:
        problems.append(f"exit status {result.returncode}, expected {case.status}")
    problems += compare("standard output", case.stdout, result.stdout, names)
    # A note of wine-run.sh's on a start it tried again is the machinery's,
    # not the program's: the program's standard error is the rest.
    stderr = b"".join(line for line in result.stderr.splitlines(keepends=True) if not line.startswith(WINE_RUN_NOTE))
    problems += compare("standard error", case.stderr, stderr, names)
    if case.check:
        problems += case.check(case_dir, home)
    return problems


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--bits", type=int, choices=sorted(WIDTHS), required=True)
    parser.add_argument("--programs", type=Path, required=True)
    parser.add_argument("--stand-in", type=Path, required=True)
    parser.add_argument("--other-width-stand-in", type=Path)
    parser.add_argument("--scratch", type=Path, required=True)
    parser.add_argument("run", nargs="+")
    options = parser.parse_args()
    for name in ("programs", "stand_in", "other_width_stand_in", "scratch"):
        if getattr(options, name) is not None:
            setattr(options, name, getattr(options, name).resolve())
    options.width = WIDTHS[options.bits]
    sources = {
        "cli": options.programs / CLI,
        "module": options.programs / options.width["module"],
        "platform": options.programs / options.width["platform"],
        "stand_in": options.stand_in,
        "other_width_stand_in": options.other_width_stand_in,
    }

    failed = 0
    for case in CASES:
        if case.needs and sources[case.needs] is None:
            print(f"skip: {case.name} (no {case.needs.replace('_', ' ')})")
            continue
        problems = run_case(case, options, sources)
        print(f"{'ok:  ' if not problems else 'FAIL:'} {case.name}")
        for problem in problems:
            print(f"      {problem}")
        failed += bool(problems)
    print(f"{failed} of {len(CASES)} cases failed" if failed else f"all {len(CASES)} cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs `brenlow-cli check` over a table of game folders it makes, and
`brenlow-cli --version` beside modules, and compares the exit status and the
lines each must give, as text and as --json.

check_test.py --cli PROGRAM [--stubs-32 DIR] [--stubs-64 DIR]
              [--bits 32|64 --module DLL --platform DLL [--sdk-module DLL --vendor-platform DLL]]
              [--stubs-linux DIR --platform-linux SO [--module-linux SO]]
              --scratch DIR -- [RUN...]

The stub folders hold check_stub.c's stand-ins of one width (module_surface.dll,
platform_local.dll, program.exe, ...). A Windows build gives its own module,
local platform and brenlow-cli for its width in their place, and the MSVC-ABI
build's MinGW half the stand-in SDK's module and steam_api.dll as the SDK build
and the vendor's library. A native build gives its libBrenlow.so and local
libsteam_api.so for a Linux game's folder, and ELF stand-ins beside them; the
module and the platform library are also written again for another class and
machine. A row whose files are not all here is skipped.
RUN... runs a Windows program (Wine with its prefix); none for a native build.
"""
import argparse
import json
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional

from cli_test import windows_path

WIDTHS = {
    32: {"module": "Brenlow.dll", "platform": "steam_api.dll", "machine": "32-bit x86", "bits": "32-bit",
         "surface": "windows", "sdk": "windows-msvc"},
    64: {"module": "Brenlow64.dll", "platform": "steam_api64.dll", "machine": "64-bit x64", "bits": "64-bit",
         "surface": "windows64", "sdk": "windows64-msvc"},
}
LINUX = {"module": "libBrenlow.so", "platform": "libsteam_api.so", "machine": "64-bit x86-64", "bits": "64-bit",
         "surface": "native", "sdk": "native"}
LINUX_ROLES = ["module_unknown", "module_other_import", "module_unnamed", "module_stripped", "platform_lacking"]
# Files written again with one header byte changed (EI_CLASS, e_machine): role -> (source role, offset, byte).
LINUX_PATCHED = {"module_elf32": ("module_surface", 4, 1), "module_arm": ("module_surface", 18, 183),
                 "platform_arm": ("platform_local", 18, 183)}
ROLES = ["module_surface", "module_sdk", "module_unknown", "module_other_import", "module_decorated",
         "platform_local", "platform_vendor", "platform_lacking", "program"]


@dataclass
class Line:
    """A line the output must have: its check and verdict, and text it holds
    (the file it is about, a piece of the fix)."""
    check: str
    verdict: str
    holds: List[str]


@dataclass
class Row:
    name: str
    files: Dict[str, str]  # file name in the folder -> source, "role/bits"
    status: int
    lines: List[Line]
    appid: Optional[bytes] = None
    args: List[str] = field(default_factory=list)
    written: Dict[str, bytes] = field(default_factory=dict)  # files of these bytes


def rows_of_width(bits: int) -> List[Row]:
    w, o = WIDTHS[bits], WIDTHS[96 - bits]
    module, platform, other = w["module"], w["platform"], 96 - bits
    game = {"game.exe": f"program/{bits}"}

    def pair(module_role: str, platform_role: str) -> Dict[str, str]:
        return {module: f"{module_role}/{bits}", platform: f"{platform_role}/{bits}", **game}

    surface_pair = pair("module_surface", "platform_local")
    rows = [
        Row(f"{bits}: surface build beside the local platform", surface_pair, 0, [
            Line("platform", "ok", [platform, module]),
            Line("imports", "ok", [module, platform]),
            Line("exports", "ok", [module]),
            Line("platform exports", "ok", [platform]),
            Line("pair", "warning", [module, "surface header", "the local platform", "never ship the local platform",
                                     w["sdk"]]),
            Line("steam_appid.txt", "ok", ["started outside the client"])]),
        Row(f"{bits}: SDK build beside the vendor's library", pair("module_sdk", "platform_vendor"), 0, [
            Line("pair", "ok", [module, platform, "not the local platform", "Microsoft ABI"])]),
        Row(f"{bits}: module of the other width", {module: f"module_surface/{other}", platform: f"platform_local/{bits}",
                                                   **game}, 1, [
            Line("module", "error", [module, o["machine"], f"a {w['bits']} process loads {module}"])]),
        Row(f"{bits}: platform library of the other width",
            {module: f"module_surface/{bits}", platform: f"platform_local/{other}", **game}, 1, [
                Line("platform", "error", [platform, o["machine"], "error 193", f"replace {platform}"])]),
        Row(f"{bits}: only the other width's platform library",
            {module: f"module_surface/{bits}", o["platform"]: f"platform_local/{other}", **game}, 1, [
                Line("platform", "error", [f"no {platform}", f"only {o['platform']}", f"add {platform}"])]),
        Row(f"{bits}: a platform library that is not a Windows module", {module: f"module_surface/{bits}", **game},
            1, [Line("platform", "error", [platform, "not a Windows module", f"replace {platform}"])],
            written={platform: b"MZ, and no more than that"}),
        Row(f"{bits}: no platform library", {module: f"module_surface/{bits}", **game}, 1, [
            Line("platform", "error", [f"no {platform} beside {module}", f"add {platform} ({w['machine']})"])]),
        Row(f"{bits}: surface build beside the vendor's library", pair("module_surface", "platform_vendor"), 1, [
            Line("pair", "error", [module, platform, "wrong methods", f"use the SDK build of {module}", w["sdk"]])]),
        Row(f"{bits}: SDK build beside the local platform", pair("module_sdk", "platform_local"), 1, [
            Line("pair", "error", [module, platform, "crashes after Init", f"surface build (preset {w['surface']})"])]),
        Row(f"{bits}: a platform library lacking a name", pair("module_surface", "platform_lacking"), 1, [
            Line("platform exports", "error", [platform, "lacks SteamUserStats", "error 127", f"use the {platform}"])]),
        Row(f"{bits}: a build that does not say what it is for", pair("module_unknown", "platform_local"), 0, [
            Line("pair", "warning", [module, "unknown build", w["surface"]])]),
        Row(f"{bits}: a launcher of the other width beside the game",
            {**surface_pair, "launcher.exe": f"program/{other}"}, 0, [
                Line("programs", "warning", ["game.exe", "launcher.exe", o["machine"], "launcher"])]),
        Row(f"{bits}: only a program of the other width",
            {module: f"module_surface/{bits}", platform: f"platform_local/{bits}", "launcher.exe": f"program/{other}"},
            1, [Line("programs", "error", [f"no {w['bits']} program", "launcher.exe", o["module"]])]),
        Row(f"{bits}: a module importing another library", pair("module_other_import", "platform_local"), 1, [
            Line("imports", "error", [module, "OtherLibrary_Function from other_library.dll", f"use a {module}"])]),
    ]
    if bits == 32:  # x64 has one calling convention, and no decoration
        rows.append(Row("32: a decorated export", pair("module_decorated", "platform_local"), 1, [
            Line("exports", "error", [module, "lacks Tarvik_Init", "Tarvik_Init@0", "undecorated"])]))
    return rows


def linux_rows() -> List[Row]:
    module, platform = LINUX["module"], LINUX["platform"]

    def pair(module_role: str, platform_role: str) -> Dict[str, str]:
        return {module: f"{module_role}/linux", platform: f"{platform_role}/linux"}

    return [
        Row("linux: surface build beside the local platform", pair("module_surface", "platform_local"), 0, [
            Line("module", "ok", [module, LINUX["machine"], "version 0.1.0"]),
            Line("platform", "ok", [platform, module]),
            Line("imports", "ok", [module, platform]),
            Line("exports", "ok", [module]),
            Line("platform exports", "ok", [platform]),
            Line("pair", "warning", [module, "surface header", "the local platform", "never ship the local platform",
                                     "preset native"])]),
        Row("linux: a stripped module still says its build", pair("module_stripped", "platform_local"), 0, [
            Line("module", "ok", [module, "version 0.1.0"]),
            Line("pair", "warning", [module, "surface header steam_surface.h", "the local platform"])]),
        Row("linux: a platform library lacking a name", pair("module_surface", "platform_lacking"), 1, [
            Line("platform exports", "error", [platform, "lacks SteamUserStats", "undefined symbol",
                                               f"use the {platform}"])]),
        Row("linux: no platform library", {module: "module_surface/linux"}, 1, [
            Line("platform", "error", [f"no {platform} beside {module}", f"add {platform} ({LINUX['machine']})"])]),
        Row("linux: a build that does not say what it is for", pair("module_unknown", "platform_local"), 0, [
            Line("pair", "warning", [module, "unknown build", ".note.brenlow", "preset native"])]),
        Row("linux: a module needing another library", pair("module_other_import", "platform_local"), 1, [
            Line("imports", "error", [module, "OtherLibrary_Function", "the library libother_library.so",
                                      f"use a {module}"])]),
        Row("linux: a module that names no platform library", pair("module_unnamed", "platform_local"), 1, [
            Line("imports", "error", [module, f"does not name {platform}", f"use a {module}"])]),
        Row("linux: a module of the other class", pair("module_elf32", "platform_local"), 1, [
            Line("module", "error", [module, "32-bit", f"a 64-bit process loads {module}"])]),
        Row("linux: a module for another machine", pair("module_arm", "platform_local"), 1, [
            Line("module", "error", [module, "64-bit ARM"])]),
        Row("linux: a platform library for another machine", pair("module_surface", "platform_arm"), 1, [
            Line("platform", "error", [platform, "64-bit ARM", "wrong ELF class or machine",
                                       f"replace {platform}"])]),
    ]


def folder_rows(bits: int) -> List[Row]:
    """The rows of the folder itself and of steam_appid.txt, for one width."""
    module, platform = WIDTHS[bits]["module"], WIDTHS[bits]["platform"]
    surface_pair = {module: f"module_surface/{bits}", platform: f"platform_local/{bits}", "game.exe": f"program/{bits}"}
    sdk_pair = {module: f"module_sdk/{bits}", platform: f"platform_vendor/{bits}", "game.exe": f"program/{bits}"}

    def appid(name: str, content: bytes, verdict: str, holds: List[str]) -> Row:
        return Row(f"steam_appid.txt {name}", surface_pair, 0, [Line("steam_appid.txt", verdict, holds)], appid=content)

    return [
        Row("no module", {platform: f"platform_local/{bits}", "game.exe": f"program/{bits}"}, 1, [
            Line("files", "error", ["no Brenlow.dll, Brenlow64.dll or libBrenlow.so",
                                    "add Brenlow.dll for a 32-bit Windows game", "libBrenlow.so for a Linux one"])]),
        appid("with an id", b"480", "ok", ["application id 480"]),
        appid("with an id and a line break", b"480\r\n", "ok", ["application id 480"]),
        appid("with a byte-order mark", b"\xef\xbb\xbf480\n", "warning", ["byte-order mark", "plain ASCII"]),
        appid("with other text", b"480 my game\n", "warning", ["480 my game", "not a decimal id alone",
                                                                "nothing else"]),
        appid("empty", b"", "warning", ["not a decimal id alone"]),
        appid("with 0", b"0\n", "warning", ["holds 0", "the game's own application id"]),
        Row("steam_appid.txt beside the vendor's library", sdk_pair, 0, [
            Line("steam_appid.txt", "ok", ["application id 480"]),
            Line("steam_appid.txt shipped", "warning", ["vendor's", "leave it out of the folder that ships"])],
            appid=b"480\n"),
        Row("bad option", {}, 2, [], args=["check", "--frob"]),
        Row("two folders", {}, 2, [], args=["check", "one", "two"]),
    ]


def parse_text(output: str) -> List[dict]:
    checks = []
    for text in output.splitlines():
        found = re.fullmatch(r"(ok|warning|error) +([^:]+): (.*?)(?:; fix: (.*))?", text)
        if found is None:
            raise ValueError(f"not a check's line: {text!r}")
        checks.append({"verdict": found[1], "check": found[2], "read": found[3], "fix": found[4] or ""})
    return checks


def compare(row: Row, status: int, checks: List[dict], form: str) -> List[str]:
    problems = [f"{form}: exit status {status}, expected {row.status}"] if status != row.status else []
    worst = max((["ok", "warning", "error"].index(c["verdict"]) for c in checks), default=0)
    if checks and (worst == 2) != (row.status == 1):
        problems.append(f"{form}: an error line is {'there' if worst == 2 else 'missing'} for status {row.status}")
    for line in row.lines:
        candidates = [c for c in checks if c["check"] == line.check]
        if not candidates:
            problems.append(f"{form}: no {line.check!r} line in {[c['check'] for c in checks]}")
            continue
        if not any(c["verdict"] == line.verdict and all(h in c["read"] + " " + c["fix"] for h in line.holds)
                   and (c["fix"] or line.verdict == "ok") for c in candidates):
            problems.append(f"{form}: no {line.verdict} {line.check!r} line holding {line.holds} "
                            f"(and a fix unless ok): got {candidates}")
    return problems


def run(options, args: List[str]) -> subprocess.CompletedProcess:
    return subprocess.run(options.run + [str(options.cli)] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)


def as_argument(options, path: Path) -> str:
    return windows_path(path) if options.run else str(path)


def run_row(row: Row, options, sources: Dict[str, Path]) -> List[str]:
    folder = options.scratch / re.sub(r"[^a-z0-9]+", "-", row.name.lower())
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, source in row.files.items():
        shutil.copy(sources[source], folder / name)
    for name, data in row.written.items():
        (folder / name).write_bytes(data)
    if row.appid is not None:
        (folder / "steam_appid.txt").write_bytes(row.appid)
    if row.args:
        result = run(options, row.args)
        return [] if result.returncode == row.status else [f"exit status {result.returncode}, expected {row.status}"]
    problems = []
    text = run(options, ["check", as_argument(options, folder)])
    try:
        problems += compare(row, text.returncode, parse_text(text.stdout.decode()), "text")
    except ValueError as error:
        problems.append(f"text: {error}")
    document = run(options, ["check", "--json", as_argument(options, folder)])
    try:
        parsed = json.loads(document.stdout)
        problems += compare(row, document.returncode, parsed["checks"], "json")
        if (parsed["verdict"] == "error") != (row.status == 1):
            problems.append(f"json: verdict {parsed['verdict']} for status {row.status}")
        if parse_text(text.stdout.decode()) != parsed["checks"]:
            problems.append("json: the checks differ from the text's")
    except (ValueError, KeyError) as error:
        problems.append(f"json: {error}: {document.stdout!r}")
    return problems


def own_folder_cases(options, sources: Dict[str, Path], bits) -> List[str]:
    """check and --version with no folder: the program's own, where it is
    copied beside the modules of each kind of build (bits: 32, 64 or linux)."""
    w = LINUX if bits == "linux" else WIDTHS[bits]
    record = r"its \.note\.brenlow" if bits == "linux" else "its version resource"
    problems = []
    for role, says in [("module_surface", r"built to surface header steam_surface\.h"),
                       ("module_sdk", r"built to SDK header \S+, Microsoft ABI, SHA-256 [0-9a-f]{64}"),
                       ("module_unknown", rf"unknown build \({record} does not say what it was built for\)")]:
        if f"{role}/{bits}" not in sources:
            print(f"skip: --version beside {role}/{bits}")
            continue
        folder = options.scratch / f"own-folder-{role}-{bits}"
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        program = folder / options.cli.name
        shutil.copy(options.cli, program)
        shutil.copy(sources[f"{role}/{bits}"], folder / w["module"])
        shutil.copy(sources[f"platform_local/{bits}"], folder / w["platform"])
        problems_before = len(problems)
        result = subprocess.run(options.run + [str(program), "--version"], stdout=subprocess.PIPE, timeout=120)
        # The ELF stand-in has no note at all, so no version either.
        version = "unknown" if (role, bits) == ("module_unknown", "linux") else r"\d+\.\d+\.\d+"
        pattern = rf"brenlow-cli \d+\.\d+\.\d+\n{re.escape(w['module'])} {version} \({w['machine']}\), {says}\n"
        if result.returncode != 0 or not re.fullmatch(pattern, result.stdout.decode()):
            problems.append(f"--version beside {role}: status {result.returncode}, {result.stdout!r}")
        result = subprocess.run(options.run + [str(program), "check"], stdout=subprocess.PIPE, timeout=120)
        first = result.stdout.decode().splitlines()[:1]
        if not first or not first[0].startswith("ok      files: ") or w["module"] not in first[0]:
            problems.append(f"check of its own folder beside {role}: {result.stdout!r}")
        print(f"{'ok:  ' if len(problems) == problems_before else 'FAIL:'} --version and check in the program's folder, {role}/{bits}")
    return problems


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", type=Path, required=True)
    parser.add_argument("--stubs-32", type=Path)
    parser.add_argument("--stubs-64", type=Path)
    parser.add_argument("--bits", type=int, choices=sorted(WIDTHS))
    for name in ("module", "platform", "sdk-module", "vendor-platform"):
        parser.add_argument(f"--{name}", type=Path)
    parser.add_argument("--stubs-linux", type=Path)
    parser.add_argument("--module-linux", type=Path)
    parser.add_argument("--platform-linux", type=Path)
    parser.add_argument("--scratch", type=Path, required=True)
    parser.add_argument("run", nargs="*")
    options = parser.parse_args()
    options.cli = options.cli.resolve()
    options.scratch = options.scratch.resolve()

    sources: Dict[str, Path] = {}
    for bits in WIDTHS:
        stubs = getattr(options, f"stubs_{bits}")
        for role in ROLES if stubs else []:
            path = stubs / (role + (".exe" if role == "program" else ".dll"))
            if path.is_file():
                sources[f"{role}/{bits}"] = path.resolve()
    if options.bits:
        own = {"module_surface": options.module, "platform_local": options.platform, "program": options.cli,
               "module_sdk": options.sdk_module, "platform_vendor": options.vendor_platform}
        sources.update({f"{role}/{options.bits}": path.resolve() for role, path in own.items() if path})

    if options.stubs_linux:
        for role in LINUX_ROLES:
            if (options.stubs_linux / f"{role}.so").is_file():
                sources[f"{role}/linux"] = (options.stubs_linux / f"{role}.so").resolve()
        own = {"module_surface": options.module_linux, "platform_local": options.platform_linux}
        sources.update({f"{role}/linux": path.resolve() for role, path in own.items() if path})
        patched = options.scratch / "patched"
        patched.mkdir(parents=True, exist_ok=True)
        for role, (source, offset, byte) in LINUX_PATCHED.items():
            if f"{source}/linux" in sources:
                data = bytearray(sources[f"{source}/linux"].read_bytes())
                data[offset] = byte
                (patched / f"{role}.so").write_bytes(data)
                sources[f"{role}/linux"] = patched / f"{role}.so"

    rows = rows_of_width(32) + rows_of_width(64) + linux_rows() + folder_rows(options.bits or 32)
    failed = ran = 0
    for row in rows:
        missing = sorted({source for source in row.files.values() if source not in sources})
        if missing:
            print(f"skip: {row.name} (no {', '.join(missing)})")
            continue
        problems = run_row(row, options, sources)
        ran += 1
        print(f"{'ok:  ' if not problems else 'FAIL:'} {row.name}")
        for problem in problems:
            print(f"      {problem}")
        failed += bool(problems)
    own_problems = own_folder_cases(options, sources, options.bits or 32)
    if options.stubs_linux:
        own_problems += own_folder_cases(options, sources, "linux")
    for problem in own_problems:
        print(f"      {problem}")
    failed += bool(own_problems)
    print(f"{failed} failed of {ran} rows and the program's own folder" if failed else
          f"all {ran} rows and the program's own folder passed")
    return 1 if failed or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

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
machine, and made hostile (cut at each header, tables past the end, fields out
of range). A row whose files are not all here is skipped.

Each row asserts the whole output: every line's check and verdict in order (no
line more or less), text each holds, the exit status, that the text and the
JSON are strict UTF-8 and the JSON parses strictly, and that standard error is
empty (so a sanitizer build's report fails the row).
RUN... runs a Windows program (Wine with its prefix); none for a native build.
"""
import argparse
import json
import os
import plistlib
import re
import struct
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Tuple

from cli_test import windows_path

WIDTHS = {
    32: {"module": "Brenlow.dll", "platform": "steam_api.dll", "machine": "32-bit x86", "bits": "32-bit",
         "surface": "windows", "sdk": "windows-msvc"},
    64: {"module": "Brenlow64.dll", "platform": "steam_api64.dll", "machine": "64-bit x64", "bits": "64-bit",
         "surface": "windows64", "sdk": "windows64-msvc"},
}
LINUX = {"module": "libBrenlow.so", "platform": "libsteam_api.so", "machine": "64-bit x86-64", "bits": "64-bit",
         "surface": "native", "sdk": "native"}
LINUX_ROLES = ["module_unknown", "module_other_import", "module_unnamed", "module_stripped", "platform_lacking",
               "module_noted", "module_weak", "platform_bss", "module_powerpc64-linux-gnu",
               "platform_powerpc64-linux-gnu", "module_i686-linux-gnu", "platform_i686-linux-gnu"]
# Files written again with one header byte changed (EI_CLASS, e_machine): role -> (source role, offset, byte).
LINUX_PATCHED = {"module_elf32": ("module_surface", 4, 1), "module_arm": ("module_surface", 18, 183),
                 "platform_arm": ("platform_local", 18, 183)}
ROLES = ["module_surface", "module_sdk", "module_unknown", "module_other_import", "module_decorated",
         "module_long", "module_api_set", "module_api_near", "platform_local", "platform_vendor", "platform_lacking", "program"]
# The checks of a module's folder in the order they print, and what each holds when all is well.
ORDER = ["files", "case twins", "shipped files", "module", "platform", "programs", "imports", "exports",
         "platform exports", "pair", "steam_appid.txt", "steam_appid.txt shipped"]


@dataclass
class Line:
    """A line of the output: its check and verdict, and text it holds (the
    file it is about, a piece of the fix)."""
    check: str
    verdict: str
    holds: List[str] = field(default_factory=list)


@dataclass
class Row:
    name: str
    files: Dict[str, str]  # file name in the folder -> source, "role/bits"
    status: int
    lines: List[Line]  # every line of the output, in order
    appid: Optional[bytes] = None
    options: List[str] = field(default_factory=list)  # before FOLDER: --ship
    written: Dict[str, bytes] = field(default_factory=dict)  # files of these bytes
    folder: Optional[str] = None  # the folder's own name
    native_only: bool = False  # file names a Windows build cannot be given
    checked: Optional[str] = None  # what is checked within the folder (a bundle), else the folder


def lines_of(kind, changes: Optional[Dict[str, Optional[Line]]] = None, only: Optional[List[str]] = None,
             extra: Optional[List[Line]] = None) -> List[Line]:
    """The lines of a folder holding a pair of kind (32, 64 or linux), the
    surface build beside the local platform with a program of its width,
    with the lines changed (None: left out), or only the checks named; extra
    lines go into their place in ORDER."""
    w = LINUX if kind == "linux" else WIDTHS[kind]
    module, platform = w["module"], w["platform"]
    lines = {
        "files": Line("files", "ok", [module]),
        "module": Line("module", "ok", [module, w["machine"]]),
        "platform": Line("platform", "ok", [f"{platform} ({w['machine']}) beside {module}"]),
        "programs": Line("programs", "ok", [f"loads {module}"]),
        "imports": Line("imports", "ok", [f"{module} imports the five names of the contract from {platform}"]),
        "exports": Line("exports", "ok", [f"{module} exports the twelve Tarvik_ names"]),
        "platform exports": Line("platform exports", "ok", [f"{platform} exports the five names {module} imports"]),
        "pair": Line("pair", "warning", [module, "surface header", "the local platform", "never ship",
                                         f"preset {w['sdk']}"]),
        "steam_appid.txt": Line("steam_appid.txt", "ok", ["started outside the client"]),
    }
    if kind == "linux":
        del lines["programs"]
    for check, line in (changes or {}).items():
        if line is None:
            lines.pop(check, None)
        else:
            lines[check] = line
    if only is not None:
        lines = {check: line for check, line in lines.items() if check in only}
    every = list(lines.values()) + (extra or [])
    return sorted(every, key=lambda line: ORDER.index(line.check))


def unreadable(kind, check: str, why: str, fix: str) -> List[Line]:
    """A module or platform library that cannot be read: one error line."""
    w = LINUX if kind == "linux" else WIDTHS[kind]
    name = w["module"] if check == "module" else w["platform"]
    error = Line(check, "error", [f"{name} {why}", fix])
    if check == "module":
        return lines_of(kind, {"module": error}, only=["files", "module", "steam_appid.txt"])
    return lines_of(kind, {"platform": error, "platform exports": None, "pair": None})


def rows_of_width(bits: int) -> List[Row]:
    w, o = WIDTHS[bits], WIDTHS[96 - bits]
    module, platform, other = w["module"], w["platform"], 96 - bits
    game = {"game.exe": f"program/{bits}"}

    def pair(module_role: str, platform_role: str, **more: str) -> Dict[str, str]:
        return {module: f"{module_role}/{bits}", platform: f"{platform_role}/{bits}", **game, **more}

    surface_pair = pair("module_surface", "platform_local")
    fix_local = "the local platform, which a developer kit's module is built for"
    unknown_pair = Line("pair", "warning", [module, "unknown build", w["surface"]])
    rows = [
        Row(f"{bits}: surface build beside the local platform", surface_pair, 0,
            lines_of(bits, {"files": Line("files", "ok", [f"{module} ({w['machine']})",
                                                          f"{platform} ({w['machine']})",
                                                          f"game.exe ({w['machine']})"])})),
        Row(f"{bits}: SDK build beside the vendor's library", pair("module_sdk", "platform_vendor"), 0, lines_of(bits, {
            "pair": Line("pair", "ok", [module, platform, ".h, Microsoft ABI, SHA-256 ", "not the local platform",
                                        "Microsoft ABI"])})),
        Row(f"{bits}: module of the other width", {module: f"module_surface/{other}",
                                                   platform: f"platform_local/{bits}", **game}, 1,
            lines_of(bits, {"module": Line("module", "error", [module, o["machine"],
                                                               f"a {w['bits']} process loads {module}",
                                                               f"put the {w['machine']} build"])},
                     only=["files", "module", "steam_appid.txt"])),
        Row(f"{bits}: platform library of the other width",
            {module: f"module_surface/{bits}", platform: f"platform_local/{other}", **game}, 1, lines_of(bits, {
                "platform": Line("platform", "error", [platform, o["machine"], "error 193",
                                                       f"replace {platform} with the {w['machine']} one", fix_local]),
                "platform exports": None, "pair": None})),
        Row(f"{bits}: only the other width's platform library",
            {module: f"module_surface/{bits}", o["platform"]: f"platform_local/{other}", **game}, 1, lines_of(bits, {
                "platform": Line("platform", "error", [f"no {platform}", f"only {o['platform']}",
                                                       f"add {platform}", fix_local]),
                "platform exports": None, "pair": None})),
        Row(f"{bits}: a platform library that is not a PE file", {module: f"module_surface/{bits}", **game}, 1,
            unreadable(bits, "platform", "is not a PE file", f"replace {platform}"),
            written={platform: b"a text file, and no more than that"}),
        Row(f"{bits}: a platform library cut in its DOS header", {module: f"module_surface/{bits}", **game}, 1,
            unreadable(bits, "platform", "cannot be read: the DOS header runs past the end of the file at 0x3c",
                       f"replace {platform}"),
            written={platform: b"MZ, and no more than that"}),
        Row(f"{bits}: no platform library beside the surface build", {module: f"module_surface/{bits}", **game}, 1,
            lines_of(bits, {"platform": Line("platform", "error", [f"no {platform} beside {module}",
                                                                   f"add {platform} ({w['machine']})", fix_local]),
                            "platform exports": None, "pair": None})),
        Row(f"{bits}: no platform library beside the SDK build", {module: f"module_sdk/{bits}", **game}, 1,
            lines_of(bits, {"platform": Line("platform", "error", [
                f"no {platform} beside {module}",
                "the platform library of the SDK the module was built for (", ".h, Microsoft ABI"]),
                "platform exports": None, "pair": None})),
        Row(f"{bits}: surface build beside the vendor's library", pair("module_surface", "platform_vendor"), 1,
            lines_of(bits, {"pair": Line("pair", "error", [module, platform, "wrong methods",
                                                           f"use the SDK build of {module}", w["sdk"]])})),
        Row(f"{bits}: SDK build beside the local platform", pair("module_sdk", "platform_local"), 1, lines_of(bits, {
            "pair": Line("pair", "error", [module, platform, "crashes after Init",
                                           f"surface build (preset {w['surface']})"])})),
        Row(f"{bits}: a platform library lacking a name", pair("module_surface", "platform_lacking"), 1,
            lines_of(bits, {"platform exports": Line("platform exports", "error", [
                platform, "lacks SteamUserStats", "error 127", f"use the {platform}"]),
                "pair": Line("pair", "error", ["not the local platform", "wrong methods"])})),
        Row(f"{bits}: a build that does not say what it is for", pair("module_unknown", "platform_local"), 0,
            lines_of(bits, {"pair": unknown_pair})),
        Row(f"{bits}: a launcher of the other width beside the game",
            {**surface_pair, "launcher.exe": f"program/{other}"}, 0, lines_of(bits, {
                "programs": Line("programs", "warning", [f"game.exe ({w['machine']}) loads {module}",
                                                         f"launcher.exe ({o['machine']}) cannot", "launcher"])})),
        Row(f"{bits}: only a program of the other width",
            {module: f"module_surface/{bits}", platform: f"platform_local/{bits}", "launcher.exe": f"program/{other}"},
            1, lines_of(bits, {"programs": Line("programs", "error", [f"no {w['bits']} program", "launcher.exe",
                                                                      o["module"]])})),
        Row(f"{bits}: a module importing another library", pair("module_other_import", "platform_local"), 1,
            lines_of(bits, {"imports": Line("imports", "error", [
                module, "OtherLibrary_Function from other_library.dll", f"use a {module}"])})),
        Row(f"{bits}: a module importing from a system API set", pair("module_api_set", "platform_local"), 0,
            lines_of(bits)),
        Row(f"{bits}: a module importing from a library named almost as an API set",
            pair("module_api_near", "platform_local"), 1, lines_of(bits, {"imports": Line("imports", "error", [
                "ApiSet_Function from api-ms-wine.dll"])})),
        Row(f"{bits}: a file version of 72 characters", pair("module_long", "platform_local"), 0, lines_of(bits, {
            "module": Line("module", "ok", ["version " + "0123456789" * 7 + "ab"])})),
        Row(f"{bits}: a version text outside the Basic Multilingual Plane", pair("module_astral", "platform_local"), 0,
            lines_of(bits, {"module": Line("module", "ok", ["version 0.\U0001F600."])})),
        Row(f"{bits}: a version text with a lone surrogate", pair("module_surrogate", "platform_local"), 0,
            lines_of(bits, {"module": Line("module", "ok", ["version 0.\ufffd.0"])})),
        Row(f"{bits}: case twins", {**surface_pair, module.upper(): f"module_unknown/{bits}"}, 0, lines_of(bits, {
            "files": Line("files", "ok", [f"{module.upper()} ({w['machine']})"]),
            "module": Line("module", "ok", [f"{module.upper()} ({w['machine']})"]), "pair": unknown_pair},
            extra=[Line("case twins", "warning", [f"{module.upper()} and {module} are one file to Windows",
                                                  "keep one"])])),
        Row(f"{bits}: 40 programs", {module: f"module_surface/{bits}", platform: f"platform_local/{bits}",
                                     **{f"game{i:02}.exe": f"program/{bits}" for i in range(40)}}, 0, lines_of(bits, {
            "programs": Line("programs", "ok", [", ".join(f"game{i:02}.exe ({w['machine']})" for i in range(40))
                                                + f" loads {module}"])})),
        Row(f"{bits}: a program whose name is not UTF-8", {**surface_pair, "caf\udce9.exe": f"program/{bits}"}, 0,
            lines_of(bits, {"programs": Line("programs", "ok", [f"caf\ufffd.exe ({w['machine']}), game.exe"])}),
            native_only=True),
        Row(f"{bits}: a folder whose name is not ASCII", surface_pair, 0, lines_of(bits, {
            "files": Line("files", "ok", ["caf-\u00e9:"])}), folder="caf-\u00e9"),
        Row(f"{bits}: ship: the SDK build beside the vendor's library", pair("module_sdk", "platform_vendor"), 0,
            lines_of(bits, {"pair": Line("pair", "ok", [".h, Microsoft ABI"])},
                     extra=[Line("shipped files", "ok", ["no debug file, brenlow-cli or import library"])]),
            options=["--ship"]),
        Row(f"{bits}: ship: what a game's folder must not hold", pair(
            "module_sdk", "platform_vendor", **{"brenlow-cli.exe": f"program/{bits}"}), 1, lines_of(bits, {
                "pair": Line("pair", "ok", [".h, Microsoft ABI"]),
                "steam_appid.txt": Line("steam_appid.txt", "error", ["application id 480", "leave it out"])},
                extra=[Line("shipped files", "error", [f"{name} is {what}"]) for name, what in [
                    ("Brenlow.lib", "an import library"), ("Brenlow.pdb", "a debug file"),
                    ("brenlow-cli.exe", "brenlow-cli"), ("game.debug", "a debug file"),
                    ("libBrenlow.dll.a", "an import library")]]),
            options=["--ship"], appid=b"480\n",
            written={name: b"" for name in ["Brenlow.pdb", "Brenlow.lib", "libBrenlow.dll.a", "game.debug"]}),
        Row(f"{bits}: ship: the developer kit's pair", surface_pair, 1, lines_of(bits, {
            "pair": Line("pair", "error", ["the local platform", "never ship the local platform"])},
            extra=[Line("shipped files", "ok", [])]), options=["--ship"]),
    ]
    if bits == 32:  # x64 has one calling convention, and no decoration
        rows.append(Row("32: a decorated export", pair("module_decorated", "platform_local"), 1, lines_of(32, {
            "exports": Line("exports", "error", [module, "lacks Tarvik_Init", "Tarvik_Init@0", "undecorated"])})))
    else:
        rows.append(Row("64: a module for ARM64", pair("module_arm64", "platform_local"), 1, lines_of(64, {
            "module": Line("module", "error", ["Brenlow64.dll is 64-bit ARM",
                                               "put the 64-bit x64 build of the module here"])},
            only=["files", "module", "steam_appid.txt"])))
    rows += pe_hostile_rows(bits)
    return rows


def pe_hostile_rows(bits: int) -> List[Row]:
    """The module cut at each header, and with a wrong optional header size:
    each one error line, saying where reading stopped."""
    if bits not in PE_LAYOUTS:  # no module of that width to make them from: a build without MinGW
        return []
    module = WIDTHS[bits]["module"]
    rows = []
    for role, why in PE_HOSTILE.items():
        rows.append(Row(f"{bits}: a module {role.replace('_', ' ')}", {
            module: f"pe_{role}/{bits}", WIDTHS[bits]["platform"]: f"platform_local/{bits}",
            "game.exe": f"program/{bits}"}, 1, unreadable(bits, "module",
                                                          f"cannot be read: {why(PE_LAYOUTS.get(bits, {}))}",
                                                          f"use a {module} of this release")))
    return rows


def pe_hostile_whys(sources: Dict[str, Path]) -> None:
    """The offsets the reasons name, from the module of each width."""
    for bits in WIDTHS:
        if f"module_surface/{bits}" in sources:
            data = sources[f"module_surface/{bits}"].read_bytes()
            PE_LAYOUTS[bits] = {**pe_layout(data), "name": pe_last_export_name(data)}


PE_LAYOUTS: Dict[int, Dict[str, int]] = {}


def pe_layout(data: bytes) -> Dict[str, int]:
    header = struct.unpack_from("<I", data, 0x3C)[0]
    optional_size = struct.unpack_from("<H", data, header + 20)[0]
    return {"header": header, "coff": header + 4, "optional": header + 24,
            "optional_size": optional_size, "sections": header + 24 + optional_size}


# How each hostile module is made from the surface build, and why it cannot be read (by its bits).
PE_CUTS = {"cut in the PE signature": ("header", 2), "cut in the COFF header": ("coff", 10),
           "cut in the optional header": ("optional", 60), "cut in the section table": ("sections", 20)}
# Each why by the layout of the file it is made from (pe_layout, and "name": the last export name's offset).
PE_HOSTILE = {
    "cut_in_the_PE_signature": lambda at: f"the PE signature runs past the end of the file at 0x{at['header']:x}",
    "cut_in_the_COFF_header": lambda at: f"the COFF header runs past the end of the file at 0x{at['coff']:x}",
    "cut_in_the_optional_header": lambda at: (
        f"the optional header runs past the end of the file at 0x{at['optional']:x}"),
    "cut_in_the_section_table": lambda at: f"the section table runs past the end of the file at 0x{at['sections']:x}",
    "cut_in_an_export_s_name": lambda at: f"an export's name at 0x{at['name']:x} has no end within its table",
    "with_an_optional_header_too_small": lambda at: (
        f"the optional header at 0x{at['optional']:x} (64 bytes) cannot hold its data directories"),
}


def pe_offset(data: bytes, rva: int) -> int:
    """The file offset of an address of the image, through its section."""
    layout = pe_layout(data)
    count, = struct.unpack_from("<H", data, layout["coff"] + 2)
    for i in range(count):
        address, raw_size, raw = struct.unpack_from("<III", data, layout["sections"] + i * 40 + 12)
        if address <= rva < address + raw_size:
            return raw + rva - address
    raise ValueError(f"no section holds 0x{rva:x}")


def pe_last_export_name(data: bytes) -> int:
    """The file offset of the export name that ends last."""
    optional = pe_layout(data)["optional"]
    plus = struct.unpack_from("<H", data, optional)[0] == 0x20B
    directory = pe_offset(data, struct.unpack_from("<I", data, optional + (112 if plus else 96))[0])
    count, = struct.unpack_from("<I", data, directory + 24)
    names, = struct.unpack_from("<I", data, directory + 32)
    return max(pe_offset(data, struct.unpack_from("<I", data, pe_offset(data, names) + 4 * i)[0])
               for i in range(count))


def make_pe_hostile(source: bytes, role: str) -> bytes:
    data = bytearray(source)
    layout = pe_layout(data)
    if role == "cut_in_an_export_s_name":
        return bytes(data[:pe_last_export_name(source) + 3])
    if role == "with_an_optional_header_too_small":
        struct.pack_into("<H", data, layout["coff"] + 16, 64)
        return bytes(data)
    place, bytes_in = PE_CUTS[role.replace("_", " ")]
    return bytes(data[:layout[place] + bytes_in])


def patch_version(source: bytes, units: List[int]) -> bytes:
    """The module's FileVersion text, "0.1.0", as five other UTF-16 units."""
    text = "0.1.0\0".encode("utf-16-le")
    at = source.index(text)
    return source[:at] + struct.pack("<5H", *units) + source[at + 10:]


# ---- A Linux game's folder ----------------------------------------------------

def elf_sections(data: bytes) -> Dict[str, int]:
    """The index of each section by name, of a little-endian ELF64 file."""
    shoff, = struct.unpack_from("<Q", data, 0x28)
    count, names = struct.unpack_from("<HH", data, 0x3C)
    names_offset, = struct.unpack_from("<Q", data, shoff + names * 64 + 24)
    found = {}
    for i in range(count):
        name, = struct.unpack_from("<I", data, shoff + i * 64)
        found[data[names_offset + name:data.index(b"\0", names_offset + name)].decode()] = i
    return found


def elf_header_of(data: bytes, section: str) -> int:
    shoff, = struct.unpack_from("<Q", data, 0x28)
    return shoff + elf_sections(data)[section] * 64


def elf_hostile(source: bytes) -> Dict[str, Tuple[bytes, str]]:
    """Hostile modules made from one that says its build: each role's bytes
    and why it cannot be read ("" when it can)."""
    made = {}
    shoff, = struct.unpack_from("<Q", source, 0x28)
    count, = struct.unpack_from("<H", source, 0x3C)
    size = len(source)

    def patched(at: int, form: str, value: int, data: bytes = source) -> bytes:
        data = bytearray(data)
        struct.pack_into(form, data, at, value)
        return bytes(data)

    made["cut_in_the_ELF_header"] = (source[:40], "the ELF header runs past the end of the file at 0x0")
    made["cut_in_the_section_table"] = (source[:shoff + 100],
                                        f"the section table runs past the end of the file at 0x{shoff:x}")
    made["with_its_section_table_past_the_end"] = (
        patched(0x28, "<Q", size + 16), f"the section table runs past the end of the file at 0x{size + 16:x}")
    for entry_size in (0, 1, 40):
        made[f"with_e_shentsize_{entry_size}"] = (
            patched(0x3A, "<H", entry_size),
            f"its e_shentsize {entry_size} is smaller than a section header (64 bytes)")
    in_first = patched(shoff + 32, "<Q", count, patched(0x3C, "<H", 0))
    made["with_e_shnum_0_and_the_count_in_the_first_section"] = (in_first, "")
    made["with_more_sections_than_any_table_may_hold"] = (
        patched(shoff + 32, "<Q", 70000, patched(0x3C, "<H", 0)),
        f"the section table at 0x{shoff:x} has 70000 entries, more than 65536")
    made["with_e_shnum_0_and_no_count"] = (patched(0x3C, "<H", 0),
                                           f"its section table at 0x{shoff:x} has no sections")
    note = elf_header_of(source, ".note.brenlow")
    made["with_its_note_section_past_the_end"] = (
        patched(note + 24, "<Q", size + 100), f".note.brenlow runs past the end of the file at 0x{size + 100:x}")
    note_offset, = struct.unpack_from("<Q", source, note + 24)
    made["with_a_note_s_text_past_its_section"] = (
        patched(note_offset + 4, "<I", 0x1000),
        f"a note of .note.brenlow at 0x{note_offset:x} runs past its section")
    symbols = elf_header_of(source, ".dynsym")
    symbols_offset, = struct.unpack_from("<Q", source, symbols + 24)
    made["with_its_symbols_past_the_end"] = (
        patched(symbols + 32, "<Q", size), f".dynsym runs past the end of the file at 0x{symbols_offset:x}")
    strings = elf_header_of(source, ".dynstr")
    made["with_its_symbols_names_in_a_section_of_no_bytes"] = (
        patched(strings + 4, "<I", 8), ".dynsym links to no string table")
    made["with_its_symbols_linked_to_no_section"] = (
        patched(symbols + 40, "<I", 999), ".dynsym links to no string table")
    return made


def linux_rows(hostile: Dict[str, Tuple[bytes, str]]) -> List[Row]:
    module, platform = LINUX["module"], LINUX["platform"]

    def pair(module_role: str, platform_role: str) -> Dict[str, str]:
        return {module: f"{module_role}/linux", platform: f"{platform_role}/linux"}

    unknown_pair = Line("pair", "warning", [module, "unknown build", ".note.brenlow", "preset native"])
    other_machine = "put the 64-bit x86-64 build of the module here"
    rows = [
        Row("linux: surface build beside the local platform", pair("module_surface", "platform_local"), 0,
            lines_of("linux", {"module": Line("module", "ok", [module, LINUX["machine"], "version 0.1.0"])})),
        Row("linux: a stand-in that says its build, its section table ending at the end of the file",
            pair("module_noted", "platform_local"), 0,
            lines_of("linux", {"module": Line("module", "ok", [module, "version 0.1.0"])})),
        Row("linux: a stripped module still says its build", pair("module_stripped", "platform_local"), 0,
            lines_of("linux", {"module": Line("module", "ok", [module, "version 0.1.0"]),
                               "pair": Line("pair", "warning", ["surface header steam_surface.h"])})),
        Row("linux: a platform library with a .bss past the end of the file", pair("module_noted", "platform_bss"), 0,
            lines_of("linux")),
        Row("linux: a platform library lacking a name", pair("module_noted", "platform_lacking"), 1, lines_of("linux", {
            "platform exports": Line("platform exports", "error", [platform, "lacks SteamUserStats",
                                                                   "undefined symbol", f"use the {platform}"]),
            "pair": Line("pair", "error", ["wrong methods"])})),
        Row("linux: no platform library", {module: "module_noted/linux"}, 1, lines_of("linux", {
            "platform": Line("platform", "error", [f"no {platform} beside {module}",
                                                   f"add {platform} ({LINUX['machine']})", "the local platform"]),
            "platform exports": None, "pair": None})),
        Row("linux: a platform library that is a text file", {module: "module_noted/linux"}, 1,
            unreadable("linux", "platform", "is not an ELF file", f"replace {platform}"),
            written={platform: b"not a library\n"}),
        Row("linux: a module named in another case", {"libbrenlow.so": "module_noted/linux",
                                                      platform: "platform_local/linux"}, 1, [
            Line("files", "error", [f"{platform} (64-bit x86-64), no Brenlow.dll, Brenlow64.dll or libBrenlow.so"]),
            Line("steam_appid.txt", "ok")]),
        Row("linux: a build that does not say what it is for", pair("module_unknown", "platform_local"), 0,
            lines_of("linux", {"module": Line("module", "ok", ["version unknown"]), "pair": unknown_pair})),
        Row("linux: a module with a weak undefined reference", pair("module_weak", "platform_local"), 0,
            lines_of("linux", {"module": Line("module", "ok", ["version unknown"]), "pair": unknown_pair})),
        Row("linux: a module needing another library", pair("module_other_import", "platform_local"), 1,
            lines_of("linux", {"module": Line("module", "ok", ["version unknown"]), "pair": unknown_pair,
                               "imports": Line("imports", "error", [
                                   module, "OtherLibrary_Function", "the library libother_library.so",
                                   f"use a {module}"])})),
        Row("linux: a module that names no platform library", pair("module_unnamed", "platform_local"), 1,
            lines_of("linux", {"module": Line("module", "ok", ["version unknown"]), "pair": unknown_pair,
                               "imports": Line("imports", "error", [module, f"does not name {platform}"])})),
        Row("linux: a module of the other class", pair("module_elf32", "platform_local"), 1,
            lines_of("linux", {"module": Line("module", "error", [module, "32-bit", other_machine])},
                     only=["files", "module", "steam_appid.txt"])),
        Row("linux: a real ELF32 pair", pair("module_i686-linux-gnu", "platform_i686-linux-gnu"), 1,
            lines_of("linux", {"files": Line("files", "ok", [f"{module} (32-bit x86), {platform} (32-bit x86)"]),
                               "module": Line("module", "error", [f"{module} is 32-bit x86", other_machine])},
                     only=["files", "module", "steam_appid.txt"])),
        Row("linux: a big-endian pair", pair("module_powerpc64-linux-gnu", "platform_powerpc64-linux-gnu"), 1,
            lines_of("linux", {"module": Line("module", "error", [f"{module} is 64-bit, for another machine"])},
                     only=["files", "module", "steam_appid.txt"])),
        Row("linux: a module for another machine", pair("module_arm", "platform_local"), 1, lines_of("linux", {
            "module": Line("module", "error", [module, "64-bit ARM"])}, only=["files", "module", "steam_appid.txt"])),
        Row("linux: a platform library for another machine", pair("module_noted", "platform_arm"), 1,
            lines_of("linux", {"platform": Line("platform", "error", [
                platform, "64-bit ARM", "wrong ELF class or machine", f"replace {platform}"]),
                "platform exports": None, "pair": None})),
        Row("linux: ship: the developer kit's pair and a debug file",
            {**pair("module_noted", "platform_local"), "libBrenlow.so.debug": "module_noted/linux"}, 1,
            lines_of("linux", {"pair": Line("pair", "error", ["never ship the local platform"])},
                     extra=[Line("shipped files", "error", ["libBrenlow.so.debug is a debug file"])]),
            options=["--ship"]),
    ]
    for role, (_, why) in hostile.items():
        lines = (lines_of("linux", {"module": Line("module", "ok", ["version 0.1.0"])}) if not why else
                 unreadable("linux", "module", f"cannot be read: {why}", f"use a {module} of this release"))
        rows.append(Row(f"linux: a module {role.replace('_', ' ')}", pair(f"elf_{role}", "platform_local"),
                        1 if why else 0, lines))
    return rows

# ---- A macOS game's bundle ---------------------------------------------------

MACOS = {"module": "libBrenlow.dylib", "platform": "libsteam_api.dylib", "surface": "macos", "sdk": "macos"}
MACOS_ROLES = ["module_surface", "module_sdk", "module_x86_64", "module_renamed", "module_other_import",
               "platform_local", "platform_vendor", "platform_x86_64", "platform_lacking", "program", "program_macos", "program_no_rpath", "program_unlinked", "program_arm64"]
APP = "MyGame.app"
FRAMEWORKS, MACOS_FOLDER = f"{APP}/Contents/Frameworks", f"{APP}/Contents/MacOS"
ARCHES = ["x86_64", "arm64"]
# The lines of a bundle in the order they print; a slice's checks are keyed by "check arch".
BUNDLE_ORDER = (["files", "modules", "executable", "shipped files", "module", "platform", "architectures",
                 "run path"] + [f"{check} {arch}" for arch in ARCHES for check in ("imports", "exports",
                                                                                    "platform exports")]
                + ["signature module", "signature platform", "pair", "steam_appid.txt",
                   "steam_appid.txt shipped"])


def info_plist(executable: str, form=plistlib.FMT_XML) -> bytes:
    return plistlib.dumps({"CFBundleName": "My Game", "CFBundleExecutable": executable,
                           "CFBundleIdentifier": "com.example.mygame"}, fmt=form)


def bundle_lines(changes: Optional[Dict[str, Optional[Line]]] = None, folder: str = "Contents/Frameworks",
                 arches=ARCHES) -> List[Line]:
    """The lines of MyGame.app holding Game and the surface build beside the
    local platform, universal, in folder; with the lines changed (None: left
    out) keyed as BUNDLE_ORDER."""
    module, platform = f"{folder}/{MACOS['module']}", f"{folder}/{MACOS['platform']}"
    both = ", ".join(arches)
    lines = {
        "files": Line("files", "ok", [f"Contents/MacOS/Game ({both})", f"{module} ({both})",
                                      f"{platform} ({both})"]),
        "executable": Line("executable", "ok", [f"Info.plist names Game: Contents/MacOS/Game ({both})"]),
        "module": Line("module", "ok", [f"{module} ({both}), version 0.1.0"]),
        "platform": Line("platform", "ok", [f"{platform} ({both}) beside {module}"]),
        "architectures": Line("architectures", "ok", [f"{' and '.join(arches)} in the executable"]),
        "run path": Line("run path", "ok", [f"finds libBrenlow.dylib in {folder}"]),
        "signature module": Line("signature", "ok", [f"{module}'s arm64 slice is signed ad hoc by its linker, as "
                                                     "libBrenlow.dylib, every page as its hash says"]),
        "signature platform": Line("signature", "ok", [f"{platform}'s arm64 slice is signed"]),
        "pair": Line("pair", "warning", ["surface header", "is the local platform", "preset macos"]),
        "steam_appid.txt": Line("steam_appid.txt", "ok", ["started outside the client"]),
    }
    for arch in arches:
        name = f"libBrenlow.dylib ({arch})"
        lines[f"imports {arch}"] = Line("imports", "ok", [f"{name} imports the five names of the contract"])
        lines[f"exports {arch}"] = Line("exports", "ok", [f"{name} exports the twelve Tarvik_ names"])
        lines[f"platform exports {arch}"] = Line("platform exports", "ok", [f"exports the five names {name} imports"])
    for key, line in (changes or {}).items():
        if line is None:
            lines.pop(key, None)
        else:
            lines[key] = line
    return [lines[key] for key in BUNDLE_ORDER if key in lines]


def bundle(program="program", module="module_surface", platform="platform_local", folder=FRAMEWORKS,
           **more: str) -> Dict[str, str]:
    files = {f"{MACOS_FOLDER}/Game": f"{program}/macos", f"{folder}/libBrenlow.dylib": f"{module}/macos",
             f"{folder}/libsteam_api.dylib": f"{platform}/macos"}
    files.update(more)
    return {name: source for name, source in files.items() if not source.startswith("None")}


def macos_rows() -> List[Row]:
    plist = {f"{APP}/Contents/Info.plist": info_plist("Game")}
    only_arm = bundle_lines(arches=["arm64"])

    def row(name, files, status, lines, **more) -> Row:
        more.setdefault("written", plist)
        return Row(f"macos: {name}", files, status, lines, checked=APP, **more)

    no_rosetta = "an Apple silicon Mac runs an x86_64 game only under Rosetta"
    run_path_fix = "link the game with -rpath @executable_path/../Frameworks"
    return [
        row("surface build beside the local platform in Contents/Frameworks", bundle(), 0, bundle_lines()),
        row("a binary Info.plist, the pair in Contents/MacOS", bundle("program_macos", folder=MACOS_FOLDER), 0,
            bundle_lines(folder="Contents/MacOS"),
            written={f"{APP}/Contents/Info.plist": info_plist("Game", plistlib.FMT_BINARY)}),
        row("ship: the SDK build beside the vendor's library", bundle(module="module_sdk", platform="platform_vendor"),
            0, bundle_lines({"pair": Line("pair", "ok", ["standin_steam_api.h, Itanium ABI",
                                                         "not the local platform"]),
                             "shipped files": Line("shipped files", "ok", ["no .dSYM in or beside the bundle"])}),
            options=["--ship"]),
        row("ship: a .dSYM in the bundle and one beside it", bundle(module="module_sdk", platform="platform_vendor"),
            1, with_lines(bundle_lines({"pair": Line("pair", "ok", [])}), 2, [
                Line("shipped files", "error", ["Contents/Frameworks/libBrenlow.dylib.dSYM is a debug file"]),
                Line("shipped files", "error", ["../MyGame.app.dSYM is a debug file", "keep the .dSYM"])]),
            options=["--ship"],
            written={**plist, f"{FRAMEWORKS}/libBrenlow.dylib.dSYM/Contents/Info.plist": b"",
                     "MyGame.app.dSYM/Contents/Info.plist": b""}),
        row("no Info.plist: every program in Contents/MacOS", bundle(**{f"{MACOS_FOLDER}/Launcher": "program/macos"}),
            0, bundle_lines({
                "files": Line("files", "ok", ["Contents/MacOS/Game (x86_64, arm64), Contents/MacOS/Launcher"]),
                "executable": Line("executable", "warning", [
                    "no Contents/Info.plist", "each Mach-O program in Contents/MacOS is taken",
                    "Contents/MacOS/Game (x86_64, arm64), Contents/MacOS/Launcher (x86_64, arm64)",
                    "CFBundleExecutable"])}),
            written={f"{MACOS_FOLDER}/README.txt": b"not a program\n"}),
        row("Info.plist names an executable that is not there", bundle(), 1, bundle_lines({
            "files": Line("files", "ok", ["Contents/Frameworks/libBrenlow.dylib (x86_64, arm64)"]),
            "executable": Line("executable", "error", ["Info.plist names MyGame, which Contents/MacOS does not hold",
                                                       "CFBundleExecutable"]),
            "architectures": Line("architectures", "ok", ["no architecture in the executable"]),
            "run path": Line("run path", "ok", ["does not link libBrenlow.dylib"])}),
            written={f"{APP}/Contents/Info.plist": info_plist("MyGame")}),
        row("a platform library without arm64", bundle(platform="platform_x86_64"), 1, bundle_lines({
            "files": Line("files", "ok", ["Contents/Frameworks/libsteam_api.dylib (x86_64)"]),
            "platform": Line("platform", "ok", ["libsteam_api.dylib (x86_64) beside"]),
            "architectures": Line("architectures", "error", [
                "Contents/MacOS/Game's arm64 slice: libsteam_api.dylib has no arm64 slice", no_rosetta,
                "incompatible architecture", "the SDK's universal libsteam_api.dylib"]),
            "platform exports arm64": None, "signature platform": None,
            "pair": Line("pair", "error", ["not the local platform", "wrong methods"])})),
        row("a module without arm64", bundle(module="module_x86_64"), 1, [
            line for line in bundle_lines({
                "files": Line("files", "ok", ["Contents/Frameworks/libBrenlow.dylib (x86_64)"]),
                "module": Line("module", "ok", ["libBrenlow.dylib (x86_64), version 0.1.0"]),
                "architectures": Line("architectures", "error", [
                    "Contents/MacOS/Game's arm64 slice: libBrenlow.dylib has no arm64 slice", no_rosetta,
                    "use the universal libBrenlow.dylib"]),
                "signature module": None})
            if "(arm64) " not in line.holds[0] and "(arm64) imports" not in line.holds[0]]),
        row("a game for arm64 alone", bundle("program_arm64"), 0, bundle_lines({
            "files": Line("files", "ok", ["Contents/MacOS/Game (arm64)", "libBrenlow.dylib (x86_64, arm64)"]),
            "executable": Line("executable", "ok", ["Contents/MacOS/Game (arm64)"]),
            "module": Line("module", "ok", ["(x86_64, arm64), version 0.1.0"]),
            "platform": Line("platform", "ok", ["(x86_64, arm64) beside"]),
            "architectures": Line("architectures", "ok", ["arm64 in the executable"])})),
        row("a run path to the wrong folder", bundle("program_macos"), 1, bundle_lines({
            "run path": Line("run path", "error", [
                "Contents/MacOS/Game (x86_64) looks for @rpath/libBrenlow.dylib in @executable_path",
                "Contents/MacOS/Game (arm64)", "not Contents/Frameworks", "library not loaded", run_path_fix])})),
        row("no run path", bundle("program_no_rpath"), 1, bundle_lines({
            "run path": Line("run path", "error", ["in no run path", run_path_fix])})),
        row("a game that does not link the module", bundle("program_unlinked"), 0, bundle_lines({
            "run path": Line("run path", "ok", ["does not link libBrenlow.dylib: it is loaded by its full path"])})),
        row("a module signed under another name", bundle(module="module_renamed"), 0, bundle_lines({
            "signature module": Line("signature", "warning", [
                "arm64 slice is signed as libOther.dylib, not libBrenlow.dylib", "linked under another name"])})),
        row("a module changed after it was signed", bundle(module="module_changed"), 1, bundle_lines({
            "signature module": Line("signature", "error", [
                "arm64 slice was changed after it was signed", "1 of ", "differ from the file",
                "refuses to load it", "as its build made it"])})),
        row("a module needing another library", bundle(module="module_other_import"), 1, bundle_lines({
            f"imports {arch}": Line("imports", "error", [
                f"libBrenlow.dylib ({arch}) imports the library @rpath/libother_library.dylib, "
                "_OtherLibrary_Function from @rpath/libother_library.dylib", "use a libBrenlow.dylib"])
            for arch in ARCHES})),
        row("a platform library lacking a name", bundle(platform="platform_lacking"), 1, bundle_lines({
            **{f"platform exports {arch}": Line("platform exports", "error", [
                f"libsteam_api.dylib lacks SteamUserStats, which libBrenlow.dylib ({arch}) imports",
                "symbol not found"]) for arch in ARCHES},
            "pair": Line("pair", "error", ["not the local platform", "wrong methods"])})),
        row("no platform library", bundle(platform="None"), 1, bundle_lines({
            "files": Line("files", "ok", ["libBrenlow.dylib (x86_64, arm64)"]),
            "platform": Line("platform", "error", ["no libsteam_api.dylib beside Contents/Frameworks/libBrenlow.dylib",
                                                   "add libsteam_api.dylib to Contents/Frameworks",
                                                   "the local platform"]),
            "architectures": None, **{f"platform exports {arch}": None for arch in ARCHES},
            "signature platform": None, "pair": None})),
        row("no module", bundle(module="None"), 1, [
            Line("files", "error", ["Contents/MacOS/Game (x86_64, arm64), no libBrenlow.dylib in Contents/MacOS or "
                                    "Contents/Frameworks",
                                    "put libBrenlow.dylib and libsteam_api.dylib in Contents/Frameworks"]),
            Line("executable", "ok", []), Line("steam_appid.txt", "ok", [])]),
        row("a module in both folders", bundle(**{f"{MACOS_FOLDER}/libBrenlow.dylib": "module_surface/macos"}), 1,
            bundle_lines(extra_modules())),
        row("as Apple's newer linker writes them: exports trie, chained fixups",
            bundle(module="module_apple", platform="platform_apple"), 0, bundle_lines({
                "signature platform": Line("signature", "ok", ["libsteam_api.dylib's arm64 slice is signed ad hoc"])})),
        row("a module cut in its arm64 slice", bundle(module="module_cut"), 1, bundle_lines({
            "files": Line("files", "ok", ["libBrenlow.dylib (cannot be read)"]),
            "module": Line("module", "error", ["libBrenlow.dylib cannot be read: a slice runs past the end of the file "
                                               "at 0x8000",
                                               "use a libBrenlow.dylib of this release"])},
            )[:3] + [Line("steam_appid.txt", "ok", [])]),
        row("steam_appid.txt beside the executable", bundle(), 0, bundle_lines({
            "steam_appid.txt": Line("steam_appid.txt", "ok", ["Contents/MacOS/steam_appid.txt holds the application "
                                                              "id 480"])}),
            written={**plist, f"{MACOS_FOLDER}/steam_appid.txt": b"480\n"}),
    ]


def with_lines(lines: List[Line], at: int, more: List[Line]) -> List[Line]:
    return lines[:at] + more + lines[at:]


def extra_modules() -> Dict[str, Line]:
    """A module in Contents/MacOS and in Contents/Frameworks: the first is checked."""
    return {
        "files": Line("files", "ok", ["Contents/MacOS/libBrenlow.dylib (x86_64, arm64)",
                                      "Contents/Frameworks/libBrenlow.dylib (x86_64, arm64)"]),
        "modules": Line("modules", "warning", ["Contents/MacOS/libBrenlow.dylib and "
                                               "Contents/Frameworks/libBrenlow.dylib", "run paths' order",
                                               "keep one of them"]),
        "module": Line("module", "ok", ["Contents/MacOS/libBrenlow.dylib (x86_64, arm64)"]),
        "platform": Line("platform", "error", ["no libsteam_api.dylib beside Contents/MacOS/libBrenlow.dylib"]),
        "architectures": None, "run path": Line("run path", "error", ["not Contents/MacOS"]),
        **{f"platform exports {arch}": None for arch in ARCHES}, "signature module": Line("signature", "ok", [
            "Contents/MacOS/libBrenlow.dylib's arm64 slice"]), "signature platform": None, "pair": None}


def macos_sources(stubs: Path, own: Dict[str, Path], sources: Dict[str, Path], derive) -> None:
    """The stand-ins (or a macOS build's own files in their roles), and the
    files made by hand: a module as Apple's linker writes one and its
    platform library, the surface build with a page changed after signing,
    and one cut in its arm64 slice."""
    import macho_fixtures as fx  # beside this file
    for role in MACOS_ROLES:
        if (stubs / role).is_file():
            sources[f"{role}/macos"] = (stubs / role).resolve()
    sources.update({f"{role}/macos": path.resolve() for role, path in own.items()})
    here = Path(__file__).resolve().parent.parent.parent.parent / "module"
    exports, imports = fx.def_names(here / "Brenlow.def"), fx.def_names(here / "steam_api.def")
    note = fx.build_note("0.1.0", "surface header steam_surface.h")
    beside = "@loader_path/libsteam_api.dylib"
    system = "/usr/lib/libSystem.B.dylib"
    module = fx.universal([(arch, fx.thin(arch, install_name="@rpath/libBrenlow.dylib", libraries=[beside, system],
                                          exports=exports, imports={name: beside for name in imports}, note=note,
                                          signed="libBrenlow.dylib" if arch == "arm64" else None))
                           for arch in ARCHES])
    platform = fx.universal([(arch, fx.thin(arch, install_name=beside, libraries=[system],
                                            exports=imports + ["_LocalSteam_Reset"],
                                            signed="libsteam_api.dylib" if arch == "arm64" else None))
                             for arch in ARCHES])
    derive("module_apple/macos", module)
    derive("platform_apple/macos", platform)
    arm64_at, arm64_size = struct.unpack_from(">II", module, 8 + 20 + 8)
    derive("module_cut/macos", module[:arm64_at + arm64_size // 2])
    if "module_surface/macos" in sources:
        surface = sources["module_surface/macos"].read_bytes()
        arm64_at = surface.rindex(b"0.1.0\x00")  # the arm64 slice's note: the last slice's
        derive("module_changed/macos", surface[:arm64_at] + b"0.1.1" + surface[arm64_at + 5:])


def folder_rows(bits: int) -> List[Row]:
    """The rows of the folder itself and of steam_appid.txt, for one width."""
    module, platform = WIDTHS[bits]["module"], WIDTHS[bits]["platform"]
    surface_pair = {module: f"module_surface/{bits}", platform: f"platform_local/{bits}", "game.exe": f"program/{bits}"}
    sdk_pair = {module: f"module_sdk/{bits}", platform: f"platform_vendor/{bits}", "game.exe": f"program/{bits}"}

    def appid(name: str, content: bytes, verdict: str, holds: List[str]) -> Row:
        return Row(f"steam_appid.txt {name}", surface_pair, 0,
                   lines_of(bits, {"steam_appid.txt": Line("steam_appid.txt", verdict, holds)}), appid=content)

    both = {**{WIDTHS[b]["module"]: f"module_surface/{b}" for b in WIDTHS},
            **{WIDTHS[b]["platform"]: f"platform_local/{b}" for b in WIDTHS},
            "game.exe": "program/32", "game64.exe": "program/64"}
    return [
        Row("no module", {platform: f"platform_local/{bits}", "game.exe": f"program/{bits}"}, 1, [
            Line("files", "error", ["no Brenlow.dll, Brenlow64.dll or libBrenlow.so",
                                    "add Brenlow.dll for a 32-bit Windows game", "libBrenlow.so for a Linux one"]),
            Line("steam_appid.txt", "ok", [])]),
        Row("both widths' pairs and programs", both, 0,
            lines_of(32, {"steam_appid.txt": None}) + lines_of(64, {"files": None})),
        appid("with an id", b"480", "ok", ["application id 480"]),
        appid("with an id and a line break", b"480\r\n", "ok", ["application id 480"]),
        appid("with the largest id", b"4294967295\n", "ok", ["application id 4294967295"]),
        appid("with a byte-order mark", b"\xef\xbb\xbf480\n", "warning", ["byte-order mark", "plain ASCII"]),
        appid("with other text", b"480 my game\n", "warning", ["480 my game", "not a decimal id alone",
                                                                "nothing else"]),
        appid("empty", b"", "warning", ["not a decimal id alone"]),
        appid("with 0", b"0\n", "warning", ["holds 0, which is no application's id", "the game's own"]),
        appid("with an id past 32 bits", b"4294967296\n", "warning", ["holds 4294967296, which is no"]),
        appid("with a leading zero", b"0480\n", "warning", ["holds 0480, which is no", "no leading zero"]),
        Row("steam_appid.txt beside the vendor's library", sdk_pair, 0, lines_of(bits, {
            "pair": Line("pair", "ok", []),
            "steam_appid.txt": Line("steam_appid.txt", "ok", ["application id 480"])},
            extra=[Line("steam_appid.txt shipped", "warning", ["vendor's", "leave it out of the folder that ships"])]),
            appid=b"480\n"),
    ]


@dataclass
class Command:
    """A command line that is not a folder's check: its exit status and the
    whole of standard output and error (regular expressions)."""
    name: str
    args: List[str]
    status: int
    stdout: str = ""
    stderr: str = ""
    native_only: bool = False


def command_rows(options, sources: Dict[str, Path]) -> List[Command]:
    scratch = as_argument(options, options.scratch)
    text_module = options.scratch / "text-module"
    text_module.mkdir(parents=True, exist_ok=True)
    (text_module / "Brenlow.dll").write_bytes(b"not a module\n")
    usage = r"usage(.|\n)*"
    rows = [
        Command("bad option", ["check", "--frob"], 2, stderr=r'brenlow-cli: check: unknown option "--frob"\n' + usage),
        Command("two folders", ["check", "one", "two"], 2,
                stderr=r'brenlow-cli: check takes one FOLDER, got "two" too\n' + usage),
        Command("an empty FOLDER", ["check", ""], 2, stderr=r"brenlow-cli: an empty FOLDER names no folder\n" + usage),
        Command("no such folder", ["check", scratch + "-none"], 2,
                stderr=r'brenlow-cli: no such folder ".*-none"\n' + usage),
        Command("a file for FOLDER", ["check", as_argument(options, text_module / "Brenlow.dll")], 2,
                stderr=r'brenlow-cli: ".*Brenlow.dll" is a file, not a folder\n' + usage),
        Command("--version of a module that is not a PE file", ["--version", as_argument(options, text_module)], 1,
                stdout=r"brenlow-cli \d+\.\d+\.\d+\nBrenlow\.dll is not a PE file\n"),
        Command("--version with two folders", ["--version", "one", "two"], 2,
                stderr=r'brenlow-cli: --version takes one FOLDER, got "two" too\n' + usage),
        Command("a session command in the native build", ["init"], 2, native_only=True,
                stderr=r"brenlow-cli: init runs the module's exports, which only the Windows build of brenlow-cli "
                       r"does: this build reads folders \(check, --version\) and loads nothing\n"),
    ]
    for role, says in [("module_surface", r"built to surface header steam_surface\.h"),
                       ("module_sdk", r"built to SDK header standin_steam_api\.h, Itanium ABI, SHA-256 [0-9a-f]{64}"),
                       ("module_cut", r"cannot be read: a slice runs past the end of the file at 0x8000"),
                       ("program", r"is not a library")]:
        if f"{role}/macos" in sources:
            frameworks = options.scratch / f"version-{role}-macos" / APP / "Contents" / "Frameworks"
            frameworks.mkdir(parents=True, exist_ok=True)
            shutil.copy(sources[f"{role}/macos"], frameworks / "libBrenlow.dylib")
            refused = role in ("module_cut", "program")
            line = "0\\.1\\.0 \\(x86_64, arm64\\), " if not refused else ""
            rows.append(Command(f"--version of a bundle holding {role}",
                                ["--version", as_argument(options, frameworks.parent.parent)],
                                1 if refused else 0,
                                stdout=rf"brenlow-cli \d+\.\d+\.\d+\nContents/Frameworks/libBrenlow\.dylib {line}{says}\n"))
    for role, says in [("module_powerpc64-linux-gnu", r"0\.1\.0 \(64-bit, for another machine\)"),
                       ("module_i686-linux-gnu", r"0\.1\.0 \(32-bit x86\)")]:
        if f"{role}/linux" in sources:
            folder = options.scratch / f"version-{role}"
            folder.mkdir(parents=True, exist_ok=True)
            shutil.copy(sources[f"{role}/linux"], folder / "libBrenlow.so")
            rows.append(Command(f"--version FOLDER beside {role}", ["--version", as_argument(options, folder)], 0,
                                stdout=rf"brenlow-cli \d+\.\d+\.\d+\nlibBrenlow\.so {says}, built to surface header "
                                       r"steam_surface\.h\n"))
    return rows


def run_command(row: Command, options) -> List[str]:
    if row.native_only and options.run:
        return []
    result = run(options, row.args)
    problems = [] if result.returncode == row.status else [f"exit status {result.returncode}, expected {row.status}"]
    for stream, pattern in (("stdout", row.stdout), ("stderr", row.stderr)):
        got = getattr(result, stream).decode("utf-8", "replace")
        if options.run and stream == "stderr":  # Wine's own lines
            got = "".join(line for line in got.splitlines(True) if not re.match(r"[0-9a-f]{4}:(fixme|err):", line))
        if not re.fullmatch(pattern, got):
            problems.append(f"{stream}: {got!r} does not match {pattern!r}")
    return problems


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
    got = [(c["check"], c["verdict"]) for c in checks]
    wanted = [(line.check, line.verdict) for line in row.lines]
    if got != wanted:
        return problems + [f"{form}: lines {got}, expected {wanted}: got {checks}"]
    for line, c in zip(row.lines, checks):
        missing = [h for h in line.holds if h not in c["read"] + " " + c["fix"]]
        if missing:
            problems.append(f"{form}: the {line.check!r} line lacks {missing}: {c}")
        if bool(c["fix"]) != (line.verdict != "ok"):
            problems.append(f"{form}: the {line.check!r} line has {'a' if c['fix'] else 'no'} fix: {c}")
    return problems


def run(options, args: List[str]) -> subprocess.CompletedProcess:
    return subprocess.run(options.run + [str(options.cli)] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)


def as_argument(options, path: Path) -> str:
    return windows_path(path) if options.run else str(path)


def no_report(options, result: subprocess.CompletedProcess, form: str) -> List[str]:
    """Standard error of a check is empty: no sanitizer's report, no leak."""
    if options.run:  # Wine's own lines are no report of the program's
        return []
    return [f"{form}: standard error holds {result.stderr[:2000]!r}"] if result.stderr else []


def run_row(row: Row, options, sources: Dict[str, Path]) -> List[str]:
    if row.native_only and options.run:
        return []
    folder = options.scratch / (row.folder or re.sub(r"[^a-z0-9]+", "-", row.name.lower()))
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, source in row.files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(sources[source], folder / name)
    for name, data in row.written.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    if row.appid is not None:
        (folder / "steam_appid.txt").write_bytes(row.appid)
    problems = []
    if row.checked is not None:
        folder = folder / row.checked
    text = run(options, ["check"] + row.options + [as_argument(options, folder)])
    problems += no_report(options, text, "text")
    try:
        text_checks = parse_text(text.stdout.decode("utf-8"))
        problems += compare(row, text.returncode, text_checks, "text")
    except ValueError as error:
        text_checks = None
        problems.append(f"text: {error}")
    document = run(options, ["check", "--json"] + row.options + [as_argument(options, folder)])
    problems += no_report(options, document, "json")
    try:
        parsed = json.loads(document.stdout.decode("utf-8"), strict=True)
        problems += compare(row, document.returncode, parsed["checks"], "json")
        if (parsed["verdict"] == "error") != (row.status == 1):
            problems.append(f"json: verdict {parsed['verdict']} for status {row.status}")
        if parsed["mode"] != ("ship" if "--ship" in row.options else "development"):
            problems.append(f"json: mode {parsed['mode']}")
        if text_checks is not None and text_checks != parsed["checks"]:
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
        result = subprocess.run(options.run + [str(program), "--version", as_argument(options, folder)],
                                stdout=subprocess.PIPE, timeout=120)
        if result.returncode != 0 or not re.fullmatch(pattern, result.stdout.decode()):
            problems.append(f"--version FOLDER beside {role}: status {result.returncode}, {result.stdout!r}")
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
    parser.add_argument("--stubs-macos", type=Path)
    for name in ("module-macos", "sdk-module-macos", "vendor-platform-macos"):
        parser.add_argument(f"--{name}", type=Path)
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

    def derive(role: str, data: bytes) -> None:
        path = patched / role.replace("/", "-")
        path.write_bytes(data)
        sources[role] = path

    for role, (source, offset, byte) in LINUX_PATCHED.items():
        if f"{source}/linux" in sources:
            data = bytearray(sources[f"{source}/linux"].read_bytes())
            data[offset] = byte
            derive(f"{role}/linux", bytes(data))
    hostile = elf_hostile(sources["module_noted/linux"].read_bytes()) if "module_noted/linux" in sources else {}
    for role, (data, _) in hostile.items():
        derive(f"elf_{role}/linux", data)
    if options.stubs_macos:
        own = {"module_surface": options.module_macos, "module_sdk": options.sdk_module_macos,
               "platform_vendor": options.vendor_platform_macos}
        macos_sources(options.stubs_macos, {role: path for role, path in own.items() if path}, sources, derive)
    pe_hostile_whys(sources)
    for bits in WIDTHS:
        if f"module_surface/{bits}" in sources:
            surface = sources[f"module_surface/{bits}"].read_bytes()
            for role in PE_HOSTILE:
                derive(f"pe_{role}/{bits}", make_pe_hostile(surface, role))
            derive(f"module_astral/{bits}", patch_version(surface, [0x30, 0x2E, 0xD83D, 0xDE00, 0x2E]))
            derive(f"module_surrogate/{bits}", patch_version(surface, [0x30, 0x2E, 0xD800, 0x2E, 0x30]))
            arm = bytearray(surface)
            struct.pack_into("<H", arm, pe_layout(surface)["coff"], 0xAA64)
            derive(f"module_arm64/{bits}", bytes(arm))

    rows = rows_of_width(32) + rows_of_width(64) + folder_rows(options.bits or 32)
    if options.stubs_linux:
        rows += linux_rows(hostile)
    if options.stubs_macos:
        rows += macos_rows()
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
    for command in command_rows(options, sources):
        problems = run_command(command, options)
        print(f"{'ok:  ' if not problems else 'FAIL:'} {command.name}")
        for problem in problems:
            print(f"      {problem}")
        failed += bool(problems)
        ran += 1
    for problem in own_problems:
        print(f"      {problem}")
    failed += bool(own_problems)
    print(f"{failed} failed of {ran} rows and the program's own folder" if failed else
          f"all {ran} rows and the program's own folder passed")
    return 1 if failed or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

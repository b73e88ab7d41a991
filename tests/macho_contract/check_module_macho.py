#!/usr/bin/env python3
"""check_module_macho.py OBJDUMP MODULE EXPORTS IMPORTS VERSION PLATFORM_BUILD ARCH=MINIMUM...

Reads the universal libBrenlow.dylib with llvm-objdump's Mach-O views and fails
on any departure from its binary contract, slice by slice (one ARCH=MINIMUM
each, e.g. x86_64=10.13 arm64=11.0):

- the universal file holds exactly those slices;
- each exports the twelve functions of EXPORTS (module/Brenlow.def) from its
  export trie and nothing else, and is installed as @rpath/libBrenlow.dylib;
- each uses the platform library (@loader_path/libsteam_api.dylib) and
  libSystem alone, binds the five functions of IMPORTS (module/steam_api.def)
  lazily from the first and dyld_stub_binder from the second, nothing else,
  and nothing weakly;
- nothing runs on load or unload (no initialiser or terminator section, no
  LC_ROUTINES), no thread-local storage, no text relocations (no rebase into
  a segment mapped without write access, from the rebase opcodes decoded
  here: llvm-objdump refuses a table that rebases code);
- each names its minimum macOS: LC_VERSION_MIN_MACOSX below 10.14,
  LC_BUILD_VERSION from it;
- the arm64 slice carries the linker's ad-hoc signature for the file named
  libBrenlow.dylib, and every page's hash in it matches the file;
- each holds the build note: owner Brenlow, VERSION (type 1) and a text
  PLATFORM_BUILD (a regular expression) matches whole (type 2), in
  __TEXT,__brenlow_note.
"""
import hashlib
import re
import struct
import subprocess
import sys

CPU_TYPES = {0x01000007: "x86_64", 0x0100000C: "arm64"}
MODULE_ID = "@rpath/libBrenlow.dylib"
PLATFORM_LIBRARY = "@loader_path/libsteam_api.dylib"
SYSTEM_LIBRARY = "/usr/lib/libSystem.B.dylib"
RUNS_ON_LOAD = {"__mod_init_func", "__mod_term_func", "__init_offsets"}
THREAD_LOCAL = {"__thread_vars", "__thread_data", "__thread_bss", "__thread_ptrs"}
# The code signature's blobs, as Apple's headers number them.
EMBEDDED_SIGNATURE, CODE_DIRECTORY = 0xFADE0CC0, 0xFADE0C02
ADHOC, LINKER_SIGNED = 0x2, 0x20000
HASH_SHA256 = 2


def listed(def_file):
    """The names a .def file lists under EXPORTS."""
    names, on = [], False
    for line in open(def_file):
        if line.startswith("EXPORTS"):
            on = True
        elif on and re.match(r"^\s+[A-Za-z_]", line):
            names.append(line.split()[0])
    return names


def slices_of(data):
    """arch -> the slice's bytes, from a universal (fat) file or a thin one."""
    magic, count = struct.unpack_from(">II", data, 0)
    if magic != 0xCAFEBABE:
        cpu, = struct.unpack_from("<i", data, 4)
        return {CPU_TYPES.get(cpu & 0xFFFFFFFF, hex(cpu)): data}
    found = {}
    for index in range(count):
        cpu, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * index)
        found[CPU_TYPES.get(cpu & 0xFFFFFFFF, hex(cpu))] = data[offset:offset + size]
    return found


def load_commands(image):
    """(command, bytes of the command) of a thin 64-bit Mach-O image."""
    count, = struct.unpack_from("<I", image, 16)
    offset, found = 32, []
    for _ in range(count):
        command, size = struct.unpack_from("<II", image, offset)
        found.append((command, image[offset:offset + size]))
        offset += size
    return found


def version(packed):
    return "%d.%d" % (packed >> 16, (packed >> 8) & 0xFF) + ("" if packed & 0xFF == 0 else ".%d" % (packed & 0xFF))


def minimum_of(image):
    """The minimum macOS and the load command that states it."""
    for command, body in load_commands(image):
        if command == 0x24:  # LC_VERSION_MIN_MACOSX
            return version(struct.unpack_from("<I", body, 8)[0]), "LC_VERSION_MIN_MACOSX"
        if command == 0x32:  # LC_BUILD_VERSION
            platform, minos = struct.unpack_from("<II", body, 8)
            return (version(minos) if platform == 1 else "platform %d" % platform), "LC_BUILD_VERSION"
    return None, None


def signature_problems(image, identifier):
    """What is wrong with a slice's signature: an ad-hoc, linker-made one,
    for the file named identifier, whose page hashes match the file."""
    found = [body for command, body in load_commands(image) if command == 0x1D]  # LC_CODE_SIGNATURE
    if not found:
        return ["no code signature"]
    offset, size = struct.unpack_from("<II", found[0], 8)
    blob = image[offset:offset + size]
    magic, _, count = struct.unpack_from(">III", blob, 0)
    if magic != EMBEDDED_SIGNATURE:
        return ["the signature is no embedded signature"]
    directories = [blob[at:] for _, at in (struct.unpack_from(">II", blob, 12 + 8 * i) for i in range(count))
                   if struct.unpack_from(">I", blob, at)[0] == CODE_DIRECTORY]
    if not directories:
        return ["the signature has no code directory"]
    directory = directories[0]
    (_, _, _, flags, hash_offset, ident_offset, _, code_slots, code_limit, hash_size, hash_type, _,
     page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", directory, 0)
    problems = []
    if flags & (ADHOC | LINKER_SIGNED) != ADHOC | LINKER_SIGNED:
        problems.append("the signature is not ad-hoc and made by the linker (flags 0x%x)" % flags)
    named = directory[ident_offset:directory.index(b"\0", ident_offset)].decode(errors="replace")
    if named != identifier:
        problems.append("the signature names %s, not %s" % (named, identifier))
    if hash_type != HASH_SHA256 or hash_size != 32:
        return problems + ["the signature's hashes are not SHA-256"]
    page = 1 << page_shift
    for slot in range(code_slots):
        start = slot * page
        actual = hashlib.sha256(image[start:min(start + page, code_limit)]).digest()
        if directory[hash_offset + 32 * slot:hash_offset + 32 * (slot + 1)] != actual:
            problems.append("page %d's hash does not match the file" % slot)
    if code_slots * page < code_limit or code_limit != offset:
        problems.append("the signature does not cover the file up to itself")
    return problems


def section_bytes(image, segment, section):
    """A section's bytes as the file holds them (from its LC_SEGMENT_64)."""
    for name, _, _, _, sections in segments(image):
        for found, _, size, offset in sections:
            if (name, found) == (segment, section):
                return image[offset:offset + size]
    return b""


def segments(image):
    """(name, address, size, writable on load, [(section, address, size,
    offset in the file)]) of each LC_SEGMENT_64, in the order the rebase
    table numbers them."""
    found = []
    for command, body in load_commands(image):
        if command != 0x19:
            continue
        name = body[8:24].rstrip(b"\0").decode()
        address, size = struct.unpack_from("<QQ", body, 24)
        initial_protection, count = struct.unpack_from("<iI", body, 60)
        sections = []
        for index in range(count):
            at = 72 + 80 * index
            sections.append((body[at:at + 16].rstrip(b"\0").decode(),) + struct.unpack_from("<QQI", body, at + 32))
        found.append((name, address, size, bool(initial_protection & 2), sections))
    return found


def uleb(data, at):
    """An unsigned LEB128 number at data[at], and where the next thing starts."""
    value = shift = 0
    while True:
        byte = data[at]
        value |= (byte & 0x7F) << shift
        at, shift = at + 1, shift + 7
        if byte < 0x80:
            return value, at


REBASE_TYPES = {1: "pointer", 2: "text abs32", 3: "text rel32"}


def rebases(image):
    """(segment, section, address, type) of every location the rebase table of
    LC_DYLD_INFO[_ONLY] has dyld slide, its opcodes run as dyld runs them."""
    infos = [body for command, body in load_commands(image) if command in (0x22, 0x80000022)]
    if not infos:
        return []
    offset, size = struct.unpack_from("<II", infos[0], 8)
    table, mapped = image[offset:offset + size], segments(image)
    found, at, kind, segment, address = [], 0, 0, None, 0

    def rebase(times, skip=0):
        nonlocal address
        for _ in range(times):
            name, _, _, _, sections = mapped[segment]
            section = next((s for s, start, length, _ in sections if start <= address < start + length), "?")
            found.append((name, section, address, REBASE_TYPES.get(kind, "type %d" % kind)))
            address += 8 + skip

    while at < len(table):
        opcode, immediate = table[at] & 0xF0, table[at] & 0x0F
        at += 1
        if opcode == 0x00:  # REBASE_OPCODE_DONE
            break
        if opcode == 0x10:  # SET_TYPE_IMM
            kind = immediate
        elif opcode == 0x20:  # SET_SEGMENT_AND_OFFSET_ULEB
            segment = immediate
            delta, at = uleb(table, at)
            address = mapped[segment][1] + delta
        elif opcode == 0x30:  # ADD_ADDR_ULEB
            delta, at = uleb(table, at)
            address = (address + delta) & 0xFFFFFFFFFFFFFFFF
        elif opcode == 0x40:  # ADD_ADDR_IMM_SCALED
            address += immediate * 8
        elif opcode == 0x50:  # DO_REBASE_IMM_TIMES
            rebase(immediate)
        elif opcode == 0x60:  # DO_REBASE_ULEB_TIMES
            times, at = uleb(table, at)
            rebase(times)
        elif opcode == 0x70:  # DO_REBASE_ADD_ADDR_ULEB
            delta, at = uleb(table, at)
            rebase(1, delta)
        elif opcode == 0x80:  # DO_REBASE_ULEB_TIMES_SKIPPING_ULEB
            times, at = uleb(table, at)
            skip, at = uleb(table, at)
            rebase(times, skip)
        else:
            raise ValueError("rebase opcode 0x%02x at 0x%x" % (opcode | immediate, at - 1))
    return found


def note_texts(data):
    """(owner, type, text) of each note in an ELF note's layout."""
    notes = []
    while len(data) >= 12:
        name_size, text_size, kind = struct.unpack_from("<III", data, 0)
        text_at = 12 + (name_size + 3) // 4 * 4
        owner, text = data[12:12 + name_size].rstrip(b"\0"), data[text_at:text_at + text_size].rstrip(b"\0")
        notes.append((owner.decode(errors="replace"), kind, text.decode(errors="replace")))
        data = data[text_at + (text_size + 3) // 4 * 4:]
    return notes


class Slice:
    def __init__(self, objdump, module, arch):
        self.objdump, self.module, self.arch = objdump, module, arch

    def view(self, *options):
        run = subprocess.run([self.objdump, "--macho", "--arch=" + self.arch, *options, self.module],
                             capture_output=True, text=True)
        return run.stdout if run.returncode == 0 else "error: " + run.stderr.strip()

    def table(self, option, pattern):
        """Rows of one of objdump's binding or rebase tables, matched."""
        text = self.view(option)
        if text.startswith("error:"):
            return None, text
        return sorted(" ".join(found) for found in re.findall(pattern, text, re.M)), text


def check_slice(objdump, module, arch, image, minimum, exports, imports, expected_notes, fail, ok):
    where = lambda rule: "%s: %s" % (arch, rule)  # noqa: E731
    part = Slice(objdump, module, arch)

    trie = part.view("--exports-trie")
    exported = sorted(re.findall(r"^0x[0-9A-Fa-f]+\s+(\S+)", trie, re.M))
    expect(where("exports the twelve functions and nothing else"), sorted("_" + n for n in exports), exported, fail, ok)

    identity = part.view("--dylib-id").splitlines()[1:]
    (ok if identity == [MODULE_ID] else fail)(where("is installed as %s (%s)" % (MODULE_ID, " ".join(identity))))

    used = [line.split(" (")[0].strip() for line in part.view("--dylibs-used").splitlines()[1:]]
    used = [name for name in used if name != MODULE_ID]
    expect(where("uses the platform library and libSystem alone"), sorted([PLATFORM_LIBRARY, SYSTEM_LIBRARY]),
           sorted(used), fail, ok)

    row = r"^\S+\s+\S+\s+0x[0-9A-Fa-f]+\s+(?:\S+\s+\d+\s+)?(\S+)\s+(\S+)$"
    bound, _ = part.table("--bind", row)
    lazy, _ = part.table("--lazy-bind", row)
    weak, _ = part.table("--weak-bind", r"^\S+\s+\S+\s+0x[0-9A-Fa-f]+\s+\S+\s+\d+\s+(\S+)$")
    expect(where("binds the five lazily from libsteam_api and dyld_stub_binder from libSystem, nothing else"),
           sorted(["at load libSystem dyld_stub_binder"] + ["lazily libsteam_api _" + name for name in imports]),
           sorted(["at load " + row for row in bound or []] + ["lazily " + row for row in lazy or []] +
                  ["weakly " + row for row in weak or []]), fail, ok)

    sections = re.findall(r"^\s*\d+\s+(\S+)\s+[0-9a-f]+\s+[0-9a-f]+", part.view("--section-headers"), re.M)
    commands = {command for command, _ in load_commands(image)}
    runs = sorted(set(sections) & RUNS_ON_LOAD) + (["LC_ROUTINES_64"] if 0x1A in commands else [])
    expect(where("nothing runs on load or unload"), [], runs, fail, ok)
    flags, = struct.unpack_from("<I", image, 24)
    local = sorted(set(sections) & THREAD_LOCAL) + (["MH_HAS_TLV_DESCRIPTORS"] if flags & 0x800000 else [])
    expect(where("no thread-local storage"), [], local, fail, ok)

    # The decoder is held to objdump's reading wherever objdump reads the table.
    decoded = ["%s %s 0x%08x %s" % row for row in rebases(image)]
    read, _ = part.table("--rebase", r"^(\S+)\s+(\S+)\s+(0x[0-9A-Fa-f]+)\s+(.+?)\s*$")
    if read is not None:
        expect(where("the rebase table decodes as objdump reads it"), read, sorted(decoded), fail, ok)
    read_only = {name for name, _, _, writable, _ in segments(image) if not writable}
    expect(where("no text relocations"), [], [row for row in decoded if row.split()[0] in read_only], fail, ok)

    found, command = minimum_of(image)
    wanted = "LC_VERSION_MIN_MACOSX" if arch == "x86_64" and tuple(map(int, minimum.split("."))) < (10, 14) \
        else "LC_BUILD_VERSION"
    stated = "macOS %s in %s" % (minimum, wanted)
    (ok if (found, command) == (minimum, wanted) else fail)(
        where("minimum %s (the file says %s in %s)" % (stated, found, command)))

    if arch == "arm64":
        problems = signature_problems(image, "libBrenlow.dylib")
        (fail if problems else ok)(where("signed ad-hoc by the linker as libBrenlow.dylib, every page's hash "
                                         "matching" + "".join("\n  " + p for p in problems)))

    notes = note_texts(section_bytes(image, "__TEXT", "__brenlow_note"))
    project_version, platform_build = expected_notes
    said = [(owner, kind, "/%s/" % platform_build if kind == 2 and re.fullmatch(platform_build, text) else text)
            for owner, kind, text in notes]
    expect(where("the build note says its version and what it was built for"),
           [("Brenlow", 1, project_version), ("Brenlow", 2, "/%s/" % platform_build)], sorted(said), fail, ok)


def expect(rule, expected, actual, fail, ok):
    if expected == actual:
        ok(rule)
        return
    fail(rule)
    for item in expected:
        if item not in actual:
            print("  missing:    %s" % (item,))
    for item in actual:
        if item not in expected:
            print("  unexpected: %s" % (item,))


def main():
    if len(sys.argv) < 8:
        sys.exit(__doc__.split("\n")[0])
    objdump, module, exports_def, imports_def, project_version, platform_build = sys.argv[1:7]
    minimums = dict(argument.split("=", 1) for argument in sys.argv[7:])
    failures = []

    def fail(rule):
        print("FAIL: " + rule)
        failures.append(rule)

    def ok(rule):
        print("ok:   " + rule)

    slices = slices_of(open(module, "rb").read())
    expect("the universal file holds the slices %s" % " ".join(minimums), sorted(minimums), sorted(slices),
           fail, ok)
    exports, imports = listed(exports_def), listed(imports_def)
    notes = (project_version, platform_build)
    for arch, minimum in minimums.items():
        if arch in slices:
            check_slice(objdump, module, arch, slices[arch], minimum, exports, imports, notes, fail, ok)
    if failures:
        print("%d check(s) failed for %s" % (len(failures), module))
        sys.exit(1)
    print("binary contract holds for %s" % module)


if __name__ == "__main__":
    main()

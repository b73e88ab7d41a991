#!/usr/bin/env python3
"""check_module_code.py OBJDUMP MODULE ABI   (Brenlow.dll, Brenlow64.dll or libBrenlow.so)
   check_module_code.py LLVM_OBJDUMP libBrenlow.dylib macho-ARCH   (one slice: x86_64 or arm64)

Reads the built module's code with the (cross) binutils and fails unless every
export is still a thin forward:

- a DLL is at most 4,096 bytes, not counting its version resource (.rsrc)
  nor its debug link (a .gnu_debuglink section and the string table that
  holds that long name): what the package adds for the system's file
  properties and for debuggers, not the module's code or data; an x86-64 ELF
  module's sections that load with bytes of their own (code, data, dynamic
  tables, notes, unwind data) add up to at most ELF_MOST_BYTES, as its
  file is mostly the page padding of the linker's layout;
- Tarvik_Init and Tarvik_Shutdown are each one jump through the import table
  (for ELF, to the PLT entry objdump labels with the name, or through the GOT
  slot its dynamic relocation names), to SteamAPI_Init and SteamAPI_Shutdown;
- every other export calls its own accessor once (through the import slot of
  SteamUser, SteamUserStats or SteamRemoteStorage, as SHAPES below names it),
  on no path more interface calls (through a register or a vtable) than
  SHAPES gives it, and no other call nor jump out of the export;
- no export is longer than its calls account for (FRAME and PER_CALL below).

ABI (gnu or msvc) only labels the report: no rule depends on the compiler.

It prints, per export, the instructions on the longest path from the entry to
a return, the instructions reachable at all, and the calls. The walk follows
both arms of every conditional jump; a loop fails the check, as a forward has
nothing to repeat, and so does a string instruction under a repeat prefix (a
copy or fill in one instruction).
"""
import os
import re
import struct
import subprocess
import sys

MOST_BYTES = 4096
ELF_MOST_BYTES = 3584
MACHO_MOST_BYTES = 3584
# The exports that are nothing but a jump to the platform function of the
# same job.
TAIL_JUMPS = {"Tarvik_Init": "SteamAPI_Init", "Tarvik_Shutdown": "SteamAPI_Shutdown"}
# Every other export: the accessor it calls, and the interface calls it needs
# on its longest path.
SHAPES = {
    "Tarvik_IsSteamInited": ("SteamUser", 0),
    "Tarvik_GetUserDataFolder": ("SteamUser", 1),
    "Tarvik_UnlockAchievement": ("SteamUserStats", 2),  # SetAchievement, then StoreStats
    "Tarvik_IsAchievementUnlocked": ("SteamUserStats", 1),
    "Tarvik_IsCloudEnabled": ("SteamRemoteStorage", 2),  # for the account, then for the app
    "Tarvik_WriteFile": ("SteamRemoteStorage", 1),
    "Tarvik_ReadFile": ("SteamRemoteStorage", 1),
    "Tarvik_DeleteFile": ("SteamRemoteStorage", 1),
    "Tarvik_GetFileSize": ("SteamRemoteStorage", 1),
    "Tarvik_GetFileTimestamp": ("SteamRemoteStorage", 1),
}
ACCESSORS = {accessor for accessor, _ in SHAPES.values()}

# How long a forward may be, from its calls alone: on its longest path FRAME
# instructions (the registers it saves and restores, the test of the
# accessor's answer, the host's answer made from the platform's, the return)
# and PER_CALL for each platform call, its accessor's and each of its
# interface calls (loading the interface and its vtable slot, passing the
# arguments, the call, and the stack it leaves), so that WriteFile and
# DeleteFile, each an accessor and one interface call, may take 28 on their
# longest path. What is reachable at all may add NULL_ARM, the arm that
# answers false or 0 without an interface and the copies of the return a
# compiler makes for each arm.
#
# Per-compiler figures used to stand here, each the exact count one compiler
# release produced, so that an upgrade which only moved a register failed. On
# today's Release builds (i686 and x86-64 MinGW-w64 GCC -O3, clang-cl /O2 for
# both, with lld-link) the longest paths are 6 to 8 instructions without an
# interface call, 8 to 21 with one and 14 to 24 with two, under bounds of 18,
# 28 and 38; the most reachable is 28, from UnlockAchievement under 46. A
# compiler's choice of registers, frame or tail does not cross these bounds;
# work an export was not meant to do, such as a copy of the host's data, a
# check or a conversion inlined into it, or a second forward folded into it,
# does, and so do the calls and loops that the rules above refuse.
#
# The modules written by hand in tests/thin_forwards hold exports exactly at
# these bounds and one instruction over them, so a figure changed here must be
# changed there too.
FRAME = 8
PER_CALL = 10
NULL_ARM = 8


def longest_path_bound(export):
    return FRAME + PER_CALL * (1 + SHAPES[export][1])


PREFIXES = {"rep", "repz", "repe", "repnz", "repne", "bnd", "notrack", "lock", "ds", "cs", "data16", "addr32"}
REPEATS = {"rep", "repz", "repe", "repnz", "repne"}
# A string instruction under a repeat prefix is a loop of its own (a "rep ret"
# is only a return).
STRING_OPERATIONS = re.compile(r"(movs|stos|lods|scas|cmps|ins|outs)[bwlqd]?")
TRAPS = {"int3", "ud2", "ud2a", "hlt"}
SYSTEM_CALLS = {"int", "into", "syscall", "sysenter", "lcall", "ljmp"}


def objdump(tool, *args):
    return subprocess.run([tool, *args], check=True, capture_output=True, text=True).stdout


class Image:
    """What the checks need from the PE headers: where the exports start and
    which import each import table slot holds."""

    def __init__(self, headers, sections, size, symbol_table, symbol_count, slot_bytes):
        self.base = int(re.search(r"^ImageBase\s+([0-9a-f]+)", headers, re.M).group(1), 16)
        self.slot_bytes = slot_bytes
        self.plt, self.most_bytes, self.counted_as = {}, MOST_BYTES, "without its resource and debug link"
        alignment = int(re.search(r"^FileAlignment\s+([0-9a-f]+)", headers, re.M).group(1), 16)
        self.exports = self._exports(headers)
        self.slots = self._import_slots(headers)
        self.size = size
        # objdump shows the smaller of a section's virtual and raw sizes; on
        # the disk it takes its size rounded up to the file alignment.
        self.uncounted = {"the version resource": 0, "the debug link": 0}
        for name, section_size in re.findall(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s", sections, re.M):
            if name in (".rsrc", ".gnu_debuglink"):
                what = "the version resource" if name == ".rsrc" else "the debug link"
                self.uncounted[what] += -(-int(section_size, 16) // alignment) * alignment
        # A name longer than eight characters lives in the string table at the
        # end of the file; with no symbols (the binary contract), that table
        # holds the long section names alone.
        if self.uncounted["the debug link"] and symbol_count == 0 and symbol_table:
            self.uncounted["the debug link"] += size - symbol_table

    def _exports(self, headers):
        rvas = dict(re.findall(r"^\s*\[\s*(\d+)\] \+base\[\s*\d+\] ([0-9a-f]+) Export RVA", headers, re.M))
        names = headers.split("[Ordinal/Name Pointer] Table", 1)[-1]
        return {name: self.base + int(rvas[index], 16)
                for index, name in re.findall(r"^\s*\[\s*(\d+)\] (\S+)$", names, re.M) if index in rvas}

    def _import_slots(self, headers):
        # Each DLL's row ends in its first thunk (the first import table slot);
        # its functions follow in slot order, a pointer's size apart, up to a
        # blank line.
        slots, slot, listing = {}, None, False
        for line in headers.splitlines():
            row = re.match(r"^\s*(?:[0-9a-f]{8}\s+){5}([0-9a-f]{8})\s*$", line)
            member = re.match(r"^\s+[0-9a-f]+\s+\d+\s+(\S+)", line)
            if row:
                slot, listing = self.base + int(row.group(1), 16), False
            elif member and slot is not None:
                slots[slot] = member.group(1)
                slot, listing = slot + self.slot_bytes, True
            elif not line.strip() and listing:
                slot, listing = None, False
        return slots


class ElfImage:
    """The same for an x86-64 ELF module: the dynamic symbol table gives the
    exports, each PLT entry's label in the disassembly (SteamUser@plt) its
    import, and the dynamic relocation that the loader fills a GOT slot by
    names the import in that slot (which -fno-plt code calls through, and
    which objdump labels only while the file keeps its symbol table)."""

    def __init__(self, symbols, relocations, sections, disassembly):
        self.exports = {name: int(address, 16) for address, name in
                        re.findall(r"^([0-9a-f]+) g +DF \.text\s+[0-9a-f]+\s+(?:\S+\s+)?(\S+)$", symbols, re.M)}
        imports = set(re.findall(r"^[0-9a-f]+ +\S* *DF \*UND\*\s+[0-9a-f]+\s+(?:\S+\s+)?(\S+)$", symbols, re.M))
        self.plt = {int(address, 16): name
                    for address, name in re.findall(r"^([0-9a-f]+) <([^>@]+)@plt>:$", disassembly, re.M)}
        self.slots = {int(address, 16): name for address, name in
                      re.findall(r"^([0-9a-f]+) R_X86_64_(?:GLOB_DAT|JUMP_SLOT)\s+(\S+)$", relocations, re.M)
                      if name in imports}
        self.size, self.uncounted = 0, {}
        self.most_bytes, self.counted_as = ELF_MOST_BYTES, "in its loaded sections"
        for size, flags in re.findall(r"^\s*\d+\s+\S+\s+([0-9a-f]+)\s.*\n\s+(.*)$", sections, re.M):
            if "ALLOC" in flags and "CONTENTS" in flags:
                self.size += int(size, 16)


def instructions(disassembly):
    """address -> (mnemonic, operands, address of the next instruction)"""
    listed = []
    for address, text in re.findall(r"^\s*([0-9a-f]+):\t[0-9a-f ]+\t(.*)$", disassembly, re.M):
        text, _, comment = text.partition("#")
        # x86-64 code reaches memory relative to the next instruction; objdump
        # names the address reached in its comment, and that is what counts.
        # (PE objdump writes it as 0x..., ELF objdump as a bare number).
        reached = re.match(r"\s*(?:0x)?([0-9a-f]+)", comment)
        if reached:
            text = re.sub(r"-?0x[0-9a-f]+\(%rip\)", "0x" + reached.group(1), text)
        words = text.split()
        repeated = False
        while words and (words[0] in PREFIXES or re.fullmatch(r"rex(\.[WRXB]+)?", words[0])):
            repeated = repeated or words.pop(0) in REPEATS
        mnemonic = words[0] if words else ""
        if repeated and STRING_OPERATIONS.fullmatch(mnemonic):
            mnemonic = "rep " + mnemonic
        listed.append((int(address, 16), mnemonic, " ".join(words[1:])))
    code = {}
    for (address, mnemonic, operands), following in zip(listed, listed[1:] + [(None,)]):
        code[address] = (mnemonic, operands, following[0])
    return code


# The general registers, by every name that writes to them (x86-64's names
# too: the 64-bit ones and r8 to r15 never appear in 32-bit code).
REGISTERS = {name: full for full, names in {
    "eax": "rax eax ax ah al", "ebx": "rbx ebx bx bh bl", "ecx": "rcx ecx cx ch cl",
    "edx": "rdx edx dx dh dl", "esi": "rsi esi si sil", "edi": "rdi edi di dil", "ebp": "rbp ebp bp bpl",
    **{"r%d" % n: "r{0} r{0}d r{0}w r{0}b".format(n) for n in range(8, 16)}}.items() for name in names.split()}
CALL_CLOBBERS = ("eax", "ecx", "edx", "r8", "r9", "r10", "r11")
READ_ONLY = ("cmp", "test", "bt", "push")


def operand_list(operands):
    """AT&T operands, split at the commas outside parentheses."""
    found, depth, start = [], 0, 0
    for at, char in enumerate(operands):
        depth += {"(": 1, ")": -1}.get(char, 0)
        if char == "," and depth == 0:
            found.append(operands[start:at])
            start = at + 1
    return found + [operands[start:]] if operands else found


class Walk:
    """The longest path through one export, and the most calls of each kind on
    any path (each counted separately, so together they bound every path).

    Along a path it keeps which registers hold an import table entry, so that
    a platform function loaded into a register and called through it (as GCC
    does when it calls one twice) still counts as that function."""

    def __init__(self, image, code, export):
        self.image, self.code = image, code
        self.entries = set(image.exports.values())
        self.problems, self.reached = [], set()
        self.accessors, self.others = set(), []
        self._done, self._open = {}, set()
        # Without symbols, an export's code is taken to run from its entry to
        # the next export's: a jump beyond that goes into some other function.
        entry = image.exports[export]
        # (A Mach-O image knows where its code ends: its stubs follow.)
        self.span = (entry, min([start for start in self.entries if start > entry],
                                default=getattr(image, "end", float("inf"))))
        self.path, self.accessor, self.interface, self.other = self._longest(entry, ())

    def _import(self, operand):
        absolute = re.fullmatch(r"(?:%ds:)?(0x[0-9a-f]+)", operand)
        return self.image.slots.get(int(absolute.group(1), 16), "0x" + absolute.group(1)[2:]) if absolute else None

    def _call(self, operands, held):
        """What a call or a jump out of the export reaches: ("accessor" or
        "other", its name), or ("interface", None)."""
        if not operands.startswith("*"):
            name = self.image.plt.get(self._target(operands))
            if name is not None:
                return ("accessor" if name in ACCESSORS else "other"), name
            return "other", "direct " + operands
        target = operands[1:]
        name = dict(held).get(REGISTERS.get(target.lstrip("%"))) if target.startswith("%") else self._import(target)
        if name is None:
            return ("interface", None) if target.startswith("%") or "(" in target else ("other", target)
        return ("accessor" if name in ACCESSORS else "other"), name

    @staticmethod
    def _held_after(mnemonic, operands, held, loaded):
        """Which registers hold an import table entry after this instruction."""
        held = dict(held)
        listed = operand_list(operands)
        if mnemonic.startswith("call"):
            for register in CALL_CLOBBERS:
                held.pop(register, None)
        elif listed and listed[-1].startswith("%") and not mnemonic.startswith(READ_ONLY):
            register = REGISTERS.get(listed[-1][1:])
            held.pop(register, None)
            if mnemonic == "mov" and len(listed) == 2 and loaded(listed[0]) and register:
                held[register] = loaded(listed[0])
        return tuple(sorted(held.items()))

    def _step(self, address, mnemonic, operands, following, held):
        """What one instruction does: the kind of call it makes (None,
        "accessor", "interface" or "other") and its name, and the addresses
        it goes on to."""
        kind, name, successors = None, None, []
        if mnemonic.startswith("ret") or mnemonic == "lret" or mnemonic in TRAPS:
            pass
        elif mnemonic.startswith("call"):
            kind, name = self._call(operands, held)
            successors = [following]
        elif mnemonic.startswith("jmp") and operands.startswith("*"):
            kind, name = self._call(operands, held)  # a tail call
        elif mnemonic.startswith("j") or mnemonic.startswith("loop"):
            target = self._target(operands)
            successors = [following] if not mnemonic.startswith("jmp") else []
            if target is None or self.span[0] <= target < self.span[1]:
                successors.append(target)
            elif target in self.image.plt:
                kind, name = self._call(operands, held)  # a tail call through the PLT
            else:
                kind, name = "other", "jump to 0x%x" % target
        elif mnemonic.startswith("rep "):
            self.problems.append("loops at 0x%x (%s)" % (address, mnemonic))
            successors = [following]
        elif mnemonic in SYSTEM_CALLS:
            kind, name = "other", mnemonic + " " + operands
        elif mnemonic == "(bad)" or following is None:
            self.problems.append("runs into undecodable bytes at 0x%x" % address)
        else:
            successors = [following]
        return kind, name, successors

    def _longest(self, address, held):
        if (address, held) in self._done:
            return self._done[address, held]
        if address in self._open:
            self.problems.append("loops at 0x%x" % address)
            return (0, 0, 0, 0)
        if address not in self.code:
            self.problems.append("runs into 0x%x, which is not an instruction" % address)
            return (0, 0, 0, 0)
        self._open.add(address)
        self.reached.add(address)
        mnemonic, operands, following = self.code[address]
        kind, name, successors = self._step(address, mnemonic, operands, following, held)
        if kind == "accessor":
            self.accessors.add(name)
        elif kind == "other" and name not in self.others:
            self.others.append(name)
        after = self._held_after(mnemonic, operands, held, self._import)
        best = (0, 0, 0, 0)
        for successor in successors:
            if successor is None:
                self.problems.append("jumps to an address it cannot tell at 0x%x" % address)
                continue
            best = tuple(max(a, b) for a, b in zip(best, self._longest(successor, after)))
        own = (1, kind == "accessor", kind == "interface", kind == "other")
        result = tuple(a + b for a, b in zip(own, best))
        self._open.discard(address)
        self._done[address, held] = result
        return result

    @staticmethod
    def _target(operands):
        found = re.fullmatch(r"(?:0x)?([0-9a-f]+)(?: <.*>)?", operands)
        return int(found.group(1), 16) if found else None


class MachOImage:
    """The same for one slice of a Mach-O module: the export trie gives the
    exports, and objdump's "symbol stub for:" notes on the calls and jumps
    the import each stub stands for. What loads with bytes of its own (every
    section but the zero-filled ones: code, stubs, their pointers, data, the
    build note, unwind data if any) adds up to at most MACHO_MOST_BYTES."""

    def __init__(self, trie, sections, disassembly):
        self.exports = {name: int(address, 16) for address, name in
                        re.findall(r"^0x([0-9A-Fa-f]+)\s+_(\S+)$", trie, re.M)}
        self.plt = {int(address, 16): name for address, name in
                    re.findall(r"\s(?:0x)?([0-9a-f]+)\s*(?:##|;) symbol stub for: _(\S+)$", disassembly, re.M)}
        self.slots, self.uncounted = {}, {}
        self.most_bytes = MACHO_MOST_BYTES
        listed = re.findall(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+(\S*)", sections, re.M)
        counted = [(name, int(size, 16)) for name, size, _, kind in listed if kind != "BSS"]
        self.size = sum(size for _, size in counted)
        self.counted_as = "in %s" % ", ".join(name for name, _ in counted)
        text = [(int(address, 16), int(size, 16)) for name, size, address, _ in listed if name == "__text"]
        self.end = sum(text[0]) if text else float("inf")


def arm64_instructions(disassembly):
    """address -> (mnemonic, operands, address of the next instruction), for
    arm64, whose operands hold "#" and whose comments begin with ";"."""
    listed = []
    for address, text in re.findall(r"^\s*([0-9a-f]+):\t[0-9a-f ]+\t(.*)$", disassembly, re.M):
        words = text.partition(";")[0].split(None, 1)
        listed.append((int(address, 16), words[0] if words else "", words[1].strip() if len(words) > 1 else ""))
    return {address: (mnemonic, operands, following[0])
            for (address, mnemonic, operands), following in zip(listed, listed[1:] + [(None,)])}


class Arm64Walk(Walk):
    """The walk over arm64 code: calls and jumps to the stubs (bl, b) are
    platform calls, and a call through a register (blr, or br as the final
    tail call) is an interface call when that register was loaded from
    memory, the interface's table; any other indirect call, a system call or
    a branch out of the export is another call."""

    CONDITIONAL = ("cbz", "cbnz", "tbz", "tbnz")
    TRAPS = {"brk", "udf", "hlt"}
    SYSTEM_CALLS = {"svc", "hvc", "smc"}
    # What a call leaves in no register worth knowing: x0 to x18.
    CALL_CLOBBERS = tuple("x%d" % n for n in range(19))

    def _step(self, address, mnemonic, operands, following, held):
        kind, name, successors = None, None, []
        target = self._target(operand_list(operands)[-1].strip()) if operands else None
        if mnemonic == "ret" or mnemonic in self.TRAPS:
            pass
        elif mnemonic in ("bl", "b") and target in self.image.plt:
            name = self.image.plt[target]
            kind = "accessor" if name in ACCESSORS else "other"
            successors = [following] if mnemonic == "bl" else []
        elif mnemonic == "b" or mnemonic.startswith("b.") or mnemonic in self.CONDITIONAL:
            successors = [] if mnemonic == "b" else [following]
            if target is not None and self.span[0] <= target < self.span[1]:
                successors.append(target)
            else:
                kind, name = "other", "branch to %s" % operands
        elif mnemonic in ("blr", "br"):
            register = self._register(operands)
            kind, name = ("interface", None) if register in dict(held) else ("other", mnemonic + " " + operands)
            successors = [following] if mnemonic == "blr" else []
        elif mnemonic == "bl" or mnemonic in self.SYSTEM_CALLS:
            kind, name = "other", mnemonic + " " + operands
            successors = [following]
        elif following is None or mnemonic.startswith("<unknown>"):
            self.problems.append("runs into undecodable bytes at 0x%x" % address)
        else:
            successors = [following]
        return kind, name, successors

    @staticmethod
    def _register(operand):
        """An x register by its number's name (w8 writes x8)."""
        found = re.fullmatch(r"\s*[xw](\d+)\s*", operand)
        return "x" + found.group(1) if found else operand.strip()

    @staticmethod
    def _held_after(mnemonic, operands, held, loaded):
        """Which registers hold a value loaded from memory after this one."""
        held = dict(held)
        listed = operand_list(operands)
        if mnemonic in ("bl", "blr"):
            for register in Arm64Walk.CALL_CLOBBERS:
                held.pop(register, None)
        elif listed and not mnemonic.startswith(("st", "cmp", "cmn", "tst", "b", "cb", "tb", "ret", "ccmp")):
            written = Arm64Walk._register(listed[0])
            held.pop(written, None)
            if mnemonic == "ldr" and len(listed) >= 2 and listed[1].strip().startswith("["):
                held[written] = "loaded"
        return tuple(sorted(held.items()))

    @staticmethod
    def _target(operand):
        found = re.fullmatch(r"(?:0x)?([0-9a-f]+)", operand)
        return int(found.group(1), 16) if found else None


def check_macho(tool, module, arch):
    """One slice of a universal (or thin) Mach-O module."""
    view = lambda *options: objdump(tool, "--macho", "--arch=" + arch, *options, module)  # noqa: E731
    disassembly = view("-d")
    image = MachOImage(view("--exports-trie"), view("--section-headers"), disassembly)
    print("%s (%s Mach-O)" % (module, arch))
    if arch == "arm64":
        return check(image, arm64_instructions(disassembly), Arm64Walk)
    return check(image, instructions(disassembly))


def check(image, code, walk_of=Walk):
    failures = []
    counted = image.size - sum(image.uncounted.values())
    parts = ["%s %s" % (format(bytes_, ","), what) for what, bytes_ in image.uncounted.items() if bytes_]
    line = "%s bytes" % format(image.size, ",") + (", of them %s" % " and ".join(parts) if parts else
                                                   " " + image.counted_as)
    print("%s; %s counted, at most %s" % (line, format(counted, ","), format(image.most_bytes, ",")))
    if counted > image.most_bytes:
        failures.append("the module is %d bytes %s, over %d" % (counted, image.counted_as, image.most_bytes))

    print("\n| export | longest path | in all | bound | accessor calls | interface calls | other calls |")
    print("|---|---:|---:|---:|---|---:|---|")
    for export in sorted(set(image.exports) | set(SHAPES) | set(TAIL_JUMPS)):
        if export not in image.exports:
            failures.append("%s: has a shape but is not exported" % export)
            continue
        if export not in SHAPES and export not in TAIL_JUMPS:
            failures.append("%s: exported but has no shape" % export)
            continue
        walk = walk_of(image, code, export)
        path_bound = longest_path_bound(export) if export in SHAPES else 1
        body_bound = path_bound + NULL_ARM if export in SHAPES else 1
        print("| %s | %d | %d | %d / %d | %s | %d | %s |" % (
            export, walk.path, len(walk.reached), path_bound, body_bound,
            "%d (%s)" % (walk.accessor, ", ".join(sorted(walk.accessors))) if walk.accessor else "0",
            walk.interface,
            "%d (%s)" % (walk.other, ", ".join(walk.others)) if walk.other else "0"))
        failures += ["%s: %s" % (export, problem) for problem in walk.problems]
        if export in TAIL_JUMPS:
            wanted = TAIL_JUMPS[export]
            mnemonic = code.get(image.exports[export], ("",))[0]
            jumps = mnemonic.startswith("jmp") or mnemonic == "b"  # x86's jump, arm64's branch
            if not jumps or len(walk.reached) != 1 or walk.others != [wanted]:
                failures.append("%s: is not a single jump through the import slot of %s" % (export, wanted))
            continue
        accessor, interface_calls = SHAPES[export]
        if walk.accessor != 1 or walk.accessors != {accessor}:
            failures.append("%s: calls %s (%d on one path), not %s once" % (
                export, ", ".join(sorted(walk.accessors)) or "no accessor", walk.accessor, accessor))
        if walk.interface > interface_calls:
            failures.append("%s: %d interface calls on one path, at most %d" % (export, walk.interface, interface_calls))
        if walk.other:
            failures.append("%s: calls outside the platform surface: %s" % (export, ", ".join(walk.others)))
        if walk.path > path_bound or len(walk.reached) > body_bound:
            failures.append("%s: %d instructions on its longest path and %d in all, over the %d and %d its calls "
                            "account for" % (export, walk.path, len(walk.reached), path_bound, body_bound))
    return failures


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("gnu", "msvc", "macho-x86_64", "macho-arm64"):
        sys.exit("usage: check_module_code.py OBJDUMP MODULE {gnu|msvc|macho-x86_64|macho-arm64}")
    tool, dll, abi = sys.argv[1:]
    if abi.startswith("macho-"):
        report(dll, check_macho(tool, dll, abi[len("macho-"):]))
        return
    sections = objdump(tool, "-h", dll)
    if "file format elf64-x86-64" in sections:
        disassembly = objdump(tool, "-d", dll)
        image = ElfImage(objdump(tool, "-T", dll), objdump(tool, "-R", dll), sections, disassembly)
        print("%s (%s x86-64 ELF)" % (dll, abi))
        report(dll, check(image, instructions(disassembly)))
        return
    if "file format pei-x86-64" in sections:
        abi, slot_bytes = abi + " x86-64", 8
    elif "file format pei-i386" in sections:
        slot_bytes = 4
    else:
        sys.exit("%s is neither an x86 nor an x86-64 image" % dll)
    with open(dll, "rb") as file:
        head = file.read(4096)
    pe, = struct.unpack_from("<I", head, 0x3C)
    symbol_table, symbol_count = struct.unpack_from("<II", head, pe + 12)
    image = Image(objdump(tool, "-p", dll), sections, os.path.getsize(dll), symbol_table, symbol_count, slot_bytes)
    code = instructions(objdump(tool, "-d", dll))
    print("%s (%s)" % (dll, abi))
    report(dll, check(image, code))


def report(dll, failures):
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        # On standard output, after the failures it counts, so that a reader of
        # the output sees them in order.
        print("%d check(s) failed for %s" % (len(failures), dll))
        sys.exit(1)
    print("every export is a thin forward in %s" % dll)


if __name__ == "__main__":
    main()

"""The Mach-O reader over files written by hand: a universal module as
Apple's newer linker writes one (an x86_64 slice with LC_DYLD_INFO_ONLY, an
arm64 slice with LC_DYLD_EXPORTS_TRIE, chained fixups and a signature), and
files broken in one place each, which must say where reading stopped and
never read outside themselves (the sanitizer presets watch that)."""

import argparse
import pathlib
import struct
import subprocess
import sys

import macho_fixtures as fx

PLATFORM = "@loader_path/libsteam_api.dylib"
SYSTEM = "/usr/lib/libSystem.B.dylib"


def module_slice(arch, exports, imports, **changes):
    options = dict(install_name="@rpath/libBrenlow.dylib", libraries=[PLATFORM, SYSTEM],
                   exports=exports, imports={name: PLATFORM for name in imports},
                   weak_imports=["_maybe_absent"], note=fx.build_note("0.1.0", "surface header steam_surface.h"),
                   minimum="10.13" if arch == "x86_64" else "11.0",
                   exports_in="dyld_info" if arch == "x86_64" else "trie",
                   signed="libBrenlow.dylib" if arch == "arm64" else None)
    options.update(changes)
    return fx.thin(arch, **options)


def patched(data, at, packed):
    return data[:at] + packed + data[at + len(packed):]


def cases(exports, imports):
    """(name, file bytes, the dump's lines expected, in order, or None for the whole of it)."""
    arm64 = module_slice("arm64", exports, imports)
    whole = fx.universal([("x86_64", module_slice("x86_64", exports, imports)), ("arm64", arm64)])
    # The arm64 slice's offsets, found from the file so that the cases follow the layout.
    trie_at = arm64.index(struct.pack("<I", fx.LC_DYLD_EXPORTS_TRIE))
    trie_offset, _ = struct.unpack_from("<II", arm64, trie_at + 8)
    symtab_at = arm64.index(struct.pack("<II", fx.LC_SYMTAB, 24))
    symbols_offset = struct.unpack_from("<I", arm64, symtab_at + 8)[0]
    cycle = fx.thin("arm64", exports=["_a"], exports_in="trie")
    cycle_trie = struct.unpack_from("<I", cycle, cycle.index(struct.pack("<I", fx.LC_DYLD_EXPORTS_TRIE)) + 8)[0]
    return [
        ("whole", whole, None),
        # The root's one edge leads back to the root: a cycle, refused at its depth.
        ("trie_cycle", patched(cycle, cycle_trie + 5, b"\x00"),
         ["cannot be read: the export trie at 0x%x nests deeper or has more nodes than a trie can" % cycle_trie]),
        ("trie_outside", patched(cycle, cycle_trie + 5, b"\x7f"),
         ["cannot be read: an edge of the export trie at 0x%x leads outside it" % (cycle_trie + 6)]),
        ("ordinal", patched(arm64, symbols_offset + 6, struct.pack("<H", 9 << 8)),
         ["cannot be read: the symbol at 0x%x is bound from library 9 of 2" % symbols_offset]),
        ("command_overrun", patched(arm64, 32 + 4, struct.pack("<I", 0x10000)),
         ["cannot be read: the load command at 0x20 runs outside the load commands"]),
        ("truncated", arm64[:symbols_offset + 8],
         ["cannot be read: the symbol table runs past the end of the file at 0x%x" % symbols_offset]),
        ("trie_past_end", patched(arm64, trie_at + 12, struct.pack("<I", 0x100000)),
         ["cannot be read: the export trie runs past the end of the file at 0x%x" % trie_offset]),
        ("slice_outside", patched(whole, 8 + 20 + 12, struct.pack(">I", 0x100000)),
         ["cannot be read: a slice runs past the end of the file at 0x%x" % struct.unpack_from(">I", whole, 36)]),
        ("slice_mislabelled", patched(whole, 8 + 20, struct.pack(">I", fx.CPU["x86_64"])),
         ["cannot be read: its universal header says CPU type 0x1000007 for the arm64 slice at 0x%x"
          % struct.unpack_from(">I", whole, 36)]),
        # A changed byte of the note: its page's hash no longer matches.
        ("page_changed", arm64.replace(b"surface header", b"Surface header"),
         ["  fact: 1 of 1 differ from the file, the first page 0 (page hashes)"]),
        ("no_slices", struct.pack(">II", 0xCAFEBABE, 0) + bytes(8),
         ["cannot be read: its universal header lists 0 slices"]),
        ("slice_magic", patched(whole, 0x4000, bytes(4)),
         ["cannot be read: its x86_64 slice at 0x4000: its magic 0x00000000 is not a Mach-O header's"]),
    ]


def expected_whole(exports, imports):
    """The summary of the universal module: each slice with its tables, the
    arm64 one with its signature."""
    def slice_lines(arch, minimum):
        out = ["%s library, 64-bit" % arch, "  install name: @rpath/libBrenlow.dylib",
               "  needs: %s (load)" % PLATFORM, "  needs: %s (load)" % SYSTEM]
        out += ["  export: " + name for name in sorted(exports)]
        out += ["  import: %s (%s)" % (name, PLATFORM) for name in imports]
        out += ["  note: 0.1.0 (Brenlow) [1]", "  note: surface header steam_surface.h (Brenlow) [2]",
                "  fact: %s (minimum macOS)" % minimum]
        return out

    return slice_lines("x86_64", "10.13") + slice_lines("arm64", "11.0") + [
        "  fact: no identity's signature (signature)", "  fact: ad hoc (signature)",
        "  fact: linker-signed (signature)", "  fact: libBrenlow.dylib (signature identifier)",
        "  fact: every page matches (page hashes)"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump")
    parser.add_argument("--write-only", action="store_true", help="write the files, as a fuzzer's seeds")
    parser.add_argument("--module-def", required=True)
    parser.add_argument("--platform-def", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("emulator", nargs="*")
    args = parser.parse_args()
    exports, imports = fx.def_names(args.module_def), fx.def_names(args.platform_def)
    scratch = pathlib.Path(args.scratch)
    scratch.mkdir(parents=True, exist_ok=True)
    failures = 0
    for name, data, expected in cases(exports, imports):
        path = scratch / (name + ".dylib")
        path.write_bytes(data)
        if args.write_only:
            continue
        run = subprocess.run(args.emulator + [args.dump, str(path)], capture_output=True, text=True)
        lines = run.stdout.splitlines()[1:]
        if expected is None:
            expected = expected_whole(exports, imports)
            ok = lines == expected
        else:
            ok = all(line in lines for line in expected)
        if run.returncode != 0 or run.stderr or not ok:
            failures += 1
            print("FAIL %s: expected %s\ngot:\n%s%s" % (name, expected, run.stdout, run.stderr))
        else:
            print("ok   %s" % name)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

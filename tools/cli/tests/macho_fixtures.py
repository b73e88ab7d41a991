"""Mach-O files written by hand, for what ld64.lld 14 cannot link: an export
trie in LC_DYLD_EXPORTS_TRIE and chained fixups (LC_DYLD_CHAINED_FIXUPS), as
Apple's newer linker writes them, and files broken in one place each. A slice
is laid out as header and load commands, the __TEXT segment holding the note
section, the __LINKEDIT tables, then the code signature over all before it."""

import hashlib
import struct

CPU = {"x86_64": 0x01000007, "arm64": 0x0100000C}
TYPE_EXECUTE, TYPE_DYLIB = 2, 6
FLAG_TWO_LEVEL, FLAG_DYLD_LINK = 0x80, 0x4
LC_SEGMENT_64, LC_SYMTAB, LC_LOAD_DYLIB, LC_ID_DYLIB = 0x19, 0x2, 0xC, 0xD
LC_CODE_SIGNATURE, LC_RPATH = 0x1D, 0x8000001C
LC_DYLD_INFO_ONLY, LC_VERSION_MIN_MACOSX, LC_BUILD_VERSION = 0x80000022, 0x24, 0x32
LC_DYLD_EXPORTS_TRIE, LC_DYLD_CHAINED_FIXUPS = 0x80000033, 0x80000034
COMMANDS_SPACE = 0x400  # the header and load commands, padded: the tables' offsets are known first
WEAK_REFERENCE = 0x40


def uleb(value):
    out = bytearray()
    while True:
        byte, value = value & 0x7F, value >> 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def export_trie(names):
    """The trie of names, edges sharing their prefixes as linkers write them;
    each terminal's information is its flags (0) and an address."""
    def build(suffixes, address):
        node = {"terminal": "" in suffixes, "children": []}
        rest = sorted(s for s in suffixes if s)
        while rest:
            group = [s for s in rest if s[0] == rest[0][0]]
            rest = rest[len(group):]
            edge = group[0]
            for s in group:
                while not s.startswith(edge):
                    edge = edge[:-1]
            node["children"].append((edge, build([s[len(edge):] for s in group], address)))
        return node

    nodes = []

    def order(node):
        nodes.append(node)
        for _, child in node["children"]:
            order(child)

    order(build(list(names), 0))
    offsets = [0] * len(nodes)
    while True:  # until the offsets' own sizes stop moving them
        blobs = []
        for index, node in enumerate(nodes):
            info = b"\x00" + uleb(0x1000 + 16 * index) if node["terminal"] else b""
            blob = uleb(len(info)) + info + bytes([len(node["children"])])
            for edge, child in node["children"]:
                blob += edge.encode() + b"\x00" + uleb(offsets[nodes.index(child)])
            blobs.append(blob)
        moved = [sum(len(b) for b in blobs[:i]) for i in range(len(blobs))]
        if moved == offsets:
            return b"".join(blobs)
        offsets = moved


def build_note(version, build):
    """The module's note section: two notes of owner Brenlow in an ELF note's layout."""
    def note(kind, text):
        owner, text = b"Brenlow\x00", text.encode() + b"\x00"
        pad = lambda b: b + b"\x00" * (-len(b) % 4)
        return struct.pack("<III", len(owner), len(text), kind) + pad(owner) + pad(text)
    return note(1, version) + note(2, build)


def chained_fixups(imports, ordinals):
    """A chained fixups header with no pages to fix and its imports table
    (DYLD_CHAINED_IMPORT): what the reader must pass over, not read."""
    names = b"\x00"
    table = b""
    for name in imports:
        table += struct.pack("<I", ordinals[name] | (len(names) << 9))
        names += name.encode() + b"\x00"
    starts = struct.pack("<I", 0)
    header_size = 28
    return struct.pack("<7I", 0, header_size, header_size + len(starts), header_size + len(starts) + len(table),
                       len(imports), 1, 0) + starts + table + names


def command(kind, body):
    body += b"\x00" * (-(len(body) + 8) % 8)
    return struct.pack("<II", kind, len(body) + 8) + body


def path_command(kind, path, extra=b""):
    return command(kind, struct.pack("<I", 12 + len(extra)) + extra + path.encode() + b"\x00")


def dylib_command(kind, path):
    return path_command(kind, path, struct.pack("<III", 2, 0x10000, 0x10000))


def version(text):
    parts = [int(p) for p in text.split(".")] + [0, 0]
    return parts[0] << 16 | parts[1] << 8 | parts[2]


def code_signature(slice_bytes, identifier, page_shift=12):
    """An ad-hoc, linker-made signature: one code directory hashing every page."""
    page = 1 << page_shift
    hashes = b"".join(hashlib.sha256(slice_bytes[at:at + page]).digest()
                      for at in range(0, len(slice_bytes), page))
    ident = identifier.encode() + b"\x00"
    header = 88
    directory_length = header + len(ident) + len(hashes)
    slots = len(hashes) // 32
    directory = struct.pack(">9I4B4I4Q", 0xFADE0C02, directory_length, 0x20400, 0x20002, header + len(ident),
                            header, 0, slots, len(slice_bytes), 32, 2, 0, page_shift, 0, 0, 0, 0, 0, 0, 0, 0)
    directory += ident + hashes
    return struct.pack(">III II", 0xFADE0CC0, 20 + len(directory), 1, 0, 20) + directory


def thin(arch, kind=TYPE_DYLIB, install_name=None, libraries=(), run_paths=(), exports=(), imports=None,
         weak_imports=(), minimum="11.0", exports_in="trie", note=None, signed=None):
    """One slice. imports maps each name to the library (a path of libraries)
    it is bound from; exports_in is "trie" (LC_DYLD_EXPORTS_TRIE, with chained
    fixups) or "dyld_info" (LC_DYLD_INFO_ONLY); signed names the signature's
    identifier."""
    imports = dict(imports or {})
    ordinals = {name: list(libraries).index(path) + 1 for name, path in imports.items()}
    for name in weak_imports:
        ordinals[name] = 1
    note_bytes = note or b""
    text_end = COMMANDS_SPACE + len(note_bytes)
    linkedit = bytearray()

    def table(blob):
        at = text_end + len(linkedit)
        linkedit.extend(blob + b"\x00" * (-len(blob) % 8))
        return at, len(blob)

    trie_at, trie_size = table(export_trie(exports))
    fixups = table(chained_fixups(list(imports) + list(weak_imports), ordinals)) if exports_in == "trie" else None
    strings = bytearray(b" \x00")
    symbols = b""
    for name in list(imports) + list(weak_imports):
        description = ordinals[name] << 8 | (WEAK_REFERENCE if name in weak_imports else 0)
        symbols += struct.pack("<IBBHQ", len(strings), 0x01, 0, description, 0)
        strings += name.encode() + b"\x00"
    symbols_at, _ = table(symbols)
    strings_at, strings_size = table(bytes(strings))
    signature_at = text_end + len(linkedit)
    signature_at += -signature_at % 16

    section = struct.pack("<16s16sQQIIIIIIII", b"__brenlow_note", b"__TEXT", COMMANDS_SPACE, len(note_bytes),
                          COMMANDS_SPACE, 2, 0, 0, 0, 0, 0, 0)
    commands = [command(LC_SEGMENT_64, struct.pack("<16sQQQQIIII", b"__TEXT", 0, text_end, 0, text_end, 5, 5,
                                                   1 if note else 0, 0) + (section if note else b""))]
    if install_name:
        commands.append(dylib_command(LC_ID_DYLIB, install_name))
    commands += [dylib_command(LC_LOAD_DYLIB, path) for path in libraries]
    commands += [path_command(LC_RPATH, path) for path in run_paths]
    if arch == "x86_64" and version(minimum) < version("10.14"):
        commands.append(command(LC_VERSION_MIN_MACOSX, struct.pack("<II", version(minimum), version(minimum))))
    else:
        commands.append(command(LC_BUILD_VERSION, struct.pack("<IIII", 1, version(minimum), version(minimum), 0)))
    if exports_in == "trie":
        commands.append(command(LC_DYLD_EXPORTS_TRIE, struct.pack("<II", trie_at, trie_size)))
        commands.append(command(LC_DYLD_CHAINED_FIXUPS, struct.pack("<II", *fixups)))
    else:
        commands.append(command(LC_DYLD_INFO_ONLY, struct.pack("<10I", 0, 0, 0, 0, 0, 0, 0, 0, trie_at,
                                                               trie_size)))
    commands.append(command(LC_SYMTAB, struct.pack("<IIII", symbols_at, len(symbols) // 16, strings_at,
                                                   strings_size)))
    signature_command = len(commands)
    if signed:
        commands.append(command(LC_CODE_SIGNATURE, struct.pack("<II", 0, 0)))
    body = b"".join(commands)
    header = struct.pack("<7II", 0xFEEDFACF, CPU[arch], 3 if arch == "x86_64" else 0, kind, len(commands),
                         len(body), FLAG_TWO_LEVEL | FLAG_DYLD_LINK, 0)
    assert len(header) + len(body) <= COMMANDS_SPACE
    head = bytearray((header + body).ljust(COMMANDS_SPACE, b"\x00"))
    data = head + note_bytes + linkedit
    data += b"\x00" * (signature_at - len(data))
    if signed:
        # The command's size is known before the blob: the identifier and one hash a page.
        pages = (signature_at + 4095) // 4096
        size = 20 + 88 + len(signed) + 1 + 32 * pages
        at = len(header) + sum(len(c) for c in commands[:signature_command])
        data[at + 8:at + 16] = struct.pack("<II", signature_at, size)
        data += code_signature(bytes(data), signed)
    return bytes(data)


def universal(slices):
    """A universal file of (arch, slice bytes), each slice 16 KiB-aligned."""
    header = struct.pack(">II", 0xCAFEBABE, len(slices))
    at = 0x4000
    entries, body = b"", b""
    for arch, data in slices:
        entries += struct.pack(">IIIII", CPU[arch], 3 if arch == "x86_64" else 0, at, len(data), 14)
        body += data + b"\x00" * (-len(data) % 0x4000)
        at += len(data) + (-len(data) % 0x4000)
    return (header + entries).ljust(0x4000, b"\x00") + body


def def_names(path):
    """A .def file's EXPORTS, as Mach-O names them (a C function's name
    begins with an underscore)."""
    names = []
    for line in open(path, encoding="utf-8"):
        line = line.split(";")[0].strip()
        if line and line != "EXPORTS" and not line.startswith("LIBRARY"):
            names.append("_" + line.split()[0])
    return names

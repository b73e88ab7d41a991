/* macho_file -- the Mach-O format by its offsets (the public layouts of
 * <mach-o/loader.h>, <mach-o/fat.h>, <mach-o/nlist.h> and the code
 * signature's blobs), every byte through bytes.c. A universal file's header
 * is big-endian; each slice has its own byte order, read from its magic, and
 * is read as a file of its own, so that nothing of one slice is taken from
 * another. A code signature's blobs are big-endian whatever the slice's. */
#include "macho_file.h"

#include "brenlow_names.h"
#include "sha256.h"

#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MACHO_CPU_X86 7u
#define MACHO_CPU_X86_64 0x01000007u
#define MACHO_CPU_ARM64 0x0100000Cu
#define MACHO_TYPE_EXECUTE 2u
#define MACHO_TYPE_DYLIB 6u
#define MACHO_PLATFORM_MACOS 1u
#define MACHO_COMMAND_VERSION_MIN_MACOSX 0x24u
#define MACHO_COMMAND_BUILD_VERSION 0x32u
#define MACHO_COMMAND_DYLD_INFO 0x22u
#define MACHO_COMMAND_DYLD_INFO_ONLY 0x80000022u
#define MACHO_COMMAND_DYLD_EXPORTS_TRIE 0x80000033u
#define MACHO_COMMAND_DYLD_CHAINED_FIXUPS 0x80000034u
/* A code directory's flags. */
#define MACHO_SIGNED_AD_HOC 0x2u
#define MACHO_SIGNED_BY_LINKER 0x20000u
/* A symbol's library ordinal counts the slice's libraries from 1, in the
 * order of their load commands: 8 bits of which 0, 0xFE and 0xFF mean
 * something else, so at most this many are named. */
#define MACHO_LIBRARY_LIMIT 253u

/* Where a table is, in bytes from the start of its slice; size 0 for none. */
typedef struct MachoSpan {
    uint64_t at, size;
} MachoSpan;

typedef struct MachoSlice {
    Bytes bytes;     /* the slice alone, as a file of its own */
    uint64_t offset; /* where it starts in the file */
    uint32_t cpu_type, cpu_subtype, file_type, flags;
    int wide;                      /* a 64-bit header */
    const char *install_name;      /* LC_ID_DYLIB's, or null */
    uint32_t version_command;      /* LC_BUILD_VERSION, LC_VERSION_MIN_MACOSX, or 0 */
    uint32_t platform, minimum_os; /* the version as 0xXXXXYYZZ: X.Y.Z */
    uint32_t exports_command;      /* where the export trie was found, or 0 */
    MachoSpan exports;             /* the export trie */
    int chained_fixups;            /* LC_DYLD_CHAINED_FIXUPS, which nothing here reads */
    MachoSpan symbols, strings;    /* LC_SYMTAB's */
    uint32_t symbol_count;
    MachoSpan signature;    /* LC_CODE_SIGNATURE's */
    MachoSpan note;         /* the module's note section */
    unsigned library_count; /* every library load command's, even past the limit */
    const char *libraries[MACHO_LIBRARY_LIMIT];
} MachoSlice;

typedef struct MachoFile {
    int universal;
    MachoSlice *slices;
    size_t slice_count;
} MachoFile;

/* Reads the headers and load commands of every slice. Answers 0 when it
 * failed: then bytes says why, naming the slice, and where reading stopped.
 * The slices' texts point into data. */
static int macho_read(MachoFile *file, Bytes *bytes);
static void macho_free(MachoFile *file);
/* A failure of a slice's own bytes (of a walk below) as the file's, naming
 * the slice of a universal file. */
static void macho_slice_failed(Bytes *bytes, const MachoFile *file, const MachoSlice *slice);

/* "x86_64", "arm64", "i386", or "another processor". */
static const char *macho_slice_name(const MachoSlice *slice);

/* A name the walks find and what it is from: a library's load command
 * ("load", "weak", "re-export", "lazy", "upward", or "run path" for an
 * LC_RPATH), an import's library (null when it is looked up flat). Each
 * walk stops at a failure of the slice's bytes, which then say why. */
typedef void (*MachoVisit)(void *context, const char *text, const char *from);
static void macho_libraries(MachoSlice *slice, MachoVisit visit, void *context);
static void macho_exports(MachoSlice *slice, MachoVisit visit, void *context);
static void macho_imports(MachoSlice *slice, MachoVisit visit, void *context);

/* The notes of the note section: owner, type and text, as an ELF note is. */
typedef void (*MachoNoteVisit)(void *context, const char *owner, unsigned type, const char *text);
static void macho_notes(MachoSlice *slice, MachoNoteVisit visit, void *context);

typedef struct MachoSignature {
    int present;
    uint32_t flags;
    const char *identifier;
    unsigned hash_type, page_size;
    uint64_t code_limit, pages;
    int hashes_checked; /* SHA-256 page hashes, which were compared with the slice */
    uint64_t bad_pages; /* how many of them differ, or are missing */
    uint64_t first_bad_page;
    int identity_signed; /* a CMS blob with content: signed by someone, not ad hoc */
} MachoSignature;

/* The slice's code signature, its code directory read and, with SHA-256,
 * every page hashed again. */
static void macho_signature(MachoSlice *slice, MachoSignature *signature);

/* Magic numbers and load commands past an int, which an enum cannot hold. */
#define MAGIC_32 0xFEEDFACEu
#define MAGIC_64 0xFEEDFACFu
#define FAT_MAGIC_32 0xCAFEBABEu
#define FAT_MAGIC_64 0xCAFEBABFu
#define COMMAND_LOAD_WEAK_DYLIB 0x80000018u
#define COMMAND_RPATH 0x8000001Cu
#define COMMAND_REEXPORT_DYLIB 0x8000001Fu
#define COMMAND_LOAD_UPWARD_DYLIB 0x80000023u
#define BLOB_SUPER 0xFADE0CC0u
#define BLOB_CODE_DIRECTORY 0xFADE0C02u
#define BLOB_CMS 0xFADE0B01u

enum {
    FAT_LIMIT = 64, /* slices: a universal file holds a few */
    FLAG_TWO_LEVEL = 0x80,
    COMMAND_SEGMENT = 0x1,
    COMMAND_SYMTAB = 0x2,
    COMMAND_LOAD_DYLIB = 0xC,
    COMMAND_ID_DYLIB = 0xD,
    COMMAND_SEGMENT_64 = 0x19,
    COMMAND_CODE_SIGNATURE = 0x1D,
    COMMAND_LAZY_LOAD_DYLIB = 0x20,
    SECTION_ZEROFILL = 0x1, /* the low byte of a section's flags: no bytes in the file */
    SYMBOL_STAB = 0xE0,
    SYMBOL_TYPE = 0x0E, /* 0: undefined */
    SYMBOL_EXTERNAL = 0x01,
    SYMBOL_WEAK_REFERENCE = 0x40, /* n_desc: may be absent at load */
    ORDINAL_EXECUTABLE = 0xFE,
    ORDINAL_FLAT = 0xFF,
    TRIE_DEPTH_LIMIT = 128,
    NAME_LIMIT = 1024,
    SLOT_CODE_DIRECTORY = 0,
    SLOT_CMS = 0x10000,
    HASH_SHA256 = 2,
};

/* The note section's segment and section, from "segment,section". */
static const char NOTE_NAMES[] = BRENLOW_NOTE_SECTION_MACHO;
#define NOTE_SEGMENT_LENGTH ((size_t)(strchr(NOTE_NAMES, ',') - NOTE_NAMES))

static uint32_t u32(MachoSlice *slice, uint64_t at, const char *what) {
    return (uint32_t)bytes_number(&slice->bytes, at, 4, what);
}

/* A big-endian field of a code signature, whatever the slice's order. */
static uint32_t be32(MachoSlice *slice, uint64_t at, const char *what) {
    int order = slice->bytes.big_endian;
    slice->bytes.big_endian = 1;
    uint32_t value = u32(slice, at, what);
    slice->bytes.big_endian = order;
    return value;
}

/* A ULEB128 number at *at, which must end before end; *at moves past it. */
static uint64_t uleb(MachoSlice *slice, uint64_t *at, uint64_t end, const char *what) {
    uint64_t value = 0;
    for (unsigned shift = 0; !slice->bytes.failed; shift += 7) {
        if (*at >= end || shift > 63) {
            bytes_fail(&slice->bytes, *at, "a number of %s at 0x%" PRIx64 " does not end", what, *at);
            return 0;
        }
        unsigned byte = (unsigned)bytes_number(&slice->bytes, (*at)++, 1, what);
        value |= (uint64_t)(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
    }
    return 0;
}

int macho_is(const Bytes *file) {
    Bytes probe = *file;
    probe.big_endian = 1;
    uint32_t big = (uint32_t)bytes_number(&probe, 0, 4, "its magic");
    probe.big_endian = 0;
    uint32_t little = (uint32_t)bytes_number(&probe, 0, 4, "its magic");
    return !probe.failed && (big == FAT_MAGIC_32 || big == FAT_MAGIC_64 || big == MAGIC_32 ||
                             big == MAGIC_64 || little == MAGIC_32 || little == MAGIC_64);
}

static const char *macho_slice_name(const MachoSlice *slice) {
    switch (slice->cpu_type) {
    case MACHO_CPU_X86_64: return "x86_64";
    case MACHO_CPU_ARM64: return "arm64";
    case MACHO_CPU_X86: return "i386";
    default: return "another processor";
    }
}

/* The text an lc_str field of a load command points to, within the command. */
static const char *command_text(MachoSlice *slice, uint64_t command, uint64_t size, unsigned field,
                                const char *what) {
    uint32_t offset = u32(slice, command + field, what);
    if (offset < field + 4 || offset >= size) {
        bytes_fail(&slice->bytes, command + field, "%s at 0x%" PRIx64 " points outside its load command",
                   what, command + field);
        return NULL;
    }
    return bytes_text(&slice->bytes, command + offset, command + size, what);
}

/* A table a load command points to: it must be in the slice. */
static MachoSpan table_at(MachoSlice *slice, uint64_t at, uint64_t size, const char *what) {
    MachoSpan span = {at, size};
    if (size != 0 && !bytes_have(&slice->bytes, at, size, what))
        span.size = 0;
    return span;
}

/* Whether the 16-byte name field at at holds the length bytes of name. */
static int named(MachoSlice *slice, uint64_t at, const char *name, size_t length) {
    const unsigned char *field = bytes_span(&slice->bytes, at, 16, "a section header");
    return field != NULL && memcmp(field, name, length) == 0 && (length == 16 || field[length] == '\0');
}

/* The module's note section among a segment's sections. */
static void read_segment(MachoSlice *slice, uint64_t command, uint64_t size) {
    uint64_t header = slice->wide ? 72 : 56, entry = slice->wide ? 80 : 68;
    uint32_t count = u32(slice, command + (slice->wide ? 64 : 48), "a segment command");
    if (count > (size - header) / entry) {
        bytes_fail(&slice->bytes, command,
                   "the segment command at 0x%" PRIx64 " has more sections than it holds", command);
        return;
    }
    for (uint32_t i = 0; i < count && !slice->bytes.failed; ++i) {
        uint64_t section = command + header + i * entry;
        const char *section_name = NOTE_NAMES + NOTE_SEGMENT_LENGTH + 1;
        if (!named(slice, section, section_name, strlen(section_name)) ||
            !named(slice, section + 16, NOTE_NAMES, NOTE_SEGMENT_LENGTH))
            continue;
        uint64_t bytes = slice->wide ? bytes_number(&slice->bytes, section + 40, 8, "a section header")
                                     : u32(slice, section + 36, "a section header");
        uint32_t offset = u32(slice, section + (slice->wide ? 48 : 40), "a section header");
        uint32_t flags = u32(slice, section + (slice->wide ? 64 : 56), "a section header");
        if ((flags & 0xFF) != SECTION_ZEROFILL)
            slice->note = table_at(slice, offset, bytes, "the note section");
    }
}

/* One load command, of size bytes at command. */
static void read_command(MachoSlice *slice, uint32_t type, uint64_t command, uint64_t size) {
    const char *what = "a load command";
    switch (type) {
    case COMMAND_LOAD_DYLIB:
    case COMMAND_LOAD_WEAK_DYLIB:
    case COMMAND_REEXPORT_DYLIB:
    case COMMAND_LAZY_LOAD_DYLIB:
    case COMMAND_LOAD_UPWARD_DYLIB: {
        const char *library = command_text(slice, command, size, 8, "a library's name");
        if (slice->library_count < MACHO_LIBRARY_LIMIT)
            slice->libraries[slice->library_count] = library;
        slice->library_count++;
        break;
    }
    case COMMAND_ID_DYLIB:
        slice->install_name = command_text(slice, command, size, 8, "the install name");
        break;
    case MACHO_COMMAND_BUILD_VERSION:
    case MACHO_COMMAND_VERSION_MIN_MACOSX:
        if (slice->version_command == 0) {
            slice->version_command = type;
            slice->platform = type == MACHO_COMMAND_BUILD_VERSION ? u32(slice, command + 8, what)
                                                                  : MACHO_PLATFORM_MACOS;
            slice->minimum_os = u32(slice, command + (type == MACHO_COMMAND_BUILD_VERSION ? 12 : 8), what);
        }
        break;
    case MACHO_COMMAND_DYLD_INFO:
    case MACHO_COMMAND_DYLD_INFO_ONLY:
    case MACHO_COMMAND_DYLD_EXPORTS_TRIE: {
        unsigned field = type == MACHO_COMMAND_DYLD_EXPORTS_TRIE ? 8 : 40;
        uint32_t at = u32(slice, command + field, what), bytes = u32(slice, command + field + 4, what);
        if (bytes != 0 && slice->exports_command == 0) {
            slice->exports_command = type;
            slice->exports = table_at(slice, at, bytes, "the export trie");
        }
        break;
    }
    case MACHO_COMMAND_DYLD_CHAINED_FIXUPS: slice->chained_fixups = 1; break;
    case COMMAND_SYMTAB:
        slice->symbol_count = u32(slice, command + 12, what);
        slice->symbols = table_at(slice, u32(slice, command + 8, what),
                                  (uint64_t)slice->symbol_count * (slice->wide ? 16 : 12),
                                  "the symbol table");
        slice->strings = table_at(slice, u32(slice, command + 16, what), u32(slice, command + 20, what),
                                  "the symbols' names");
        bytes_within_limit(&slice->bytes, command, slice->symbol_count, "the symbol table");
        break;
    case COMMAND_CODE_SIGNATURE:
        slice->signature = table_at(slice, u32(slice, command + 8, what), u32(slice, command + 12, what),
                                    "the code signature");
        break;
    case COMMAND_SEGMENT:
    case COMMAND_SEGMENT_64: read_segment(slice, command, size); break;
    default: break;
    }
}

/* The minimum size of each command read above, so that its fields are in it. */
static uint64_t command_minimum(uint32_t type) {
    switch (type) {
    case MACHO_COMMAND_DYLD_INFO:
    case MACHO_COMMAND_DYLD_INFO_ONLY: return 48;
    case COMMAND_SYMTAB:
    case MACHO_COMMAND_BUILD_VERSION: return 24;
    case COMMAND_SEGMENT: return 56;
    case COMMAND_SEGMENT_64: return 72;
    default: return 16;
    }
}

/* Each load command visited in order: type, offset and size. */
typedef void (*CommandVisit)(MachoSlice *slice, uint32_t type, uint64_t command, uint64_t size,
                             void *context);

static void each_command(MachoSlice *slice, CommandVisit visit, void *context) {
    uint64_t header = slice->wide ? 32 : 28;
    uint32_t count = u32(slice, 16, "the Mach-O header"), commands = u32(slice, 20, "the Mach-O header");
    if (!bytes_within_limit(&slice->bytes, 16, count, "the load commands") ||
        !bytes_have(&slice->bytes, header, commands, "the load commands"))
        return;
    uint64_t at = header, end = header + commands;
    for (uint32_t i = 0; i < count && !slice->bytes.failed; ++i) {
        uint32_t type = u32(slice, at, "a load command"), size = u32(slice, at + 4, "a load command");
        if (size < 8 || size > end - at || at + 8 > end) {
            bytes_fail(&slice->bytes, at, "the load command at 0x%" PRIx64 " runs outside the load commands",
                       at);
            return;
        }
        if (size < command_minimum(type)) {
            bytes_fail(&slice->bytes, at,
                       "the load command 0x%x at 0x%" PRIx64 " is too small for its fields", type, at);
            return;
        }
        visit(slice, type, at, size, context);
        at += size;
    }
}

static void read_command_visit(MachoSlice *slice, uint32_t type, uint64_t command, uint64_t size,
                               void *context) {
    (void)context;
    read_command(slice, type, command, size);
}

static int read_slice(MachoSlice *slice) {
    Bytes *bytes = &slice->bytes;
    uint32_t magic = u32(slice, 0, "the Mach-O header");
    if (magic != MAGIC_32 && magic != MAGIC_64) {
        bytes->big_endian = 1;
        magic = u32(slice, 0, "the Mach-O header");
    }
    if (magic != MAGIC_32 && magic != MAGIC_64) {
        bytes_fail(bytes, 0, "its magic 0x%08" PRIx32 " is not a Mach-O header's", magic);
        return 0;
    }
    slice->wide = magic == MAGIC_64;
    if (!bytes_have(bytes, 0, slice->wide ? 32 : 28, "the Mach-O header"))
        return 0;
    slice->cpu_type = u32(slice, 4, "the Mach-O header");
    slice->cpu_subtype = u32(slice, 8, "the Mach-O header");
    slice->file_type = u32(slice, 12, "the Mach-O header");
    slice->flags = u32(slice, 24, "the Mach-O header");
    each_command(slice, read_command_visit, NULL);
    return !bytes->failed;
}

static void macho_slice_failed(Bytes *bytes, const MachoFile *file, const MachoSlice *slice) {
    if (file->universal) {
        bytes_fail(bytes, slice->offset + slice->bytes.stopped_at, "its %s slice at 0x%" PRIx64 ": %s",
                   macho_slice_name(slice), slice->offset, slice->bytes.why);
    } else {
        bytes_fail(bytes, slice->bytes.stopped_at, "%s", slice->bytes.why);
    }
}

/* The slice a universal header's entry at entry names, which must be the
 * processor's the entry says. */
static void read_universal_slice(MachoFile *file, MachoSlice *slice, Bytes *bytes, uint64_t entry, int wide) {
    const char *what = "the universal header";
    uint32_t cpu_type = (uint32_t)bytes_number(bytes, entry, 4, what);
    uint64_t offset = bytes_number(bytes, entry + 8, wide ? 8 : 4, what);
    uint64_t size = bytes_number(bytes, entry + (wide ? 16 : 12), wide ? 8 : 4, what);
    if (!bytes_have(bytes, offset, size, "a slice"))
        return;
    bytes_init(&slice->bytes, bytes->data + offset, (size_t)size);
    slice->offset = offset;
    slice->cpu_type = cpu_type; /* the slice's name until its header is read */
    if (!read_slice(slice)) {
        macho_slice_failed(bytes, file, slice);
    } else if (slice->cpu_type != cpu_type) {
        bytes_fail(bytes, entry,
                   "its universal header says CPU type 0x%" PRIx32 " for the %s slice at 0x%" PRIx64,
                   cpu_type, macho_slice_name(slice), offset);
    }
}

static int macho_read(MachoFile *file, Bytes *bytes) {
    memset(file, 0, sizeof *file);
    bytes->big_endian = 1;
    uint32_t magic = (uint32_t)bytes_number(bytes, 0, 4, "the Mach-O header");
    file->universal = magic == FAT_MAGIC_32 || magic == FAT_MAGIC_64;
    int wide = magic == FAT_MAGIC_64;
    uint32_t count = file->universal ? (uint32_t)bytes_number(bytes, 4, 4, "the universal header") : 1;
    if (count == 0 || count > FAT_LIMIT) {
        bytes_fail(bytes, 4, "its universal header lists %" PRIu32 " slices", count);
        return 0;
    }
    file->slices = calloc(count, sizeof *file->slices);
    if (file->slices == NULL) {
        fputs("brenlow-cli: out of memory\n", stderr);
        exit(3);
    }
    if (!file->universal) {
        file->slice_count = 1;
        bytes_init(&file->slices[0].bytes, bytes->data, bytes->size);
        if (!read_slice(&file->slices[0]))
            macho_slice_failed(bytes, file, &file->slices[0]);
        return !bytes->failed;
    }
    for (uint32_t i = 0; i < count && !bytes->failed; ++i)
        read_universal_slice(file, &file->slices[file->slice_count++], bytes,
                             8 + (uint64_t)i * (wide ? 32 : 20), wide);
    return !bytes->failed;
}

static void macho_free(MachoFile *file) {
    free(file->slices);
    memset(file, 0, sizeof *file);
}

typedef struct LibraryWalk {
    MachoVisit visit;
    void *context;
} LibraryWalk;

static void library_visit(MachoSlice *slice, uint32_t type, uint64_t command, uint64_t size, void *context) {
    const LibraryWalk *walk = context;
    const char *kind = type == COMMAND_LOAD_DYLIB          ? "load"
                       : type == COMMAND_LOAD_WEAK_DYLIB   ? "weak"
                       : type == COMMAND_REEXPORT_DYLIB    ? "re-export"
                       : type == COMMAND_LAZY_LOAD_DYLIB   ? "lazy"
                       : type == COMMAND_LOAD_UPWARD_DYLIB ? "upward"
                       : type == COMMAND_RPATH             ? "run path"
                                                           : NULL;
    if (kind == NULL)
        return;
    const char *path = command_text(slice, command, size, 8,
                                    type == COMMAND_RPATH ? "a run path" : "a library");
    if (path != NULL)
        walk->visit(walk->context, path, kind);
}

static void macho_libraries(MachoSlice *slice, MachoVisit visit, void *context) {
    LibraryWalk walk = {visit, context};
    each_command(slice, library_visit, &walk);
}

/* The export trie: each node a terminal's size (ULEB128) and, when not 0,
 * its information; then the number of children (a byte) and for each an
 * edge's text and the child's offset in the trie. A name is the edges' texts
 * from the root to a terminal. */
typedef struct TrieFrame {
    uint64_t at;        /* the next child's edge */
    unsigned remaining; /* children not yet walked */
    size_t length;      /* of the node's name */
} TrieFrame;

typedef struct TrieWalk {
    MachoSlice *slice;
    uint64_t start, end, nodes;
    TrieFrame frames[TRIE_DEPTH_LIMIT];
    unsigned depth;
    char name[NAME_LIMIT];
} TrieWalk;

/* Enters the node at node, whose name is length bytes long: visits it when it
 * is a terminal, and makes it the walk's innermost frame. */
static void trie_enter(TrieWalk *walk, uint64_t node, size_t length, MachoVisit visit, void *context) {
    MachoSlice *slice = walk->slice;
    Bytes *bytes = &slice->bytes;
    uint64_t at = walk->start + node;
    if (walk->depth == TRIE_DEPTH_LIMIT || ++walk->nodes > BYTES_TABLE_LIMIT) {
        bytes_fail(bytes, at,
                   "the export trie at 0x%" PRIx64 " nests deeper or has more nodes than a trie can",
                   walk->start);
        return;
    }
    uint64_t terminal = uleb(slice, &at, walk->end, "the export trie");
    if (!bytes->failed && terminal >= walk->end - at)
        bytes_fail(bytes, at, "a node of the export trie at 0x%" PRIx64 " runs past its end",
                   walk->start + node);
    if (bytes->failed)
        return;
    if (terminal != 0) {
        walk->name[length] = '\0';
        visit(context, walk->name, NULL);
    }
    at += terminal;
    TrieFrame *frame = &walk->frames[walk->depth++];
    frame->remaining = (unsigned)bytes_number(bytes, at, 1, "the export trie");
    frame->at = at + 1;
    frame->length = length;
}

/* The next child of the innermost frame: its edge added to the name. */
static void trie_next(TrieWalk *walk, MachoVisit visit, void *context) {
    Bytes *bytes = &walk->slice->bytes;
    TrieFrame *frame = &walk->frames[walk->depth - 1];
    const char *edge = bytes_text(bytes, frame->at, walk->end, "an edge of the export trie");
    if (edge == NULL)
        return;
    size_t edge_length = strlen(edge), length = frame->length;
    if (edge_length >= sizeof walk->name - length) {
        bytes_fail(bytes, frame->at, "a name of the export trie at 0x%" PRIx64 " is longer than %u bytes",
                   frame->at, NAME_LIMIT - 1);
        return;
    }
    memcpy(walk->name + length, edge, edge_length);
    frame->at += edge_length + 1;
    frame->remaining--;
    uint64_t child = uleb(walk->slice, &frame->at, walk->end, "the export trie");
    if (!bytes->failed && child >= walk->end - walk->start)
        bytes_fail(bytes, frame->at, "an edge of the export trie at 0x%" PRIx64 " leads outside it",
                   frame->at);
    if (!bytes->failed)
        trie_enter(walk, child, length + edge_length, visit, context);
}

static void macho_exports(MachoSlice *slice, MachoVisit visit, void *context) {
    if (slice->exports.size == 0 || slice->bytes.failed)
        return;
    TrieWalk *walk = calloc(1, sizeof *walk);
    if (walk == NULL) {
        fputs("brenlow-cli: out of memory\n", stderr);
        exit(3);
    }
    walk->slice = slice;
    walk->start = slice->exports.at;
    walk->end = walk->start + slice->exports.size;
    trie_enter(walk, 0, 0, visit, context);
    while (walk->depth != 0 && !slice->bytes.failed) {
        if (walk->frames[walk->depth - 1].remaining == 0)
            walk->depth--;
        else
            trie_next(walk, visit, context);
    }
    free(walk);
}

static void macho_imports(MachoSlice *slice, MachoVisit visit, void *context) {
    Bytes *bytes = &slice->bytes;
    uint64_t entry = slice->wide ? 16 : 12, strings_end = slice->strings.at + slice->strings.size;
    if (slice->symbols.size == 0 || bytes->failed)
        return;
    for (uint32_t i = 0; i < slice->symbol_count && !bytes->failed; ++i) {
        uint64_t at = slice->symbols.at + i * entry;
        uint32_t name = u32(slice, at, "the symbol table");
        unsigned type = (unsigned)bytes_number(bytes, at + 4, 1, "the symbol table");
        unsigned description = (unsigned)bytes_number(bytes, at + 6, 2, "the symbol table");
        uint64_t value = bytes_number(bytes, at + 8, slice->wide ? 8 : 4, "the symbol table");
        /* Undefined and external; not a debugger's entry, a common symbol
         * (a size, not a library's), or a weak reference, which may be absent. */
        if ((type & SYMBOL_STAB) || (type & SYMBOL_TYPE) || !(type & SYMBOL_EXTERNAL) || value != 0 ||
            (description & SYMBOL_WEAK_REFERENCE))
            continue;
        if (name >= slice->strings.size) {
            bytes_fail(bytes, at, "the symbol at 0x%" PRIx64 " has its name outside the symbols' names", at);
            return;
        }
        const char *text = bytes_text(bytes, slice->strings.at + name, strings_end, "a symbol's name");
        unsigned ordinal = description >> 8;
        const char *library = NULL;
        if ((slice->flags & FLAG_TWO_LEVEL) && ordinal != ORDINAL_FLAT) {
            if (ordinal == 0 || ordinal == ORDINAL_EXECUTABLE || ordinal > slice->library_count ||
                ordinal > MACHO_LIBRARY_LIMIT) {
                bytes_fail(bytes, at, "the symbol at 0x%" PRIx64 " is bound from library %u of %u", at,
                           ordinal, slice->library_count);
                return;
            }
            library = slice->libraries[ordinal - 1];
        }
        if (text != NULL && *text != '\0') {
            visit(context, text, library);
        }
    }
}

/* A text's length up to its NUL, or the whole field's when it has none. */
static size_t text_length(const unsigned char *text, uint64_t size) {
    const unsigned char *end = memchr(text, '\0', (size_t)size);
    return end != NULL ? (size_t)(end - text) : (size_t)size;
}

static uint64_t align4(uint64_t n) { return (n + 3) / 4 * 4; }

/* Each note: name size, text size, type, then the name and the text, each
 * padded to four bytes. */
static void macho_notes(MachoSlice *slice, MachoNoteVisit visit, void *context) {
    Bytes *bytes = &slice->bytes;
    uint64_t end = slice->note.at + slice->note.size;
    for (uint64_t at = slice->note.at; end - at >= 12 && !bytes->failed;) {
        uint64_t name_size = u32(slice, at, "the note section"),
                 text_size = u32(slice, at + 4, "the note section");
        unsigned type = u32(slice, at + 8, "the note section");
        uint64_t name = at + 12;
        if (name_size > end - name || align4(name_size) > end - name ||
            text_size > end - name - align4(name_size)) {
            bytes_fail(bytes, at, "a note at 0x%" PRIx64 " runs past its section", at);
            return;
        }
        uint64_t text = name + align4(name_size);
        const unsigned char *owner = bytes_span(bytes, name, name_size, "the note section");
        const unsigned char *chars = bytes_span(bytes, text, text_size, "the note section");
        if (owner == NULL || chars == NULL)
            return;
        char owner_text[64], note[NAME_LIMIT];
        snprintf(owner_text, sizeof owner_text, "%.*s", (int)text_length(owner, name_size), owner);
        snprintf(note, sizeof note, "%.*s", (int)text_length(chars, text_size), chars);
        visit(context, owner_text, type, note);
        if (align4(text_size) > end - text)
            return;
        at = text + align4(text_size);
    }
}

static void read_code_directory(MachoSlice *slice, uint64_t directory, uint64_t end,
                                MachoSignature *signature) {
    Bytes *bytes = &slice->bytes;
    const char *what = "the code directory";
    uint32_t length = be32(slice, directory + 4, what);
    if (!bytes->failed && (length < 44 || length > end - directory)) {
        bytes_fail(bytes, directory, "the code directory at 0x%" PRIx64 " runs past the signature",
                   directory);
        return;
    }
    uint64_t directory_end = directory + length;
    signature->flags = be32(slice, directory + 12, what);
    uint32_t hashes = be32(slice, directory + 16, what), identifier = be32(slice, directory + 20, what);
    uint32_t slots = be32(slice, directory + 28, what);
    signature->code_limit = be32(slice, directory + 32, what);
    const unsigned char *sizes = bytes_span(bytes, directory + 36, 4, what);
    if (sizes == NULL)
        return;
    unsigned hash_size = sizes[0], page_shift = sizes[3];
    signature->hash_type = sizes[1];
    if (page_shift < 9 || page_shift > 20) {
        bytes_fail(bytes, directory + 39, "the code directory at 0x%" PRIx64 " has pages of 2^%u bytes",
                   directory, page_shift);
        return;
    }
    signature->page_size = 1u << page_shift;
    if (identifier >= length) {
        bytes_fail(bytes, directory + 20, "the code directory's identifier at 0x%" PRIx64 " is outside it",
                   directory + 20);
        return;
    }
    signature->identifier = bytes_text(bytes, directory + identifier, directory_end,
                                       "the signature's identifier");
    if (signature->code_limit > bytes->size) {
        bytes_fail(bytes, directory + 32,
                   "the code directory signs 0x%" PRIx64 " bytes of a slice of 0x%" PRIx64,
                   signature->code_limit, (uint64_t)bytes->size);
    }
    signature->pages = (signature->code_limit + signature->page_size - 1) / signature->page_size;
    if (bytes->failed || signature->hash_type != HASH_SHA256 || hash_size != SHA256_SIZE)
        return;
    if (hashes > length || (uint64_t)slots * SHA256_SIZE > length - hashes) {
        bytes_fail(bytes, directory + 16,
                   "the page hashes of the code directory at 0x%" PRIx64 " run past it", directory);
        return;
    }
    const unsigned char *page_hashes = bytes_span(bytes, directory + hashes, (uint64_t)slots * SHA256_SIZE,
                                                  "the page hashes");
    if (page_hashes == NULL)
        return;
    signature->hashes_checked = 1;
    for (uint64_t page = 0; page < signature->pages; ++page) {
        uint64_t at = page * signature->page_size, size = signature->code_limit - at;
        if (size > signature->page_size)
            size = signature->page_size;
        const unsigned char *signed_page = bytes_span(bytes, at, size, "a signed page");
        if (signed_page == NULL)
            return;
        unsigned char digest[SHA256_SIZE];
        sha256(signed_page, (size_t)size, digest);
        if (page < slots && memcmp(digest, page_hashes + page * SHA256_SIZE, SHA256_SIZE) == 0)
            continue;
        if (signature->bad_pages++ == 0)
            signature->first_bad_page = page;
    }
}

static void macho_signature(MachoSlice *slice, MachoSignature *signature) {
    memset(signature, 0, sizeof *signature);
    Bytes *bytes = &slice->bytes;
    uint64_t start = slice->signature.at, end = start + slice->signature.size;
    if (slice->signature.size == 0 || bytes->failed)
        return;
    signature->present = 1;
    const char *what = "the code signature";
    if (be32(slice, start, what) != BLOB_SUPER) {
        if (!bytes->failed)
            bytes_fail(bytes, start, "the code signature at 0x%" PRIx64 " is not a signature's blob", start);
        return;
    }
    uint32_t count = be32(slice, start + 8, what);
    if (!bytes_within_limit(bytes, start, count, what))
        return;
    for (uint32_t i = 0; i < count && !bytes->failed; ++i) {
        uint64_t index = start + 12 + (uint64_t)i * 8;
        if (index + 8 > end) {
            bytes_fail(bytes, index, "the code signature's index at 0x%" PRIx64 " runs past it", index);
            return;
        }
        uint32_t slot = be32(slice, index, what), offset = be32(slice, index + 4, what);
        uint64_t blob = start + offset;
        if (offset >= slice->signature.size || end - blob < 8) {
            bytes_fail(bytes, index, "a blob of the code signature at 0x%" PRIx64 " is outside it", index);
            return;
        }
        uint32_t magic = be32(slice, blob, what);
        if (slot == SLOT_CODE_DIRECTORY && magic == BLOB_CODE_DIRECTORY)
            read_code_directory(slice, blob, end, signature);
        else if (slot == SLOT_CMS && magic == BLOB_CMS && be32(slice, blob + 4, what) > 8)
            signature->identity_signed = 1;
    }
}

/* ---- Into a summary ------------------------------------------------------- */

static void add_library(void *context, const char *text, const char *from) {
    Image *image = context;
    names_add(strcmp(from, "run path") == 0 ? &image->run_paths : &image->needed, text,
              strcmp(from, "run path") == 0 ? NULL : from, 0);
}
static void add_export(void *context, const char *text, const char *from) {
    names_add(&((Image *)context)->exports, text, from, 0);
}
static void add_import(void *context, const char *text, const char *from) {
    names_add(&((Image *)context)->imports, text, from, 0);
}
static void add_note(void *context, const char *owner, unsigned type, const char *text) {
    image_add_note(context, owner, type, text);
}

/* The facts of a slice the checks read that no other format has: the oldest
 * macOS it states and its code signature. */
static void add_facts(MachoSlice *slice, Image *image) {
    Text text = {0};
    if (slice->version_command != 0) {
        uint32_t v = slice->minimum_os;
        text_add(&text, "%" PRIu32 ".%" PRIu32, v >> 16, (v >> 8) & 0xFF);
        if (v & 0xFF)
            text_add(&text, ".%" PRIu32, v & 0xFF);
        names_add(&image->facts, text_of(&text), MACHO_FACT_MINIMUM, 0);
        text_free(&text);
    }
    MachoSignature signature;
    macho_signature(slice, &signature);
    if (!signature.present || slice->bytes.failed)
        return;
    names_add(&image->facts, signature.identity_signed ? "signed by an identity" : "no identity's signature",
              MACHO_FACT_SIGNATURE, 0);
    if (signature.flags & MACHO_SIGNED_AD_HOC)
        names_add(&image->facts, "ad hoc", MACHO_FACT_SIGNATURE, 0);
    if (signature.flags & MACHO_SIGNED_BY_LINKER)
        names_add(&image->facts, "linker-signed", MACHO_FACT_SIGNATURE, 0);
    if (signature.identifier != NULL)
        names_add(&image->facts, signature.identifier, MACHO_FACT_IDENTIFIER, 0);
    if (!signature.hashes_checked)
        text_add(&text, "of hash type %u, not checked", signature.hash_type);
    else if (signature.bad_pages == 0)
        text_add(&text, "%s", MACHO_PAGES_MATCH);
    else
        text_add(&text, "%" PRIu64 " of %" PRIu64 " differ from the file, the first page %" PRIu64,
                 signature.bad_pages, signature.pages, signature.first_bad_page);
    names_add(&image->facts, text_of(&text), MACHO_FACT_PAGES, 0);
    text_free(&text);
}

/* One slice into its image. */
static void summarize_slice(MachoSlice *slice, Image *image, int headers_only) {
    image->kind = slice->file_type == MACHO_TYPE_EXECUTE ? KIND_PROGRAM
                  : slice->file_type == MACHO_TYPE_DYLIB ? KIND_LIBRARY
                                                         : KIND_OTHER;
    image->format_machine = slice->cpu_type;
    image->machine = slice->cpu_type == MACHO_CPU_X86_64  ? MACHINE_X86_64
                     : slice->cpu_type == MACHO_CPU_ARM64 ? MACHINE_ARM64
                     : slice->cpu_type == MACHO_CPU_X86   ? MACHINE_X86
                                                          : MACHINE_OTHER;
    image->bits = slice->wide ? 64 : 32;
    image->own_name = text_copy(slice->install_name);
    macho_libraries(slice, add_library, image);
    if (headers_only)
        return;
    macho_exports(slice, add_export, image);
    macho_imports(slice, add_import, image);
    macho_notes(slice, add_note, image);
    add_facts(slice, image);
}

void macho_summarize(Summary *summary, Bytes *bytes, int headers_only) {
    MachoFile file;
    if (macho_read(&file, bytes)) {
        for (size_t s = 0; s < file.slice_count && !bytes->failed; ++s) {
            summarize_slice(&file.slices[s], summary_add_image(summary), headers_only);
            if (file.slices[s].bytes.failed)
                macho_slice_failed(bytes, &file, &file.slices[s]);
        }
    }
    macho_free(&file);
    if (bytes->failed)
        summary_fail(summary, bytes);
}

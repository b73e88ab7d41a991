/* macho_file -- the reader of macOS libraries and programs, on any system:
 * a thin file or a universal one of several slices, and of each slice its
 * processor and kind, the libraries it loads and where it looks for them
 * (LC_LOAD_DYLIB and its kin, LC_RPATH), its own install name, the oldest
 * macOS it states, the names of its export trie (LC_DYLD_INFO[_ONLY] or
 * LC_DYLD_EXPORTS_TRIE), the names it leaves undefined with the library each
 * is bound from (LC_SYMTAB, which every fixup format keeps), its code
 * signature with every page's hash checked, and the notes of the module's
 * note section. Nothing is loaded and nothing runs. */
#ifndef BRENLOW_MACHO_FILE_H
#define BRENLOW_MACHO_FILE_H

#include "summary.h"

#include <stddef.h>
#include <stdint.h>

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

/* Adds an image to summary for each slice of the file, or fails it saying
 * where (and in which slice) reading stopped; headers only: what the load
 * commands say (the libraries and run paths too), none of the tables. What no other format has is in
 * each image's facts, by kind (their from): */
#define MACHO_FACT_MINIMUM "minimum macOS" /* "11.0" */
#define MACHO_FACT_SIGNATURE "signature"   /* "ad hoc", "linker-signed", "signed by an identity" */
#define MACHO_FACT_IDENTIFIER "signature identifier"
#define MACHO_FACT_PAGES "page hashes" /* MACHO_PAGES_MATCH, or how many differ */
#define MACHO_PAGES_MATCH "every page matches"
void macho_summarize(Summary *summary, Bytes *bytes, int headers_only);

/* Whether the file begins as a Mach-O file, thin or universal, does; a file
 * too short for it fails no read. */
int macho_is(const Bytes *file);

/* Reads the headers and load commands of every slice. Answers 0 when it
 * failed: then bytes says why, naming the slice, and where reading stopped.
 * The slices' texts point into data. */
int macho_read(MachoFile *file, Bytes *bytes);
void macho_free(MachoFile *file);
/* A failure of a slice's own bytes (of a walk below) as the file's, naming
 * the slice of a universal file. */
void macho_slice_failed(Bytes *bytes, const MachoFile *file, const MachoSlice *slice);

/* "x86_64", "arm64", "i386", or "CPU type 0x..." (into a buffer of its own
 * per slice, valid while the file is). */
const char *macho_slice_name(const MachoSlice *slice);

/* A name the walks find and what it is from: a library's load command
 * ("load", "weak", "re-export", "lazy", "upward", or "run path" for an
 * LC_RPATH), an import's library (null when it is looked up flat). Each
 * walk stops at a failure of the slice's bytes, which then say why. */
typedef void (*MachoVisit)(void *context, const char *text, const char *from);
void macho_libraries(MachoSlice *slice, MachoVisit visit, void *context);
void macho_exports(MachoSlice *slice, MachoVisit visit, void *context);
void macho_imports(MachoSlice *slice, MachoVisit visit, void *context);

/* The notes of the note section: owner, type and text, as an ELF note is. */
typedef void (*MachoNoteVisit)(void *context, const char *owner, unsigned type, const char *text);
void macho_notes(MachoSlice *slice, MachoNoteVisit visit, void *context);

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
void macho_signature(MachoSlice *slice, MachoSignature *signature);

#endif

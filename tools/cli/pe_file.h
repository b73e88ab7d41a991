/* pe_file -- reads what brenlow-cli needs to know of a Windows module or
 * program from the file alone, on any system: its machine, the names it
 * exports and imports, and the strings of its version resource. Nothing is
 * loaded and nothing runs. PE32 and PE32+ files alike, read by offsets. */
#ifndef BRENLOW_PE_FILE_H
#define BRENLOW_PE_FILE_H

#include <stddef.h>
#include <stdint.h>

#define PE_MACHINE_X86 0x014Cu
#define PE_MACHINE_X64 0x8664u
#define PE_MACHINE_ARM64 0xAA64u

typedef struct PeFile {
    const unsigned char *data;
    size_t size;
    unsigned machine;
    unsigned characteristics;
    int plus; /* PE32+: 64-bit addresses in the import thunks */
    size_t section_table;
    unsigned section_count;
    uint32_t export_rva, import_rva, resource_rva;
} PeFile;

/* Reads at most limit bytes of the file at path into *data (to be freed);
 * answers 0 when it cannot be opened or read. */
int pe_read_file(const char *path, size_t limit, unsigned char **data, size_t *size);

/* Answers 1 when data holds the headers of a PE file, and fills *pe. */
int pe_parse(PeFile *pe, const unsigned char *data, size_t size);

/* A name read from one of the tables: library is the DLL an import comes
 * from (null for an export); name is "#n" for an import by ordinal. A visitor
 * answering 0 stops the walk. */
typedef int (*PeNameVisitor)(void *context, const char *library, const char *name);

/* Each walk answers 1 when it read its whole table (an absent table is an
 * empty one) and 0 when the table runs outside the file. */
int pe_exports(const PeFile *pe, PeNameVisitor visit, void *context);
int pe_imports(const PeFile *pe, PeNameVisitor visit, void *context);

/* The string value named key of the version resource's first string table
 * that has it, in UTF-8; answers 0 when there is none. */
int pe_version_string(const PeFile *pe, const char *key, char *out, size_t size);

/* "32-bit x86", "64-bit x64", "64-bit ARM", or "for another machine". */
const char *pe_machine_name(unsigned machine);

#endif

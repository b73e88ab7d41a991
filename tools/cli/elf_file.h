/* elf_file -- reads what brenlow-cli needs to know of a Linux library from the
 * file alone, on any system: its class and machine, the libraries it needs,
 * the names it defines and the ones it leaves to others, and the texts of its
 * .note.brenlow. Nothing is loaded and nothing runs. ELF32 and ELF64, either
 * byte order, read by offsets through the section headers (which strip keeps). */
#ifndef BRENLOW_ELF_FILE_H
#define BRENLOW_ELF_FILE_H

#include <stddef.h>
#include <stdint.h>

#define ELF_MACHINE_X86 3u
#define ELF_MACHINE_X86_64 62u
#define ELF_MACHINE_AARCH64 183u

/* The notes of .note.brenlow, by type (cmake/BrenlowBuildNote.cmake). */
#define ELF_NOTE_VERSION 1u
#define ELF_NOTE_PLATFORM_BUILD 2u

typedef struct ElfFile {
    const unsigned char *data;
    size_t size;
    int bits; /* 32 or 64: the file's class */
    int big_endian;
    unsigned machine;
    size_t section_table, section_size;
    unsigned section_count;
} ElfFile;

/* Answers 1 when data holds the header of an ELF file, and fills *elf. */
int elf_parse(ElfFile *elf, const unsigned char *data, size_t size);

/* A name read from the file: a library it needs (name null), or a dynamic
 * symbol (library null). A visitor answering 0 stops the walk. */
typedef int (*ElfNameVisitor)(void *context, const char *library, const char *name);

/* Each walk answers 1 when it read its whole table (an absent one is empty)
 * and 0 when the table runs outside the file. */
int elf_needed(const ElfFile *elf, ElfNameVisitor visit, void *context);
/* The dynamic symbols it defines, global or weak. */
int elf_exports(const ElfFile *elf, ElfNameVisitor visit, void *context);
/* The dynamic symbols it leaves undefined and must find elsewhere to load:
 * weak references, which bind to nothing when absent, are not among them. */
int elf_imports(const ElfFile *elf, ElfNameVisitor visit, void *context);

/* The text of the note of that type in .note.brenlow; answers 0 when there
 * is none. */
int elf_note(const ElfFile *elf, unsigned type, char *out, size_t size);

/* "64-bit x86-64", "32-bit x86", "64-bit ARM", or "for another machine". */
const char *elf_machine_name(int bits, unsigned machine);

#endif

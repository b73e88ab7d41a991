/* elf_file -- the ELF format by its offsets (the System V gABI's field
 * positions, for both classes), every read checked against the file's end,
 * so that a truncated or hostile file answers "not readable" and never reads
 * outside the buffer. */
#include "elf_file.h"

#include <string.h>

enum {
    IDENT_CLASS = 4, /* 1 ELF32, 2 ELF64 */
    IDENT_DATA = 5,  /* 1 little-endian, 2 big-endian */
    HEADER_MACHINE = 18,
    SECTION_DYNAMIC = 6,
    SECTION_NOTE = 7,
    SECTION_DYNSYM = 11,
    DYNAMIC_NEEDED = 1,
    SYMBOL_WEAK = 2,    /* binding: the high four bits of st_info */
    SYMBOL_SECTION = 3, /* types of no name to export: the low four bits */
    SYMBOL_FILE = 4,
    TABLE_LIMIT = 1 << 16, /* sections, entries or symbols: more is a broken table */
};

/* A section as its header gives it. */
typedef struct Section {
    uint32_t type, link;
    size_t offset, size, entry_size;
} Section;

static uint64_t number(const ElfFile *elf, size_t at, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value |= (uint64_t)elf->data[at + (elf->big_endian ? bytes - 1 - i : i)] << (8 * i);
    return value;
}
static uint32_t u16(const ElfFile *elf, size_t at) { return (uint32_t)number(elf, at, 2); }
static uint32_t u32(const ElfFile *elf, size_t at) { return (uint32_t)number(elf, at, 4); }
/* An address-sized field: 4 bytes in ELF32, 8 in ELF64. */
static uint64_t word(const ElfFile *elf, size_t at) { return number(elf, at, elf->bits == 64 ? 8 : 4); }
static int inside(const ElfFile *elf, uint64_t at, uint64_t bytes) {
    return at <= elf->size && bytes <= elf->size - at;
}

int elf_parse(ElfFile *elf, const unsigned char *data, size_t size) {
    memset(elf, 0, sizeof *elf);
    elf->data = data;
    elf->size = size;
    if (!inside(elf, 0, 52) || memcmp(data, "\177ELF", 4) != 0)
        return 0;
    if ((data[IDENT_CLASS] != 1 && data[IDENT_CLASS] != 2) ||
        (data[IDENT_DATA] != 1 && data[IDENT_DATA] != 2))
        return 0;
    elf->bits = data[IDENT_CLASS] == 2 ? 64 : 32;
    elf->big_endian = data[IDENT_DATA] == 2;
    if (elf->bits == 64 && !inside(elf, 0, 64))
        return 0;
    elf->machine = u16(elf, HEADER_MACHINE);
    /* e_shoff, e_shentsize and e_shnum, by class. */
    size_t table = elf->bits == 64 ? 40 : 32, entry = elf->bits == 64 ? 58 : 46;
    uint64_t offset = word(elf, table);
    size_t entry_size = u16(elf, entry), count = u16(elf, entry + 2);
    if (count && inside(elf, offset, (uint64_t)entry_size * count) &&
        entry_size >= (elf->bits == 64 ? 64u : 40u)) {
        elf->section_table = (size_t)offset;
        elf->section_size = entry_size;
        elf->section_count = (unsigned)count;
    }
    return 1;
}

/* The section at index, when its header and its bytes are in the file. */
static int section_at(const ElfFile *elf, size_t index, Section *section) {
    if (index >= elf->section_count)
        return 0;
    size_t at = elf->section_table + index * elf->section_size;
    int wide = elf->bits == 64;
    uint64_t offset = word(elf, at + (wide ? 24 : 16)), size = word(elf, at + (wide ? 32 : 20));
    section->type = u32(elf, at + 4);
    section->link = u32(elf, at + (wide ? 40 : 24));
    section->entry_size = (size_t)word(elf, at + (wide ? 56 : 36));
    if (!inside(elf, offset, size))
        return 0;
    section->offset = (size_t)offset;
    section->size = (size_t)size;
    return 1;
}

/* A NUL-terminated name at an offset of a string table, or null when it
 * runs outside the table. */
static const char *name_at(const ElfFile *elf, const Section *strings, uint64_t at) {
    if (at >= strings->size)
        return NULL;
    const char *start = (const char *)elf->data + strings->offset + at;
    return memchr(start, '\0', strings->size - (size_t)at) != NULL ? start : NULL;
}

int elf_needed(const ElfFile *elf, ElfNameVisitor visit, void *context) {
    size_t entry_size = elf->bits == 64 ? 16 : 8;
    for (unsigned s = 0; s < elf->section_count; ++s) {
        Section dynamic, strings;
        if (!section_at(elf, s, &dynamic))
            return 0;
        if (dynamic.type != SECTION_DYNAMIC)
            continue;
        if (!section_at(elf, dynamic.link, &strings))
            return 0;
        for (size_t at = 0; at + entry_size <= dynamic.size && at < TABLE_LIMIT * entry_size;
             at += entry_size) {
            uint64_t tag = word(elf, dynamic.offset + at),
                     value = word(elf, dynamic.offset + at + entry_size / 2);
            if (tag == 0)
                break;
            if (tag != DYNAMIC_NEEDED)
                continue;
            const char *library = name_at(elf, &strings, value);
            if (library == NULL)
                return 0;
            if (!visit(context, library, NULL))
                return 1;
        }
    }
    return 1;
}

/* Whether the symbol at an offset is one the walk wants: one the file
 * defines, global or weak (exports), or one it leaves undefined and strong
 * (imports). */
static int symbol_wanted(const ElfFile *elf, size_t symbol, int defined) {
    unsigned info = elf->data[symbol + (elf->bits == 64 ? 4 : 12)];
    unsigned index = u16(elf, symbol + (elf->bits == 64 ? 6 : 14));
    unsigned binding = info >> 4, type = info & 0xFu;
    if (!defined)
        return index == 0 && binding != SYMBOL_WEAK;
    return index != 0 && binding != 0 && type != SYMBOL_SECTION && type != SYMBOL_FILE;
}

static int visit_symbols(const ElfFile *elf, int defined, ElfNameVisitor visit, void *context) {
    size_t symbol_size = elf->bits == 64 ? 24 : 16;
    for (unsigned s = 0; s < elf->section_count; ++s) {
        Section symbols, strings;
        if (!section_at(elf, s, &symbols))
            return 0;
        if (symbols.type != SECTION_DYNSYM)
            continue;
        if (!section_at(elf, symbols.link, &strings) || symbols.size / symbol_size > TABLE_LIMIT)
            return 0;
        /* The first symbol is the null one. */
        for (size_t at = symbol_size; at + symbol_size <= symbols.size; at += symbol_size) {
            size_t symbol = symbols.offset + at;
            const char *name = symbol_wanted(elf, symbol, defined) ? name_at(elf, &strings, u32(elf, symbol))
                                                                   : "";
            if (name == NULL)
                return 0;
            if (*name != '\0' && !visit(context, NULL, name))
                return 1;
        }
    }
    return 1;
}

int elf_exports(const ElfFile *elf, ElfNameVisitor visit, void *context) {
    return visit_symbols(elf, 1, visit, context);
}

int elf_imports(const ElfFile *elf, ElfNameVisitor visit, void *context) {
    return visit_symbols(elf, 0, visit, context);
}

static size_t align4(size_t n) { return (n + 3) & ~(size_t)3; }

/* The text of the note of that type and of our owner in one note section,
 * into out; answers 0 when the section has none. */
static int note_in(const ElfFile *elf, const Section *notes, unsigned type, char *out, size_t size) {
    static const char owner[] = "Brenlow";
    /* Each note: name size, text size, type, then the name and the text,
     * each padded to four bytes. */
    for (size_t at = 0; notes->size - at >= 12;) {
        size_t note = notes->offset + at;
        size_t name_size = u32(elf, note), text_size = u32(elf, note + 4), room = notes->size - at - 12;
        if (name_size > room || align4(name_size) > room || text_size > room - align4(name_size))
            return 0;
        size_t name = note + 12, text = name + align4(name_size);
        if (name_size == sizeof owner && memcmp(elf->data + name, owner, sizeof owner) == 0 &&
            u32(elf, note + 8) == type) {
            const unsigned char *end = memchr(elf->data + text, '\0', text_size);
            size_t length = end != NULL ? (size_t)(end - (elf->data + text)) : text_size;
            if (length >= size)
                length = size - 1;
            memcpy(out, elf->data + text, length);
            out[length] = '\0';
            return 1;
        }
        at += 12 + align4(name_size) + align4(text_size);
        if (at > notes->size)
            return 0;
    }
    return 0;
}

int elf_note(const ElfFile *elf, unsigned type, char *out, size_t size) {
    if (size == 0)
        return 0;
    for (unsigned s = 0; s < elf->section_count; ++s) {
        Section notes;
        if (section_at(elf, s, &notes) && notes.type == SECTION_NOTE && note_in(elf, &notes, type, out, size))
            return 1;
    }
    return 0;
}

const char *elf_machine_name(int bits, unsigned machine) {
    if (bits == 64 && machine == ELF_MACHINE_X86_64)
        return "64-bit x86-64";
    if (bits == 32 && machine == ELF_MACHINE_X86)
        return "32-bit x86";
    if (bits == 64 && machine == ELF_MACHINE_AARCH64)
        return "64-bit ARM";
    return bits == 32 ? "32-bit, for another machine" : "64-bit, for another machine";
}

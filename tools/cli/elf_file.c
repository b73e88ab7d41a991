/* elf_file -- the ELF format by its offsets (the System V gABI's field
 * positions, for both classes), every byte through bytes.c, so that a cut or
 * hostile file is "cannot be read" with the place it stopped, and nothing is
 * read outside it. Only the sections it reads are checked: a section of no
 * bytes in the file (SHT_NOBITS, a .bss) is never read. */
#include "elf_file.h"

#include "brenlow_names.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    IDENT_CLASS = 4, /* 1 ELF32, 2 ELF64 */
    IDENT_DATA = 5,  /* 1 little-endian, 2 big-endian */
    HEADER_TYPE = 16,
    HEADER_MACHINE = 18,
    TYPE_EXECUTABLE = 2,
    TYPE_SHARED = 3,
    SECTION_DYNAMIC = 6,
    SECTION_NOTE = 7,
    SECTION_NOBITS = 8,
    SECTION_DYNSYM = 11,
    SECTION_INDEX_EXTENDED = 0xFFFF, /* e_shstrndx: the index is in section 0's sh_link */
    DYNAMIC_NEEDED = 1,
    DYNAMIC_SONAME = 14,
    DYNAMIC_RPATH = 15,
    DYNAMIC_RUNPATH = 29,
    SYMBOL_WEAK = 2,    /* binding: the high four bits of st_info */
    SYMBOL_SECTION = 3, /* types of no name to export: the low four bits */
    SYMBOL_FILE = 4,
};

/* A section as its header gives it. */
typedef struct Section {
    uint32_t type, link;
    uint64_t offset, size, align;
    const char *name;
} Section;

typedef struct Elf {
    Bytes *bytes;
    int wide; /* ELF64 */
    uint64_t table, entry_size, count;
    Section *sections; /* none read yet: read one at a time */
    Section names;     /* the section names' string table */
} Elf;

static uint64_t number(Elf *elf, uint64_t at, unsigned width, const char *what) {
    return bytes_number(elf->bytes, at, width, what);
}
/* An address-sized field: 4 bytes in ELF32, 8 in ELF64. */
static uint64_t word(Elf *elf, uint64_t at, const char *what) {
    return number(elf, at, elf->wide ? 8 : 4, what);
}

/* The header of the section at index; its bytes are checked when read. */
static Section section_at(Elf *elf, uint64_t index) {
    Section section;
    memset(&section, 0, sizeof section);
    uint64_t at = elf->table + index * elf->entry_size;
    const char *what = "the section table";
    uint32_t name = (uint32_t)number(elf, at, 4, what);
    section.type = (uint32_t)number(elf, at + 4, 4, what);
    section.offset = word(elf, at + (elf->wide ? 24 : 16), what);
    section.size = word(elf, at + (elf->wide ? 32 : 20), what);
    section.link = (uint32_t)number(elf, at + (elf->wide ? 40 : 24), 4, what);
    section.align = word(elf, at + (elf->wide ? 48 : 32), what);
    section.name = "a section";
    if (elf->names.size != 0 && !elf->bytes->failed)
        section.name = bytes_text(elf->bytes, elf->names.offset + name, elf->names.offset + elf->names.size,
                                  "a section's name");
    return section;
}

/* A section's bytes are in the file, unless it has none there. */
static int section_readable(Elf *elf, const Section *section) {
    return section->type != SECTION_NOBITS &&
           bytes_have(elf->bytes, section->offset, section->size, section->name);
}

/* The ELF header's identification, kind and machine. */
static int read_ident(Elf *elf, Image *image) {
    Bytes *bytes = elf->bytes;
    const unsigned char *ident = bytes_span(bytes, 0, 16, "the ELF header");
    if (ident == NULL)
        return 0;
    if ((ident[IDENT_CLASS] != 1 && ident[IDENT_CLASS] != 2) ||
        (ident[IDENT_DATA] != 1 && ident[IDENT_DATA] != 2)) {
        bytes_fail(bytes, IDENT_CLASS, "its class %u and byte order %u are not ELF's", ident[IDENT_CLASS],
                   ident[IDENT_DATA]);
        return 0;
    }
    elf->wide = ident[IDENT_CLASS] == 2;
    bytes->big_endian = ident[IDENT_DATA] == 2;
    if (bytes->big_endian)
        names_add(&image->facts, "big-endian", NULL, 0);
    if (!bytes_have(bytes, 0, elf->wide ? 64 : 52, "the ELF header"))
        return 0;
    image->bits = elf->wide ? 64 : 32;
    uint32_t type = (uint32_t)number(elf, HEADER_TYPE, 2, "the ELF header");
    image->kind = type == TYPE_SHARED ? KIND_LIBRARY : type == TYPE_EXECUTABLE ? KIND_PROGRAM : KIND_OTHER;
    image->format_machine = (unsigned)number(elf, HEADER_MACHINE, 2, "the ELF header");
    image->machine = image->format_machine == ELF_MACHINE_X86       ? MACHINE_X86
                     : image->format_machine == ELF_MACHINE_X86_64  ? MACHINE_X86_64
                     : image->format_machine == ELF_MACHINE_AARCH64 ? MACHINE_ARM64
                                                                    : MACHINE_OTHER;
    return !bytes->failed;
}

/* Where the section headers are, how big and how many, and the section
 * names' string table. */
static int read_section_table(Elf *elf) {
    Bytes *bytes = elf->bytes;
    /* e_shoff, e_shentsize, e_shnum and e_shstrndx, by class. */
    uint64_t fields = elf->wide ? 58 : 46;
    elf->table = word(elf, elf->wide ? 40 : 32, "the ELF header");
    elf->entry_size = number(elf, fields, 2, "the ELF header");
    elf->count = number(elf, fields + 2, 2, "the ELF header");
    uint64_t names = number(elf, fields + 4, 2, "the ELF header");
    unsigned header_size = elf->wide ? 64 : 40;
    if (elf->table == 0) {
        bytes_fail(bytes, elf->wide ? 40 : 32, "it has no section table (e_shoff 0)");
        return 0;
    }
    if (elf->entry_size < header_size) {
        bytes_fail(bytes, fields, "its e_shentsize %" PRIu64 " is smaller than a section header (%u bytes)",
                   elf->entry_size, header_size);
        return 0;
    }
    Section first = section_at(elf, 0);
    if (elf->count == 0) /* more sections than e_shnum holds: the count is in the first header */
        elf->count = first.size;
    if (names == SECTION_INDEX_EXTENDED)
        names = first.link;
    if (elf->count == 0)
        bytes_fail(bytes, elf->table, "its section table at 0x%" PRIx64 " has no sections", elf->table);
    if (!bytes_within_limit(bytes, elf->table, elf->count, "the section table") ||
        !bytes_have(bytes, elf->table, elf->count * elf->entry_size, "the section table"))
        return 0;
    if (names != 0 && names < elf->count) {
        Section strings = section_at(elf, names);
        strings.name = "the section names";
        if (section_readable(elf, &strings))
            elf->names = strings;
    }
    return !bytes->failed;
}

/* The linked string table of a section, and a name in it. */
static Section strings_of(Elf *elf, const Section *section) {
    Section strings = section->link < elf->count ? section_at(elf, section->link) : (Section){.name = "none"};
    if (section->link >= elf->count || !section_readable(elf, &strings))
        bytes_fail(elf->bytes, section->offset, "%s links to no string table", section->name);
    return strings;
}
static const char *string_at(Elf *elf, const Section *strings, uint64_t at, const char *what) {
    if (at >= strings->size) {
        bytes_fail(elf->bytes, strings->offset, "%s at %" PRIu64 " is outside %s", what, at, strings->name);
        return NULL;
    }
    return bytes_text(elf->bytes, strings->offset + at, strings->offset + strings->size, what);
}

/* The entries of entry_size in a section, within the one limit (0 past
 * it), and its linked string table. */
static uint64_t entries_of(Elf *elf, const Section *section, uint64_t entry_size, Section *strings) {
    *strings = strings_of(elf, section);
    uint64_t count = section->size / entry_size;
    return bytes_within_limit(elf->bytes, section->offset, count, section->name) ? count : 0;
}

static void read_dynamic(Elf *elf, Image *image, const Section *dynamic) {
    Section strings;
    uint64_t entry_size = elf->wide ? 16 : 8, count = entries_of(elf, dynamic, entry_size, &strings);
    for (uint64_t i = 0; i < count && !elf->bytes->failed; ++i) {
        uint64_t at = dynamic->offset + i * entry_size;
        uint64_t tag = word(elf, at, dynamic->name), value = word(elf, at + entry_size / 2, dynamic->name);
        if (tag == 0)
            return;
        Names *list = tag == DYNAMIC_NEEDED                            ? &image->needed
                      : tag == DYNAMIC_RPATH || tag == DYNAMIC_RUNPATH ? &image->run_paths
                                                                       : NULL;
        if (list == NULL && tag != DYNAMIC_SONAME)
            continue;
        const char *name = string_at(elf, &strings, value, "a name of the dynamic section");
        if (name == NULL)
            return;
        if (list != NULL)
            names_add(list, name, NULL, 0);
        else if (image->own_name == NULL)
            image->own_name = text_copy(name);
    }
}

static void read_symbols(Elf *elf, Image *image, const Section *symbols) {
    Section strings;
    uint64_t symbol_size = elf->wide ? 24 : 16, count = entries_of(elf, symbols, symbol_size, &strings);
    /* The first symbol is the null one. */
    for (uint64_t i = 1; i < count && !elf->bytes->failed; ++i) {
        uint64_t at = symbols->offset + i * symbol_size;
        uint32_t name = (uint32_t)number(elf, at, 4, symbols->name);
        unsigned info = (unsigned)number(elf, at + (elf->wide ? 4 : 12), 1, symbols->name);
        unsigned index = (unsigned)number(elf, at + (elf->wide ? 6 : 14), 2, symbols->name);
        unsigned binding = info >> 4, type = info & 0xFu;
        Names *list = NULL;
        if (index == 0 && binding != SYMBOL_WEAK) /* a weak reference binds to nothing when absent */
            list = &image->imports;
        else if (index != 0 && binding != 0 && type != SYMBOL_SECTION && type != SYMBOL_FILE)
            list = &image->exports;
        const char *text = list != NULL && name != 0 ? string_at(elf, &strings, name, "a symbol's name")
                                                     : NULL;
        if (text != NULL && *text != '\0')
            names_add(list, text, NULL, 0);
    }
}

static uint64_t align_to(uint64_t n, uint64_t align) { return (n + align - 1) / align * align; }

/* Each note: name size, text size, type, then the name and the text, each
 * padded to the section's alignment (four bytes, or eight). */
static void read_notes(Elf *elf, Image *image, const Section *notes) {
    uint64_t align = notes->align == 8 ? 8 : 4, end = notes->offset + notes->size;
    for (uint64_t at = notes->offset, n = 0; end - at >= 12 && !elf->bytes->failed; ++n) {
        if (!bytes_within_limit(elf->bytes, notes->offset, n, notes->name))
            return;
        uint64_t name_size = number(elf, at, 4, notes->name), text_size = number(elf, at + 4, 4, notes->name);
        unsigned type = (unsigned)number(elf, at + 8, 4, notes->name);
        uint64_t name = at + 12, text = name + align_to(name_size, align);
        if (name_size > end - name || align_to(name_size, align) > end - name || text_size > end - text) {
            bytes_fail(elf->bytes, at, "a note of %s at 0x%" PRIx64 " runs past its section", notes->name,
                       at);
            return;
        }
        const unsigned char *owner = bytes_span(elf->bytes, name, name_size, notes->name);
        const unsigned char *bytes = bytes_span(elf->bytes, text, text_size, notes->name);
        if (owner == NULL || bytes == NULL)
            return;
        char owner_name[64] = "";
        snprintf(owner_name, sizeof owner_name, "%.*s", (int)strnlen((const char *)owner, name_size), owner);
        Text note_text = {0};
        text_add(&note_text, "%.*s", (int)strnlen((const char *)bytes, text_size), bytes);
        image_add_note(image, owner_name, type, text_of(&note_text));
        text_free(&note_text);
        if (align_to(text_size, align) > end - text)
            return;
        at = text + align_to(text_size, align);
    }
}

void elf_summarize(Summary *summary, Bytes *bytes, int headers_only) {
    Elf elf;
    memset(&elf, 0, sizeof elf);
    elf.bytes = bytes;
    Image *image = summary_add_image(summary);
    if (read_ident(&elf, image) && read_section_table(&elf) && !headers_only) {
        for (uint64_t s = 1; s < elf.count && !bytes->failed; ++s) {
            Section section = section_at(&elf, s);
            int wanted = section.type == SECTION_DYNAMIC || section.type == SECTION_DYNSYM ||
                         (section.type == SECTION_NOTE && section.name != NULL &&
                          strcmp(section.name, BRENLOW_NOTE_SECTION) == 0);
            if (!wanted || !section_readable(&elf, &section))
                continue;
            if (section.type == SECTION_DYNAMIC)
                read_dynamic(&elf, image, &section);
            else if (section.type == SECTION_DYNSYM)
                read_symbols(&elf, image, &section);
            else
                read_notes(&elf, image, &section);
        }
    }
    if (bytes->failed)
        summary_fail(summary, bytes);
}

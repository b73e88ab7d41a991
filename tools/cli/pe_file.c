/* pe_file -- the PE format by its offsets (the field positions of
 * Microsoft's PE/COFF documentation), every read checked against the file's
 * end, so that a truncated or hostile file answers "not readable" and never
 * reads outside the buffer. */
#include "pe_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Headers and tables as the format lays them out. */
enum {
    DOS_NEW_HEADER = 0x3C,     /* e_lfanew: where "PE\0\0" is */
    COFF_MACHINE = 4,          /* after the signature */
    COFF_SECTION_COUNT = 6,    /* NumberOfSections */
    COFF_OPTIONAL_SIZE = 20,   /* SizeOfOptionalHeader */
    COFF_CHARACTERISTICS = 22, /* Characteristics */
    OPTIONAL_HEADER = 24,      /* the optional header follows the COFF header */
    PE32_MAGIC = 0x10B,
    PE32_PLUS_MAGIC = 0x20B,
    PE32_DIRECTORY_COUNT = 92, /* NumberOfRvaAndSizes, PE32+ 16 further on */
    PE32_DIRECTORIES = 96,
    PE32_PLUS_SHIFT = 16,
    DIRECTORY_EXPORT = 0,
    DIRECTORY_IMPORT = 1,
    DIRECTORY_RESOURCE = 2,
    SECTION_SIZE = 40, /* VirtualSize at 8, VirtualAddress 12, SizeOfRawData 16, PointerToRawData 20 */
    EXPORT_NAME_COUNT = 24,
    EXPORT_NAMES = 32,
    IMPORT_DESCRIPTOR_SIZE = 20, /* OriginalFirstThunk 0, Name 12, FirstThunk 16 */
    RESOURCE_VERSION = 16,       /* RT_VERSION */
    RESOURCE_ENTRIES = 12,       /* NumberOfNamedEntries, then NumberOfIdEntries */
    RESOURCE_SUBDIRECTORY = 1u << 31,
    IMPORT_LIMIT = 4096, /* descriptors or thunks: more is a broken table */
};

static uint32_t u16(const PeFile *pe, size_t at) {
    return (uint32_t)pe->data[at] | (uint32_t)pe->data[at + 1] << 8;
}
static uint32_t u32(const PeFile *pe, size_t at) { return u16(pe, at) | u16(pe, at + 2) << 16; }
static int inside(const PeFile *pe, size_t at, size_t bytes) {
    return at <= pe->size && bytes <= pe->size - at;
}

int pe_read_file(const char *path, size_t limit, unsigned char **data, size_t *size) {
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        return 0;
    long end = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    size_t wanted = end >= 0 && (unsigned long)end < limit ? (size_t)end : limit;
    unsigned char *buffer = end >= 0 && fseek(file, 0, SEEK_SET) == 0 ? malloc(wanted ? wanted : 1) : NULL;
    size_t got = buffer != NULL ? fread(buffer, 1, wanted, file) : 0;
    int read = buffer != NULL && !ferror(file);
    fclose(file);
    if (!read) {
        free(buffer);
        return 0;
    }
    *data = buffer;
    *size = got;
    return 1;
}

int pe_parse(PeFile *pe, const unsigned char *data, size_t size) {
    memset(pe, 0, sizeof *pe);
    pe->data = data;
    pe->size = size;
    if (!inside(pe, 0, DOS_NEW_HEADER + 4) || data[0] != 'M' || data[1] != 'Z')
        return 0;
    size_t header = u32(pe, DOS_NEW_HEADER);
    if (!inside(pe, header, OPTIONAL_HEADER + 2) || memcmp(data + header, "PE\0\0", 4) != 0)
        return 0;
    pe->machine = u16(pe, header + COFF_MACHINE);
    pe->characteristics = u16(pe, header + COFF_CHARACTERISTICS);
    pe->section_count = u16(pe, header + COFF_SECTION_COUNT);
    size_t optional = header + OPTIONAL_HEADER, optional_size = u16(pe, header + COFF_OPTIONAL_SIZE);
    pe->section_table = optional + optional_size;
    if (!inside(pe, optional, optional_size) || optional_size < 2)
        return 1; /* an object without an image's tables: only its machine */
    uint32_t magic = u16(pe, optional);
    pe->plus = magic == PE32_PLUS_MAGIC;
    if (magic != PE32_MAGIC && !pe->plus)
        return 1;
    size_t shift = pe->plus ? PE32_PLUS_SHIFT : 0, directories = optional + PE32_DIRECTORIES + shift;
    uint32_t count = optional_size >= PE32_DIRECTORIES + shift
                         ? u32(pe, optional + PE32_DIRECTORY_COUNT + shift)
                         : 0;
    uint32_t *rvas[] = {&pe->export_rva, &pe->import_rva, &pe->resource_rva};
    for (uint32_t which = DIRECTORY_EXPORT; which <= DIRECTORY_RESOURCE; ++which)
        if (which < count && (size_t)(which + 1) * 8 <= optional_size - PE32_DIRECTORIES - shift)
            *rvas[which] = u32(pe, directories + (size_t)which * 8);
    return 1;
}

/* The file offset of bytes at an address of the loaded image, through the
 * section that holds them; 0 (the DOS header, never a table) when none does. */
static size_t offset_of(const PeFile *pe, uint32_t rva, size_t bytes) {
    for (unsigned i = 0; i < pe->section_count; ++i) {
        size_t section = pe->section_table + (size_t)i * SECTION_SIZE;
        if (!inside(pe, section, SECTION_SIZE))
            return 0;
        uint32_t address = u32(pe, section + 12), raw_size = u32(pe, section + 16);
        if (rva >= address && rva - address < raw_size && bytes <= raw_size - (rva - address)) {
            size_t at = (size_t)u32(pe, section + 20) + (rva - address);
            return inside(pe, at, bytes) ? at : 0;
        }
    }
    return 0;
}

/* A NUL-terminated name at an address, or null when it runs outside. */
static const char *name_at(const PeFile *pe, uint32_t rva) {
    size_t at = offset_of(pe, rva, 1);
    if (at == 0)
        return NULL;
    const void *end = memchr(pe->data + at, '\0', pe->size - at);
    return end != NULL ? (const char *)pe->data + at : NULL;
}

int pe_exports(const PeFile *pe, PeNameVisitor visit, void *context) {
    if (pe->export_rva == 0)
        return 1;
    size_t directory = offset_of(pe, pe->export_rva, EXPORT_NAMES + 4);
    if (directory == 0)
        return 0;
    uint32_t count = u32(pe, directory + EXPORT_NAME_COUNT);
    if (count > pe->size / 4) /* more names than the file has room for */
        return 0;
    size_t names = count ? offset_of(pe, u32(pe, directory + EXPORT_NAMES), (size_t)count * 4) : 0;
    if (count && names == 0)
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const char *name = name_at(pe, u32(pe, names + (size_t)i * 4));
        if (name == NULL)
            return 0;
        if (!visit(context, NULL, name))
            return 1;
    }
    return 1;
}

/* The names of one library's import lookup table, from its address;
 * answers -1 when the table runs outside the file, 0 when the visitor
 * stopped, 1 at its end. */
static int visit_thunks(const PeFile *pe, const char *library, uint32_t lookup, PeNameVisitor visit,
                        void *context) {
    size_t thunk_size = pe->plus ? 8 : 4;
    for (uint32_t t = 0; t < IMPORT_LIMIT; ++t) {
        size_t thunk = offset_of(pe, lookup + t * (uint32_t)thunk_size, thunk_size);
        if (thunk == 0)
            return -1;
        uint32_t low = u32(pe, thunk), high = pe->plus ? u32(pe, thunk + 4) : 0;
        if (low == 0 && high == 0)
            return 1;
        char ordinal[16];
        const char *name = ordinal;
        if ((pe->plus ? high : low) & 0x80000000u)
            snprintf(ordinal, sizeof ordinal, "#%u", (unsigned)(low & 0xFFFFu));
        else if ((name = name_at(pe, low + 2)) == NULL) /* after the two-byte hint */
            return -1;
        if (!visit(context, library, name))
            return 0;
    }
    return -1;
}

int pe_imports(const PeFile *pe, PeNameVisitor visit, void *context) {
    if (pe->import_rva == 0)
        return 1;
    for (uint32_t d = 0; d < IMPORT_LIMIT; ++d) {
        size_t descriptor = offset_of(pe, pe->import_rva + d * IMPORT_DESCRIPTOR_SIZE,
                                      IMPORT_DESCRIPTOR_SIZE);
        if (descriptor == 0)
            return 0;
        uint32_t lookup = u32(pe, descriptor), library_rva = u32(pe, descriptor + 12);
        if (library_rva == 0)
            return 1;
        const char *library = name_at(pe, library_rva);
        if (library == NULL)
            return 0;
        int walked = visit_thunks(pe, library, lookup ? lookup : u32(pe, descriptor + 16), visit, context);
        if (walked <= 0)
            return walked == 0;
    }
    return 0;
}

/* ---- The version resource -------------------------------------------------- */

/* The entry of a resource directory with the given id: the offset, in the
 * resource section, of what it points to (a subdirectory when flagged), or
 * with id -1 the first entry. Answers 0 when there is none. */
static uint32_t resource_entry(const PeFile *pe, size_t root, uint32_t directory, long id) {
    size_t at = root + (directory & ~RESOURCE_SUBDIRECTORY);
    if (!inside(pe, at, 16))
        return 0;
    uint32_t named = u16(pe, at + RESOURCE_ENTRIES), ids = u16(pe, at + RESOURCE_ENTRIES + 2);
    for (uint32_t i = 0; i < named + ids; ++i) {
        size_t entry = at + 16 + (size_t)i * 8;
        if (!inside(pe, entry, 8))
            return 0;
        if (id < 0 || (i >= named && u32(pe, entry) == (uint32_t)id))
            return u32(pe, entry + 4);
    }
    return 0;
}

/* A node of the version information tree: its length, its value's place and
 * size in bytes, its children's start, and whether its key is key. */
typedef struct Node {
    size_t start, end, value, value_bytes, children;
    int key_matches;
} Node;

static size_t align4(size_t base, size_t at) { return base + ((at - base + 3) & ~(size_t)3); }

static int read_node(const PeFile *pe, size_t base, size_t at, size_t limit, const char *key, Node *node) {
    if (at + 6 > limit || !inside(pe, at, 6))
        return 0;
    size_t length = u16(pe, at), value_length = u16(pe, at + 2), text = u16(pe, at + 4);
    if (length < 6 || at + length > limit)
        return 0;
    node->start = at;
    node->end = at + length;
    size_t p = at + 6;
    const char *k = key;
    int matches = 1;
    for (;; p += 2) {
        if (p + 2 > node->end)
            return 0;
        uint32_t unit = u16(pe, p);
        if (unit == 0)
            break;
        if (*k != '\0' && (unsigned char)*k == unit)
            ++k;
        else
            matches = 0;
    }
    node->key_matches = matches && *k == '\0';
    node->value = align4(base, p + 2);
    node->value_bytes = text ? value_length * 2 : value_length;
    if (node->value > node->end)
        node->value = node->end;
    if (node->value_bytes > node->end - node->value)
        node->value_bytes = node->end - node->value;
    node->children = align4(base, node->value + node->value_bytes);
    return 1;
}

/* UTF-16 text into UTF-8, up to its end or a NUL. */
static void utf8_of(const PeFile *pe, size_t at, size_t bytes, char *out, size_t size) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        uint32_t c = u16(pe, at + i);
        if (c == 0)
            break;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes) {
            uint32_t low = u16(pe, at + i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        char encoded[4];
        size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
        for (size_t k = length; k-- > 1; c >>= 6)
            encoded[k] = (char)(0x80 | (c & 0x3F));
        encoded[0] = (char)(lead[length] | c);
        if (n + length >= size)
            break;
        memcpy(out + n, encoded, length);
        n += length;
    }
    out[n] = '\0';
}

int pe_version_string(const PeFile *pe, const char *key, char *out, size_t size) {
    if (pe->resource_rva == 0 || size == 0)
        return 0;
    size_t root = offset_of(pe, pe->resource_rva, 16);
    uint32_t names = root ? resource_entry(pe, root, 0, RESOURCE_VERSION) : 0;
    uint32_t languages = names & RESOURCE_SUBDIRECTORY ? resource_entry(pe, root, names, -1) : 0;
    uint32_t data = languages & RESOURCE_SUBDIRECTORY ? resource_entry(pe, root, languages, -1) : 0;
    if (data == 0 || (data & RESOURCE_SUBDIRECTORY) || !inside(pe, root + data, 8))
        return 0;
    uint32_t bytes = u32(pe, root + data + 4);
    size_t base = offset_of(pe, u32(pe, root + data), bytes);
    Node info, file_info, table, string;
    if (base == 0 || !read_node(pe, base, base, base + bytes, "VS_VERSION_INFO", &info) || !info.key_matches)
        return 0;
    for (size_t a = info.children; read_node(pe, base, a, info.end, "StringFileInfo", &file_info);
         a = align4(base, file_info.end)) {
        if (!file_info.key_matches)
            continue;
        for (size_t b = file_info.children; read_node(pe, base, b, file_info.end, "", &table);
             b = align4(base, table.end)) {
            for (size_t c = table.children; read_node(pe, base, c, table.end, key, &string);
                 c = align4(base, string.end)) {
                if (string.key_matches) {
                    utf8_of(pe, string.value, string.value_bytes, out, size);
                    return 1;
                }
            }
        }
    }
    return 0;
}

const char *pe_machine_name(unsigned machine) {
    switch (machine) {
    case PE_MACHINE_X86: return "32-bit x86";
    case PE_MACHINE_X64: return "64-bit x64";
    case PE_MACHINE_ARM64: return "64-bit ARM";
    default: return "for another machine";
    }
}

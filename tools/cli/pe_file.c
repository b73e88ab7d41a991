/* pe_file -- the PE format by its offsets, every byte through bytes.c, so that
 * a cut or hostile file is "cannot be read" with the place it stopped, and
 * nothing is read outside it. */
#include "pe_file.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

/* Headers and tables as the format lays them out. */
enum {
    DOS_HEADER = 0x40,         /* the DOS header, e_lfanew at its end */
    DOS_NEW_HEADER = 0x3C,     /* e_lfanew: where "PE\0\0" is */
    COFF_HEADER = 20,          /* after the signature */
    COFF_MACHINE = 0,          /* Machine */
    COFF_SECTION_COUNT = 2,    /* NumberOfSections */
    COFF_OPTIONAL_SIZE = 16,   /* SizeOfOptionalHeader */
    COFF_CHARACTERISTICS = 18, /* Characteristics */
    FILE_DLL = 0x2000,
    PE32_MAGIC = 0x10B,
    PE32_PLUS_MAGIC = 0x20B,
    PE32_DIRECTORY_COUNT = 92, /* NumberOfRvaAndSizes, PE32+ 16 further on */
    PE32_DIRECTORIES = 96,
    PE32_PLUS_SHIFT = 16,
    DIRECTORY_EXPORT = 0,
    DIRECTORY_IMPORT = 1,
    DIRECTORY_RESOURCE = 2,
    SECTION_SIZE = 40, /* VirtualAddress at 12, SizeOfRawData 16, PointerToRawData 20 */
    EXPORT_DIRECTORY = 40,
    EXPORT_NAME_COUNT = 24,
    EXPORT_NAMES = 32,
    IMPORT_DESCRIPTOR = 20, /* OriginalFirstThunk 0, Name 12, FirstThunk 16 */
    RESOURCE_VERSION = 16,  /* RT_VERSION */
    RESOURCE_DIRECTORY = 16,
    RESOURCE_ENTRIES = 12, /* NumberOfNamedEntries, then NumberOfIdEntries */
    RESOURCE_SUBDIRECTORY = 1u << 31,
};

/* The state the readers below share. pe_summarize zeroes it, read_headers fills it, and the table
   readers rely on it, so none of them may run before read_headers has answered 1. */
typedef struct Pe {
    Bytes *bytes;
    int plus; /* PE32+: 64-bit thunks */
    uint64_t sections;
    unsigned section_count;
    /* Addresses in the loaded image, not file offsets, so offset_of must translate them; 0 means
       that the file has no such directory. */
    uint32_t directory[3];
} Pe;

static uint32_t u16(Pe *pe, uint64_t at, const char *what) {
    return (uint32_t)bytes_number(pe->bytes, at, 2, what);
}
static uint32_t u32(Pe *pe, uint64_t at, const char *what) {
    return (uint32_t)bytes_number(pe->bytes, at, 4, what);
}

/* Where an address of the loaded image is in the file, in *at, and how many
 * bytes of the section whose bytes hold it follow there; 0 for none. */
static uint64_t room_at(Pe *pe, uint32_t rva, uint64_t *at) {
    /* The first section that holds the address decides. The headers are read from the file again
       on each call, so a read that fails here ends the search too. */
    for (unsigned i = 0; i < pe->section_count && !pe->bytes->failed; ++i) {
        uint64_t section = pe->sections + (uint64_t)i * SECTION_SIZE;
        uint32_t address = u32(pe, section + 12, "the section table");
        uint32_t raw_size = u32(pe, section + 16, "the section table");
        /* The first test keeps the unsigned subtraction from wrapping. With a section at 0x1000 of
           0x200 raw bytes, 0x1010 lies 0x10 in and leaves room for 0x1F0; 0x1200 is outside, even
           if the section is larger in memory, because the file holds no bytes for it. */
        if (rva >= address && rva - address < raw_size) {
            *at = u32(pe, section + 20, "the section table") + (uint64_t)(rva - address);
            /* At least 1 by the test above, which leaves 0 free to mean that no section holds the
               address. */
            return raw_size - (rva - address);
        }
    }
    return 0;
}

/* The file offset of count bytes at an address of the loaded image, through
 * the section whose bytes in the file hold them. */
static uint64_t offset_of(Pe *pe, uint32_t rva, uint64_t count, const char *what) {
    uint64_t at = 0, room = room_at(pe, rva, &at);
    if (room == 0) {
        bytes_fail(pe->bytes, rva, "%s at the address 0x%" PRIx32 " is in no section of the file", what, rva);
        return 0;
    }
    /* A table may not run on into the next section's bytes: neighbours in the file need not be
       neighbours in the loaded image. */
    if (count > room)
        bytes_fail(pe->bytes, at, "%s at 0x%" PRIx64 " runs past the end of its section", what, at);
    /* The section table may itself promise bytes that the file does not have, so the range is held
       to the file as well. */
    return bytes_have(pe->bytes, at, count, what) ? at : 0;
}

/* A NUL-terminated name at an address, ending within the section that holds
 * its first byte. */
static const char *name_at(Pe *pe, uint32_t rva, const char *what) {
    /* The name's length is not known yet, so only its first byte is asked for; the room left in
       the section then bounds the search for the NUL. */
    uint64_t at = offset_of(pe, rva, 1, what);
    if (pe->bytes->failed)
        return NULL;
    uint64_t room = room_at(pe, rva, &at);
    return bytes_text(pe->bytes, at, at + room, what);
}

enum Machine pe_machine_of(unsigned format_machine) {
    return format_machine == PE_MACHINE_X86     ? MACHINE_X86
           : format_machine == PE_MACHINE_X64   ? MACHINE_X86_64
           : format_machine == PE_MACHINE_ARM64 ? MACHINE_ARM64
                                                : MACHINE_OTHER;
}

/* Works from the DOS header to the section table, checking that each part is there before its
   fields are used. Machine and kind go into image early, so they stay there even when the optional
   header is then refused. */
static int read_headers(Pe *pe, Image *image) {
    Bytes *bytes = pe->bytes;
    uint64_t header = u32(pe, DOS_NEW_HEADER, "the DOS header");
    const unsigned char *signature = bytes_span(bytes, header, 4, "the PE signature");
    if (signature == NULL)
        return 0;
    if (memcmp(signature, "PE\0\0", 4) != 0) {
        bytes_fail(bytes, header, "not a PE file: no PE signature at 0x%" PRIx64, header);
        return 0;
    }
    uint64_t coff = header + 4;
    if (!bytes_have(bytes, coff, COFF_HEADER, "the COFF header"))
        return 0;
    image->format_machine = u16(pe, coff + COFF_MACHINE, "the COFF header");
    image->machine = pe_machine_of(image->format_machine);
    image->kind = u16(pe, coff + COFF_CHARACTERISTICS, "the COFF header") & FILE_DLL ? KIND_LIBRARY
                                                                                     : KIND_PROGRAM;
    pe->section_count = u16(pe, coff + COFF_SECTION_COUNT, "the COFF header");
    uint64_t optional = coff + COFF_HEADER;
    uint32_t optional_size = u16(pe, coff + COFF_OPTIONAL_SIZE, "the COFF header");
    if (!bytes_have(bytes, optional, optional_size, "the optional header"))
        return 0;
    /* A header of fewer than two bytes has no magic number; 0 lets the next test refuse it, where
       a read would take the section table's bytes for one. */
    uint32_t magic = optional_size >= 2 ? u16(pe, optional, "the optional header") : 0;
    if (magic != PE32_MAGIC && magic != PE32_PLUS_MAGIC) {
        bytes_fail(bytes, optional, "the optional header at 0x%" PRIx64 " (%" PRIu32 " bytes) is of no image",
                   optional, optional_size);
        return 0;
    }
    pe->plus = magic == PE32_PLUS_MAGIC;
    image->bits = pe->plus ? 64 : 32;
    /* PE32+ has wider fields before the directories, which moves the count from 92 to 108 and the
       directories from 96 to 112. */
    uint32_t shift = pe->plus ? PE32_PLUS_SHIFT : 0;
    uint32_t count = optional_size >= PE32_DIRECTORIES + shift
                         ? u32(pe, optional + PE32_DIRECTORY_COUNT + shift, "the optional header")
                         : 0;
    /* The size is tested first so that the subtraction cannot wrap. A PE32+ header of 240 bytes
       leaves 240 - 96 - 16 = 128, room for 16 directories of 8 bytes; a count of 17 is refused. */
    if (optional_size < PE32_DIRECTORIES + shift || count > (optional_size - PE32_DIRECTORIES - shift) / 8) {
        bytes_fail(bytes, optional,
                   "the optional header at 0x%" PRIx64 " (%" PRIu32
                   " bytes) cannot hold its data directories",
                   optional, optional_size);
        return 0;
    }
    /* A file may give fewer directories than are wanted here; those beyond its count keep the 0
       they were given and count as absent. Of each entry only the address is taken, not the size
       after it. */
    for (uint32_t which = DIRECTORY_EXPORT; which <= DIRECTORY_RESOURCE && which < count; ++which)
        pe->directory[which] = u32(pe, optional + PE32_DIRECTORIES + shift + (uint64_t)which * 8,
                                   "the optional header");
    /* The section table follows the optional header at its stated size, not at the size usual for
       its magic number. */
    pe->sections = optional + optional_size;
    return bytes_have(bytes, pe->sections, (uint64_t)pe->section_count * SECTION_SIZE, "the section table");
}

/* Goes through the table of name pointers, so a function exported by ordinal alone does not appear
   in exports. */
static void read_exports(Pe *pe, Image *image) {
    if (pe->directory[DIRECTORY_EXPORT] == 0)
        return;
    uint64_t directory = offset_of(pe, pe->directory[DIRECTORY_EXPORT], EXPORT_DIRECTORY,
                                   "the export directory");
    uint32_t count = u32(pe, directory + EXPORT_NAME_COUNT, "the export directory");
    if (!bytes_within_limit(pe->bytes, directory, count, "the export table"))
        return;
    uint32_t names_rva = u32(pe, directory + EXPORT_NAMES, "the export directory");
    /* Without names the table's address means nothing and may be 0; translating it would fail a
       library that is merely without named exports. */
    uint64_t names = count ? offset_of(pe, names_rva, (uint64_t)count * 4, "the export names") : 0;
    for (uint32_t i = 0; i < count && !pe->bytes->failed; ++i) {
        const char *name = name_at(pe, u32(pe, names + (uint64_t)i * 4, "the export names"),
                                   "an export's name");
        if (name != NULL)
            names_add(&image->exports, name, NULL, 0);
    }
}

/* The names of one library's import lookup table. */
static void read_thunks(Pe *pe, Image *image, const char *library, uint32_t lookup) {
    /* A lookup entry is as wide as a pointer of the image: 8 bytes in PE32+, 4 in PE32. */
    uint32_t thunk_size = pe->plus ? 8 : 4;
    for (uint32_t t = 0; !pe->bytes->failed; ++t) {
        /* The table states no length and ends at a zero entry, so the running index is held to the
           limit in case that entry never comes. */
        if (!bytes_within_limit(pe->bytes, lookup, t, "an import lookup table"))
            return;
        /* Translated anew for each entry, since the table's extent is known only once its end is
           found. */
        uint64_t thunk = offset_of(pe, lookup + t * thunk_size, thunk_size, "an import lookup table");
        uint32_t low = u32(pe, thunk, "an import lookup table");
        uint32_t high = pe->plus ? u32(pe, thunk + 4, "an import lookup table") : 0;
        if (pe->bytes->failed || (low == 0 && high == 0))
            return;
        char ordinal[16];
        const char *name = ordinal;
        /* The top bit marks an import by ordinal: bit 63 in PE32+, found in high, and bit 31 in
           PE32, found in low. The ordinal is the low 16 bits, so a PE32 entry of 0x80000011
           becomes "#17". */
        if ((pe->plus ? high : low) & 0x80000000u)
            snprintf(ordinal, sizeof ordinal, "#%u", (unsigned)(low & 0xFFFFu));
        else
            name = name_at(pe, (low & 0x7FFFFFFFu) + 2, "an import's name"); /* after its two-byte hint */
        if (name != NULL)
            names_add(&image->imports, name, library, 0);
    }
}

static void read_imports(Pe *pe, Image *image) {
    if (pe->directory[DIRECTORY_IMPORT] == 0)
        return;
    /* The directory is an array of descriptors without a count; one whose library name address is
       0 ends it. */
    for (uint32_t d = 0; !pe->bytes->failed; ++d) {
        if (!bytes_within_limit(pe->bytes, pe->directory[DIRECTORY_IMPORT], d, "the import directory"))
            return;
        uint64_t descriptor = offset_of(pe, pe->directory[DIRECTORY_IMPORT] + d * IMPORT_DESCRIPTOR,
                                        IMPORT_DESCRIPTOR, "the import directory");
        uint32_t lookup = u32(pe, descriptor, "the import directory");
        uint32_t library_rva = u32(pe, descriptor + 12, "the import directory");
        if (pe->bytes->failed || library_rva == 0)
            return;
        const char *library = name_at(pe, library_rva, "an imported library's name");
        if (library == NULL)
            return;
        /* Added before its functions are read, so that a library from which nothing is imported is
           still listed as needed. */
        names_add(&image->needed, library, NULL, 0);
        /* Some linkers leave the lookup table's address 0. In the file the address table at
           FirstThunk holds the same entries until a loader overwrites them, so it serves instead. */
        read_thunks(pe, image, library, lookup ? lookup : u32(pe, descriptor + 16, "the import directory"));
    }
}

/* ---- The version resource -------------------------------------------------- */

/* The entry of a resource directory with the given id (the first with id
 * -1): the offset, in the resource section, of what it points to. */
static uint32_t resource_entry(Pe *pe, uint64_t root, uint32_t directory, long id) {
    /* Offsets in the resource tree count from root, and the top bit is only the mark of a
       subdirectory, so it is taken off first. */
    uint64_t at = root + (directory & ~RESOURCE_SUBDIRECTORY);
    uint32_t named = u16(pe, at + RESOURCE_ENTRIES, "the resource directory");
    uint32_t ids = u16(pe, at + RESOURCE_ENTRIES + 2, "the resource directory");
    for (uint32_t i = 0; i < named + ids && !pe->bytes->failed; ++i) {
        uint64_t entry = at + RESOURCE_DIRECTORY + (uint64_t)i * 8;
        /* Named entries come before those with ids, and their first field leads to a string;
           comparing ids only from named onwards keeps the two apart. */
        if (id < 0 || (i >= named && u32(pe, entry, "the resource directory") == (uint32_t)id))
            return u32(pe, entry + 4, "the resource directory");
    }
    /* Having no subdirectory bit, 0 makes read_version's chain of lookups fall through to its own
       test for no data. */
    return 0;
}

/* A node of the version information tree: its end, its value's place and
 * size in bytes, its children's start, and whether its key is key. */
typedef struct Node {
    /* File offsets. The value always lies within end, but rounding may put children up to three
       bytes past it, where read_node finds no room for a node. */
    uint64_t end, value, value_bytes, children;
    int key_matches;
} Node;

/* Padding counts from the start of the version data, which need not be aligned in the file: with
   base 0x402, an at of 0x407 is 5 bytes in and goes to 8 bytes in, 0x40A. */
static uint64_t align4(uint64_t base, uint64_t at) { return base + ((at - base + 3) & ~(uint64_t)3); }

/* Reads one node: three 16-bit fields, a NUL-terminated UTF-16 key, then the value and the
   children, each padded. It answers 0 for a node that does not fit within limit, which is also how
   the loops over siblings end. */
static int read_node(Pe *pe, uint64_t base, uint64_t at, uint64_t limit, const char *key, Node *node) {
    if (at + 6 > limit)
        return 0;
    uint64_t length = u16(pe, at, "the version resource"),
             value_length = u16(pe, at + 2, "the version resource");
    uint32_t text = u16(pe, at + 4, "the version resource");
    /* A length below the three fields is refused, so each step from one sibling to the next moves
       forward and the loops come to an end. */
    if (pe->bytes->failed || length < 6 || at + length > limit)
        return 0;
    node->end = at + length;
    uint64_t p = at + 6;
    const char *k = key;
    int matches = 1;
    for (;; p += 2) {
        if (p + 2 > node->end)
            return 0;
        uint32_t unit = u16(pe, p, "the version resource");
        if (pe->bytes->failed)
            return 0;
        if (unit == 0)
            break;
        if (*k != '\0' && (unsigned char)*k == unit)
            ++k;
        else
            matches = 0;
    }
    /* The whole of key must be used up too: a node named "File" agrees with "FileVersion" unit by
       unit but leaves "Version" over, and so does not match. */
    node->key_matches = matches && *k == '\0';
    node->value = align4(base, p + 2);
    /* For text the length counts UTF-16 units, for binary data bytes: 6 units are 12 bytes. */
    node->value_bytes = text ? value_length * 2 : value_length;
    /* With no value, the padding after the key may step past the node. The place is cut back
       first, so that the subtraction below cannot wrap; a value that is too long is then
       shortened, not refused. */
    if (node->value > node->end)
        node->value = node->end;
    if (node->value_bytes > node->end - node->value)
        node->value_bytes = node->end - node->value;
    node->children = align4(base, node->value + node->value_bytes);
    return 1;
}

/* UTF-16 text into UTF-8, up to its end or a NUL; an unpaired surrogate is
 * U+FFFD. */
static char *utf8_of(Pe *pe, uint64_t at, uint64_t bytes) {
    Text text = {0};
    for (uint64_t i = 0; i + 1 < bytes; i += 2) {
        uint32_t c = u16(pe, at + i, "a version text");
        if (c == 0)
            break;
        /* A high surrogate is joined with the low one after it, if there is room for one: D83D
           DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. One left alone goes on as it is. */
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes) {
            uint32_t low = u16(pe, at + i + 2, "a version text");
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        text_add_code_point(&text, c);
    }
    text_add(&text, "%s", "");
    return text.chars;
}

/* The values of one string table, where no earlier table gave them. */
static void read_strings(Pe *pe, uint64_t base, const Node *table, Image *image) {
    char **values[] = {&image->version, &image->build};
    const char *keys[] = {"FileVersion", "PlatformBuild"};
    Node string;
    for (int k = 0; k < 2; ++k) {
        /* The null test comes first, so a value found here or in an earlier table ends the search
           and is not replaced. */
        for (uint64_t c = table->children;
             *values[k] == NULL && read_node(pe, base, c, table->end, keys[k], &string);
             c = align4(base, string.end)) {
            if (string.key_matches)
                *values[k] = utf8_of(pe, string.value, string.value_bytes);
        }
    }
}

/* The string values of the version resource's first string tables that have
 * them: FileVersion and PlatformBuild. */
static void read_version(Pe *pe, Image *image) {
    if (pe->directory[DIRECTORY_RESOURCE] == 0)
        return;
    uint64_t root = offset_of(pe, pe->directory[DIRECTORY_RESOURCE], RESOURCE_DIRECTORY,
                              "the resource directory");
    /* The tree has three levels: type, name and language. The first name and the first language
       are taken, and what the last level points to must be a data entry, not another directory. */
    uint32_t names = resource_entry(pe, root, 0, RESOURCE_VERSION);
    uint32_t languages = names & RESOURCE_SUBDIRECTORY ? resource_entry(pe, root, names, -1) : 0;
    uint32_t data = languages & RESOURCE_SUBDIRECTORY ? resource_entry(pe, root, languages, -1) : 0;
    if (pe->bytes->failed || data == 0 || (data & RESOURCE_SUBDIRECTORY))
        return;
    /* Unlike the offsets above it in the tree, this is an address of the loaded image and needs
       offset_of. */
    uint32_t data_rva = u32(pe, root + data, "the version resource's entry");
    uint32_t size = u32(pe, root + data + 4, "the version resource's entry");
    uint64_t base = offset_of(pe, data_rva, size, "the version resource");
    Node info, file_info, table;
    if (pe->bytes->failed || !read_node(pe, base, base, base + size, "VS_VERSION_INFO", &info) ||
        !info.key_matches)
        return;
    for (uint64_t a = info.children; read_node(pe, base, a, info.end, "StringFileInfo", &file_info);
         a = align4(base, file_info.end)) {
        /* A string table's key is its language and code page. Any will do, so the empty key is
           passed and key_matches is not looked at. */
        for (uint64_t b = file_info.children;
             file_info.key_matches && read_node(pe, base, b, file_info.end, "", &table);
             b = align4(base, table.end))
            read_strings(pe, base, &table, image);
    }
}

void pe_summarize(Summary *summary, Bytes *bytes, int headers_only) {
    Pe pe;
    memset(&pe, 0, sizeof pe);
    pe.bytes = bytes;
    /* Added before anything is read, so a file that fails still has an image with what was learned
       up to then. */
    Image *image = summary_add_image(summary);
    if (read_headers(&pe, image) && !headers_only) {
        read_exports(&pe, image);
        read_imports(&pe, image);
        read_version(&pe, image);
    }
    /* One test serves for all the readers, since failed stays with bytes and their loops stop on
       it. */
    if (bytes->failed)
        summary_fail(summary, bytes);
}

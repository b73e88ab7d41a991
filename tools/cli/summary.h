/* summary -- what brenlow-cli knows of one file after reading it once: its
 * format, from its magic bytes, and one or more images (a universal file
 * holds several), each with what the checks ask of it. The readers (pe_file,
 * elf_file, macho_file) fill it; the checks read it alone, so a new format adds its reader
 * and leaves the others' checks as they are. */
#ifndef BRENLOW_SUMMARY_H
#define BRENLOW_SUMMARY_H

#include "bytes.h"

#include <stddef.h>

enum Format { FORMAT_UNKNOWN, FORMAT_PE, FORMAT_ELF, FORMAT_MACHO };
enum Kind { KIND_PROGRAM, KIND_LIBRARY, KIND_OTHER };
enum Machine { MACHINE_OTHER, MACHINE_X86, MACHINE_X86_64, MACHINE_ARM64 };

/* items with room for one more than count, grown by doubling *capacity;
 * out of memory ends the program. */
void *items_grown(void *items, size_t *capacity, size_t count, size_t item_size);

/* A growing text, always NUL-terminated. */
typedef struct Text {
    char *chars;
    size_t length, capacity;
} Text;
void text_add(Text *text, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void text_add_code_point(Text *text, uint32_t code_point); /* as UTF-8 */
/* A code point's UTF-8 bytes (U+FFFD for a surrogate or one past U+10FFFF)
 * into encoded; answers how many. */
size_t utf8_encoded(uint32_t code_point, char encoded[4]);
const char *text_of(const Text *text); /* "" when empty */
char *text_copy(const char *text);     /* to be freed */
void text_free(Text *text);

/* A name and where it is from: a PE import's library, a note's owner; type
 * is a note's. */
typedef struct Name {
    char *text, *from;
    unsigned type;
} Name;
typedef struct Names {
    Name *items;
    size_t count, capacity;
} Names;
void names_add(Names *names, const char *text, const char *from, unsigned type);
int names_has(const Names *names, const char *text);
void names_free(Names *names);

typedef struct Image {
    enum Kind kind;
    enum Machine machine;
    unsigned format_machine; /* the format's own number for it */
    int bits;
    char *own_name;          /* soname, install name */
    Names needed, run_paths; /* libraries it needs, where it looks */
    Names imports;           /* names it needs bound (from: the library, when it says) */
    Names exports;           /* names it defines for others */
    char *version, *build;   /* FileVersion and PlatformBuild, or its notes' */
    Names notes;             /* texts of its notes, by owner and type */
    Names facts;             /* the format's own: byte order, signature... */
} Image;

typedef struct Summary {
    enum Format format;
    Image *images;
    size_t image_count;
    int failed;    /* not of a known format, or a table could not be read */
    char why[256]; /* then why, with the offset where reading stopped */
} Summary;

/* Reads data once into summary: the headers only (a program's machine and
 * kind) or everything the checks read. Answers 0 when it failed. */
int summarize(Summary *summary, const unsigned char *data, size_t size, int headers_only);
void summary_free(Summary *summary);

/* For the readers: a new image of the summary, and the failure of bytes. */
Image *summary_add_image(Summary *summary);
/* A note of the module's note section; the first of our version and build
 * notes is also the image's version and build. */
void image_add_note(Image *image, const char *owner, unsigned type, const char *text);
void summary_fail(Summary *summary, const Bytes *bytes);

const char *format_name(enum Format format); /* "PE", "ELF", "Mach-O" */
/* "32-bit x86", "64-bit x64" (PE) or "64-bit x86-64" (ELF), "64-bit ARM",
 * "32-bit, for another machine"; a Mach-O slice's as Apple names it: "x86_64",
 * "arm64". */
const char *machine_name(enum Format format, const Image *image);

#endif

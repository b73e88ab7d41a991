/* summary -- one file read once, by the reader of its format. */
#include "summary.h"

#include "brenlow_names.h"
#include "elf_file.h"
#include "macho_file.h"
#include "pe_file.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void *items_grown(void *items, size_t *capacity, size_t count, size_t item_size) {
    if (count < *capacity)
        return items;
    size_t more = *capacity ? *capacity * 2 : 16;
    void *bigger = realloc(items, more * item_size);
    if (bigger == NULL) {
        fputs("brenlow-cli: out of memory\n", stderr);
        exit(3);
    }
    *capacity = more;
    return bigger;
}

char *text_copy(const char *text) {
    if (text == NULL)
        return NULL;
    size_t length = strlen(text) + 1;
    char *copied = malloc(length);
    if (copied == NULL) {
        fputs("brenlow-cli: out of memory\n", stderr);
        exit(3);
    }
    memcpy(copied, text, length);
    return copied;
}

void text_add(Text *text, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int needed = vsnprintf(NULL, 0, format, arguments);
    va_end(arguments);
    if (needed < 0)
        return;
    while (text->length + (size_t)needed + 1 > text->capacity)
        text->chars = items_grown(text->chars, &text->capacity, text->capacity, 1);
    va_start(arguments, format);
    vsnprintf(text->chars + text->length, text->capacity - text->length, format, arguments);
    va_end(arguments);
    text->length += (size_t)needed;
}

size_t utf8_encoded(uint32_t c, char encoded[4]) {
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        c = 0xFFFD;
    size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (size_t k = length; k-- > 1; c >>= 6)
        encoded[k] = (char)(0x80 | (c & 0x3F));
    encoded[0] = (char)(lead[length] | c);
    return length;
}

void text_add_code_point(Text *text, uint32_t c) {
    char encoded[5] = {0};
    utf8_encoded(c, encoded);
    text_add(text, "%s", encoded);
}

const char *text_of(const Text *text) { return text->chars != NULL ? text->chars : ""; }

void text_free(Text *text) {
    free(text->chars);
    memset(text, 0, sizeof *text);
}

void names_add(Names *names, const char *text, const char *from, unsigned type) {
    names->items = items_grown(names->items, &names->capacity, names->count, sizeof *names->items);
    Name *name = &names->items[names->count++];
    name->text = text_copy(text);
    name->from = text_copy(from);
    name->type = type;
}

int names_has(const Names *names, const char *text) {
    for (size_t i = 0; i < names->count; ++i)
        if (strcmp(names->items[i].text, text) == 0)
            return 1;
    return 0;
}

void names_free(Names *names) {
    for (size_t i = 0; i < names->count; ++i) {
        free(names->items[i].text);
        free(names->items[i].from);
    }
    free(names->items);
    memset(names, 0, sizeof *names);
}

Image *summary_add_image(Summary *summary) {
    size_t capacity = summary->image_count; /* grown one at a time: a file holds few */
    summary->images = items_grown(summary->images, &capacity, summary->image_count, sizeof *summary->images);
    Image *image = &summary->images[summary->image_count++];
    memset(image, 0, sizeof *image);
    return image;
}

void image_add_note(Image *image, const char *owner, unsigned type, const char *text) {
    names_add(&image->notes, text, owner, type);
    if (strcmp(owner, BRENLOW_NOTE_OWNER) != 0)
        return;
    if (type == BRENLOW_NOTE_TYPE_VERSION && image->version == NULL)
        image->version = text_copy(text);
    if (type == BRENLOW_NOTE_TYPE_BUILD && image->build == NULL)
        image->build = text_copy(text);
}

void summary_fail(Summary *summary, const Bytes *bytes) {
    summary->failed = 1;
    snprintf(summary->why, sizeof summary->why, "%s", bytes->why);
}

/* Whether the file begins with magic; a file too short for it fails no read. */
static int begins_with(const Bytes *bytes, const char *magic, size_t length) {
    Bytes probe = *bytes;
    const unsigned char *start = bytes_span(&probe, 0, length, "its magic");
    return start != NULL && memcmp(start, magic, length) == 0;
}

int summarize(Summary *summary, const unsigned char *data, size_t size, int headers_only) {
    memset(summary, 0, sizeof *summary);
    Bytes bytes;
    bytes_init(&bytes, data, size);
    if (begins_with(&bytes, "MZ", 2))
        summary->format = FORMAT_PE;
    else if (begins_with(&bytes, "\177ELF", 4))
        summary->format = FORMAT_ELF;
    else if (macho_is(&bytes))
        summary->format = FORMAT_MACHO;
    switch (summary->format) {
    case FORMAT_PE: pe_summarize(summary, &bytes, headers_only); break;
    case FORMAT_ELF: elf_summarize(summary, &bytes, headers_only); break;
    case FORMAT_MACHO: macho_summarize(summary, &bytes, headers_only); break;
    default:
        summary->failed = 1;
        snprintf(summary->why, sizeof summary->why, "neither a PE, an ELF nor a Mach-O file");
    }
    return !summary->failed;
}

void summary_free(Summary *summary) {
    for (size_t i = 0; i < summary->image_count; ++i) {
        Image *image = &summary->images[i];
        free(image->own_name);
        free(image->version);
        free(image->build);
        names_free(&image->needed);
        names_free(&image->run_paths);
        names_free(&image->imports);
        names_free(&image->exports);
        names_free(&image->notes);
        names_free(&image->facts);
    }
    free(summary->images);
    memset(summary, 0, sizeof *summary);
}

const char *format_name(enum Format format) {
    return format == FORMAT_PE      ? "PE"
           : format == FORMAT_ELF   ? "ELF"
           : format == FORMAT_MACHO ? "Mach-O"
                                    : "unknown";
}

const char *machine_name(enum Format format, const Image *image) {
    if (format == FORMAT_MACHO) { /* by the names Apple's tools give a slice */
        return image->machine == MACHINE_X86_64  ? "x86_64"
               : image->machine == MACHINE_ARM64 ? "arm64"
                                                 : "for another processor";
    }
    switch (image->machine) {
    case MACHINE_X86: return image->bits == 32 ? "32-bit x86" : "64-bit, for another machine";
    case MACHINE_X86_64:
        if (image->bits != 64)
            return "32-bit, for another machine";
        return format == FORMAT_PE ? "64-bit x64" : "64-bit x86-64";
    case MACHINE_ARM64: return image->bits == 64 ? "64-bit ARM" : "32-bit, for another machine";
    default: return image->bits == 32 ? "32-bit, for another machine" : "64-bit, for another machine";
    }
}

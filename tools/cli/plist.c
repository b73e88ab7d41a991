/* plist -- Apple's two forms of a property list, as far as a top-level
 * dictionary's strings. The XML form is scanned element by element, nesting
 * counted, so that a key of an inner dictionary is never taken for the
 * bundle's; the binary form is read through its trailer and offset table. */
#include "plist.h"

#include "summary.h"

#include <inttypes.h>
#include <string.h>

/* Finds the string that a property list's top-level dictionary gives for one key and copies it, as
   UTF-8, into the caller's buffer. plist_string picks the form by the file's first eight bytes.
   The XML form is scanned once from tag to tag, remembering whether the last key matched; the
   binary form goes from the trailer to the offset table, the top object and then its key and value
   references. Both write through the same bounded Answer, which shortens a long text instead of
   failing. */
enum {
    TRAILER_SIZE = 32,
    MARKER_INTEGER = 0x1,
    MARKER_ASCII = 0x5,
    MARKER_UTF16 = 0x6,
    MARKER_DICTIONARY = 0xD,
};

/* A growing UTF-8 answer, cut at its buffer's end. */
typedef struct Answer {
    char *out;
    /* size must be at least 1, as the NUL is always written; length does not count it. */
    size_t size, length;
} Answer;

/* One place is kept for the NUL, so a buffer of 4 takes 3 bytes and drops the rest. The text is
   terminated after each byte and needs no closing step. */
static void answer_byte(Answer *answer, unsigned byte) {
    if (answer->length + 1 < answer->size)
        answer->out[answer->length++] = (char)byte;
    answer->out[answer->length] = '\0';
}

static void answer_code_point(Answer *answer, uint32_t c) {
    char encoded[4];
    size_t length = utf8_encoded(c, encoded);
    for (size_t k = 0; k < length; ++k)
        answer_byte(answer, (unsigned char)encoded[k]);
}

/* --- the XML form --- */

typedef struct Xml {
    /* The file's bytes as they are, with no NUL to rely on, so each comparison is bounded by size. */
    const char *text;
    size_t size;
} Xml;

static int starts(const Xml *xml, size_t at, const char *prefix) {
    size_t length = strlen(prefix);
    /* The first test keeps the subtraction from wrapping when at is past the end. */
    return at <= xml->size && xml->size - at >= length && memcmp(xml->text + at, prefix, length) == 0;
}

/* Where the text after at first holds needle, or the end. */
static size_t find(const Xml *xml, size_t at, const char *needle) {
    while (at < xml->size && !starts(xml, at, needle))
        ++at;
    return at;
}

/* A numeric character reference at at ("&#NN;" or "&#xHH;"); answers where
 * it ends. */
static size_t xml_number(const Xml *xml, size_t at, size_t end, Answer *answer) {
    int hex = starts(xml, at, "&#x");
    uint32_t c = 0;
    for (at += hex ? 3 : 2; at < end && xml->text[at] != ';'; ++at) {
        char digit = xml->text[at];
        const char *digits = hex ? "0123456789abcdef" : "0123456789";
        /* strchr would find the digits' own terminator for a NUL, hence the guard. Setting 0x20
           turns A to F into small letters and leaves 0 to 9 as they are. */
        const char *found = digit != '\0' ? strchr(digits, digit | (hex ? 0x20 : 0)) : NULL;
        /* A bad digit or too large a number sticks, because 0xFFFFFFFF is itself above 0x10FFFF;
           the same bound keeps the multiplication within 32 bits. "&#x41;" goes 4, then 4 * 16 + 1
           = 65, an "A". */
        c = found == NULL || c > 0x10FFFF ? 0xFFFFFFFF : c * (hex ? 16 : 10) + (uint32_t)(found - digits);
    }
    answer_code_point(answer, c);
    return at + 1;
}

/* A character's content between at and end, its entities decoded. */
static void xml_content(const Xml *xml, size_t at, size_t end, Answer *answer) {
    static const struct {
        const char *name;
        char c;
    } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    const size_t count = sizeof entities / sizeof *entities;
    while (at < end) {
        size_t i = 0;
        /* Decoded text is not looked at again, so "&amp;lt;" gives "&lt;" and not "<". An entity
           outside this table is copied as it stands. */
        while (i < count && !starts(xml, at, entities[i].name))
            ++i;
        if (i < count) {
            answer_byte(answer, (unsigned char)entities[i].c);
            at += strlen(entities[i].name);
        } else if (starts(xml, at, "&#")) {
            at = xml_number(xml, at, end, answer);
        } else {
            answer_byte(answer, (unsigned char)xml->text[at++]);
        }
    }
}

/* A <key> or <string> element of the top-level dictionary, whose start tag
 * ends at close, into answer; answers where the element ends. */
static size_t xml_text_element(const Xml *xml, size_t close, int is_key, Answer *answer) {
    size_t start = close + 1, end = find(xml, start, is_key ? "</key>" : "</string>");
    /* An empty element adds no byte and so would leave the text of an earlier one in the buffer. */
    answer->out[0] = '\0';
    xml_content(xml, start, end, answer);
    return find(xml, end, ">");
}

/* How the tag at at, ending at close, changes the nesting: +1 opens a
 * dictionary or an array, -1 closes one. */
static int xml_nesting(const Xml *xml, size_t at, size_t close) {
    /* An empty "<dict/>" has no closing tag to undo it, so it must not count as an opening. */
    if (starts(xml, at, "<dict") || starts(xml, at, "<array"))
        return xml->text[close - 1] == '/' ? 0 : 1;
    return starts(xml, at, "</dict") || starts(xml, at, "</array") ? -1 : 0;
}

static int xml_string(Bytes *bytes, const char *key, char *out, size_t size) {
    Xml xml = {(const char *)bytes->data, bytes->size};
    int depth = 0, key_matches = 0;
    char name[256] = "";
    for (size_t at = find(&xml, 0, "<"); at < xml.size; at = find(&xml, at, "<")) {
        /* A comment may hold ">" and whole tags, so it ends only at its own mark. */
        size_t close = find(&xml, at, starts(&xml, at, "<!--") ? "-->" : ">");
        if (close == xml.size)
            break;
        char next = xml.text[at + 1];
        int is_key = starts(&xml, at, "<key>"), is_string = starts(&xml, at, "<string>");
        int nesting = xml_nesting(&xml, at, close);
        if (nesting != 0) {
            /* Depth 1 is the inside of the top-level dictionary; strings and keys further in are
               passed over. */
            depth += nesting;
        } else if ((is_key || is_string) && depth == 1) {
            Answer answer = {is_key ? name : out, is_key ? sizeof name : size, 0};
            /* Moving close to the element's end keeps its content from being scanned for tags. */
            close = xml_text_element(&xml, close, is_key, &answer);
            if (is_string && key_matches)
                return 1;
            /* Only a key can set this, and a string under another key clears it, so a match holds
               for the value right after its key. */
            key_matches = is_key && strcmp(name, key) == 0;
        } else if (next != '/' && next != '?' && next != '!' && !starts(&xml, at, "<plist")) {
            key_matches = 0; /* a value of another kind */
        }
        at = close;
    }
    /* Strings under other keys were written to out on the way, so it is emptied when none was the
       one asked for. */
    out[0] = '\0';
    return 0;
}

/* --- the binary form --- */

typedef struct Binary {
    Bytes *bytes;
    /* The widths in bytes of an offset table entry and of a reference to an object; binary_string
       admits 1 to 8. */
    unsigned offset_size, reference_size;
    uint64_t objects, table;
} Binary;

/* The offset of object reference, through the offset table. */
static uint64_t object_at(Binary *plist, uint64_t reference) {
    if (reference >= plist->objects) {
        bytes_fail(plist->bytes, plist->table, "the property list names object %" PRIu64 " of %" PRIu64,
                   reference, plist->objects);
        return 0;
    }
    /* binary_string has checked the whole table against the file, so with reference below objects
       this entry lies inside it. */
    return bytes_number(plist->bytes, plist->table + reference * plist->offset_size, plist->offset_size,
                        "the property list's offset table");
}

/* An object's count: its marker's low four bits, or the integer after it. */
static uint64_t object_count(Binary *plist, uint64_t *at) {
    unsigned marker = (unsigned)bytes_number(plist->bytes, (*at)++, 1, "a property list object");
    /* Low bits of 15 say that an integer object with the count follows. A marker of 0x53 is 3
       characters; 0x5F 0x10 0x14 is an integer of one byte, 20. at is left on the first byte of
       the content. */
    if ((marker & 0xF) != 0xF)
        return marker & 0xF;
    unsigned integer = (unsigned)bytes_number(plist->bytes, (*at)++, 1, "a property list object");
    unsigned width = 1u << (integer & 0x3);
    uint64_t count = bytes_number(plist->bytes, *at, width, "a property list object");
    if (integer >> 4 != MARKER_INTEGER)
        bytes_fail(plist->bytes, *at - 1, "a property list object's count at 0x%" PRIx64 " is no integer",
                   *at - 1);
    *at += width;
    return count;
}

/* A string object (ASCII or UTF-16) into answer; 0 when it is no string. */
static int binary_text(Binary *plist, uint64_t reference, Answer *answer) {
    uint64_t at = object_at(plist, reference);
    unsigned type = (unsigned)bytes_number(plist->bytes, at, 1, "a property list object") >> 4;
    /* An object of another type is no failure of the file, only no answer. */
    if (type != MARKER_ASCII && type != MARKER_UTF16)
        return 0;
    uint64_t count = object_count(plist, &at), width = type == MARKER_UTF16 ? 2 : 1;
    /* The count is held to the file's size first, so that its product with width cannot wrap. For
       UTF-16 it counts units, not characters. */
    if (count > plist->bytes->size || !bytes_have(plist->bytes, at, count * width, "a property list string"))
        return 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t c = (uint32_t)bytes_number(plist->bytes, at + i * width, (unsigned)width,
                                            "a property list string");
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count) {
            uint32_t low = (uint32_t)bytes_number(plist->bytes, at + (i + 1) * width, 2,
                                                  "a property list string");
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        answer_code_point(answer, c);
    }
    return 1;
}

static int binary_string(Bytes *bytes, const char *key, char *out, size_t size) {
    /* The binary form stores its numbers with the high byte first, so this must come before the
       first read; it stays set in bytes afterwards. */
    bytes->big_endian = 1;
    /* In a file too short for a trailer, offset 6 falls on the "00" of "bplist00": widths of 48,
       which the test below refuses if the reads have not failed before. */
    uint64_t trailer = bytes->size < TRAILER_SIZE ? 0 : bytes->size - TRAILER_SIZE;
    const unsigned char *widths = bytes_span(bytes, trailer + 6, 2, "the property list's trailer");
    if (widths == NULL)
        return 0;
    Binary plist = {bytes, widths[0], widths[1], 0, 0};
    plist.objects = bytes_number(bytes, trailer + 8, 8, "the property list's trailer");
    uint64_t top = bytes_number(bytes, trailer + 16, 8, "the property list's trailer");
    plist.table = bytes_number(bytes, trailer + 24, 8, "the property list's trailer");
    /* A width of 0 would put all entries in one place, and more than 8 bytes would not fit the
       64-bit numbers they are read into. */
    if (plist.offset_size == 0 || plist.offset_size > 8 || plist.reference_size == 0 ||
        plist.reference_size > 8) {
        bytes_fail(bytes, trailer + 6, "the property list's trailer gives widths %u and %u",
                   plist.offset_size, plist.reference_size);
        return 0;
    }
    if (!bytes_within_limit(bytes, plist.table, plist.objects, "the property list's offset table") ||
        !bytes_have(bytes, plist.table, plist.objects * plist.offset_size,
                    "the property list's offset table"))
        return 0;
    uint64_t at = object_at(&plist, top);
    if (bytes_number(bytes, at, 1, "the property list's top object") >> 4 != MARKER_DICTIONARY) {
        bytes_fail(bytes, at, "the property list's top object at 0x%" PRIx64 " is no dictionary", at);
        return 0;
    }
    uint64_t count = object_count(&plist, &at);
    if (!bytes_within_limit(bytes, at, count, "the property list's dictionary"))
        return 0;
    for (uint64_t i = 0; i < count && !bytes->failed; ++i) {
        const char *what = "the property list's dictionary";
        uint64_t key_reference = bytes_number(bytes, at + i * plist.reference_size, plist.reference_size,
                                              what);
        /* The dictionary lists all its key references and then all its values. With 3 pairs and
           references of one byte, key 1 is at at + 1 and its value at at + 4. */
        uint64_t value_reference = bytes_number(bytes, at + (count + i) * plist.reference_size,
                                                plist.reference_size, what);
        char name[256] = "";
        Answer key_answer = {name, sizeof name, 0};
        if (!binary_text(&plist, key_reference, &key_answer) || strcmp(name, key) != 0)
            continue;
        Answer answer = {out, size, 0};
        out[0] = '\0';
        /* The first key that matches decides, even if its value is no string. */
        return binary_text(&plist, value_reference, &answer) && !bytes->failed;
    }
    return 0;
}

int plist_string(Bytes *bytes, const char *key, char *out, size_t size) {
    /* Without room for a NUL there is nothing that could be written. */
    if (size == 0)
        return 0;
    out[0] = '\0';
    if (bytes->size >= 8 && memcmp(bytes->data, "bplist00", 8) == 0)
        return binary_string(bytes, key, out, size);
    return xml_string(bytes, key, out, size);
}

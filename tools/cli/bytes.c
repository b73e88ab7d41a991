/* bytes -- checked reads of a file held in memory. */
#include "bytes.h"

#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

/* Bounds are tested in bytes_have, and a failed test ends in bytes_fail, which sets failed so that
   later reads give 0 or null without touching data. The buffer is borrowed: pointers from
   bytes_span and bytes_text point into it, so it must outlive them. Zeroing leaves the byte order
   little-endian until a reader sets big_endian. */
void bytes_init(Bytes *bytes, const unsigned char *data, size_t size) {
    memset(bytes, 0, sizeof *bytes);
    bytes->data = data;
    bytes->size = size;
}

void bytes_fail(Bytes *bytes, uint64_t at, const char *format, ...) {
    if (bytes->failed)
        return;
    bytes->failed = 1;
    bytes->stopped_at = at;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(bytes->why, sizeof bytes->why, format, arguments);
    va_end(arguments);
}

int bytes_have(Bytes *bytes, uint64_t at, uint64_t count, const char *what) {
    if (bytes->failed)
        return 0;
    /* Subtracting only once at <= size holds avoids a sum that could wrap: with size 100, at 96
       and count 8, 8 > 4 fails. */
    if (at <= bytes->size && count <= bytes->size - at)
        return 1;
    bytes_fail(bytes, at, "%s runs past the end of the file at 0x%" PRIx64, what, at);
    return 0;
}

uint64_t bytes_number(Bytes *bytes, uint64_t at, unsigned width, const char *what) {
    if (!bytes_have(bytes, at, width, what))
        return 0;
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value |= (uint64_t)bytes->data[at + (bytes->big_endian ? width - 1 - i : i)] << (8 * i);
    return value;
}

const unsigned char *bytes_span(Bytes *bytes, uint64_t at, uint64_t count, const char *what) {
    return bytes_have(bytes, at, count, what) ? bytes->data + at : NULL;
}

const char *bytes_text(Bytes *bytes, uint64_t at, uint64_t end, const char *what) {
    if (end > bytes->size)
        end = bytes->size;
    if (!bytes_have(bytes, at, 1, what))
        return NULL;
    /* Without at < end, text starting past its table but inside the file would make end - at wrap
       to a huge length. */
    if (at < end && memchr(bytes->data + at, '\0', (size_t)(end - at)) != NULL)
        return (const char *)bytes->data + at;
    bytes_fail(bytes, at, "%s at 0x%" PRIx64 " has no end within its table", what, at);
    return NULL;
}

int bytes_within_limit(Bytes *bytes, uint64_t at, uint64_t count, const char *what) {
    if (bytes->failed)
        return 0;
    if (count <= BYTES_TABLE_LIMIT)
        return 1;
    bytes_fail(bytes, at, "%s at 0x%" PRIx64 " has %" PRIu64 " entries, more than %u", what, at, count,
               BYTES_TABLE_LIMIT);
    return 0;
}

/* bytes -- the one way brenlow-cli's readers read a file: every read checked
 * against the file's end. The first failure is kept, with what was being read
 * and the offset where reading stopped, and every read after it answers 0, so
 * that a reader may run on to the end of a table and report the failure once. */
#ifndef BRENLOW_BYTES_H
#define BRENLOW_BYTES_H

#include <stddef.h>
#include <stdint.h>

typedef struct Bytes {
    const unsigned char *data;
    size_t size;
    int big_endian;
    int failed;
    uint64_t stopped_at;
    char why[192]; /* "<what> runs past the end of the file at 0x<offset>" */
} Bytes;

void bytes_init(Bytes *bytes, const unsigned char *data, size_t size);

/* Whether count bytes at at are in the file; when not, the failure is that
 * what runs past its end. */
int bytes_have(Bytes *bytes, uint64_t at, uint64_t count, const char *what);

/* An unsigned number of width bytes (1, 2, 4 or 8) in the file's byte order;
 * 0 after a failure. */
uint64_t bytes_number(Bytes *bytes, uint64_t at, unsigned width, const char *what);

/* The count bytes at at, or null after a failure. */
const unsigned char *bytes_span(Bytes *bytes, uint64_t at, uint64_t count, const char *what);

/* The NUL-terminated text at at, which must end before end (a table's end);
 * null after a failure. */
const char *bytes_text(Bytes *bytes, uint64_t at, uint64_t end, const char *what);

/* A failure of the reader's own (a field out of range) at an offset. */
void bytes_fail(Bytes *bytes, uint64_t at, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* The one limit on a table's entries (sections, symbols, names, dynamic
 * entries): more is a broken table, refused as one. */
#define BYTES_TABLE_LIMIT 65536u
int bytes_within_limit(Bytes *bytes, uint64_t at, uint64_t count, const char *what);

#endif

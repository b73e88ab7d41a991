/* Hostile property lists, as a bundle's Contents/Info.plist, XML or binary:
 * no read outside the input and no other sanitizer report; a list that
 * cannot be read says why; the string found is always terminated within its
 * buffer; and reading it again finds the same. A breach aborts, which
 * libFuzzer reports as a finding. */
#include "plist.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int read_once(const unsigned char *data, size_t size, char *out, size_t out_size, char *why) {
    Bytes bytes;
    bytes_init(&bytes, data, size);
    memset(out, 'x', out_size);
    int found = plist_string(&bytes, "CFBundleExecutable", out, out_size);
    if (memchr(out, '\0', out_size) == NULL || (bytes.failed && bytes.why[0] == '\0')) {
        fputs("an answer without its end, or a failure without its why\n", stderr);
        abort();
    }
    snprintf(why, sizeof bytes.why, "%s", bytes.why);
    return found;
}

int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size);
int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size) {
    /* A copy of exactly its size, so that one byte past it is a finding. */
    unsigned char *file = malloc(size ? size : 1);
    if (file == NULL)
        return 0;
    memcpy(file, data, size);
    char first[64], again[64], first_why[sizeof((Bytes *)0)->why], again_why[sizeof first_why];
    int found = read_once(file, size, first, sizeof first, first_why);
    if (found != read_once(file, size, again, sizeof again, again_why) || strcmp(first, again) != 0 ||
        strcmp(first_why, again_why) != 0) {
        fputs("reading the same list twice gave two answers\n", stderr);
        abort();
    }
    free(file);
    return 0;
}

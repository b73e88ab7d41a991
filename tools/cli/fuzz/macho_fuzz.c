/* Hostile files for the Mach-O reader: every walk over every slice. On every
 * input: no read outside it and no other sanitizer report; a file that
 * cannot be read says why; and reading it again finds the same names and the
 * same reason. A breach aborts, which libFuzzer reports as a finding. */
#include "macho_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A running hash of every name a walk gives, so that two reads compare. */
static void count_name(void *context, const char *text, const char *from) {
    unsigned long *hash = context;
    for (const char *c = text; *c != '\0'; ++c)
        *hash = *hash * 31 + (unsigned char)*c;
    if (from != NULL)
        *hash = *hash * 31 + strlen(from);
}

static void count_note(void *context, const char *owner, unsigned type, const char *text) {
    count_name(context, text, owner);
    *(unsigned long *)context += type;
}

static unsigned long read_all(const unsigned char *data, size_t size, char *why, size_t why_size) {
    Bytes bytes;
    bytes_init(&bytes, data, size);
    MachoFile file;
    unsigned long hash = 0;
    if (macho_read(&file, &bytes)) {
        for (size_t s = 0; s < file.slice_count && !bytes.failed; ++s) {
            MachoSlice *slice = &file.slices[s];
            macho_libraries(slice, count_name, &hash);
            macho_exports(slice, count_name, &hash);
            macho_imports(slice, count_name, &hash);
            macho_notes(slice, count_note, &hash);
            MachoSignature signature;
            macho_signature(slice, &signature);
            hash += signature.bad_pages;
            if (slice->bytes.failed)
                macho_slice_failed(&bytes, &file, slice);
        }
    }
    macho_free(&file);
    if (bytes.failed && bytes.why[0] == '\0') {
        fputs("a file that cannot be read says no why\n", stderr);
        abort();
    }
    snprintf(why, why_size, "%s", bytes.why);
    return hash;
}

int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size);
int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size) {
    /* A copy of exactly its size, so that one byte past it is a finding. */
    unsigned char *file = malloc(size ? size : 1);
    if (file == NULL)
        return 0;
    memcpy(file, data, size);
    char first_why[sizeof((Bytes *)0)->why] = "", again_why[sizeof first_why] = "";
    unsigned long first = read_all(file, size, first_why, sizeof first_why);
    unsigned long again = read_all(file, size, again_why, sizeof again_why);
    if (first != again || strcmp(first_why, again_why) != 0) {
        fputs("reading the same file twice gave two answers\n", stderr);
        abort();
    }
    free(file);
    return 0;
}

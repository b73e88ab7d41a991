/* Hostile files for one of brenlow-cli's readers (FUZZ_PE, FUZZ_ELF or
 * FUZZ_MACHO), whole and headers only. On every input: no read outside it and no other
 * sanitizer report; a file that cannot be read says why; and reading it
 * again gives the same summary's verdict and reason. A breach aborts, which
 * libFuzzer reports as a finding. */
#include "elf_file.h"
#include "macho_file.h"
#include "pe_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void summarize_with(Summary *summary, const unsigned char *data, size_t size, int headers_only) {
    Bytes bytes;
    bytes_init(&bytes, data, size);
    memset(summary, 0, sizeof *summary);
#if defined(FUZZ_PE)
    pe_summarize(summary, &bytes, headers_only);
#elif defined(FUZZ_MACHO)
    macho_summarize(summary, &bytes, headers_only);
#else
    elf_summarize(summary, &bytes, headers_only);
#endif
}

int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size);
int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size) {
    /* A copy of exactly its size, so that one byte past it is a finding. */
    unsigned char *file = malloc(size ? size : 1);
    if (file == NULL)
        return 0;
    memcpy(file, data, size);
    for (int headers_only = 0; headers_only < 2; ++headers_only) {
        Summary first, again;
        summarize_with(&first, file, size, headers_only);
        summarize_with(&again, file, size, headers_only);
        if (first.failed && first.why[0] == '\0') {
            fputs("a file that cannot be read says no why\n", stderr);
            abort();
        }
        if (first.failed != again.failed || strcmp(first.why, again.why) != 0 ||
            first.image_count != again.image_count) {
            fputs("reading the same file twice gave two summaries\n", stderr);
            abort();
        }
        summary_free(&first);
        summary_free(&again);
    }
    free(file);
    return 0;
}

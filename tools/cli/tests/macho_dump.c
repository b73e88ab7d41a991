/* macho_dump -- prints what the Mach-O reader makes of each file named, one
 * fact a line, or why the file cannot be read: the reader's own test
 * compares it with what each fixture was written to hold. */
#include "macho_file.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

static void print_name(void *context, const char *text, const char *from) {
    printf("  %s: %s%s%s\n", (const char *)context, text, from != NULL ? " from " : "",
           from != NULL ? from : "");
}

static void print_library(void *context, const char *text, const char *from) {
    (void)context;
    printf("  %s: %s\n", from, text);
}

static void print_note(void *context, const char *owner, unsigned type, const char *text) {
    (void)context;
    printf("  note %s %u: %s\n", owner, type, text);
}

static void print_version(const char *label, uint32_t version) {
    printf("  %s %" PRIu32 ".%" PRIu32 ".%" PRIu32 "\n", label, version >> 16, (version >> 8) & 0xFF,
           version & 0xFF);
}

static void print_slice(MachoSlice *slice) {
    printf("slice %s at 0x%" PRIx64 ": type %" PRIu32 ", %s\n", macho_slice_name(slice), slice->offset,
           slice->file_type, slice->wide ? "64-bit" : "32-bit");
    if (slice->install_name != NULL)
        printf("  install name: %s\n", slice->install_name);
    if (slice->version_command != 0) {
        const char *command = slice->version_command == MACHO_COMMAND_BUILD_VERSION ? "build version: minimum"
                                                                                    : "version min: minimum";
        print_version(command, slice->minimum_os);
    }
    if (slice->chained_fixups)
        printf("  chained fixups\n");
    macho_libraries(slice, print_library, NULL);
    if (slice->exports_command != 0) {
        const char *command = slice->exports_command == MACHO_COMMAND_DYLD_EXPORTS_TRIE
                                  ? "LC_DYLD_EXPORTS_TRIE"
                                  : "LC_DYLD_INFO";
        printf("  export trie in %s\n", command);
    }
    macho_exports(slice, print_name, "export");
    macho_imports(slice, print_name, "import");
    macho_notes(slice, print_note, NULL);
    MachoSignature signature;
    macho_signature(slice, &signature);
    if (signature.present && !slice->bytes.failed) {
        printf("  signature: flags 0x%" PRIx32 ", identifier %s, %s, %" PRIu64 " pages of %u\n",
               signature.flags, signature.identifier,
               signature.identity_signed ? "signed by an identity" : "no identity", signature.pages,
               signature.page_size);
        if (!signature.hashes_checked) {
            printf("  page hashes of type %u not checked\n", signature.hash_type);
        } else if (signature.bad_pages != 0) {
            printf("  %" PRIu64 " pages differ, the first %" PRIu64 "\n", signature.bad_pages,
                   signature.first_bad_page);
        } else {
            printf("  every page matches\n");
        }
    }
}

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        FILE *stream = fopen(argv[i], "rb");
        static unsigned char data[1 << 22];
        size_t size = stream != NULL ? fread(data, 1, sizeof data, stream) : 0;
        if (stream != NULL)
            fclose(stream);
        printf("%s\n", argv[i]);
        Bytes bytes;
        bytes_init(&bytes, data, size);
        MachoFile file;
        if (macho_read(&file, &bytes)) {
            for (size_t s = 0; s < file.slice_count && !bytes.failed; ++s) {
                print_slice(&file.slices[s]);
                if (file.slices[s].bytes.failed)
                    macho_slice_failed(&bytes, &file, &file.slices[s]);
            }
        }
        if (bytes.failed)
            printf("cannot be read: %s\n", bytes.why);
        macho_free(&file);
    }
    return 0;
}

/* macho_dump -- prints the summary brenlow-cli makes of each file named, one
 * fact a line, or why the file cannot be read: the Mach-O reader's own test
 * compares it with what each hand-made file was written to hold. */
#include "summary.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void print_names(const char *label, const Names *names) {
    for (size_t i = 0; i < names->count; ++i) {
        const Name *name = &names->items[i];
        printf("  %s: %s", label, name->text);
        if (name->from != NULL)
            printf(" (%s)", name->from);
        if (name->type != 0)
            printf(" [%u]", name->type);
        printf("\n");
    }
}

static void print_summary(const Summary *summary) {
    static const char *const kinds[] = {"program", "library", "other"};
    for (size_t i = 0; i < summary->image_count; ++i) {
        const Image *image = &summary->images[i];
        printf("%s %s, %d-bit\n", machine_name(summary->format, image), kinds[image->kind], image->bits);
        if (image->own_name != NULL)
            printf("  install name: %s\n", image->own_name);
        print_names("needs", &image->needed);
        print_names("run path", &image->run_paths);
        print_names("export", &image->exports);
        print_names("import", &image->imports);
        print_names("note", &image->notes);
        print_names("fact", &image->facts);
    }
    if (summary->failed)
        printf("cannot be read: %s\n", summary->why);
}

int main(int argc, char **argv) {
    static unsigned char data[1 << 22];
    for (int i = 1; i < argc; ++i) {
        FILE *stream = fopen(argv[i], "rb");
        size_t size = stream != NULL ? fread(data, 1, sizeof data, stream) : 0;
        if (stream != NULL)
            fclose(stream);
        /* Exactly the file's size, so that a sanitizer sees a read past its end. */
        unsigned char *file = malloc(size != 0 ? size : 1);
        if (file == NULL)
            return 3;
        memcpy(file, data, size);
        Summary summary;
        summarize(&summary, file, size, 0);
        printf("%s\n", argv[i]);
        print_summary(&summary);
        summary_free(&summary);
        free(file);
    }
    return 0;
}

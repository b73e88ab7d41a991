/* folder_check -- the checks of a deployment folder, each read from the files'
 * summaries and never by loading them, so that it runs on a build server of
 * any system as well as on the player's machine. */
#include "folder_check.h"

#include "bundle_check.h"
#include "check_output.h"
#include "elf_file.h"
#include "module_checks.h"
#include "pe_file.h"
#include "summary.h"
#include "system_files.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Modules and platform libraries are read whole; of a program only its
 * headers, which hold its machine (a game's executable can be huge). */
#define LIBRARY_LIMIT ((size_t)64 << 20)
/* 64 << 10 is 65536 bytes, against the 67108864 of LIBRARY_LIMIT. read_folder passes it together
   with headers_only set, so a program's tables are not expected to be in the bytes read. */
#define PROGRAM_LIMIT ((size_t)64 << 10)

/* The place of a name in these two arrays is also the place of its flag in the exported and
   imported arrays of the checks, so contract_index and list_unset must be given the same array and
   count. */
const char *const contract_exports[CONTRACT_EXPORTS] = {BRENLOW_EXPORT_NAMES};
const char *const contract_imports[CONTRACT_IMPORTS] = {BRENLOW_IMPORT_NAMES};
/* An array of size -1 does not compile, so this typedef stops the build when the name list and
   CONTRACT_EXPORTS disagree. A short list would otherwise leave null pointers at the end of the
   array, which contract_index would hand to strcmp. */
typedef char exports_are_the_def_files
    [sizeof(const char *[]){BRENLOW_EXPORT_NAMES} == CONTRACT_EXPORTS * sizeof(const char *) ? 1 : -1];
/* The compound literal is sized by its initialisers alone. With 8-byte pointers, four names
   against a count of five would give 32 == 40, which is false, and the build stops. */
typedef char imports_are_the_def_files
    [sizeof(const char *[]){BRENLOW_IMPORT_NAMES} == CONTRACT_IMPORTS * sizeof(const char *) ? 1 : -1];

/* Libraries every Windows process has, which a module may import freely. */
static const char *const system_libraries[] = {
    "kernel32.dll", "ntdll.dll", "kernelbase.dll", "user32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
};
/* Compared by starts_with, so whatever follows the prefix is accepted, in either case of letters.
   They are consulted only for a system whose row names no system_library of its own. */
static const char *const system_prefixes[] = {"api-ms-win-", "ext-ms-win-"};

/* These are macros and not variables because the table below joins them to the text that follows,
   which works only between string literals. */
#define WINDOWS_REFUSES "Windows refuses to load the module"
#define LOADER_REFUSES "the dynamic loader refuses the module"
#define DYLD_REFUSES "dyld refuses to load the module"
/* The initialisers are positional and must keep the order of System's members. The texts are
   fragments that the checks put into sentences, after a colon or inside brackets. The "_" of the
   macos row is dropped by contract_index and put back by check_platform_exports, and its last 1 is
   what makes folder_system refuse the row. */
static const System systems[] = {
    {"windows", FORMAT_PE, 1, "Microsoft's ABI", "its version resource", WINDOWS_REFUSES " (error 193)",
     WINDOWS_REFUSES " (error 127)", "", NULL, 0},
    {"linux", FORMAT_ELF, 0, "the Itanium C++ ABI", "its " BRENLOW_NOTE_SECTION,
     LOADER_REFUSES " (wrong ELF class or machine)", LOADER_REFUSES " (undefined symbol)", "", NULL, 0},
    {"macos", FORMAT_MACHO, 1, "the Itanium C++ ABI", "its " BRENLOW_NOTE_SECTION_MACHO " section",
     DYLD_REFUSES " (incompatible architecture)", DYLD_REFUSES " (symbol not found)", "_",
     "/usr/lib/libSystem.B.dylib", 1},
};

/* A row's index is also the index of its files in Folder's modules and platforms, so code that
   holds a row can find its files by subtracting widths from the pointer. */
static const Width widths[] = {BRENLOW_SYSTEM_ROWS};
#define WIDTH_COUNT (sizeof widths / sizeof *widths)

/* The system of a row, or null when it has no checks here. */
const System *system_of(const Width *width) {
    /* The names are compared exactly, so the names table must spell a system as this table does. */
    for (size_t s = 0; s < sizeof systems / sizeof *systems; ++s)
        if (strcmp(width->system_name, systems[s].name) == 0)
            return &systems[s];
    /* width_machine_name and of_width use the answer without testing it, so they need a row whose
       system is listed above. The loops over all rows ask folder_system first for that reason. */
    return NULL;
}

/* The system of a row whose files a game keeps in a plain folder: a macOS
 * game's are in its bundle (bundle_check.c). */
static const System *folder_system(const Width *width) {
    /* Both reasons for refusal give null, so one test in a loop skips rows without checks and rows
       kept in bundles. The slots of such rows in Folder stay zeroed, with a null name, and later
       loops pass over them as files not found. */
    const System *system = system_of(width);
    return system != NULL && !system->bundled ? system : NULL;
}

/* The answer is the first row of the system. Where a system has a row for each width, the other
   one is reached through other_width. */
const Width *width_of_system(const char *name) {
    for (size_t w = 0; w < WIDTH_COUNT; ++w)
        if (strcmp(widths[w].system_name, name) == 0)
            return &widths[w];
    return NULL;
}

/* The row of a system and width, which the names table holds. */
static const Width *row_of(const char *system_name, int bits) {
    /* Both the name and the width must match, since two rows may share a system name. */
    for (size_t w = 0; w < WIDTH_COUNT; ++w)
        if (strcmp(widths[w].system_name, system_name) == 0 && widths[w].bits == bits)
            return &widths[w];
    /* A row asked for and not in the table is a mistake in the program, not in the folder.
       check_files asks for windows 32 and 64, linux 64 and macos 64 when it writes its fix line,
       so removing one of those rows would end the process there. */
    abort();
}

/* Every width but 32 is taken for x86-64. A row for another architecture would need its own case
   here, or of_width would turn down its correct files. */
static enum Machine width_machine(const Width *width) {
    return width->bits == 32 ? MACHINE_X86 : MACHINE_X86_64;
}
/* A made-up Image with only machine and bits set goes through machine_name, so that the machine a
   fix line asks for is worded just as describe words the machine found in a file. */
static const char *width_machine_name(const Width *width) {
    Image image = {.machine = width_machine(width), .bits = width->bits};
    return machine_name(system_of(width)->format, &image);
}

/* The row of the other width on the same system, or null. */
static const Width *other_width(const Width *width) {
    /* system_of answers with a pointer into the one systems table, so equal pointers mean the same
       system. A system with a single row gets null, which the callers have to test before they
       subtract widths from it. */
    for (size_t w = 0; w < WIDTH_COUNT; ++w)
        if (&widths[w] != width && system_of(&widths[w]) == system_of(width))
            return &widths[w];
    return NULL;
}

/* ---- Names ---------------------------------------------------------------- */

static int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

/* Folding covers A to Z only, so other letters must match byte for byte. The unsigned char casts
   keep bytes above 127 from becoming negative. */
int same_name(const char *a, const char *b, int case_blind) {
    if (!case_blind)
        return strcmp(a, b) == 0;
    /* The loop ends when either name does, so the final comparison holds only if both ended
       together. "a.dll" against "a.dll.a" leaves a NUL against a dot and answers 0. */
    for (; *a && *b; ++a, ++b)
        if (lower((unsigned char)*a) != lower((unsigned char)*b))
            return 0;
    return *a == *b;
}

/* It ignores case on every system. A name shorter than start is safe to pass: its NUL differs from
   the next letter of start, so the loop returns before reading past the end. */
int starts_with(const char *name, const char *start) {
    for (; *start; ++name, ++start)
        if (lower((unsigned char)*name) != lower((unsigned char)*start))
            return 0;
    return 1;
}

/* The length test must come first, because name + n - e would point before the name if the ending
   were longer. For "GAME.EXE" and ".exe" the lengths are 8 and 4, and the comparison starts at
   offset 4 and ignores case. */
int ends_with(const char *name, const char *end) {
    size_t n = strlen(name), e = strlen(end);
    return n >= e && same_name(name + n - e, end, 1);
}

/* A row with a system_library accepts that one string, path and case included. The other rows are
   compared with the two lists above, ignoring case. */
static int is_system_library(const System *system, const char *name) {
    if (system->system_library != NULL)
        return strcmp(name, system->system_library) == 0;
    for (size_t i = 0; i < sizeof system_libraries / sizeof *system_libraries; ++i)
        if (same_name(name, system_libraries[i], 1))
            return 1;
    for (size_t i = 0; i < sizeof system_prefixes / sizeof *system_prefixes; ++i)
        if (starts_with(name, system_prefixes[i]))
            return 1;
    return 0;
}

/* The index of a name of the file among the contract's, by its C name (a
 * Mach-O name's leading underscore dropped), or -1. */
static int contract_index(const char *const *names, size_t count, const char *name, const System *system) {
    /* The system's prefix must be there before it is dropped: on macOS a name without the leading
       underscore is no contract name, even if the rest would match. The remainder is compared
       whole, so a decorated name with @n after it gets -1 as well. */
    size_t prefix = strlen(system->symbol_prefix);
    if (strncmp(name, system->symbol_prefix, prefix) != 0)
        return -1;
    for (size_t i = 0; i < count; ++i)
        if (strcmp(names[i], name + prefix) == 0)
            return (int)i;
    return -1;
}

/* The file's name at the end of a path a library is needed by. */
static const char *file_name_of(const char *path) {
    /* Only '/' separates, so "@rpath/libx.dylib" gives "libx.dylib" and a bare name comes back
       unchanged. The answer points into path and lives no longer than it does. */
    const char *slash = strrchr(path, '/');
    return slash != NULL ? slash + 1 : path;
}

/* Lists, comma-separated, the names whose flag is not set. */
void list_unset(Text *out, const char *const *names, const int *set, int count) {
    /* The separator depends on whether out already holds text, so callers pass an empty Text.
       Flags 1, 0, 1, 0, 1 give the second and fourth names with one comma between them. */
    for (int i = 0; i < count; ++i)
        if (!set[i])
            text_add(out, "%s%s", out->length ? ", " : "", names[i]);
}

/* ---- The files ------------------------------------------------------------ */

/* What a shipped folder must not hold, by name. */
typedef struct Forbidden {
    /* A name is forbidden when it matches both start and end. The two may overlap, so
       "brenlow-cli" matches a row that has it as both. The text in what completes "X is ..." in
       check_shipped, and fix is printed as it stands. */
    const char *start, *end, *what, *fix;
} Forbidden;
/* The rows are tried from the top and the first match wins. read_folder stores the index of the
   row with the name, and check_shipped uses it to come back to the row. */
static const Forbidden forbidden[] = {
    {"", ".pdb", "a debug file", "keep debug files with the release, for crash dumps"},
    {"", ".debug", "a debug file", "keep debug files with the release, for crash dumps"},
    {"brenlow-cli", "brenlow-cli", "brenlow-cli, a developer's tool", "leave it out of the game's folder"},
    {"brenlow-cli", "brenlow-cli.exe", "brenlow-cli, a developer's tool",
     "leave it out of the game's folder"},
    {"brenlow", ".lib", "an import library", "import libraries are for linking: leave it out"},
    {"libbrenlow", ".dll.a", "an import library", "import libraries are for linking: leave it out"},
};
#define FORBIDDEN_COUNT (sizeof forbidden / sizeof *forbidden)

/* It must start zeroed: a null name or appid means "not found yet" throughout, and free_folder
   relies on the same to release a folder that was only partly filled. Everything but path is owned
   by the struct. */
typedef struct Folder {
    /* Borrowed from the caller, and not freed by free_folder. */
    const char *path;
    /* Slot w belongs to widths[w] in both arrays. A file that was found but could not be read has
       its name set and its summary marked as failed. */
    File modules[WIDTH_COUNT], platforms[WIDTH_COUNT];
    /* Grown by add_file, which may move the array, so a pointer to an entry is good only until the
       next program is added. */
    File *programs;
    size_t program_count;
    Names twins;     /* names Windows takes for one file: "A and B" */
    Names forbidden; /* text the file, type its row of forbidden */
    char *appid;     /* steam_appid.txt's name as the folder has it */
} Folder;

/* The File must come in zeroed. Its name is set before the reading is tried, so a file that cannot
   be opened still counts as present and is reported as unreadable, not as missing. */
void read_summarized(File *file, const char *folder, const char *name, size_t limit, int headers_only) {
    Text path = {0};
    text_add(&path, "%s/%s", folder, name);
    unsigned char *data = NULL;
    size_t size = 0;
    file->name = text_copy(name);
    if (read_file(text_of(&path), limit, &data, &size)) {
        summarize(&file->summary, data, size, headers_only);
    } else {
        /* The reason is written here in the form the other failures use, so add_why_unreadable can
           print why without asking at which stage the reading stopped. */
        file->summary.failed = 1;
        snprintf(file->summary.why, sizeof file->summary.why, "it cannot be opened");
    }
    /* The bytes go away here whether or not the reading worked, so nothing the summary keeps may
       point into them. After a failure that left data null, free does nothing. */
    free(data);
    text_free(&path);
}

/* It also takes a slot that was never filled, since its name is null and its summary zeroed. The
   pointers are not cleared, so a File must not be freed twice. */
void free_file(File *file) {
    free(file->name);
    summary_free(&file->summary);
}

/* The pointer returned is for filling the new entry at once: the next call may move the array and
   leave it dangling. */
File *add_file(File **files, size_t *count) {
    /* With *files still null, realloc acts as malloc, so the first program needs no case of its
       own. */
    File *more = realloc(*files, (*count + 1) * sizeof *more);
    if (more == NULL) {
        fputs("brenlow-cli: out of memory\n", stderr);
        exit(3);
    }
    *files = more;
    /* realloc leaves the new entry's bytes undefined, while read_summarized and free_file count on
       a zeroed File. */
    memset(&more[*count], 0, sizeof *more);
    return &more[(*count)++];
}

/* A second name that Windows takes for the file first found by the first. */
static void add_twins(Folder *folder, const char *first, const char *second) {
    /* The text is built here and released two lines on, so names_add has to keep a copy of its
       own. */
    Text twins = {0};
    text_add(&twins, "%s and %s", first, second);
    names_add(&folder->twins, text_of(&twins), NULL, 0);
    text_free(&twins);
}

/* A file named as the row names it; a second name that Windows takes for the
 * same file is a twin, and the first in name order is read. */
static void find_file(Folder *folder, File *file, const char *name, const char *wanted, int case_blind) {
    /* Where case_blind is 0 only the exact spelling passes, so a folder can give at most one match
       for a row and no twins arise. */
    if (!same_name(name, wanted, case_blind))
        return;
    /* The name doubles as the "already found" mark. With three spellings of one name, the second
       and the third are each paired with the first, and only the first is read. */
    if (file->name != NULL)
        add_twins(folder, file->name, name);
    else
        read_summarized(file, folder->path, name, LIBRARY_LIMIT, 0);
}

/* Answers 0 when the folder cannot be listed, leaving it as zeroed as it came. One pass over the
   names fills everything the checks use later; of the files found, only the content of
   steam_appid.txt is left for check_appid to read. */
static int read_folder(Folder *folder) {
    Names names = {0};
    if (!list_folder(folder->path, &names))
        return 0;
    /* The tests in this loop do not exclude one another, so one name may be kept in several
       places. The order of the list decides which of two twins is the one read. */
    for (size_t i = 0; i < names.count; ++i) {
        const char *name = names.items[i].text;
        for (size_t w = 0; w < WIDTH_COUNT; ++w) {
            /* This must come before the calls below, which use system_of's answer without testing
               it. */
            if (folder_system(&widths[w]) == NULL)
                continue;
            find_file(folder, &folder->modules[w], name, widths[w].module, system_of(&widths[w])->case_blind);
            find_file(folder, &folder->platforms[w], name, widths[w].platform,
                      system_of(&widths[w])->case_blind);
        }
        /* The name is matched without regard to case on every system, but kept as the folder
           spells it, because read_appid opens the file by that spelling and a case-sensitive file
           system would not find another. */
        if (same_name(name, "steam_appid.txt", 1)) {
            if (folder->appid != NULL)
                add_twins(folder, folder->appid, name);
            else
                folder->appid = text_copy(name);
        }
        /* Programs are collected whatever the system of the modules turns out to be. check_module
           decides later whether they matter, by calling check_programs only for a PE row. */
        if (ends_with(name, ".exe"))
            read_summarized(add_file(&folder->programs, &folder->program_count), folder->path, name,
                            PROGRAM_LIMIT, 1);
        for (size_t f = 0; f < FORBIDDEN_COUNT; ++f) {
            if (starts_with(name, forbidden[f].start) && ends_with(name, forbidden[f].end)) {
                /* The row's index travels in the type field of the name. The break after it keeps
                   a name that fits several rows from being reported more than once. */
                names_add(&folder->forbidden, name, NULL, (unsigned)f);
                break;
            }
        }
    }
    /* The list goes away here, so whatever outlives it is a copy: read_summarized and text_copy
       made theirs above. */
    names_free(&names);
    return 1;
}

/* It may be called after read_folder failed, because the zeroed slots, null pointers and zero
   counts leave nothing to release. */
static void free_folder(Folder *folder) {
    for (size_t w = 0; w < WIDTH_COUNT; ++w) {
        free_file(&folder->modules[w]);
        free_file(&folder->platforms[w]);
    }
    for (size_t i = 0; i < folder->program_count; ++i)
        free_file(&folder->programs[i]);
    /* The entries had to be freed first, as their names and summaries are reached only through
       this array. */
    free(folder->programs);
    names_free(&folder->twins);
    names_free(&folder->forbidden);
    free(folder->appid);
}

/* The file's first image, whose headers at least were read, or null. */
static const Image *first_image(const File *file) {
    /* bits is the sign that the headers were read: it stays 0 in an image whose headers were not.
       Whether the summary failed later is not asked, so a file with broken tables can still say
       its machine. */
    const Summary *summary = &file->summary;
    return file->name != NULL && summary->images != NULL && summary->image_count != 0 &&
                   summary->images[0].bits != 0
               ? &summary->images[0]
               : NULL;
}

/* The file's image when it is of the format expected and could be read. */
static const Image *image_of(const File *file, enum Format format) {
    /* This is stricter than first_image: the format must be right and the whole reading must have
       succeeded. The checks of imports, exports and build start from here, while describe and
       of_width need only the headers. */
    return file->summary.format == format && !file->summary.failed ? first_image(file) : NULL;
}

/* What a file is, for the files line and the checks' texts. */
static const char *describe(const File *file, enum Format format) {
    /* The format is compared first, since machine_name is given the expected format and would word
       an image of another one wrongly. A file with good headers and broken tables still gets its
       machine's name here; the reason for the failure comes from add_why_unreadable. */
    if (file->summary.format != format)
        return format == FORMAT_PE ? "not a PE file" : "not an ELF file";
    const Image *image = first_image(file);
    return image != NULL ? machine_name(format, image) : "cannot be read";
}

/* Whether its headers say the row's machine and width; a file whose tables
 * cannot be read may still say them. */
static int of_width(const File *file, const Width *width) {
    /* Both the width and the machine must match: a 64-bit image for another processor is not of a
       64-bit x86 row. */
    const Image *image = file->summary.format == system_of(width)->format ? first_image(file) : NULL;
    return image != NULL && image->bits == width->bits && image->machine == width_machine(width);
}

/* A file of the format whose headers say another machine or width. */
static int of_other_width(const File *file, const Width *width) {
    /* A file whose headers could not be read answers 0 here as well as in of_width, so it is not
       accused of a wrong width. It is left for unreadable to report. */
    return file->summary.format == system_of(width)->format && first_image(file) != NULL &&
           !of_width(file, width);
}

/* A file of the row that is not of its format or could not be read: one
 * error line saying why (its fix for the caller to add), and no check after
 * it reads the file. */
/* Why a file of the format expected could not be read, or what it is instead. */
static void add_why_unreadable(Text *out, const File *file, enum Format format) {
    /* The file must have been found, because its name is printed without a test. A file of another
       format has no failure to explain, so it is told by what it is instead. */
    if (file->summary.format != format)
        text_add(out, "%s is %s", file->name, describe(file, format));
    else
        text_add(out, "%s cannot be read: %s", file->name, file->summary.why);
}

static Check *unreadable(Checks *checks, const char *check, const File *file, const Width *width) {
    /* Null means the file can be used, and image_of with the same arguments will then give an
       image. Callers ask of_other_width first, because a readable file of the wrong width passes
       this test. */
    if (image_of(file, system_of(width)->format) != NULL)
        return NULL;
    Check *c = add_check(checks, check, VERDICT_ERROR);
    add_why_unreadable(&c->read, file, system_of(width)->format);
    return c;
}

/* ---- What the module was built for ---------------------------------------- */

enum Build build_of(const Image *module) {
    /* A module without a build record is treated like one with an empty record, and both end as
       BUILD_UNKNOWN. */
    const char *build = module->build != NULL ? module->build : "";
    /* Only the beginning is compared, so a record that goes on after the surface text still counts
       as a surface build. */
    if (strncmp(build, BRENLOW_SURFACE_BUILD, strlen(BRENLOW_SURFACE_BUILD)) == 0)
        return BUILD_SURFACE;
    /* The space is part of the prefix: a record in which the prefix runs straight into other
       letters is unknown. What follows the space is the text that add_needed_platform and
       check_pair print, and they skip the same length to reach it. */
    if (strncmp(build, BRENLOW_SDK_BUILD_PREFIX " ", strlen(BRENLOW_SDK_BUILD_PREFIX " ")) == 0)
        return BUILD_SDK;
    return BUILD_UNKNOWN;
}

/* The platform library the module needs, for a fix line. */
static void add_needed_platform(Text *fix, const Image *module, const Width *width) {
    switch (build_of(module)) {
    case BUILD_SURFACE:
        text_add(fix, "the local platform, which a developer kit's module is built for");
        break;
    case BUILD_SDK:
        text_add(fix, "the platform library of the SDK the module was built for (%s)",
                 module->build + strlen(BRENLOW_SDK_BUILD_PREFIX " "));
        break;
    default:
        text_add(fix, "the platform library the module was built for (%s does not say which)",
                 system_of(width)->build_record);
    }
}

/* ---- Each module and what is beside it ------------------------------------ */

/* The platform library of the module's width: there, readable, of that width. */
static int check_platform(Checks *checks, const Folder *folder, size_t w, const Image *module) {
    /* Answers 1 only when the library is there, of the right width and fully read. check_module
       relies on that to use its image without a null test. Each way out adds exactly one
       "platform" line. */
    const Width *width = &widths[w];
    const File *platform = &folder->platforms[w];
    const Width *other = other_width(width);
    /* The distance between the two rows is the index of the other width's files. A system with one
       row has no such files, hence the null. */
    const File *other_platform = other != NULL ? &folder->platforms[other - widths] : NULL;
    if (platform->name == NULL) {
        Check *c = add_check(checks, "platform", VERDICT_ERROR);
        text_add(&c->read, "no %s beside %s", width->platform, width->module);
        /* A library of the other width is easily taken for the right one, so it is named in the
           same line, with what it is, instead of leaving only "no ... beside ...". */
        if (other_platform != NULL && other_platform->name != NULL)
            text_add(&c->read, ", only %s (%s), which a %d-bit process cannot load", other_platform->name,
                     describe(other_platform, system_of(other)->format), width->bits);
        text_add(&c->fix, "add %s (%s): ", width->platform, width_machine_name(width));
        add_needed_platform(&c->fix, module, width);
        return 0;
    }
    /* The width is asked before readability. A readable library of the wrong width would pass
       unreadable and end in the OK line below, and a damaged one gets the more useful message this
       way. */
    if (of_other_width(platform, width)) {
        Check *c = add_check(checks, "platform", VERDICT_ERROR);
        text_add(&c->read, "%s is %s, %s is %s: %s", platform->name,
                 describe(platform, system_of(width)->format), width->module, width_machine_name(width),
                 system_of(width)->wrong_machine);
        text_add(&c->fix, "replace %s with the %s one: ", platform->name, width_machine_name(width));
        add_needed_platform(&c->fix, module, width);
        return 0;
    }
    /* What is left here has no headers, broken tables or another format. The line comes back
       without a fix, and the two calls below write it. */
    Check *broken = unreadable(checks, "platform", platform, width);
    if (broken != NULL) {
        text_add(&broken->fix, "replace %s with the %s one: ", platform->name, width_machine_name(width));
        add_needed_platform(&broken->fix, module, width);
        return 0;
    }
    Check *c = add_check(checks, "platform", VERDICT_OK);
    text_add(&c->read, "%s (%s) beside %s", platform->name, describe(platform, system_of(width)->format),
             width->module);
    return 1;
}

/* A program of the module's width must be there to load it; others are
 * launchers, crash handlers and the like, or load the other width's module
 * when it is there too. */
static void check_programs(Checks *checks, const Folder *folder, size_t w) {
    /* Programs fall into three groups: those of this width (own), those of the other width whose
       module is here too (left out), and the rest (others). With a 64-bit module, game.exe for
       x86-64 and crash.exe for x86 give a warning; once the 32-bit module is there as well,
       crash.exe is left out and the line is OK. */
    const Width *width = &widths[w];
    const Width *other = other_width(width);
    /* Presence alone counts. Whether that module can be read or used is reported in its own
       check_module call. */
    int other_module = other != NULL && folder->modules[other - widths].name != NULL;
    Text own = {0}, others = {0};
    for (size_t i = 0; i < folder->program_count; ++i) {
        const File *program = &folder->programs[i];
        int same = of_width(program, width);
        /* other is tested before of_width is given it, since a system with a single row has none. */
        int theirs = !same && other != NULL && of_width(program, other) && other_module;
        if (theirs)
            continue;
        Text *list = same ? &own : &others;
        text_add(list, "%s%s (%s)", list->length ? ", " : "", program->name, describe(program, FORMAT_PE));
    }
    /* This has to come before the test of own, which is empty in this case too. No programs at all
       is only a warning, as the executable may start from another folder. */
    if (folder->program_count == 0) {
        Check *c = add_check(checks, "programs", VERDICT_WARNING);
        text_add(&c->read, "no .exe here to load %s", width->module);
        text_add(&c->fix, "check the folder the game's %d-bit executable starts in", width->bits);
    } else if (own.length == 0) {
        /* others may be empty here as well, when every program belongs to the other width's
           module. The line then ends without a list, which is why the colon is added only with
           one. */
        Check *c = add_check(checks, "programs", VERDICT_ERROR);
        text_add(&c->read, "no %d-bit program to load %s", width->bits, width->module);
        if (others.length)
            text_add(&c->read, ": %s", text_of(&others));
        text_add(&c->fix, "put the module of the game's width here");
        if (other != NULL)
            text_add(&c->fix, " (%s for %d bits, %s for %d)", other->module, other->bits, width->module,
                     width->bits);
    } else if (others.length) {
        /* The module has a program that can load it, so the programs that cannot are only worth a
           look. */
        Check *c = add_check(checks, "programs", VERDICT_WARNING);
        text_add(&c->read, "%s loads %s; %s cannot", text_of(&own), width->module, text_of(&others));
        text_add(&c->fix,
                 "fine for a launcher or crash handler; a program of the other width that calls the "
                 "module needs %s",
                 other != NULL ? other->module : "its own module");
    } else {
        Check *c = add_check(checks, "programs", VERDICT_OK);
        text_add(&c->read, "%s loads %s", text_of(&own), width->module);
    }
    text_free(&own);
    text_free(&others);
}

/* One name the module imports: one of the five from its platform library,
 * one from the system, or one outside them. */
static void add_import(const Name *name, const Width *width, int imported[CONTRACT_IMPORTS], Text *outside) {
    /* Each import ends in one of three ways: its flag is set, it is added to outside, or, coming
       from a system library, it is passed over in silence. */
    const System *system = system_of(width);
    /* A null from means that the file does not say which library a name comes from, as with the
       undefined symbols of an ELF file. Such a name is judged by its spelling alone. */
    int from_platform = name->from == NULL ||
                        same_name(file_name_of(name->from), width->platform, system->case_blind);
    /* A contract name imported from some other library gets -1 here, so it does not count as
       imported from the platform. */
    int index = from_platform ? contract_index(contract_imports, CONTRACT_IMPORTS, name->text, system) : -1;
    /* The order of the branches matters: names without a library must be dealt with before the
       last branch, which reads and prints name->from. That branch also catches a name from the
       platform library which is not in the contract. */
    if (index >= 0)
        imported[index] = 1;
    else if (name->from == NULL)
        text_add(outside, "%s%s", outside->length ? ", " : "", name->text);
    else if (from_platform || !is_system_library(system, name->from))
        text_add(outside, "%s%s from %s", outside->length ? ", " : "", name->text, name->from);
}

/* The module imports the five names of the contract from its platform
 * library, and from nowhere else but the system. On Linux the library is
 * named among those it needs, and its undefined symbols are the names. */
int check_imports(Checks *checks, const Image *module, const Width *width, int imported[CONTRACT_IMPORTS]) {
    /* imported must come in zeroed. It is filled even when the answer is 0, because
       check_platform_exports reads it afterwards. */
    const System *system = system_of(width);
    int case_blind = system->case_blind, names_platform = 0;
    Text outside = {0};
    /* Libraries outside the system are listed here only for formats other than PE. For a PE module
       add_import finds them through the library each name is imported from, and listing them here
       too would report them twice. */
    for (size_t i = 0; i < module->needed.count; ++i) {
        const char *library = module->needed.items[i].text;
        if (same_name(file_name_of(library), width->platform, case_blind))
            names_platform = 1;
        else if (system->format != FORMAT_PE && !is_system_library(system, library))
            text_add(&outside, "%sthe library %s", outside.length ? ", " : "", library);
    }
    for (size_t i = 0; i < module->imports.count; ++i)
        add_import(&module->imports.items[i], width, imported, &outside);
    Text missing = {0};
    /* The flags were set by the loop above, so the names still unset are those the module does not
       take from its platform library. */
    list_unset(&missing, contract_imports, imported, CONTRACT_IMPORTS);
    Check *c = NULL;
    /* One line at most comes out of these three cases, the first that applies. A foreign import
       hides missing names, and the text of outside is spent on the first case alone. */
    if (outside.length) {
        c = add_check(checks, "imports", VERDICT_ERROR);
        text_add(&c->read, "%s imports %s, outside the five names of %s", width->module, text_of(&outside),
                 width->platform);
    } else if (!names_platform && system->format != FORMAT_PE) {
        /* PE modules are exempt because their imports carry the library's name: without the
           platform library no flag gets set, and the next case names what is missing. */
        c = add_check(checks, "imports", VERDICT_ERROR);
        text_add(&c->read, "%s does not name %s among the libraries it needs", width->module,
                 width->platform);
    } else if (missing.length) {
        c = add_check(checks, "imports", VERDICT_ERROR);
        text_add(&c->read, "%s does not import %s from %s", width->module, text_of(&missing),
                 width->platform);
    }
    text_free(&outside);
    text_free(&missing);
    /* The three errors share one fix, so it is added once here. A null c means that none of them
       applied. */
    if (c != NULL) {
        text_add(&c->fix, "use a %s of this release, as its build made it", width->module);
        return 0;
    }
    c = add_check(checks, "imports", VERDICT_OK);
    text_add(&c->read, "%s imports the five names of the contract from %s", width->module, width->platform);
    return 1;
}

/* Its own exports: the twelve names, undecorated (no _ before, no @n after). */
void check_exports(Checks *checks, const Image *module, const Width *width) {
    /* Every exported name must be one of the contract's and every contract name must be exported.
       A name met twice just sets its flag again. */
    int exported[CONTRACT_EXPORTS] = {0};
    Text other = {0}, missing = {0};
    for (size_t i = 0; i < module->exports.count; ++i) {
        const char *name = module->exports.items[i].text;
        /* A decorated export counts twice against the module: the decorated name goes to other,
           and the plain one stays unset and is listed as missing. */
        int index = contract_index(contract_exports, CONTRACT_EXPORTS, name, system_of(width));
        if (index >= 0)
            exported[index] = 1;
        else
            text_add(&other, "%s%s", other.length ? ", " : "", name);
    }
    list_unset(&missing, contract_exports, exported, CONTRACT_EXPORTS);
    if (other.length || missing.length) {
        Check *c = add_check(checks, "exports", VERDICT_ERROR);
        text_add(&c->read, "%s", width->module);
        if (missing.length)
            text_add(&c->read, " lacks %s", text_of(&missing));
        /* The line can hold either half or both, as in "m.dll lacks A and exports A@4 besides".
           The "and" is there only when the first half was written. */
        if (other.length)
            text_add(&c->read, "%s exports %s besides", missing.length ? " and" : "", text_of(&other));
        text_add(&c->fix, "use a %s of this release: hosts bind the twelve Tarvik_ names, undecorated",
                 width->module);
    } else {
        Check *c = add_check(checks, "exports", VERDICT_OK);
        text_add(&c->read, "%s exports the twelve Tarvik_ names, undecorated", width->module);
    }
    text_free(&other);
    text_free(&missing);
}

/* A platform library that exports LocalSteam_ functions is the local one. */
int is_local(const Image *platform) {
    /* One such export is enough. A library without any is taken for the vendor's by check_pair and
       has_vendor_library, so the local platform must keep at least one exported under this prefix. */
    for (size_t i = 0; i < platform->exports.count; ++i) {
        const char *name = platform->exports.items[i].text;
        /* The comparison yields 1 or 0, so one leading underscore is stepped over if it is there:
           "_LocalSteam_X" and "LocalSteam_X" are both compared from the L, over the 11 characters
           of the prefix. An empty name steps over nothing and does not match. */
        if (strncmp(name + (*name == '_'), "LocalSteam_", 11) == 0)
            return 1;
    }
    return 0;
}

/* Each name the module imports is among the platform library's exports. */
void check_platform_exports(Checks *checks, const Image *platform, const char *platform_name,
                            const Width *width, const int imported[CONTRACT_IMPORTS]) {
    /* A flag is set when the name causes no trouble: the module does not import it, or the library
       has it. list_unset then lists just the names that are imported and lacking. With flags 1, 1,
       0, 1, 1 in imported, a library without the third name passes here, as check_imports has
       already reported that one. */
    int unneeded_or_there[CONTRACT_IMPORTS];
    for (int i = 0; i < CONTRACT_IMPORTS; ++i) {
        Text name = {0};
        /* The exports are compared as the file spells them, so the system's prefix is put before
           the plain C name, the reverse of what contract_index does. */
        text_add(&name, "%s%s", system_of(width)->symbol_prefix, contract_imports[i]);
        unneeded_or_there[i] = !imported[i] || names_has(&platform->exports, text_of(&name));
        text_free(&name);
    }
    Text missing = {0};
    list_unset(&missing, contract_imports, unneeded_or_there, CONTRACT_IMPORTS);
    if (missing.length) {
        Check *c = add_check(checks, "platform exports", VERDICT_ERROR);
        text_add(&c->read, "%s lacks %s, which %s imports: %s", platform_name, text_of(&missing),
                 width->module, system_of(width)->lacking_name);
        text_add(&c->fix, "use the %s of the SDK release the module was built for", width->platform);
    } else {
        Check *c = add_check(checks, "platform exports", VERDICT_OK);
        text_add(&c->read, "%s exports the five names %s imports", platform_name, width->module);
    }
    text_free(&missing);
}

/* What the module was built for against the library beside it. */
void check_pair(Checks *checks, const Image *module, const Image *platform, const char *platform_name,
                const Width *width, int ship) {
    /* The verdict comes from three things: the module's build, whether the library is local, and
       whether the folder is about to ship. Only an SDK build beside a library that is not local is
       OK; a surface build beside the local platform is a warning in development and an error when
       shipping. */
    const char *build = module->build != NULL ? module->build : "";
    /* For an SDK build this steps over the prefix and its space to the header's name. Only the
       BUILD_SDK case prints it; for the other builds it is the same as build. */
    const char *sdk_header = build +
                             (build_of(module) == BUILD_SDK ? strlen(BRENLOW_SDK_BUILD_PREFIX " ") : 0);
    int local = is_local(platform);
    Text library = {0};
    if (local)
        text_add(&library, "the local platform");
    else
        text_add(&library, "not the local platform: taken to be the vendor's, built from its SDK in %s",
                 system_of(width)->abi);
    Check *c = NULL;
    switch (build_of(module)) {
    case BUILD_UNKNOWN:
        /* Without a record the pair can be neither confirmed nor ruled out, hence a warning. With
           the local platform in a folder about to ship the build no longer matters, as that
           library must not ship at all. */
        c = add_check(checks, "pair", ship && local ? VERDICT_ERROR : VERDICT_WARNING);
        text_add(&c->read, "%s: unknown build (%s does not say what it was built for); %s is %s",
                 width->module, system_of(width)->build_record, platform_name, text_of(&library));
        text_add(&c->fix,
                 "use a build of a release that says it: preset %s for the local platform, preset %s "
                 "configured with the SDK's BRENLOW_PLATFORM_* variables for the vendor's",
                 width->surface_preset, width->sdk_preset);
        break;
    case BUILD_SURFACE:
        if (!local) {
            /* An error with or without ship: the two sides are built to different headers, so the
               pair fails in development as well. */
            c = add_check(checks, "pair", VERDICT_ERROR);
            text_add(&c->read, "%s was built to our %s; %s is %s: the module would call the wrong methods",
                     width->module, build, platform_name, text_of(&library));
            text_add(
                &c->fix,
                "use the SDK build of %s: preset %s configured with that SDK's BRENLOW_PLATFORM_* variables",
                width->module, width->sdk_preset);
        } else {
            /* The two match, so a developer gets only a warning that this pair is not for release,
               and ship turns the same line into an error. */
            c = add_check(checks, "pair", ship ? VERDICT_ERROR : VERDICT_WARNING);
            text_add(&c->read, "%s was built to our %s; %s is %s: the right pair for development",
                     width->module, build, platform_name, text_of(&library));
            text_add(
                &c->fix,
                "never ship the local platform: ship the SDK build of %s (preset %s) beside the SDK's %s",
                width->module, width->sdk_preset, width->platform);
        }
        break;
    case BUILD_SDK:
        if (local) {
            /* The reverse mismatch, and likewise an error whatever ship says. */
            c = add_check(checks, "pair", VERDICT_ERROR);
            text_add(
                &c->read,
                "%s was built to %s; %s is %s, built to our surface header: the process crashes after Init",
                width->module, sdk_header, platform_name, text_of(&library));
            text_add(
                &c->fix,
                "beside the local platform use the surface build (preset %s); beside this SDK build, the "
                "SDK's own %s",
                width->surface_preset, width->platform);
        } else {
            /* This line has no fix. It states what was read and does not claim that the library is
               of the same SDK release; the names that would be missing are looked for in
               check_platform_exports. */
            c = add_check(checks, "pair", VERDICT_OK);
            text_add(&c->read, "%s was built to %s; %s is %s", width->module, sdk_header, platform_name,
                     text_of(&library));
        }
        break;
    }
    text_free(&library);
}

/* Called only for a slot whose file was found. A module that is of the wrong width or unreadable
   gets that one line and nothing more, since every later check reads its image. */
static void check_module(Checks *checks, const Folder *folder, size_t w, int ship) {
    const Width *width = &widths[w];
    const File *file = &folder->modules[w];
    /* Asked before unreadable, which would let a readable module of the other width through. */
    if (of_other_width(file, width)) {
        Check *c = add_check(checks, "module", VERDICT_ERROR);
        text_add(&c->read, "%s is %s", file->name, describe(file, system_of(width)->format));
        text_add(&c->fix, "a %d-bit process loads %s: put the %s build of the module here", width->bits,
                 width->module, width_machine_name(width));
        return;
    }
    Check *broken = unreadable(checks, "module", file, width);
    if (broken != NULL) {
        text_add(&broken->fix, "use a %s of this release, as its build made it", width->module);
        return;
    }
    /* Not null: unreadable has just tried the same call with the same format. */
    const Image *module = image_of(file, system_of(width)->format);
    Check *c = add_check(checks, "module", VERDICT_OK);
    text_add(&c->read, "%s (%s), version %s", file->name, describe(file, system_of(width)->format),
             module->version != NULL && *module->version ? module->version : "unknown");

    /* The answer is kept and not acted on at once, because the module's own imports and exports
       can be checked without the library beside it. */
    int has_platform = check_platform(checks, folder, w, module);
    if (system_of(width)->format == FORMAT_PE) /* a Linux game's programs have no suffix to find them by */
        check_programs(checks, folder, w);
    /* Zeroed here, set by check_imports and read by check_platform_exports, so the two calls must
       stay in this order. */
    int imported[CONTRACT_IMPORTS] = {0};
    check_imports(checks, module, width, imported);
    check_exports(checks, module, width);
    if (!has_platform)
        return;
    const File *platform_file = &folder->platforms[w];
    /* Not null either, because check_platform answered 1 only after unreadable accepted this file. */
    const Image *platform = image_of(platform_file, system_of(width)->format);
    check_platform_exports(checks, platform, platform_file->name, width, imported);
    check_pair(checks, module, platform, platform_file->name, width, ship);
}

/* A platform library there that is not the local one: the vendor's. */
static int has_vendor_library(const Folder *folder) {
    /* A library that is missing or cannot be read gives no image and does not count, so the
       warning in check_appid rests only on exports that were really read. */
    for (size_t w = 0; w < WIDTH_COUNT; ++w) {
        /* folder_system guards the system_of call beside it, which would otherwise be used without
           a test for null. */
        const Image *platform = folder_system(&widths[w])
                                    ? image_of(&folder->platforms[w], system_of(&widths[w])->format)
                                    : NULL;
        if (platform != NULL && !is_local(platform))
            return 1;
    }
    return 0;
}

/* ---- steam_appid.txt ------------------------------------------------------ */

/* The first bytes of steam_appid.txt, NUL-terminated; answers their count. */
static size_t read_appid(const char *folder, const char *appid, char *content, size_t size) {
    /* A file that cannot be opened answers 0 with an empty string, the same as an empty file, and
       check_appid reports both as holding no id. */
    Text path = {0};
    text_add(&path, "%s/%s", folder, appid);
    FILE *file = open_file(text_of(&path), "rb");
    text_free(&path);
    /* One byte is kept back for the NUL written below. With the 64 bytes check_appid passes, at
       most 63 are read, and a longer file is judged by those. */
    size_t length = file ? fread(content, 1, size - 1, file) : 0;
    if (file)
        fclose(file);
    content[length] = '\0';
    return length;
}

/* The application's id for a game started outside the client: a decimal
 * number from 1 to 4294967295 without a leading zero, and nothing else but a
 * line break. The client's own reading of it cannot be tried here, so what
 * departs from that is a warning (an error in a folder about to ship, which
 * must not hold the file at all). */
void check_appid(Checks *checks, const char *folder, const char *appid, int beside_vendor, int ship) {
    /* No file is the normal state and is OK with ship or without. This return must stay ahead of
       the reading below, which puts appid into the path. */
    if (appid == NULL) {
        Check *c = add_check(checks, "steam_appid.txt", VERDICT_OK);
        text_add(&c->read,
                 "no steam_appid.txt: needed only when the game is started outside the client during "
                 "development");
        return;
    }
    char content[64] = "";
    size_t length = read_appid(folder, appid, content, sizeof content);
    /* Counts the digits at the start only, so "12a4" gives 2 and leaves rest at the letter. */
    size_t digits = strspn(content, "0123456789");
    const char *rest = content + digits;
    /* After the digits only the end, "\n" or "\r\n" may follow. The length comparison finds a NUL
       inside the file: for "123", a NUL and "x" strlen gives 3 while 5 bytes were read, so it is
       refused though the string looks complete. */
    int line_end = (*rest == '\0' || strcmp(rest, "\n") == 0 || strcmp(rest, "\r\n") == 0) &&
                   strlen(content) == length;
    Text shown = {0};
    /* At most 16 bytes are shown, and those outside printable ASCII as hexadecimal, so a file of
       any content can go into a line of output. A line break appears as \x0a. */
    for (size_t i = 0; i < length && i < 16; ++i)
        text_add(&shown, content[i] >= 0x20 && content[i] < 0x7F ? "%c" : "\\x%02x",
                 (unsigned char)content[i]);
    /* Ten digits at most make 9999999999, which fits unsigned long long, so strtoull cannot
       overflow. Longer runs become 0 and are refused below together with a real zero. */
    unsigned long long id = digits > 0 && digits <= 10 ? strtoull(content, NULL, 10) : 0;
    Check *c = NULL;
    enum Verdict departs = ship ? VERDICT_ERROR : VERDICT_WARNING;
    /* Tested first because the mark's bytes are not digits: the next case would catch the file
       too, but with a message that does not explain bytes an editor may not show. */
    if (length >= 3 && (unsigned char)content[0] == 0xEF && (unsigned char)content[1] == 0xBB) {
        c = add_check(checks, "steam_appid.txt", departs);
        text_add(&c->read, "%s begins with a byte-order mark (\"%s\")", appid, text_of(&shown));
        text_add(&c->fix, "save it as plain ASCII: the application's id alone");
    } else if (digits == 0 || !line_end) {
        c = add_check(checks, "steam_appid.txt", departs);
        text_add(&c->read, "%s holds \"%s\", not a decimal id alone", appid, text_of(&shown));
        text_add(&c->fix, "write the application's id and nothing else (an optional line break)");
    } else if (id == 0 || id > UINT32_MAX || content[0] == '0') {
        /* 4294967296 has ten digits and is converted, then refused as above UINT32_MAX. "0123"
           converts to 123, so the leading zero has to be looked for in the text itself. */
        c = add_check(checks, "steam_appid.txt", departs);
        text_add(&c->read, "%s holds %.*s, which is no application's id (1 to 4294967295, no leading zero)",
                 appid, (int)digits, content);
        text_add(&c->fix, "write the game's own application id");
    } else {
        /* Even a correct id is an error with ship, because then the file's presence is what is
           wrong. */
        c = add_check(checks, "steam_appid.txt", ship ? VERDICT_ERROR : VERDICT_OK);
        text_add(&c->read, "%s holds the application id %.*s", appid, (int)digits, content);
    }
    /* The cases above that found a fault have written their own fix, so with ship this reaches
       only the valid id, which has none yet. */
    if (ship && c->fix.length == 0)
        text_add(&c->fix, "it is for development: leave it out of the folder that ships");
    text_free(&shown);
    /* Without ship the file may be right for development, yet the vendor's library beside it hints
       at a folder meant for players. With ship the line above is an error already, and this one
       would repeat it. */
    if (!ship && beside_vendor) {
        c = add_check(checks, "steam_appid.txt shipped", VERDICT_WARNING);
        text_add(&c->read, "%s beside the vendor's platform library", appid);
        text_add(&c->fix, "it is for development: leave it out of the folder that ships");
    }
}

/* ---- The folder ----------------------------------------------------------- */

/* The modules of every system checked here: "A, B or C". */
static void add_module_names(Text *text) {
    size_t named = 0, count = 0;
    /* Counted ahead so that the second loop knows which name is the last and gets " or " before
       it. Two modules give "A or B", three give "A, B or C". */
    for (size_t w = 0; w < WIDTH_COUNT; ++w)
        count += folder_system(&widths[w]) != NULL;
    for (size_t w = 0; w < WIDTH_COUNT; ++w) {
        if (folder_system(&widths[w]) == NULL)
            continue;
        ++named;
        text_add(text, "%s%s", named == 1 ? "" : named == count ? " or " : ", ", widths[w].module);
    }
}

static void check_twins(Checks *checks, const Folder *folder);

/* The files line: what is there, each with what it is. */
static void check_files(Checks *checks, const Folder *folder) {
    /* The line starts as OK and is turned into an error below if no module was found. Wrong or
       unreadable files do not change its verdict: they are only described here and judged by the
       later checks. */
    Check *c = add_check(checks, "files", VERDICT_OK);
    text_add(&c->read, "%s:", folder->path);
    const char *separator = " ";
    int any_module = 0;
    for (size_t w = 0; w < WIDTH_COUNT; ++w) {
        /* kind 0 is the module and 1 the platform library, so any_module is set by modules alone.
           A folder with only a platform library in it still gets the error. */
        for (int kind = 0; kind < 2; ++kind) {
            const File *file = kind ? &folder->platforms[w] : &folder->modules[w];
            if (file->name != NULL) {
                text_add(&c->read, "%s%s (%s)", separator, file->name,
                         describe(file, system_of(&widths[w])->format));
                separator = ", ";
                any_module |= !kind;
            }
        }
    }
    for (size_t i = 0; i < folder->program_count; ++i) {
        text_add(&c->read, "%s%s (%s)", separator, folder->programs[i].name,
                 describe(&folder->programs[i], FORMAT_PE));
        separator = ", ";
    }
    if (!any_module) {
        /* The same line is changed instead of adding a second one, so what was found and what is
           lacking are read together. */
        c->verdict = VERDICT_ERROR;
        text_add(&c->read, "%sno ", separator);
        add_module_names(&c->read);
        text_add(&c->fix,
                 "add %s for a 32-bit Windows game, %s for a 64-bit one, %s for a Linux one; a macOS game "
                 "keeps %s in its bundle: check MyGame.app",
                 row_of("windows", 32)->module, row_of("windows", 64)->module, row_of("linux", 64)->module,
                 row_of("macos", 64)->module);
    }
    check_twins(checks, folder);
}

/* Names Windows takes for one file. */
static void check_twins(Checks *checks, const Folder *folder) {
    /* One warning for each pair, so three spellings of one name give two lines, both naming the
       spelling that was read. */
    for (size_t i = 0; i < folder->twins.count; ++i) {
        Check *twin = add_check(checks, "case twins", VERDICT_WARNING);
        text_add(&twin->read, "%s are one file to Windows: which it loads depends on the folder",
                 folder->twins.items[i].text);
        text_add(&twin->fix, "keep one of them");
    }
}

/* What a folder about to ship must not hold. */
static void check_shipped(Checks *checks, const Folder *folder) {
    /* The type field holds the index that read_folder stored, so the rows of forbidden are looked
       up here without matching the names again. */
    for (size_t i = 0; i < folder->forbidden.count; ++i) {
        const Forbidden *row = &forbidden[folder->forbidden.items[i].type];
        Check *c = add_check(checks, "shipped files", VERDICT_ERROR);
        text_add(&c->read, "%s is %s, which a game's folder must not hold", folder->forbidden.items[i].text,
                 row->what);
        text_add(&c->fix, "%s", row->fix);
    }
    if (folder->forbidden.count == 0) {
        Check *c = add_check(checks, "shipped files", VERDICT_OK);
        text_add(&c->read, "no debug file, brenlow-cli or import library");
    }
}

/* Answers 1 if any check is an error and 0 otherwise, so warnings alone do not fail the folder. */
int check_folder(const char *path, int json, int ship) {
    /* A macOS bundle has a layout of its own and goes to its own check, before anything here is
       set up that would need freeing. */
    if (is_bundle(path))
        return check_bundle(path, json, ship);
    Folder folder;
    memset(&folder, 0, sizeof folder);
    folder.path = path;
    Checks checks = {0};
    /* A folder that cannot be listed becomes a check like the others and does not return early, so
       it is printed in the chosen form and everything is freed on the one path below. */
    if (!read_folder(&folder)) {
        Check *c = add_check(&checks, "files", VERDICT_ERROR);
        text_add(&c->read, "cannot list the folder %s", path);
        text_add(&c->fix, "give a folder this user may read");
    } else {
        check_files(&checks, &folder);
        if (ship)
            check_shipped(&checks, &folder);
        /* The checks start from the modules found. A platform library without its module is only
           named in the files line. */
        for (size_t w = 0; w < WIDTH_COUNT; ++w)
            if (folder.modules[w].name != NULL)
                check_module(&checks, &folder, w, ship);
        check_appid(&checks, folder.path, folder.appid, has_vendor_library(&folder), ship);
    }
    print_checks(&checks, path, json, ship);
    /* The verdict has to be taken before free_checks releases the lines it is computed from. */
    int failed = worst_verdict(&checks) == VERDICT_ERROR;
    free_checks(&checks);
    free_folder(&folder);
    return failed;
}

/* The --version line of one module; answers 1 when it cannot be read. */
static int version_line(Text *line, const File *file, const Width *width) {
    /* The width is not checked here: a readable module of the right format gets its version line
       even if it is built for another machine, which describe then shows. */
    enum Format format = system_of(width)->format;
    const Image *module = image_of(file, format);
    if (module == NULL) {
        add_why_unreadable(line, file, format);
        return 1;
    }
    text_add(line, "%s %s (%s), ", file->name, module->version ? module->version : "unknown",
             describe(file, format));
    /* The record is printed as it stands, without asking build_of, so a record that check_pair
       would call unknown is still shown. */
    if (module->build != NULL && *module->build)
        text_add(line, "built to %s", module->build);
    else
        text_add(line, "unknown build (%s does not say what it was built for)",
                 system_of(width)->build_record);
    return 0;
}

/* Prints a line for each module found and answers 1 if one of them could not be read. It reads the
   folder just as check_folder does, but runs none of the checks. */
int print_module_versions(const char *path) {
    if (is_bundle(path))
        return print_bundle_versions(path);
    Folder folder;
    memset(&folder, 0, sizeof folder);
    folder.path = path;
    int found = 0, failed = 0;
    if (read_folder(&folder)) {
        for (size_t w = 0; w < WIDTH_COUNT; ++w) {
            const File *file = &folder.modules[w];
            if (file->name == NULL)
                continue;
            /* Set before the line is made, so a module that is there but unreadable is reported as
               such and not as absent. */
            found = 1;
            Text line = {0};
            /* The answers are joined with |= and the loop goes on, so one unreadable module does
               not keep the others' versions from being printed. */
            failed |= version_line(&line, file, &widths[w]);
            print_line(text_of(&line));
            text_free(&line);
        }
    }
    if (!found) {
        Text line = {0};
        text_add(&line, "no module beside it in %s", path);
        print_line(text_of(&line));
        text_free(&line);
    }
    free_folder(&folder);
    return failed;
}

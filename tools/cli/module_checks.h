/* module_checks -- the checks of a module and its platform library that a
 * plain game folder (folder_check.c) and a macOS bundle (bundle_check.c)
 * share, read from the files' images; each adds its lines to checks. A width
 * is a row of the names table; its module's name is what the lines call the
 * module (a bundle's adds the slice: "libBrenlow.dylib (arm64)"). */
#ifndef BRENLOW_MODULE_CHECKS_H
#define BRENLOW_MODULE_CHECKS_H

#include "check_output.h"
#include "folder_check.h"
#include "summary.h"

/* How each system a row of the names table is for tells what goes wrong. */
typedef struct System {
    const char *name;
    enum Format format;
    int case_blind;             /* its file names are found in any case */
    const char *abi;            /* the vendor's library's, and an SDK build's */
    const char *build_record;   /* where the module says what it was built for */
    const char *wrong_machine;  /* what loading a library of another machine does */
    const char *lacking_name;   /* and one lacking a name the module imports */
    const char *symbol_prefix;  /* before a C name in the file's tables ("_" in Mach-O) */
    const char *system_library; /* the one library of the system a module needs, or null for any */
    int bundled;                /* its games keep the module in a bundle, not a plain folder */
} System;

/* One row of the names table: one width of one system. */
typedef struct Width {
    const char *system_name;
    int bits;
    const char *module, *platform, *surface_preset, *sdk_preset;
} Width;

/* A file of the folder or bundle, read once: its name as the lines give it
 * (null when absent) and its summary. */
typedef struct File {
    char *name;
    Summary summary;
} File;
/* Reads name in folder into file, at most limit bytes; of a program, its
 * headers only. A file that cannot be opened is a failed summary. */
void read_summarized(File *file, const char *folder, const char *name, size_t limit, int headers_only);
void free_file(File *file);
/* A new, empty file at the end of a list of count files. */
File *add_file(File **files, size_t *count);

const System *system_of(const Width *width);
const Width *width_of_system(const char *name); /* its first row */

int same_name(const char *a, const char *b, int case_blind);
int starts_with(const char *name, const char *start); /* in any case */
int ends_with(const char *name, const char *end);     /* in any case */
/* Lists, comma-separated, the names whose flag is not set. */
void list_unset(Text *out, const char *const *names, const int *set, int count);

enum Build { BUILD_UNKNOWN, BUILD_SURFACE, BUILD_SDK };
enum Build build_of(const Image *module);
/* A platform library that exports LocalSteam_ functions is the local one. */
int is_local(const Image *platform);

/* The five names from the platform library and nothing else but the system's;
 * imported: which of the five it imports. Answers 1 when it is so. */
int check_imports(Checks *checks, const Image *module, const Width *width, int imported[CONTRACT_IMPORTS]);
/* The twelve names, as C names: undecorated. */
void check_exports(Checks *checks, const Image *module, const Width *width);
/* Each name the module imports is among the platform library's exports. */
void check_platform_exports(Checks *checks, const Image *platform, const char *platform_name,
                            const Width *width, const int imported[CONTRACT_IMPORTS]);
/* What the module was built for against the library beside it. */
void check_pair(Checks *checks, const Image *module, const Image *platform, const char *platform_name,
                const Width *width, int ship);
/* steam_appid.txt (appid: its name in folder, or null when there is none);
 * beside_vendor: the vendor's platform library is there too. */
void check_appid(Checks *checks, const char *folder, const char *appid, int beside_vendor, int ship);

#endif

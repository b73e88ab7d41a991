/* folder_check -- the checks of a deployment folder, each read from the files
 * by pe_file (a Windows game's) and elf_file (a Linux game's) and never by
 * loading them, so that it runs on a build server of any system as well as on
 * the player's machine. */
#include "folder_check.h"

#include "elf_file.h"
#include "pe_file.h"

#include <dirent.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Modules and platform libraries are read whole; of a program only its
 * headers, which hold its machine (a game's executable can be huge). */
#define LIBRARY_LIMIT ((size_t)64 << 20)
/* Counted in bytes: 64 << 10 is 65536, where LIBRARY_LIMIT's 64 << 20 is 67108864. The programs'
   machine is all that the checks take from them, so none of their tables is walked. */
#define PROGRAM_LIMIT ((size_t)64 << 10)
/* The capacity append assumes of the buffer it is given, as it cannot see the real one. */
#define TEXT 1024
#define MAX_PROGRAMS 32
#define MAX_CHECKS 32
/* Pasted into format strings by literal concatenation (check_files and print_module_versions), so
   it must hold no percent sign. */
#define NO_MODULE "Brenlow.dll, Brenlow64.dll or libBrenlow.so"

/* The position of a name here is its index in Imports.imported and in Platform.has. contract_index
   turns a name into that index and list_unset turns unset flags back into names, so the three
   arrays must keep one order and one length. */
const char *const contract_imports[CONTRACT_IMPORTS] = {
    "SteamAPI_Init", "SteamAPI_Shutdown", "SteamUser", "SteamUserStats", "SteamRemoteStorage",
};
/* Exports.exported is indexed in the same order. Names are compared exactly, so a decorated export
   counts as a stranger and leaves the plain name missing. */
const char *const contract_exports[CONTRACT_EXPORTS] = {
    "Tarvik_Init",
    "Tarvik_Shutdown",
    "Tarvik_IsSteamInited",
    "Tarvik_GetUserDataFolder",
    "Tarvik_UnlockAchievement",
    "Tarvik_IsAchievementUnlocked",
    "Tarvik_IsCloudEnabled",
    "Tarvik_WriteFile",
    "Tarvik_ReadFile",
    "Tarvik_DeleteFile",
    "Tarvik_GetFileSize",
    "Tarvik_GetFileTimestamp",
};

/* The module's build, as its version resource's PlatformBuild value begins
 * (cmake/BrenlowNames.cmake writes them). */
#define SURFACE_BUILD "surface header"
/* The space at the end belongs to the prefix: check_pair skips strlen(SDK_BUILD) characters and
   prints what follows as the SDK the module was built to. */
#define SDK_BUILD "SDK header "

/* Libraries every Windows process has, which a module may import freely. */
static const char *const system_libraries[] = {
    "kernel32.dll", "ntdll.dll", "kernelbase.dll", "user32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
};
/* Matched as beginnings, whatever follows. is_system_library copies the start of a name into 16
   bytes, so a prefix added here may have at most 15 characters. */
static const char *const system_prefixes[] = {"api-ms-win-", "ext-ms-win-"};

/* One width of one system: the module, the platform library it pairs with,
 * their machine (a PE machine, or for an ELF library the machine of a 64-bit
 * file), the presets that build it, and how that system tells what goes
 * wrong. */
typedef struct Width {
    /* File names to look for and the bitness as messages print it. Windows rows match names in any
       case, the ELF row exactly. */
    const char *module, *platform, *bits;
    unsigned machine;
    /* Chooses the parser, the way names are compared and whether programs are checked; it also
       tells other_width that the row has no counterpart. */
    int elf;
    const char *surface_preset, *sdk_preset;
    const char *abi;           /* the vendor's library's, and an SDK build's */
    const char *build_record;  /* where the module says what it was built for */
    const char *wrong_machine; /* what loading a library of another machine does */
    const char *lacking_name;  /* and one lacking a name the module imports */
} Width;
/* Sizes the arrays of Folder too, so a width's index w stands for the same row in widths, modules
   and platforms. */
#define WIDTH_COUNT 3
#define WINDOWS_REFUSES "Windows refuses to load the module"
#define LOADER_REFUSES "the dynamic loader refuses the module"
/* The two Windows rows must stay at 0 and 1: other_width and check_programs reach the other
   bitness as !w, which gives 1 for 0 and 0 for 1. For the ELF row at 2, other_width answers -1. */
static const Width widths[WIDTH_COUNT] = {
    {"Brenlow.dll", "steam_api.dll", "32-bit", PE_MACHINE_X86, 0, "windows", "windows-msvc",
     "Microsoft's ABI", "its version resource", WINDOWS_REFUSES " (error 193)",
     WINDOWS_REFUSES " (error 127)"},
    {"Brenlow64.dll", "steam_api64.dll", "64-bit", PE_MACHINE_X64, 0, "windows64", "windows64-msvc",
     "Microsoft's ABI", "its version resource", WINDOWS_REFUSES " (error 193)",
     WINDOWS_REFUSES " (error 127)"},
    {"libBrenlow.so", "libsteam_api.so", "64-bit", ELF_MACHINE_X86_64, 1, "native", "native",
     "the Itanium C++ ABI", "its .note.brenlow", LOADER_REFUSES " (wrong ELF class or machine)",
     LOADER_REFUSES " (undefined symbol)"},
};

/* The width of the other bitness on the same system, or -1 when none is
 * built. */
static int other_width(int w) { return widths[w].elf ? -1 : !w; }

/* ---- Names ---------------------------------------------------------------- */

static int same_name(const char *a, const char *b) {
    /* Stops at the first difference or at the end of the shorter name. The final comparison then
       tells equal names (both at their NUL) from one that merely begins the other. */
    for (; *a && *b; ++a, ++b) {
        /* Folds ASCII capitals alone ('B' + 32 is 'b') and without the locale, so the answer is
           the same on any build server; other bytes must match exactly. */
        int x = *a >= 'A' && *a <= 'Z' ? *a + 32 : *a, y = *b >= 'A' && *b <= 'Z' ? *b + 32 : *b;
        if (x != y)
            return 0;
    }
    return *a == *b;
}

/* The length is compared first, because name + n - e would point before the string for a name
   shorter than the ending. The case does not matter: GAME.EXE ends with .exe. */
static int ends_with(const char *name, const char *end) {
    size_t n = strlen(name), e = strlen(end);
    return n >= e && same_name(name + n - e, end);
}

/* Whole names first, then prefixes, both in any case. */
static int is_system_library(const char *name) {
    for (size_t i = 0; i < sizeof system_libraries / sizeof *system_libraries; ++i)
        if (same_name(name, system_libraries[i]))
            return 1;
    for (size_t i = 0; i < sizeof system_prefixes / sizeof *system_prefixes; ++i) {
        size_t n = strlen(system_prefixes[i]);
        char start[16];
        /* The precision n cuts the name to the prefix's length, so that same_name can compare a
           beginning: "API-MS-WIN-CRT-HEAP-L1-1-0.DLL" becomes "API-MS-WIN-", which equals the
           first prefix. A shorter name is copied whole and fails to match. */
        snprintf(start, sizeof start, "%.*s", (int)n, name);
        if (same_name(start, system_prefixes[i]))
            return 1;
    }
    return 0;
}

/* The index of an exact, case-sensitive match, or -1; symbol names differ by case, unlike Windows
   file names. */
static int contract_index(const char *const *names, size_t count, const char *name) {
    for (size_t i = 0; i < count; ++i)
        if (strcmp(names[i], name) == 0)
            return (int)i;
    return -1;
}

/* Appends formatted text to a TEXT-sized buffer. */
static void append(char *text, const char *format, ...) {
    /* The text must already be terminated, as its end is found by strlen; a new buffer therefore
       starts as "" or zeroed. */
    size_t used = strlen(text);
    va_list arguments;
    va_start(arguments, format);
    /* The space left includes the terminator, so a text that does not fit is cut and still ends in
       NUL. Once the buffer is full, later calls add nothing. */
    vsnprintf(text + used, TEXT - used, format, arguments);
    va_end(arguments);
}

/* Lists, comma-separated, the names whose flag is not set. */
static void list_unset(const char *const *names, const int *set, int count, char *out) {
    /* A comma goes before a name only when out already holds text, so out must come in empty for a
       clean list. It stays empty when each flag is set, which callers test as "nothing missing". */
    for (int i = 0; i < count; ++i)
        if (!set[i])
            append(out, "%s%s", *out ? ", " : "", names[i]);
}

/* ---- The files ------------------------------------------------------------ */

typedef struct Binary {
    /* The two differ for a file that is there but is no PE or ELF file: it is still listed and
       reported, while its pe or ef must not be used. */
    int present, readable; /* readable: a PE (or ELF) file whose headers could be read */
    /* Tells which of pe and ef was filled; the functions below branch on it before touching
       either. */
    int elf;
    char name[256];
    /* The file's bytes, freed by free_folder or print_module_versions. An ElfFile points into
       them, so they must outlive each walk of its tables. */
    unsigned char *data;
    PeFile pe;
    ElfFile ef;
} Binary;

/* Fills a Binary that its caller has zeroed. */
static void read_binary(Binary *binary, const char *folder, const char *name, size_t limit, int elf) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    size_t size = 0;
    binary->present = pe_read_file(path, limit, &binary->data, &size);
    binary->elf = elf;
    snprintf(binary->name, sizeof binary->name, "%s", name);
    /* The parser runs only on a file that was read, and only the one for the expected format: an
       ELF file under a .dll name is present but not readable. */
    binary->readable = binary->present && (elf ? elf_parse(&binary->ef, binary->data, size)
                                               : pe_parse(&binary->pe, binary->data, size));
}

/* Text for messages in either state, so callers can print it without testing readable first. */
static const char *machine_of(const Binary *binary) {
    if (!binary->readable)
        return binary->elf ? "not an ELF library" : "not a Windows module";
    return binary->elf ? elf_machine_name(binary->ef.bits, binary->ef.machine)
                       : pe_machine_name(binary->pe.machine);
}

/* The machine a file of this width should have, in the same words as machine_of, so that the two
   can stand side by side in a message. The 64 holds because the one ELF row is 64-bit. */
static const char *width_machine(const Width *width) {
    return width->elf ? elf_machine_name(64, width->machine) : pe_machine_name(width->machine);
}

/* An unreadable file is of no width, so one test in check_module and check_platform covers both a
   broken file and one of another machine. */
static int of_width(const Binary *binary, const Width *width) {
    if (!binary->readable)
        return 0;
    /* ELF needs both tests: the class is a field apart from the machine, and a 32-bit class file
       can carry the x86-64 machine number (the x32 ABI). A PE machine number settles the width
       alone. */
    return binary->elf ? binary->ef.bits == 64 && binary->ef.machine == width->machine
                       : binary->pe.machine == width->machine;
}

/* The tables of either format, through one kind of visitor: an ELF module's
 * imports are the libraries it needs (name null) and then its undefined
 * symbols (library null). */
static int exports_of(const Binary *binary, PeNameVisitor visit, void *context) {
    /* Answers 0 when the table could not be read whole; what the visitor has gathered by then may
       be incomplete. */
    return binary->elf ? elf_exports(&binary->ef, visit, context) : pe_exports(&binary->pe, visit, context);
}
static int imports_of(const Binary *binary, PeNameVisitor visit, void *context) {
    /* Two walks feed the same visitor and both must succeed; when the needed libraries cannot be
       read, the symbols are not walked. */
    if (binary->elf)
        return elf_needed(&binary->ef, visit, context) && elf_imports(&binary->ef, visit, context);
    return pe_imports(&binary->pe, visit, context);
}

/* What the module says of itself: FileVersion or PlatformBuild. */
static int module_says(const Binary *module, const char *key, char *out, size_t size) {
    /* The two formats keep these texts in different places: PE under string keys, ELF as notes
       with numeric types, so the key is translated below. */
    if (!module->elf)
        return pe_version_string(&module->pe, key, out, size);
    /* Any key but FileVersion means the platform build. For an ELF module without the note,
       elf_note leaves out untouched, so callers set it beforehand to the text they want in that
       case. */
    unsigned type = strcmp(key, "FileVersion") == 0 ? ELF_NOTE_VERSION : ELF_NOTE_PLATFORM_BUILD;
    return elf_note(&module->ef, type, out, size);
}

/* All that the checks know of the folder. read_folder fills it once, the checks take it as const,
   and free_folder releases the buffers its binaries hold. */
typedef struct Folder {
    const char *path;
    Binary modules[WIDTH_COUNT], platforms[WIDTH_COUNT];
    Binary programs[MAX_PROGRAMS];
    /* program_count stops at MAX_PROGRAMS; more_programs records that others were left out, which
       check_files mentions. */
    int program_count, more_programs;
    int has_appid;
    /* The spelling found in the directory, for opening the file again where file names are
       case-sensitive. */
    char appid_name[256];
} Folder;

/* readdir promises no order, so sorting by name makes the report the same from one system to
   another. */
static int by_name(const void *a, const void *b) {
    return strcmp(((const Binary *)a)->name, ((const Binary *)b)->name);
}

/* Finds a Windows game's files by name as Windows does, in any case, and a
 * Linux game's as Linux does. */
static int read_folder(Folder *folder) {
    /* A directory that cannot be opened is the one failure reported to the caller. A file that
       cannot be read inside it just stays not present or not readable. */
    DIR *directory = opendir(folder->path);
    if (directory == NULL)
        return 0;
    const struct dirent *entry = NULL;
    while ((entry = readdir(directory)) != NULL) {
        const char *name = entry->d_name;
        for (int w = 0; w < WIDTH_COUNT; ++w) {
            int elf = widths[w].elf;
            if (elf ? strcmp(name, widths[w].module) == 0 : same_name(name, widths[w].module))
                read_binary(&folder->modules[w], folder->path, name, LIBRARY_LIMIT, elf);
            if (elf ? strcmp(name, widths[w].platform) == 0 : same_name(name, widths[w].platform))
                read_binary(&folder->platforms[w], folder->path, name, LIBRARY_LIMIT, elf);
        }
        /* Only noted here; check_appid opens and reads the file itself. */
        if (same_name(name, "steam_appid.txt")) {
            folder->has_appid = 1;
            snprintf(folder->appid_name, sizeof folder->appid_name, "%s", name);
        }
        if (ends_with(name, ".exe")) {
            /* The slot is counted even when the file cannot be read, so the program still appears
               in the lists, as "not a Windows module". */
            if (folder->program_count < MAX_PROGRAMS)
                read_binary(&folder->programs[folder->program_count++], folder->path, name, PROGRAM_LIMIT, 0);
            else
                folder->more_programs = 1;
        }
    }
    closedir(directory);
    /* Sorts the programs kept, after the limit was applied: with more than 32 of them, which ones
       are kept still follows the directory's order. */
    qsort(folder->programs, (size_t)folder->program_count, sizeof *folder->programs, by_name);
    return 1;
}

/* The folder was zeroed before reading, so the data of a file that was never met is null, which
   free accepts. The call is therefore right after a failed read_folder too. */
static void free_folder(Folder *folder) {
    for (int w = 0; w < WIDTH_COUNT; ++w) {
        free(folder->modules[w].data);
        free(folder->platforms[w].data);
    }
    for (int i = 0; i < folder->program_count; ++i)
        free(folder->programs[i].data);
}

/* ---- The checks' results -------------------------------------------------- */

enum Verdict { OK, WARNING, ERROR };
static const char *const verdict_names[] = {"ok", "warning", "error"};

/* One line of the report: read says what was found, fix what to do about it. A check with nothing
   to do leaves fix empty. */
typedef struct Check {
    char check[32];
    enum Verdict verdict;
    char read[TEXT], fix[TEXT];
} Check;

typedef struct Checks {
    Check list[MAX_CHECKS];
    int count;
} Checks;

/* A new check; its read and fix text are appended after. */
static Check *add(Checks *checks, const char *name, enum Verdict verdict) {
    /* Takes the checks beyond MAX_CHECKS, so callers can append without testing for null. Such a
       check is neither printed nor counted in the verdict. The checks below stay under the limit:
       1 for the files, 7 for each Windows width, 6 for the ELF one and 2 for steam_appid.txt make
       at most 23 of 32. */
    static Check overflow;
    Check *check = checks->count < MAX_CHECKS ? &checks->list[checks->count++] : &overflow;
    /* Empties read and fix, which append needs to find the end of the text. */
    memset(check, 0, sizeof *check);
    snprintf(check->check, sizeof check->check, "%s", name);
    check->verdict = verdict;
    return check;
}

/* ---- Each module and what is beside it ------------------------------------ */

/* The platform library of the module's width: there and of that width. */
static int check_platform(Checks *checks, const Folder *folder, int w) {
    /* Answers 1 only for a library of the right machine. On 0, check_module skips the checks that
       compare the module with it. */
    const Width *width = &widths[w];
    const Binary *platform = &folder->platforms[w];
    /* Used only for a better message, when the platform library of the other bitness was put there
       by mistake; null for the ELF row, which has no other. */
    const Binary *other = other_width(w) >= 0 ? &folder->platforms[other_width(w)] : NULL;
    if (!platform->present) {
        Check *c = add(checks, "platform", ERROR);
        append(c->read, "no %s beside %s", width->platform, width->module);
        if (other != NULL && other->present)
            append(c->read, ", only %s (%s), which a %s process cannot load", other->name, machine_of(other),
                   width->bits);
        append(c->fix, "add %s (%s), the platform library of the SDK the module was built for",
               width->platform, width_machine(width));
        return 0;
    }
    /* An unreadable library comes here as well, and machine_of then says that it is no module at
       all. */
    if (!of_width(platform, width)) {
        Check *c = add(checks, "platform", ERROR);
        append(c->read, "%s is %s, %s is %s: %s", platform->name, machine_of(platform), width->module,
               width_machine(width), width->wrong_machine);
        append(c->fix, "replace %s with the %s one of the SDK the module was built for", platform->name,
               width_machine(width));
        return 0;
    }
    Check *c = add(checks, "platform", OK);
    append(c->read, "%s (%s) beside %s", platform->name, machine_of(platform), width->module);
    return 1;
}

/* A program of the module's width must be there to load it; others are
 * launchers, crash handlers and the like. */
static void check_programs(Checks *checks, const Folder *folder, int w) {
    /* For the Windows rows alone, as the messages below name the other width through widths[!w]. */
    const Width *width = &widths[w];
    /* The programs are split in two lists, and which of them is empty decides the verdict. */
    char own[TEXT] = "", others[TEXT] = "";
    for (int i = 0; i < folder->program_count; ++i) {
        const Binary *program = &folder->programs[i];
        /* An unreadable program goes with the others, as nothing shows that it could load the
           module. */
        int same = program->readable && program->pe.machine == width->machine;
        append(same ? own : others, "%s%s (%s)", *(same ? own : others) ? ", " : "", program->name,
               machine_of(program));
    }
    /* Tested first, because without programs own is empty too and the next case would report an
       error with an empty list. Having none is only a warning: the executable may start in another
       folder. */
    if (folder->program_count == 0) {
        Check *c = add(checks, "programs", WARNING);
        append(c->read, "no .exe here to load %s", width->module);
        append(c->fix, "check the folder the game's %s executable starts in", width->bits);
    } else if (*own == '\0') {
        /* Programs are here, but none can load the module. With Brenlow.dll beside a lone 64-bit
           game.exe, the fix names Brenlow64.dll. */
        Check *c = add(checks, "programs", ERROR);
        append(c->read, "no %s program to load %s: %s", width->bits, width->module, others);
        append(c->fix, "a %s program loads %s: put the module of the game's width here (%s for %s)",
               widths[!w].bits, widths[!w].module, widths[w].module, width->bits);
    } else if (*others != '\0') {
        /* A mix, such as a 32-bit game with a 64-bit crash handler, is a warning because the files
           alone do not tell which program calls the module. */
        Check *c = add(checks, "programs", WARNING);
        append(c->read, "%s loads %s; %s cannot", own, width->module, others);
        append(c->fix,
               "fine for a launcher or crash handler; a program of the other width that calls the "
               "module needs %s",
               widths[!w].module);
    } else {
        Check *c = add(checks, "programs", OK);
        append(c->read, "%s loads %s", own, width->module);
    }
}

/* Gathered by visit_import over the module's tables. check_platform_exports reads imported again
   later, to ask of the platform library only what the module wants. */
typedef struct Imports {
    const Width *width;
    int imported[CONTRACT_IMPORTS];
    int needs_platform; /* an ELF module names the platform library among those it needs */
    char outside[TEXT]; /* what the module imports outside its contract */
} Imports;

/* Three shapes of call arrive here: a library alone (ELF needed), a symbol alone (ELF undefined)
   and both together (PE). */
static int visit_import(void *context, const char *library, const char *name) {
    Imports *imports = context;
    if (name == NULL) { /* a library an ELF module needs */
        if (strcmp(library, imports->width->platform) == 0)
            imports->needs_platform = 1;
        else
            append(imports->outside, "%sthe library %s", *imports->outside ? ", " : "", library);
    } else if (library == NULL) { /* a symbol it leaves to them */
        /* An ELF symbol does not say which library should supply it, so the name alone is judged
           here and needs_platform shows separately that the platform library is named at all. */
        int i = contract_index(contract_imports, CONTRACT_IMPORTS, name);
        if (i >= 0)
            imports->imported[i] = 1;
        else
            append(imports->outside, "%s%s", *imports->outside ? ", " : "", name);
    } else if (same_name(library, imports->width->platform)) {
        int i = contract_index(contract_imports, CONTRACT_IMPORTS, name);
        if (i >= 0)
            imports->imported[i] = 1;
        else
            append(imports->outside, "%s%s from %s", *imports->outside ? ", " : "", name, library);
    } else if (!is_system_library(library)) {
        /* A name from a library that is neither the platform's nor the system's. Imports from
           system libraries fall through and leave no trace. */
        append(imports->outside, "%s%s from %s", *imports->outside ? ", " : "", name, library);
    }
    /* Going on to the end lists all the strangers in one run and lets the walk's answer cover the
       whole table. */
    return 1;
}

/* The module imports the five names of the contract from its platform
 * library, and from nowhere else but the system. */
static void check_imports(Checks *checks, const Binary *module, const Width *width, Imports *imports) {
    /* Must be set before the walk: visit_import compares each library with this width's platform
       name. */
    imports->width = width;
    int whole = imports_of(module, visit_import, imports);
    char missing[TEXT] = "";
    list_unset(contract_imports, imports->imported, CONTRACT_IMPORTS, missing);
    /* Asked of ELF alone. In a PE file each import comes with its library, so a contract name
       counts only when it is taken from the platform library. */
    int unnamed = width->elf && !imports->needs_platform;
    if (!whole || *imports->outside || *missing || unnamed) {
        Check *c = add(checks, "imports", ERROR);
        /* One cause is told, in this order. An unreadable table comes first, since the lists
           gathered from it may be partial and would mislead. */
        if (!whole) {
            append(c->read, "%s: its import table cannot be read", module->name);
        } else if (*imports->outside) {
            append(c->read, "%s imports %s, outside the five names of %s", module->name, imports->outside,
                   width->platform);
        } else if (unnamed) {
            append(c->read, "%s does not name %s among the libraries it needs", module->name,
                   width->platform);
        } else {
            append(c->read, "%s does not import %s from %s", module->name, missing, width->platform);
        }
        append(c->fix, "use a %s of this release, as its build made it", width->module);
        return;
    }
    Check *c = add(checks, "imports", OK);
    append(c->read, "%s imports the five names of the contract from %s", module->name, width->platform);
}

/* Which of the twelve names were met, and the text of any others. */
typedef struct Exports {
    int exported[CONTRACT_EXPORTS];
    char other[TEXT];
} Exports;

static int visit_export(void *context, const char *library, const char *name) {
    (void)library;
    Exports *exports = context;
    /* An exact match is what catches decoration: _Tarvik_Init@4 is not in the list, so it lands in
       other while Tarvik_Init stays unset, and check_exports reports both. */
    int i = contract_index(contract_exports, CONTRACT_EXPORTS, name);
    if (i >= 0)
        exports->exported[i] = 1;
    else
        append(exports->other, "%s%s", *exports->other ? ", " : "", name);
    return 1;
}

/* Its own exports: the twelve names, undecorated (no _ before, no @n after). */
static void check_exports(Checks *checks, const Binary *module) {
    Exports exports;
    memset(&exports, 0, sizeof exports);
    int whole = exports_of(module, visit_export, &exports);
    char missing[TEXT] = "";
    list_unset(contract_exports, exports.exported, CONTRACT_EXPORTS, missing);
    /* Extra names are an error as much as missing ones: the exports must be the twelve and nothing
       more. */
    if (!whole || *exports.other || *missing) {
        Check *c = add(checks, "exports", ERROR);
        append(c->read, "%s", module->name);
        if (!whole)
            append(c->read, ": its export table cannot be read");
        if (*missing)
            append(c->read, " lacks %s", missing);
        if (*exports.other)
            append(c->read, "%s exports %s besides", *missing ? " and" : "", exports.other);
        append(c->fix, "use a %s of this release: hosts bind the twelve Tarvik_ names, undecorated",
               module->name);
        return;
    }
    Check *c = add(checks, "exports", OK);
    append(c->read, "%s exports the twelve Tarvik_ names, undecorated", module->name);
}

/* What a platform library's exports tell: whether it can serve the module, and which kind of
   library it is. */
typedef struct Platform {
    int has[CONTRACT_IMPORTS];
    int local; /* it exports LocalSteam_ functions: the local platform */
} Platform;

static int visit_platform_export(void *context, const char *library, const char *name) {
    (void)library;
    Platform *platform = context;
    /* Names outside the contract are passed over here, unlike in visit_export: a platform library
       may export far more than the module imports. */
    int i = contract_index(contract_imports, CONTRACT_IMPORTS, name);
    if (i >= 0)
        platform->has[i] = 1;
    /* The 11 is the length of "LocalSteam_". One such name is enough to mark the library as local. */
    if (strncmp(name, "LocalSteam_", 11) == 0)
        platform->local = 1;
    return 1;
}

/* Each name the module imports is among the platform library's exports. */
static int check_platform_exports(Checks *checks, const Binary *platform, const Width *width,
                                  const Imports *imports, Platform *found) {
    /* Fills found for the caller as well; check_module passes its local flag on to check_pair. */
    int whole = exports_of(platform, visit_platform_export, found);
    /* What it lacks of what the module imports. */
    int unneeded_or_there[CONTRACT_IMPORTS];
    /* list_unset names what is 0, so a name is set to 1 when the module does not import it or the
       library has it. Only a name imported and absent stays 0 and is listed. */
    for (int i = 0; i < CONTRACT_IMPORTS; ++i)
        unneeded_or_there[i] = !imports->imported[i] || found->has[i];
    char missing[TEXT] = "";
    list_unset(contract_imports, unneeded_or_there, CONTRACT_IMPORTS, missing);
    if (!whole || *missing) {
        Check *c = add(checks, "platform exports", ERROR);
        if (!whole)
            append(c->read, "%s: its export table cannot be read", platform->name);
        else
            append(c->read, "%s lacks %s, which %s imports: %s", platform->name, missing, width->module,
                   width->lacking_name);
        append(c->fix, "use the %s of the SDK release the module was built for", width->platform);
        return 0;
    }
    Check *c = add(checks, "platform exports", OK);
    append(c->read, "%s exports the five names %s imports", platform->name, width->module);
    return 1;
}

/* What the module was built for against the library beside it. */
static void check_pair(Checks *checks, const Binary *module, const Binary *platform, const Width *width,
                       int local) {
    /* build stays empty when an ELF module has no such note, which then counts as an unknown
       build. library is worded to follow "is" in the messages. */
    char build[512] = "", library[256] = "the local platform";
    module_says(module, "PlatformBuild", build, sizeof build);
    if (!local)
        snprintf(library, sizeof library,
                 "not the local platform: taken to be the vendor's, built from its SDK in %s", width->abi);
    /* Only the beginning is compared, as the value goes on with details. The two prefixes differ,
       so at most one flag is set; with local they make the cases below. */
    int surface = strncmp(build, SURFACE_BUILD, strlen(SURFACE_BUILD)) == 0;
    int sdk = strncmp(build, SDK_BUILD, strlen(SDK_BUILD)) == 0;
    Check *c = NULL;
    if (!surface && !sdk) {
        c = add(checks, "pair", WARNING);
        append(c->read, "%s: unknown build (%s does not say what it was built for); %s is %s", module->name,
               width->build_record, platform->name, library);
        append(c->fix,
               "use a build of a release that says it: preset %s for the local platform, preset %s "
               "configured with the SDK's BRENLOW_PLATFORM_* variables for the vendor's",
               width->surface_preset, width->sdk_preset);
    } else if (surface && !local) {
        /* A surface build beside a vendor's library. Both sides may have all the right names and
           still disagree on the layout of the methods behind them, which the import and export
           checks cannot see. */
        c = add(checks, "pair", ERROR);
        append(c->read, "%s was built to our %s; %s is %s: the module would call the wrong methods",
               module->name, build, platform->name, library);
        append(c->fix,
               "use the SDK build of %s: preset %s configured with that SDK's "
               "BRENLOW_PLATFORM_* variables",
               module->name, width->sdk_preset);
    } else if (sdk && local) {
        /* The opposite mismatch: an SDK build beside the local platform. */
        c = add(checks, "pair", ERROR);
        append(c->read,
               "%s was built to %s; %s is %s, built to our surface header: the process "
               "crashes after Init",
               module->name, build + strlen(SDK_BUILD), platform->name, library);
        append(c->fix,
               "beside the local platform use the surface build (preset %s); beside this SDK "
               "build, the SDK's own %s",
               width->surface_preset, width->platform);
    } else if (local) {
        /* Only a surface build can still be here, as an SDK build beside the local library was
           taken above. The pair matches, but stays a warning so that it is noticed before
           shipping. */
        c = add(checks, "pair", WARNING);
        append(c->read, "%s was built to our %s; %s is %s: the right pair for development", module->name,
               build, platform->name, library);
        append(c->fix,
               "never ship the local platform: ship the SDK build of %s (preset %s) beside the "
               "SDK's %s",
               module->name, width->sdk_preset, width->platform);
    } else {
        /* What is left is an SDK build beside a library that is not local. For a build of "SDK
           header X", the text printed is "X". */
        c = add(checks, "pair", OK);
        append(c->read, "%s was built to %s; %s is %s", module->name, build + strlen(SDK_BUILD),
               platform->name, library);
    }
}

static void check_module(Checks *checks, const Folder *folder, int w) {
    const Width *width = &widths[w];
    const Binary *module = &folder->modules[w];
    /* Also true for a module that could not be parsed. Nothing else of this width is checked then,
       because the tables and texts read below need a parsed file of the right machine. */
    if (!of_width(module, width)) {
        Check *c = add(checks, "module", ERROR);
        append(c->read, "%s is %s", module->name, machine_of(module));
        append(c->fix, "a %s process loads %s: put the %s build of the module here", width->bits,
               width->module, width->bits);
        return;
    }
    Check *c = add(checks, "module", OK);
    /* Stays empty when an ELF module has no version note, and is then shown as "unknown". */
    char version[64] = "";
    module_says(module, "FileVersion", version, sizeof version);
    append(c->read, "%s (%s), version %s", module->name, machine_of(module), *version ? version : "unknown");

    /* Kept for later: the module's own imports and exports are still checked without a usable
       platform library, so one run reports those problems too. */
    int has_platform = check_platform(checks, folder, w);
    if (!width->elf) /* a Linux game's programs have no name of their own to find them by */
        check_programs(checks, folder, w);
    Imports imports;
    /* Clears the flags and makes outside an empty string for append. */
    memset(&imports, 0, sizeof imports);
    check_imports(checks, module, width, &imports);
    check_exports(checks, module);
    if (!has_platform)
        return;
    Platform platform;
    memset(&platform, 0, sizeof platform);
    /* Must come before check_pair, which needs platform.local, and after check_imports, which
       filled imports. The pair is judged even when names are missing, since a mismatch may explain
       them. */
    check_platform_exports(checks, &folder->platforms[w], width, &imports, &platform);
    check_pair(checks, module, &folder->platforms[w], width, platform.local);
}

/* A platform library there that is not the local one: the vendor's. */
static int has_vendor_library(const Folder *folder) {
    /* Looks at all widths, whether or not their module is there, and stops at the first vendor
       library. */
    for (int w = 0; w < WIDTH_COUNT; ++w) {
        Platform platform;
        memset(&platform, 0, sizeof platform);
        /* The whole export table must have been read before the absence of LocalSteam_ names means
           anything; a library read in part is not counted. */
        if (folder->platforms[w].readable &&
            exports_of(&folder->platforms[w], visit_platform_export, &platform) && !platform.local)
            return 1;
    }
    return 0;
}

/* ---- steam_appid.txt ------------------------------------------------------ */

/* The application's id for a game started outside the client: a decimal
 * number and nothing else but a line break. The client's own reading of it
 * cannot be tried here, so what departs from that is a warning. */
static void check_appid(Checks *checks, const Folder *folder, int any_vendor_library) {
    /* An absent file is in order and ends the check, so the warning about shipping it cannot
       appear. */
    if (!folder->has_appid) {
        Check *c = add(checks, "steam_appid.txt", OK);
        append(c->read,
               "no steam_appid.txt: needed only when the game is started outside the client "
               "during development");
        return;
    }
    char path[4096], content[64] = "";
    snprintf(path, sizeof path, "%s/%s", folder->path, folder->appid_name);
    FILE *file = fopen(path, "rb");
    /* Reads at most 63 bytes, which leaves room for the terminator. A file that cannot be opened
       gives length 0 and ends as "not a decimal id alone". */
    size_t length = file ? fread(content, 1, sizeof content - 1, file) : 0;
    if (file)
        fclose(file);
    content[length] = '\0';
    /* The text is split after its leading digits and the rest must be empty or one line break.
       "480\r\n" gives 3 digits and passes; "480 " leaves a space and does not. */
    size_t digits = strspn(content, "0123456789");
    const char *rest = content + digits;
    int line_end = *rest == '\0' || strcmp(rest, "\n") == 0 || strcmp(rest, "\r\n") == 0;
    /* Zero in any length: "000" has 3 digits and 3 zeros, while "0480" has 4 digits and 1 zero.
       The test for digits keeps an empty file from counting as zero. */
    int zero = digits > 0 && strspn(content, "0") == digits;
    char shown[64] = "";
    for (size_t i = 0; i < length && i < 16; ++i)
        append(shown, content[i] >= 0x20 && content[i] < 0x7F ? "%c" : "\\x%02x", (unsigned char)content[i]);
    Check *c = NULL;
    /* Tested before the digits, because a file with the mark has none at its start and would get
       the vaguer message below. The casts matter where char is signed: there the byte 0xEF would
       be negative and never equal. */
    if (length >= 3 && (unsigned char)content[0] == 0xEF && (unsigned char)content[1] == 0xBB) {
        c = add(checks, "steam_appid.txt", WARNING);
        append(c->read, "steam_appid.txt begins with a byte-order mark (\"%s\")", shown);
        append(c->fix, "save it as plain ASCII: the application's id alone");
    } else if (digits == 0 || !line_end) {
        c = add(checks, "steam_appid.txt", WARNING);
        append(c->read, "steam_appid.txt holds \"%s\", not a decimal id alone", shown);
        append(c->fix, "write the application's id and nothing else (an optional line break)");
    } else if (zero) {
        c = add(checks, "steam_appid.txt", WARNING);
        append(c->read, "steam_appid.txt holds 0, which is no application's id");
        append(c->fix, "write the game's own application id");
    } else {
        c = add(checks, "steam_appid.txt", OK);
        /* The precision prints the digits alone, without the line break that may follow them. */
        append(c->read, "steam_appid.txt holds the application id %.*s", (int)digits, content);
    }
    /* A second check apart from the content's own: a well-formed file is still a warning beside a
       vendor's library. */
    if (any_vendor_library) {
        c = add(checks, "steam_appid.txt shipped", WARNING);
        append(c->read, "steam_appid.txt beside the vendor's platform library");
        append(c->fix, "it is for development: leave it out of the folder that ships");
    }
}

/* ---- Output --------------------------------------------------------------- */

static void json_string(const char *text) {
    putchar('"');
    /* Read as unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not taken for control
       characters and go out unchanged. */
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
        if (*p == '"' || *p == '\\')
            printf("\\%c", *p);
        else if (*p < 0x20)
            printf("\\u%04x", *p);
        else
            putchar(*p);
    }
    putchar('"');
}

static void print_checks(const Checks *checks, const char *folder, int json, enum Verdict worst) {
    if (json) {
        printf("{\"folder\": ");
        json_string(folder);
        printf(", \"verdict\": \"%s\", \"checks\": [", verdict_names[worst]);
    }
    for (int i = 0; i < checks->count; ++i) {
        const Check *c = &checks->list[i];
        if (json) {
            /* The comma goes before each check but the first, as JSON allows none after the last. */
            printf("%s\n  {\"check\": ", i ? "," : "");
            json_string(c->check);
            printf(", \"verdict\": \"%s\", \"read\": ", verdict_names[c->verdict]);
            json_string(c->read);
            printf(", \"fix\": ");
            json_string(c->fix);
            printf("}");
        } else {
            /* Padded to 7 characters, the length of "warning", so that the names of the checks
               line up. */
            printf("%-7s %s: %s", verdict_names[c->verdict], c->check, c->read);
            /* Left out of the text when empty, while the JSON form keeps the key with an empty
               string, so that its objects all have the same keys. */
            if (*c->fix)
                printf("; fix: %s", c->fix);
            printf("\n");
        }
    }
    if (json)
        printf("\n]}\n");
}

/* The files line: what is there, each with its machine. */
static void check_files(Checks *checks, const Folder *folder) {
    /* Begins as OK and is turned into an error further down if no module is found. */
    Check *c = add(checks, "files", OK);
    append(c->read, "%s:", folder->path);
    /* A space before the first item and a comma before the later ones. The closing "no ..." text
       uses it too, so it reads well after a list and after nothing. */
    const char *separator = " ";
    for (int w = 0; w < WIDTH_COUNT; ++w) {
        /* The module first, then its platform library, for each width. */
        for (int kind = 0; kind < 2; ++kind) {
            const Binary *binary = kind ? &folder->platforms[w] : &folder->modules[w];
            if (binary->present) {
                append(c->read, "%s%s (%s)", separator, binary->name, machine_of(binary));
                separator = ", ";
            }
        }
    }
    for (int i = 0; i < folder->program_count; ++i) {
        append(c->read, "%s%s (%s)", separator, folder->programs[i].name, machine_of(&folder->programs[i]));
        separator = ", ";
    }
    if (folder->more_programs)
        append(c->read, " and more programs");
    int any_module = 0;
    /* Presence is enough here; a module that is there but unreadable is reported by check_module. */
    for (int w = 0; w < WIDTH_COUNT; ++w)
        any_module |= folder->modules[w].present;
    if (!any_module) {
        c->verdict = ERROR;
        append(c->read, "%sno " NO_MODULE, separator);
        append(c->fix,
               "add Brenlow.dll for a 32-bit Windows game, Brenlow64.dll for a 64-bit one, "
               "libBrenlow.so for a Linux one");
    }
}

int check_folder(const char *path, int json) {
    /* Static, because the two together are large for a stack (the texts of 32 checks alone take 64
       KiB). Being shared between calls, they are cleared at each start, and two calls must not
       overlap. */
    static Folder folder;
    static Checks checks;
    memset(&folder, 0, sizeof folder);
    memset(&checks, 0, sizeof checks);
    folder.path = path;
    /* Even this failure goes through the ordinary report, so the JSON form stays complete. */
    if (!read_folder(&folder)) {
        Check *c = add(&checks, "files", ERROR);
        append(c->read, "cannot read the folder %s", path);
        append(c->fix, "give the game's folder: brenlow-cli check FOLDER");
    } else {
        check_files(&checks, &folder);
        /* A width without its module is skipped; if its platform library is there, it shows in the
           files line. */
        for (int w = 0; w < WIDTH_COUNT; ++w)
            if (folder.modules[w].present)
                check_module(&checks, &folder, w);
        check_appid(&checks, &folder, has_vendor_library(&folder));
    }
    enum Verdict worst = OK;
    /* Relies on the order of enum Verdict. Without any warning or error the result stays OK. */
    for (int i = 0; i < checks.count; ++i)
        if (checks.list[i].verdict > worst)
            worst = checks.list[i].verdict;
    print_checks(&checks, path, json, worst);
    free_folder(&folder);
    /* 1 for an error and 0 otherwise: warnings show in the report but do not make the check fail. */
    return worst == ERROR;
}

/* Works apart from check_folder: it opens each module by its name in widths instead of searching
   the directory, so on a case-sensitive file system the spelling must match. */
void print_module_versions(const char *path) {
    int found = 0;
    for (int w = 0; w < WIDTH_COUNT; ++w) {
        Binary module;
        /* Clears data as well, so that the free below is harmless for a module that was not read. */
        memset(&module, 0, sizeof module);
        read_binary(&module, path, widths[w].module, LIBRARY_LIMIT, widths[w].elf);
        if (module.present) {
            /* Set beforehand for a file that cannot be parsed or an ELF module without the notes:
               the version then prints as "unknown", and the empty build selects the second
               message. */
            char version[64] = "unknown", build[512] = "";
            /* pe or ef holds a parsed file only then; the texts must not be looked up otherwise. */
            if (module.readable) {
                module_says(&module, "FileVersion", version, sizeof version);
                module_says(&module, "PlatformBuild", build, sizeof build);
            }
            if (*build)
                printf("%s %s (%s), built to %s\n", widths[w].module, version, machine_of(&module), build);
            else
                printf("%s %s (%s), unknown build (%s does not say what it was built for)\n",
                       widths[w].module, version, machine_of(&module), widths[w].build_record);
            found = 1;
        }
        /* Freed in each round, after the printing, since the next round starts with a new Binary. */
        free(module.data);
    }
    if (!found)
        printf("no " NO_MODULE " beside it in %s\n", path);
}

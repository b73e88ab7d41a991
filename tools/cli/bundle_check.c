/* bundle_check -- a macOS bundle's checks. A universal file is one image per
 * slice; a process runs one architecture of its executable, and dyld loads
 * the same architecture of every library it needs, so every check of the
 * module's tables is made for each slice, and each architecture of the
 * executable must be in the module and the platform library. */
#include "bundle_check.h"

#include "macho_file.h"
#include "module_checks.h"
#include "plist.h"
#include "system_files.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Folders are written relative to the bundle, with no slash at the end: reaches compares a
   normalised path with them by strcmp, so a trailing slash here would make every run path miss. */
#define MACOS_FOLDER "Contents/MacOS"
#define FRAMEWORKS_FOLDER "Contents/Frameworks"
#define APPID_FILE "steam_appid.txt"
/* The slash belongs to the prefix, so what follows it is the file's name when the library lies
   beside its loader; platform_elsewhere takes a further slash as another folder. */
#define PLATFORM_BESIDE "@loader_path/"
/* A game's executable is read whole for its load commands, which each slice
 * begins with; the libraries are small. */
#define BUNDLE_FILE_LIMIT ((size_t)1 << 30)

/* Must be zeroed before read_bundle: a null name in a File, or a null string, means that the piece
   was not found, and the checks and free_bundle rely on that. The strings from text_copy, the
   files and debug_files are owned and go in free_bundle; path, width and module_folder are
   borrowed. */
typedef struct Bundle {
    const char *path;
    const Width *width;
    int has_plist;
    char *executable; /* Info.plist's CFBundleExecutable, or null */
    char *plist_why;  /* why Info.plist could not be read, or null */
    /* With a name from Info.plist the named file is kept even when it is no program, so that
       check_executable can say what it is. Without one, a file that fails piece_is for
       KIND_PROGRAM is dropped again. */
    File *programs;   /* the named executable, or every program in Contents/MacOS */
    size_t program_count;
    File module, platform, other_module; /* other_module: a second module's */
    /* MACOS_FOLDER or FRAMEWORKS_FOLDER itself, not a copy; null as long as no module was found.
       It belongs to module, not to other_module. */
    const char *module_folder;
    char *appid;       /* "Contents/MacOS/steam_appid.txt" when there */
    Names debug_files; /* .dSYM in or beside the bundle */
} Bundle;

/* The caller frees the answer. When the Text holds no characters a copy of "" is handed out
   instead, so callers can treat both cases alike. */
static char *joined(const char *folder, const char *name) {
    Text path = {0};
    text_add(&path, "%s/%s", folder, name);
    return path.chars != NULL ? path.chars : text_copy("");
}

int is_bundle(const char *path) {
    size_t length = strlen(path);
    while (length > 1 && path[length - 1] == '/')
        --length;
    /* The length is tested first: it keeps path + length - 4 within the string, and refuses a bare
       ".app" (length 4), which has no name before its ending. */
    return length > 4 && same_name(path + length - 4, ".app", 1) && path_kind(path) == PATH_FOLDER;
}

/* A file of the bundle, by its path within it ("Contents/Frameworks/libBrenlow.dylib"). */
static void read_piece(const Bundle *bundle, File *piece, const char *name, int headers_only) {
    /* headers_only is 1 for the programs and 0 for the libraries, whose tables the later checks go
       through. */
    read_summarized(piece, bundle->path, name, BUNDLE_FILE_LIMIT, headers_only);
}

/* Whether a piece is a readable Mach-O file whose images are all of kind. */
static int piece_is(const File *piece, enum Kind kind) {
    /* A piece that was not found has a null name, so callers may ask about it without testing
       first. */
    if (piece->name == NULL || piece->summary.format != FORMAT_MACHO || piece->summary.failed)
        return 0;
    /* One slice of another kind refuses the whole file: a universal file with a library for arm64
       and a program for x86_64 is neither a library nor a program here. */
    for (size_t i = 0; i < piece->summary.image_count; ++i)
        if (piece->summary.images[i].kind != kind)
            return 0;
    return 1;
}

/* Its slice of a machine, or null. */
static const Image *slice_of(const File *piece, enum Machine machine) {
    /* The null name is tested in the loop's condition, so a piece that was not found answers null,
       just as one without this machine's slice does. lacking_slice counts on that. */
    for (size_t i = 0; piece->name != NULL && i < piece->summary.image_count; ++i)
        if (piece->summary.images[i].machine == machine)
            return &piece->summary.images[i];
    return NULL;
}

/* What a file is: its slices ("x86_64, arm64"), or why it is none. */
static void describe(Text *out, const File *piece) {
    /* The format comes before failed, so a file of another format is called that, and "cannot be
       read" is left for Mach-O files whose reading failed. */
    if (piece->summary.format != FORMAT_MACHO) {
        text_add(out, "not a Mach-O file");
        return;
    }
    if (piece->summary.failed) {
        text_add(out, "cannot be read");
        return;
    }
    for (size_t i = 0; i < piece->summary.image_count; ++i)
        text_add(out, "%s%s", i ? ", " : "", machine_name(FORMAT_MACHO, &piece->summary.images[i]));
}

/* Why a piece is no readable Mach-O library: it cannot be read (and why), or
 * is not a library, or not a Mach-O file. */
static void add_why_no_library(Text *out, const File *piece) {
    /* Call it after piece_is has refused the piece as KIND_LIBRARY. A Mach-O file that was read
       without failure can then have been refused for its kind alone, which is why the last case
       may say "not a library". */
    if (piece->summary.format == FORMAT_MACHO && piece->summary.failed)
        text_add(out, "cannot be read: %s", piece->summary.why);
    else
        text_add(out, "is %s", piece->summary.format == FORMAT_MACHO ? "not a library" : "not a Mach-O file");
}

/* A line's text: "name (what it is)". */
static void add_piece(Text *out, const File *piece) {
    /* The piece must have been found, as its name is printed untested. */
    text_add(out, "%s (", piece->name);
    describe(out, piece);
    text_add(out, ")");
}

/* ---- Reading the bundle --------------------------------------------------- */

static void read_plist(Bundle *bundle) {
    char *path = joined(bundle->path, "Contents/Info.plist");
    unsigned char *data = NULL;
    size_t size = 0;
    /* The limit is 1 MiB. has_plist is read_file's own answer, so it is also 0 for a file that
       exists but was not read. */
    bundle->has_plist = read_file(path, (size_t)1 << 20, &data, &size);
    free(path);
    if (!bundle->has_plist)
        return;
    Bytes bytes;
    bytes_init(&bytes, data, size);
    char name[1024];
    /* An empty name counts as no name. Of executable and plist_why at most one is set; when both
       stay null although has_plist is set, the file was read but names no executable, and
       check_executable words the three cases apart. */
    if (plist_string(&bytes, "CFBundleExecutable", name, sizeof name) && *name != '\0')
        bundle->executable = text_copy(name);
    else if (bytes.failed)
        bundle->plist_why = text_copy(bytes.why);
    /* Released last, after the name or the reason has been copied out. */
    free(data);
}

/* The names in a folder of the bundle (folder: its path within it). */
static void list_in_bundle(const Bundle *bundle, const char *folder, Names *names) {
    char *path = joined(bundle->path, folder);
    list_folder(path, names);
    free(path);
}

/* A .dSYM of the folder, a debug file a shipped game must not hold. */
static void note_debug_file(Bundle *bundle, const char *folder, const char *name) {
    /* The folder is kept in the shown name, so an entry beside the bundle reads "../Game.app.dSYM"
       and one within it "Contents/MacOS/Game.dSYM". */
    if (!ends_with(name, ".dSYM"))
        return;
    char *shown = joined(folder, name);
    names_add(&bundle->debug_files, shown, NULL, 0);
    free(shown);
}

/* The module and the platform library of one folder of the bundle. */
static void read_module_folder(Bundle *bundle, const char *folder) {
    /* Called for Contents/MacOS first and Contents/Frameworks second, and that order decides which
       copy is the module. With one in each, module is the copy in Contents/MacOS, other_module the
       one in Contents/Frameworks, and module_folder stays "Contents/MacOS". */
    Names names = {0};
    list_in_bundle(bundle, folder, &names);
    for (size_t i = 0; i < names.count; ++i) {
        const char *name = names.items[i].text;
        /* Done before the module's name is asked for, so that every entry of the folder is looked
           at for debug files. */
        note_debug_file(bundle, folder, name);
        if (!same_name(name, bundle->width->module, 1))
            continue;
        /* The first match fills module, the next one other_module. A third finds the name of
           other_module set and is passed over below, since reading into a filled File would lose
           what it holds. */
        File *module = bundle->module.name == NULL ? &bundle->module : &bundle->other_module;
        if (module->name != NULL)
            continue;
        char *shown = joined(folder, name);
        read_piece(bundle, module, shown, 0);
        free(shown);
        /* The pointer itself is kept, so folder must outlive the bundle; both callers pass string
           constants. */
        if (module == &bundle->module)
            bundle->module_folder = folder;
    }
    names_free(&names);
}

/* The programs, the module and the platform library beside it. */
static void read_bundle(Bundle *bundle) {
    /* First of all, because the loop below chooses the programs by the executable's name. */
    read_plist(bundle);
    Names names = {0};
    list_in_bundle(bundle, MACOS_FOLDER, &names);
    for (size_t i = 0; i < names.count; ++i) {
        const char *name = names.items[i].text;
        char *shown = joined(MACOS_FOLDER, name);
        /* With a name, the file must match it exactly, by case too. Without one, every entry but
           the module and the platform library is tried as a program. */
        if (bundle->executable != NULL ? strcmp(name, bundle->executable) == 0
                                       : !same_name(name, bundle->width->module, 1) &&
                                             !same_name(name, bundle->width->platform, 1)) {
            File *program = add_file(&bundle->programs, &bundle->program_count);
            read_piece(bundle, program, shown, 1);
            /* Without Info.plist's name, the programs are the Mach-O files that are programs. */
            if (bundle->executable == NULL && !piece_is(program, KIND_PROGRAM)) {
                /* The file just added is the last of the array, so lowering the count takes it
                   out. It is freed first because free_bundle goes no further than program_count. */
                free_file(program);
                bundle->program_count--;
            }
        }
        /* Asked of each entry apart from the test above: without an executable's name this file is
           first tried as a program and dropped, then noted here. The first match is kept. */
        if (same_name(name, APPID_FILE, 1) && bundle->appid == NULL)
            bundle->appid = text_copy(shown);
        free(shown);
    }
    names_free(&names);
    /* Both calls come before the platform library is looked for, since they set module_folder. */
    read_module_folder(bundle, MACOS_FOLDER);
    read_module_folder(bundle, FRAMEWORKS_FOLDER);
    /* The platform library is looked for in the module's folder and nowhere else. One in
       Contents/Frameworks does not count when the module was taken from Contents/MacOS. */
    if (bundle->module_folder != NULL) {
        /* Two paths are needed: platform is the one within the bundle, for read_piece and the
           messages, and path is the full one, for path_kind. */
        char *platform = joined(bundle->module_folder, bundle->width->platform);
        char *path = joined(bundle->path, platform);
        /* Anything but a file leaves platform.name null, which check_platform reports as a missing
           library. */
        if (path_kind(path) == PATH_FILE)
            read_piece(bundle, &bundle->platform, platform, 0);
        free(path);
        free(platform);
    }
    /* Beside the bundle: its parent folder's .dSYM. */
    list_in_bundle(bundle, "..", &names);
    /* Every .dSYM of the parent folder is noted, whatever its name, not just one named after this
       bundle. */
    for (size_t i = 0; i < names.count; ++i)
        note_debug_file(bundle, "..", names.items[i].text);
    names_free(&names);
}

/* Works for a bundle of which little was found, as the memset left the rest null or zero. The
   checks borrow names and paths from the slices, so this comes after the last of them. */
static void free_bundle(Bundle *bundle) {
    free(bundle->executable);
    free(bundle->plist_why);
    for (size_t i = 0; i < bundle->program_count; ++i)
        free_file(&bundle->programs[i]);
    free(bundle->programs);
    free_file(&bundle->module);
    free_file(&bundle->platform);
    free_file(&bundle->other_module);
    free(bundle->appid);
    names_free(&bundle->debug_files);
}

/* ---- The files and the executable ---------------------------------------- */

static void check_files(Checks *checks, const Bundle *bundle) {
    /* Starts as OK and turns into an error below when there is no module. Missing programs are
       left to check_executable, and a missing platform library to check_platform. */
    Check *c = add_check(checks, "files", VERDICT_OK);
    text_add(&c->read, "%s:", bundle->path);
    /* A space before the first piece and a comma before the later ones. It is carried through both
       loops and into the text for a missing module, so that text reads well whether or not a piece
       was listed before it. */
    const char *separator = " ";
    for (size_t i = 0; i < bundle->program_count; ++i, separator = ", ") {
        text_add(&c->read, "%s", separator);
        add_piece(&c->read, &bundle->programs[i]);
    }
    const File *pieces[3] = {&bundle->module, &bundle->platform, &bundle->other_module};
    for (size_t i = 0; i < 3; ++i) {
        if (pieces[i]->name == NULL)
            continue;
        text_add(&c->read, "%s", separator);
        add_piece(&c->read, pieces[i]);
        separator = ", ";
    }
    if (bundle->module.name == NULL) {
        c->verdict = VERDICT_ERROR;
        text_add(&c->read, "%sno %s in %s or %s", separator, bundle->width->module, MACOS_FOLDER,
                 FRAMEWORKS_FOLDER);
        text_add(&c->fix, "put %s and %s in %s", bundle->width->module, bundle->width->platform,
                 FRAMEWORKS_FOLDER);
    }
    /* The module itself is there, so this is a warning in a check of its own, and the "files"
       check keeps its verdict. The later checks look at the first copy, the one in module. */
    if (bundle->other_module.name != NULL) {
        Check *twin = add_check(checks, "modules", VERDICT_WARNING);
        text_add(&twin->read, "%s and %s: which one the game loads depends on its run paths' order",
                 bundle->module.name, bundle->other_module.name);
        text_add(&twin->fix, "keep one of them, with %s beside it", bundle->width->platform);
    }
}

static void check_executable(Checks *checks, const Bundle *bundle) {
    if (bundle->executable != NULL) {
        /* When Info.plist gives a name, read_bundle adds no file but that one, so the first entry
           is the named executable and an empty list means that Contents/MacOS lacks it. */
        const File *program = bundle->program_count ? &bundle->programs[0] : NULL;
        Check *c = add_check(checks, "executable",
                             program && piece_is(program, KIND_PROGRAM) ? VERDICT_OK : VERDICT_ERROR);
        text_add(&c->read, "Info.plist names %s", bundle->executable);
        if (program == NULL) {
            text_add(&c->read, ", which %s does not hold", MACOS_FOLDER);
            text_add(&c->fix, "name the game's executable in CFBundleExecutable, or put it in %s",
                     MACOS_FOLDER);
        } else if (!piece_is(program, KIND_PROGRAM)) {
            text_add(&c->read, ": %s is ", program->name);
            /* piece_is refuses an unreadable file and a file of another kind alike, so failed is
               asked first; otherwise a damaged program would be called "not a program". */
            if (program->summary.format == FORMAT_MACHO && program->summary.failed)
                text_add(&c->read, "a Mach-O file that cannot be read: %s", program->summary.why);
            else if (program->summary.format == FORMAT_MACHO)
                text_add(&c->read, "a Mach-O file but not a program");
            else
                text_add(&c->read, "not a Mach-O file");
            text_add(&c->fix, "name the game's executable in CFBundleExecutable");
        } else {
            text_add(&c->read, ": ");
            add_piece(&c->read, program);
        }
        return;
    }
    /* No name was read. Programs found by their kind let the other checks go on, hence a warning;
       with none there is nothing to start, hence an error. */
    Check *c = add_check(checks, "executable", bundle->program_count ? VERDICT_WARNING : VERDICT_ERROR);
    /* has_plist comes first, because plist_why is also null when there was no file to read. */
    if (!bundle->has_plist)
        text_add(&c->read, "no Contents/Info.plist");
    else if (bundle->plist_why != NULL)
        text_add(&c->read, "Contents/Info.plist cannot be read: %s", bundle->plist_why);
    else
        text_add(&c->read, "Contents/Info.plist names no CFBundleExecutable");
    if (bundle->program_count == 0) {
        text_add(&c->read, ", and %s holds no Mach-O program", MACOS_FOLDER);
        text_add(&c->fix, "put the game's executable in %s and name it in Info.plist", MACOS_FOLDER);
        return;
    }
    /* From here on each of these programs is held to the same rules, so a helper tool in the
       folder can bring errors in the architecture and run path checks too. */
    text_add(&c->read, ": each Mach-O program in %s is taken for the game's:", MACOS_FOLDER);
    for (size_t i = 0; i < bundle->program_count; ++i) {
        text_add(&c->read, "%s", i ? ", " : " ");
        add_piece(&c->read, &bundle->programs[i]);
    }
    text_add(&c->fix, "name the game's executable in Info.plist's CFBundleExecutable: macOS starts no other");
}

/* Called when ship is set, though the debug files are gathered in every run. Each .dSYM gets its
   own error; with none there is a single OK, so the check shows in the answer either way. */
static void check_shipped(Checks *checks, const Bundle *bundle) {
    for (size_t i = 0; i < bundle->debug_files.count; ++i) {
        Check *c = add_check(checks, "shipped files", VERDICT_ERROR);
        text_add(&c->read, "%s is a debug file, which a shipped game must not hold or sit beside",
                 bundle->debug_files.items[i].text);
        text_add(&c->fix, "keep the .dSYM with the release, for crash reports");
    }
    if (bundle->debug_files.count == 0) {
        Check *c = add_check(checks, "shipped files", VERDICT_OK);
        text_add(&c->read, "no .dSYM in or beside the bundle");
    }
}

/* ---- The module, its platform library and the executable ----------------- */

/* The library of the pair lacking a slice of machine, or null. */
static const char *lacking_slice(const Bundle *bundle, enum Machine machine) {
    /* When both lack the slice the module is the one named, so the platform library's lack shows
       after the module is replaced. */
    if (slice_of(&bundle->module, machine) == NULL)
        return bundle->width->module;
    return slice_of(&bundle->platform, machine) == NULL ? bundle->width->platform : NULL;
}

/* Each architecture of every program in the module and the platform library. */
static void check_architectures(Checks *checks, const Bundle *bundle) {
    /* check_module calls this after check_platform has answered 1, so both libraries were read and
       a null slice means a missing architecture, not a missing file. */
    const char *module = bundle->width->module, *platform = bundle->width->platform;
    /* missing gathers a sentence for each program's slice that lacks a library, all the
       architectures that are complete. Both go into one check, which is an error as soon as
       missing holds anything. */
    Text missing = {0}, all = {0};
    for (size_t p = 0; p < bundle->program_count; ++p) {
        const Summary *program = &bundle->programs[p].summary;
        for (size_t i = 0; i < program->image_count; ++i) {
            const char *arch = machine_name(FORMAT_MACHO, &program->images[i]);
            /* Example: a program with x86_64 and arm64 beside a module with both and a platform
               library with x86_64 alone. x86_64 answers null and goes to all; arm64 answers the
               platform library's name and goes to missing. */
            const char *lacking = lacking_slice(bundle, program->images[i].machine);
            if (lacking != NULL) {
                text_add(&missing, "%s%s's %s slice: %s has no %s slice", missing.length ? "; " : "",
                         bundle->programs[p].name, arch, lacking, arch);
            } else if (strstr(text_of(&all), arch) == NULL) {
                /* Several programs may share an architecture, so it is added when the list does
                   not hold it yet: two universal programs still give "x86_64 and arm64". */
                text_add(&all, "%s%s", all.length ? " and " : "", arch);
            }
        }
    }
    Check *c = add_check(checks, "architectures", missing.length ? VERDICT_ERROR : VERDICT_OK);
    if (missing.length) {
        text_add(&c->read, "%s: %s (an Apple silicon Mac runs an x86_64 game only under Rosetta)",
                 text_of(&missing), system_of(bundle->width)->wrong_machine);
        text_add(&c->fix, "use the universal %s of this release and the SDK's universal %s", module,
                 platform);
    } else {
        /* With no program's slice to compare, both lists are empty and this says "no architecture"
           with an OK; check_executable has already reported the lack of a program. */
        text_add(&c->read, "%s in the executable, %s and %s", all.length ? text_of(&all) : "no architecture",
                 module, platform);
    }
    text_free(&missing);
    text_free(&all);
}

/* A path with . and .. taken out, in place; answers 0 when .. leaves it. */
static int normalised(char *path) {
    /* out is where the next kept part goes, and what lies before it is finished, each part with
       its slash. "Contents/MacOS//../Frameworks" grows to "Contents/MacOS/", skips the empty part,
       falls back to "Contents/" at "..", and ends as "Contents/Frameworks". */
    char *out = path;
    /* The path must end in a slash or hold a part that is dropped before its last one, as the
       paths from reaches do. The slash written after the last part then falls short of the
       terminator, which is what ends this loop. */
    for (char *part = path; *part != '\0';) {
        char *end = strchr(part, '/');
        size_t length = end != NULL ? (size_t)(end - part) : strlen(part);
        if (length == 2 && part[0] == '.' && part[1] == '.') {
            /* Nothing is left to take away, so the path would climb out of the bundle:
               "Contents/../.." fails at its second "..". */
            if (out == path)
                return 0;
            /* out stands just after a slash. The first step goes back over it, the others over the
               part's name, up to the slash before it or the start of the path. */
            for (--out; out > path && out[-1] != '/'; --out) {
            }
        } else if (length != 0 && !(length == 1 && part[0] == '.')) {
            /* memmove, because source and target may overlap: out lags behind part by no more than
               what was dropped so far. */
            memmove(out, part, length);
            out += length;
            *out++ = '/';
        }
        /* Steps over the slash when there is one. For an empty part, as in "//", this single step
           is what moves the loop on. */
        part += length + (end != NULL);
    }
    /* Takes off the slash written after the last kept part, so the result compares equal to
       MACOS_FOLDER or FRAMEWORKS_FOLDER. When no part is left, out is at the start and the path
       becomes "". */
    if (out > path)
        --out;
    *out = '\0';
    return 1;
}

/* Whether a run path of a program in Contents/MacOS reaches the folder. */
static int reaches(const char *run_path, const char *folder) {
    const char *rest = NULL;
    if (strncmp(run_path, "@executable_path", 16) == 0)
        rest = run_path + 16;
    else if (strncmp(run_path, "@loader_path", 12) == 0) /* the loader is the program itself */
        rest = run_path + 12;
    /* The token must be a whole part of the path: "@executable_pathology" is refused, and so is an
       absolute path such as "/usr/local/lib", which begins with neither token. */
    if (rest == NULL || (*rest != '\0' && *rest != '/'))
        return 0;
    /* Both tokens stand for Contents/MacOS, where the programs were read from.
       "@executable_path/../Frameworks" leaves "/../Frameworks", which joins to
       "Contents/MacOS//../Frameworks" and normalises to "Contents/Frameworks". */
    char *path = joined(MACOS_FOLDER, rest);
    /* normalised changes path in place and must run before the comparison, as && ensures. The
       comparison is by case. */
    int ok = normalised(path) && strcmp(path, folder) == 0;
    free(path);
    return ok;
}

/* The path a slice needs a library by whose file is name, or null. */
static const char *needed_path(const Image *slice, const char *name) {
    /* The answer points into the slice, so it must not be freed and lasts as long as the bundle's
       files. */
    for (size_t n = 0; n < slice->needed.count; ++n) {
        const char *library = slice->needed.items[n].text, *slash = strrchr(library, '/');
        /* The last part alone is compared, so "@rpath/libBrenlow.dylib" and
           "/usr/local/lib/libBrenlow.dylib" both match; a path without a slash is compared whole.
           Whether the folder is right is for the callers to judge. */
        if (same_name(slash != NULL ? slash + 1 : library, name, 1))
            return library;
    }
    return NULL;
}

/* Whether a program's slice that needs the module by needs finds it in the
 * folder: through one of its run paths (@rpath/...), or by the path itself. */
static int finds_module(const Image *slice, const char *needs, const char *folder) {
    if (strncmp(needs, "@rpath/", 7) == 0) {
        /* One run path that reaches the folder is enough, at whatever place in the list. When the
           module is there twice, the "modules" warning covers their order. */
        for (size_t r = 0; r < slice->run_paths.count; ++r)
            if (reaches(slice->run_paths.items[r].text, folder))
                return 1;
        return 0;
    }
    /* The path is cut below, and needs belongs to the slice, so the cut is made in a copy. */
    char *direct = text_copy(needs);
    char *cut = strrchr(direct, '/');
    if (cut != NULL)
        *cut = '\0';
    /* "@executable_path/../Frameworks/libBrenlow.dylib" is cut to "@executable_path/../Frameworks"
       and goes the way of a run path. A bare file name has no folder to cut, so it is not found. */
    int found = cut != NULL && reaches(direct, folder);
    free(direct);
    return found;
}

/* A program that links the module finds it where it is. */
static void check_run_paths(Checks *checks, const Bundle *bundle) {
    /* Needs module_folder, which is set whenever a module was found; check_bundle calls
       check_module in no other case. */
    Text wrong = {0}, linked = {0};
    for (size_t p = 0; p < bundle->program_count; ++p) {
        const Summary *program = &bundle->programs[p].summary;
        for (size_t i = 0; i < program->image_count; ++i) {
            const Image *slice = &program->images[i];
            const char *needs = needed_path(slice, bundle->width->module);
            /* A slice that does not link the module goes into neither list. When no slice links
               it, both stay empty and the check is OK with its own text below. */
            if (needs == NULL)
                continue;
            int found = finds_module(slice, needs, bundle->module_folder);
            /* Judged slice by slice, as each carries its own run paths: one program can stand in
               both lists, once as "(x86_64)" and once as "(arm64)". */
            Text *list = found ? &linked : &wrong;
            text_add(list, "%s%s (%s)", list->length ? ", " : "", bundle->programs[p].name,
                     machine_name(FORMAT_MACHO, slice));
            /* All the run paths were tried, but the message shows just the first, to stay short. */
            if (!found)
                text_add(list, " looks for %s in %s", needs,
                         slice->run_paths.count ? slice->run_paths.items[0].text : "no run path");
        }
    }
    /* A single slice that misses the module makes the whole check an error, and the slices that
       find it are then not mentioned. */
    Check *c = add_check(checks, "run path", wrong.length ? VERDICT_ERROR : VERDICT_OK);
    if (wrong.length) {
        text_add(&c->read, "%s, not %s: dyld cannot start the game (library not loaded)", text_of(&wrong),
                 bundle->module_folder);
        /* The run path advised depends on where the module is: plain "@executable_path" for
           Contents/MacOS, "@executable_path/../Frameworks" for the other folder. */
        text_add(&c->fix, "link the game with -rpath @executable_path%s",
                 strcmp(bundle->module_folder, MACOS_FOLDER) == 0 ? "" : "/../Frameworks");
    } else if (linked.length) {
        text_add(&c->read, "%s finds %s in %s", text_of(&linked), bundle->width->module,
                 bundle->module_folder);
    } else {
        text_add(&c->read, "the executable does not link %s: it is loaded by its full path",
                 bundle->width->module);
    }
    text_free(&wrong);
    text_free(&linked);
}

/* The path the module needs the platform library by when dyld would not
 * look for it beside the module (@loader_path/ and the file), or null. */
static const char *platform_elsewhere(const Bundle *bundle) {
    const Summary *module = &bundle->module.summary;
    for (size_t i = 0; i < module->image_count; ++i) {
        const char *library = needed_path(&module->images[i], bundle->width->platform);
        /* "@loader_path/" followed by the file's name is accepted. "@loader_path/../" and the name
           has a slash after the prefix and is returned, as is a path that starts with "@rpath/".
           Slices that do not need the library are passed over, and the first bad path found
           answers for the whole module. */
        size_t beside = strlen(PLATFORM_BESIDE);
        if (library != NULL &&
            (strncmp(library, PLATFORM_BESIDE, beside) != 0 || strchr(library + beside, '/')))
            return library;
    }
    return NULL;
}

/* The platform library beside the module, which loads it from its own folder. */
static int check_platform(Checks *checks, const Bundle *bundle) {
    /* Answers 1 when the library is there, can be read and is loaded from the module's own folder.
       check_module makes the checks that compare the two files depend on this. The module must
       already have passed piece_is, as its first slice is read here. */
    const Width *width = bundle->width;
    const File *platform = &bundle->platform;
    /* Written before it is known whether it is needed, since two of the cases end their advice
       with it. It is freed ahead of every return. */
    Text fix = {0};
    enum Build build = build_of(&bundle->module.summary.images[0]);
    text_add(&fix, "%s",
             build == BUILD_SURFACE ? "the local platform, which a developer kit's module is built for"
             : build == BUILD_SDK   ? "the platform library of the SDK the module was built for"
                                    : "the platform library the module was built for");
    /* Stays null until a case has reported an error, which is how the code below tells that it
       must stop. */
    Check *c = NULL;
    if (platform->name == NULL) {
        c = add_check(checks, "platform", VERDICT_ERROR);
        text_add(&c->read, "no %s beside %s", width->platform, bundle->module.name);
        text_add(&c->fix, "add %s to %s: %s", width->platform, bundle->module_folder, text_of(&fix));
    } else if (!piece_is(platform, KIND_LIBRARY)) {
        c = add_check(checks, "platform", VERDICT_ERROR);
        text_add(&c->read, "%s ", platform->name);
        add_why_no_library(&c->read, platform);
        text_add(&c->fix, "replace %s: %s", platform->name, text_of(&fix));
    }
    text_free(&fix);
    if (c != NULL)
        return 0;
    const char *elsewhere = platform_elsewhere(bundle);
    c = add_check(checks, "platform", elsewhere ? VERDICT_ERROR : VERDICT_OK);
    add_piece(&c->read, platform);
    text_add(&c->read, " beside %s", bundle->module.name);
    if (elsewhere != NULL) {
        text_add(&c->read, ", which loads it from %s, not from its own folder", elsewhere);
        text_add(&c->fix, "use a %s of this release: it loads %s%s", width->module, PLATFORM_BESIDE,
                 width->platform);
    }
    /* A library that is sound but loaded from elsewhere answers 0 as well: the game would not use
       the file that was read here, so its exports, signature and pairing are not checked. */
    return elsewhere == NULL;
}

/* An arm64 slice must be signed, every page as its hash says: macOS loads no
 * other code there. The module is signed by its linker, ad hoc, under its
 * file's name, until the game's own signature replaces it. */
static void check_signature(Checks *checks, const File *piece, const Width *width, int is_module) {
    /* Without an arm64 slice the function adds no check at all, not even an OK. */
    const Image *slice = slice_of(piece, MACHINE_ARM64);
    if (slice == NULL)
        return;
    const char *pages = NULL, *identifier = NULL;
    int ad_hoc = 0, by_linker = 0, identity = 0;
    /* A fact is a pair: from says what it is about, text what was found. There can be several
       signature facts, such as "ad hoc" and "linker-signed", so those are gathered as flags with
       |=. */
    for (size_t i = 0; i < slice->facts.count; ++i) {
        const Name *fact = &slice->facts.items[i];
        if (strcmp(fact->from, MACHO_FACT_PAGES) == 0)
            pages = fact->text;
        else if (strcmp(fact->from, MACHO_FACT_IDENTIFIER) == 0)
            identifier = fact->text;
        else if (strcmp(fact->from, MACHO_FACT_SIGNATURE) == 0) {
            ad_hoc |= strcmp(fact->text, "ad hoc") == 0;
            by_linker |= strcmp(fact->text, "linker-signed") == 0;
            identity |= strcmp(fact->text, "signed by an identity") == 0;
        }
    }
    const char *name = is_module ? width->module : width->platform;
    Check *c = NULL;
    /* The cases go from worst to mildest and the first that fits is reported: no page hashes,
       hashes that do not match, then a name that differs. The name is asked of the module alone,
       and not when an identity signed it, for the game may sign under a name of its own. */
    if (pages == NULL) {
        c = add_check(checks, "signature", VERDICT_ERROR);
        text_add(&c->read, "%s's arm64 slice is not signed: an Apple silicon Mac loads no unsigned code",
                 piece->name);
    } else if (strcmp(pages, MACHO_PAGES_MATCH) != 0) {
        c = add_check(checks, "signature", VERDICT_ERROR);
        text_add(&c->read,
                 "%s's arm64 slice was changed after it was signed (page hashes: %s): macOS refuses to "
                 "load it",
                 piece->name, pages);
    } else if (is_module && !identity && (identifier == NULL || strcmp(identifier, name) != 0)) {
        c = add_check(checks, "signature", VERDICT_WARNING);
        text_add(&c->read, "%s's arm64 slice is signed as %s, not %s: it was linked under another name",
                 piece->name, identifier != NULL ? identifier : "nothing", name);
    }
    /* The three faults share one advice, so it is added here, and the OK below is reached when
       none of them fitted. */
    if (c != NULL) {
        text_add(&c->fix, "use the %s of %s as its build made it, or sign the game with its identity", name,
                 is_module ? "this release" : "the SDK");
        return;
    }
    c = add_check(checks, "signature", VERDICT_OK);
    text_add(&c->read, "%s's arm64 slice is signed ", piece->name);
    if (identity)
        text_add(&c->read, "by an identity");
    else
        text_add(&c->read, "%s%s, as %s", ad_hoc ? "ad hoc" : "", by_linker ? " by its linker" : "",
                 identifier != NULL ? identifier : "");
    text_add(&c->read, ", every page as its hash says");
}

/* The checks of each slice of the module, named "libBrenlow.dylib (arm64)". */
static void check_slices(Checks *checks, const Bundle *bundle, int has_platform, int ship) {
    const Summary *module = &bundle->module.summary;
    /* A copy, so that the module's name can be changed for the messages while bundle->width keeps
       the plain file name for the checks after the loop. */
    Width width = *bundle->width;
    for (size_t i = 0; i < module->image_count; ++i) {
        const Image *slice = &module->images[i];
        Text name = {0};
        text_add(&name, "%s (%s)", bundle->width->module, machine_name(FORMAT_MACHO, slice));
        /* Borrowed from name, which is freed at the end of each round, so width must not be used
           after the loop. */
        width.module = text_of(&name);
        /* Zeroed for each slice. check_imports gets it first and check_platform_exports
           afterwards, so that order must stay and the marks of one architecture do not reach the
           next. */
        int imported[CONTRACT_IMPORTS] = {0};
        check_imports(checks, slice, &width, imported);
        check_exports(checks, slice, &width);
        const Image *platform = slice_of(&bundle->platform, slice->machine);
        /* The platform library may lack this slice. That is no fault by itself, and
           check_architectures has already reported it if a program needs it. */
        if (has_platform && platform != NULL)
            check_platform_exports(checks, platform, bundle->platform.name, &width, imported);
        text_free(&name);
    }
    /* Given bundle->width, not the copy: the signature's identifier is compared with
       "libBrenlow.dylib", and the label "libBrenlow.dylib (arm64)" would not match it. */
    check_signature(checks, &bundle->module, bundle->width, 1);
    if (has_platform) {
        check_signature(checks, &bundle->platform, bundle->width, 0);
        /* Made once for the two files, with the first slice of each standing for the rest. */
        check_pair(checks, &module->images[0], &bundle->platform.summary.images[0], bundle->platform.name,
                   bundle->width, ship);
    }
}

static void check_module(Checks *checks, const Bundle *bundle, int ship) {
    const File *module = &bundle->module;
    /* Everything below reads the module's slices, so a file that is no readable library ends its
       checks here with one error. */
    if (!piece_is(module, KIND_LIBRARY)) {
        Check *c = add_check(checks, "module", VERDICT_ERROR);
        text_add(&c->read, "%s ", module->name);
        add_why_no_library(&c->read, module);
        text_add(&c->fix, "use a %s of this release, as its build made it", bundle->width->module);
        return;
    }
    const Image *first = &module->summary.images[0];
    Check *c = add_check(checks, "module", VERDICT_OK);
    add_piece(&c->read, module);
    text_add(&c->read, ", version %s",
             first->version != NULL && *first->version ? first->version : "unknown");
    /* Decides what can be compared: without a usable platform library the architecture check is
       left out and check_slices does the module's part alone. The run paths concern just the
       programs and the module, so they are checked either way. */
    int has_platform = check_platform(checks, bundle);
    if (has_platform)
        check_architectures(checks, bundle);
    check_run_paths(checks, bundle);
    check_slices(checks, bundle, has_platform, ship);
}

/* Answers 1 when the worst verdict is an error and 0 otherwise, so warnings alone do not fail the
   bundle. */
int check_bundle(const char *path, int json, int ship) {
    Bundle bundle;
    memset(&bundle, 0, sizeof bundle);
    bundle.path = path;
    bundle.width = width_of_system("macos");
    Checks checks = {0};
    read_bundle(&bundle);
    check_files(&checks, &bundle);
    check_executable(&checks, &bundle);
    if (ship)
        check_shipped(&checks, &bundle);
    /* A missing module has already been reported by check_files, and check_module would print its
       null name. */
    if (bundle.module.name != NULL)
        check_module(&checks, &bundle, ship);
    /* piece_is comes first, so is_local is not asked about a platform library that is missing or
       could not be read; vendor is then 0. */
    int vendor = piece_is(&bundle.platform, KIND_LIBRARY) && !is_local(&bundle.platform.summary.images[0]);
    check_appid(&checks, path, bundle.appid, vendor, ship);
    print_checks(&checks, path, json, ship);
    /* Taken before the checks are freed, since the verdict is read from them. */
    int failed = worst_verdict(&checks) == VERDICT_ERROR;
    free_checks(&checks);
    free_bundle(&bundle);
    return failed;
}

/* Prints one line for the module and makes no checks. It answers 1 for a module that is there but
   is no readable library; a bundle without a module gets its line and answers 0. */
int print_bundle_versions(const char *path) {
    Bundle bundle;
    memset(&bundle, 0, sizeof bundle);
    bundle.path = path;
    bundle.width = width_of_system("macos");
    read_bundle(&bundle);
    const File *module = &bundle.module;
    Text line = {0};
    int failed = 0;
    if (module->name == NULL) {
        text_add(&line, "no %s in %s of %s", bundle.width->module, MACOS_FOLDER " or " FRAMEWORKS_FOLDER,
                 path);
    } else if (!piece_is(module, KIND_LIBRARY)) {
        failed = 1;
        text_add(&line, "%s ", module->name);
        add_why_no_library(&line, module);
    } else {
        /* Version and build come from the first slice, while describe lists every slice, as in
           "Contents/MacOS/libBrenlow.dylib 1.2 (x86_64, arm64), built to ...". */
        const Image *first = &module->summary.images[0];
        text_add(&line, "%s %s (", module->name, first->version ? first->version : "unknown");
        describe(&line, module);
        text_add(&line, "), ");
        if (first->build != NULL && *first->build)
            text_add(&line, "built to %s", first->build);
        else
            text_add(&line, "unknown build (%s does not say what it was built for)",
                     system_of(bundle.width)->build_record);
    }
    print_line(text_of(&line));
    text_free(&line);
    free_bundle(&bundle);
    return failed;
}

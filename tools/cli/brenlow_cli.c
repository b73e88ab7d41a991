/* brenlow-cli -- runs Brenlow's exports from the command line, in the order
 * given and in one process, and prints each answer: a way for an integrator
 * to try the module beside any platform library, the local one or a real one
 * on a player's machine.
 *
 * It is a host like any other: it loads Brenlow.dll from its own folder and
 * binds the exports by name through function types of its own, written to
 * the widths of the module's interface (one-byte booleans, 32-bit counts, a
 * 64-bit timestamp), so it does not move with the header.
 *
 * `check` and `--version` read files and load nothing: they build on any
 * system (folder_check.c), the commands that load the module on Windows only. */
#include "check_output.h"
#include "folder_check.h"
#include "pe_file.h"
#include "system_files.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <inttypes.h>
#include <io.h>
#include <stdarg.h>
#include <windows.h>

#include <shellapi.h> /* after windows.h, which it needs */
#else
#include <unistd.h>
#endif

#define PROGRAM "brenlow-cli"
/* clang-format off */
#define FOLDER_USAGE \
    "  " PROGRAM " check [--json] [--ship] [FOLDER]\n" \
    "Reads a game's folder (by default this program's own) without loading\n" \
    "anything, and prints one line per check: the verdict (ok, warning, error),\n" \
    "what it read and the fix; --json prints them as one JSON document. --ship\n" \
    "checks a folder about to ship: what it must not hold is an error too.\n" \
    "Exit status: 0 no check is an error; 1 one is; 2 a bad command line.\n" \
    "\n" \
    "  " PROGRAM " --version [FOLDER]\n" \
    "Prints this program's version, and each module's in FOLDER (by default\n" \
    "this program's own) with what it was built for, read from the file.\n"
/* clang-format on */

#if defined(_WIN32)
/* The module, and the one library it imports besides the system's, as a
 * process of this program's bitness loads them: the build's row of the names
 * table. */
#define MODULE_NAME BRENLOW_BUILD_MODULE_FILE
#define PLATFORM_NAME BRENLOW_BUILD_PLATFORM_FILE
#if defined(_WIN64)
#define OWN_MACHINE IMAGE_FILE_MACHINE_AMD64
#else
#define OWN_MACHINE IMAGE_FILE_MACHINE_I386
#endif
#define MODULE_FILE L"" MODULE_NAME
#define PLATFORM_FILE L"" PLATFORM_NAME

/* clang-format off */
static const char usage[] =
    "usage: " PROGRAM " COMMAND [ARGUMENT...] [COMMAND [ARGUMENT...]]...\n"
    "Loads " MODULE_NAME " from this program's folder and runs the commands in\n"
    "order in one process, printing each export's answer.\n"
    "\n"
    "  init                 Tarvik_Init\n"
    "  shutdown             Tarvik_Shutdown\n"
    "  inited               Tarvik_IsSteamInited\n"
    "  folder               Tarvik_GetUserDataFolder\n"
    "  unlock NAME          Tarvik_UnlockAchievement\n"
    "  achieved NAME        Tarvik_IsAchievementUnlocked: the answer and the flag\n"
    "  cloud                Tarvik_IsCloudEnabled\n"
    "  write NAME FILE|-    Tarvik_WriteFile with the bytes of FILE, or of standard input\n"
    "  read NAME FILE|-     Tarvik_GetFileSize, then Tarvik_ReadFile of that many bytes\n"
    "                       into FILE, or to standard output\n"
    "  delete NAME          Tarvik_DeleteFile\n"
    "  size NAME            Tarvik_GetFileSize\n"
    "  timestamp NAME       Tarvik_GetFileTimestamp: the value and its UTC date\n"
    "\n"
    "Answers go to standard output; when a read goes there, they go to standard\n"
    "error instead. A failure is an answer of false, 0 (inited, size, timestamp),\n"
    "empty text (folder), or fewer bytes read than the size; each is named on\n"
    "standard error and the commands after it still run.\n"
    "Exit status: 0 all answers were successes; 1 some answer was a failure, or\n"
    "the module or one of its exports could not be loaded; 2 a bad command line\n"
    "(then nothing runs).\n"
    "\n"
    FOLDER_USAGE;
/* clang-format on */

#endif

/* clang-format off */
enum Export {
    EXPORT_INIT, EXPORT_SHUTDOWN, EXPORT_INITED, EXPORT_FOLDER, EXPORT_UNLOCK, EXPORT_ACHIEVED, EXPORT_CLOUD,
    EXPORT_WRITE, EXPORT_READ, EXPORT_DELETE, EXPORT_SIZE, EXPORT_TIMESTAMP, EXPORT_COUNT
};
/* clang-format on */
/* The enum follows the contract's order, whose names the folder check reads. */
typedef char export_count_is_the_contracts[EXPORT_COUNT == CONTRACT_EXPORTS ? 1 : -1];

#if defined(_WIN32)
/* ---- The module, bound by name ------------------------------------------ */

typedef uint8_t(__cdecl *BooleanOfNothing)(void);
typedef void(__cdecl *Nothing)(void);
typedef int32_t(__cdecl *Int32OfNothing)(void);
typedef const char *(__cdecl *TextOfNothing)(void);
typedef uint8_t(__cdecl *BooleanOfName)(const char *name);
typedef uint8_t(__cdecl *BooleanOfNameAndFlag)(const char *name, uint8_t *flag);
typedef uint8_t(__cdecl *BooleanOfWrite)(const char *name, const void *data, int32_t bytes);
typedef int32_t(__cdecl *Int32OfRead)(const char *name, void *buffer, int32_t capacity);
typedef int32_t(__cdecl *Int32OfName)(const char *name);
typedef int64_t(__cdecl *Int64OfName)(const char *name);

static FARPROC exports[EXPORT_COUNT];
#define BOUND(type, which) ((type)(void *)exports[which])

/* Where answers go, and how many were failures. */
static FILE *report;
static int failures;

static void fail(const char *command, const char *operand, const char *format, ...) {
    va_list arguments;
    fflush(report);
    fprintf(stderr, PROGRAM ": %s%s%s failed: ", command, operand ? " " : "", operand ? operand : "");
    va_start(arguments, format);
    vfprintf(stderr, format, arguments);
    va_end(arguments);
    fputc('\n', stderr);
    ++failures;
}

static const char *true_or_false(uint8_t answer) { return answer ? "true" : "false"; }

/* ---- Local files and standard streams ----------------------------------- */

static int is_standard_stream(const char *file) { return strcmp(file, "-") == 0; }

/* Reads all of file ("-": standard input) into *data; answers the byte
 * count, or -1 when it cannot be read or is too long for a 32-bit count. */
static long long read_all(const char *file, char **data) {
    FILE *stream = is_standard_stream(file) ? stdin : fopen(file, "rb");
    if (stream == NULL)
        return -1;
    size_t length = 0, capacity = 0;
    char *buffer = NULL;
    for (;;) {
        if (length == capacity) {
            capacity = capacity ? capacity * 2 : 65536;
            char *grown = capacity <= (size_t)INT32_MAX + 1 ? realloc(buffer, capacity) : NULL;
            if (grown == NULL) {
                length = (size_t)-1;
                break;
            }
            buffer = grown;
        }
        size_t got = fread(buffer + length, 1, capacity - length, stream);
        length += got;
        if (got == 0) {
            if (ferror(stream))
                length = (size_t)-1;
            break;
        }
    }
    if (stream != stdin)
        fclose(stream);
    if (length == (size_t)-1 || length > INT32_MAX) {
        free(buffer);
        return -1;
    }
    *data = buffer;
    return (long long)length;
}

static int write_all(const char *file, const void *data, size_t bytes) {
    FILE *stream = is_standard_stream(file) ? stdout : fopen(file, "wb");
    if (stream == NULL)
        return 0;
    int whole = fwrite(data, 1, bytes, stream) == bytes;
    whole = (stream == stdout ? fflush(stream) : fclose(stream)) == 0 && whole;
    return whole;
}

/* ---- Dates --------------------------------------------------------------- */

/* The UTC date of seconds since 1970 in ISO 8601, for every 64-bit value (years
 * outside 0000-9999 get a sign and at least five digits). The proleptic
 * Gregorian calendar from day counts, so that no C runtime limit applies. */
static void iso_8601(int64_t seconds, char *out, size_t size) {
    int64_t days = seconds / 86400, second_of_day = seconds % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        days -= 1;
    }
    days += 719468; /* from 1970-01-01 to 0000-03-01 */
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t day_of_era = days - era * 146097;
    int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t month_from_march = (5 * day_of_year + 2) / 153;
    int day = (int)(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    int month = (int)(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    int64_t year = year_of_era + era * 400 + (month <= 2);
    int hour = (int)(second_of_day / 3600), minute = (int)(second_of_day / 60 % 60);
    int second = (int)(second_of_day % 60);
    const char *year_format = year >= 0 && year <= 9999 ? "%04" PRId64 : "%+06" PRId64;
    int written = snprintf(out, size, year_format, year);
    snprintf(out + written, size - (size_t)written, "-%02d-%02dT%02d:%02d:%02dZ", month, day, hour, minute,
             second);
}

/* ---- The commands ------------------------------------------------------- */

/* Prints the boolean answer of an export called with nothing or with a name
 * (null for nothing); false is a failure. */
static void answered(const char *command, const char *name, enum Export which, uint8_t answer) {
    if (name != NULL)
        fprintf(report, "%s(\"%s\") -> %s\n", contract_exports[which], name, true_or_false(answer));
    else
        fprintf(report, "%s() -> %s\n", contract_exports[which], true_or_false(answer));
    if (!answer)
        fail(command, name, "%s answered false", contract_exports[which]);
}

static void run_init(char **operand) {
    (void)operand;
    answered("init", NULL, EXPORT_INIT, BOUND(BooleanOfNothing, EXPORT_INIT)());
}

static void run_shutdown(char **operand) {
    (void)operand;
    BOUND(Nothing, EXPORT_SHUTDOWN)();
    fprintf(report, "Tarvik_Shutdown()\n");
}

static void run_inited(char **operand) {
    (void)operand;
    int32_t answer = BOUND(Int32OfNothing, EXPORT_INITED)();
    fprintf(report, "Tarvik_IsSteamInited() -> %" PRId32 "\n", answer);
    if (answer == 0)
        fail("inited", NULL, "Tarvik_IsSteamInited answered 0");
}

static void run_folder(char **operand) {
    (void)operand;
    const char *answer = BOUND(TextOfNothing, EXPORT_FOLDER)();
    if (answer == NULL) {
        fprintf(report, "Tarvik_GetUserDataFolder() -> null\n");
        fail("folder", NULL, "Tarvik_GetUserDataFolder answered null");
        return;
    }
    fprintf(report, "Tarvik_GetUserDataFolder() -> \"%s\"\n", answer);
    if (*answer == '\0')
        fail("folder", NULL, "Tarvik_GetUserDataFolder answered empty text");
}

static void run_unlock(char **operand) {
    answered("unlock", operand[0], EXPORT_UNLOCK, BOUND(BooleanOfName, EXPORT_UNLOCK)(operand[0]));
}

static void run_achieved(char **operand) {
    /* A value the platform never writes shows whether it wrote the flag. */
    const uint8_t unwritten = 0xA5;
    uint8_t flag = unwritten;
    uint8_t answer = BOUND(BooleanOfNameAndFlag, EXPORT_ACHIEVED)(operand[0], &flag);
    fprintf(report, "Tarvik_IsAchievementUnlocked(\"%s\", &unlocked) -> %s, unlocked = %s\n", operand[0],
            true_or_false(answer), flag == unwritten ? "(not written)" : true_or_false(flag));
    if (!answer)
        fail("achieved", operand[0], "Tarvik_IsAchievementUnlocked answered false");
}

static void run_cloud(char **operand) {
    (void)operand;
    answered("cloud", NULL, EXPORT_CLOUD, BOUND(BooleanOfNothing, EXPORT_CLOUD)());
}

static void run_write(char **operand) {
    char *data = NULL;
    long long bytes = read_all(operand[1], &data);
    if (bytes < 0) {
        fail("write", operand[0], "cannot read %s",
             is_standard_stream(operand[1]) ? "standard input" : operand[1]);
        return;
    }
    uint8_t answer = BOUND(BooleanOfWrite, EXPORT_WRITE)(operand[0], data, (int32_t)bytes);
    fprintf(report, "Tarvik_WriteFile(\"%s\", <%lld bytes of %s>, %lld) -> %s\n", operand[0], bytes,
            is_standard_stream(operand[1]) ? "standard input" : operand[1], bytes, true_or_false(answer));
    free(data);
    if (!answer)
        fail("write", operand[0], "Tarvik_WriteFile answered false");
}

static void run_read(char **operand) {
    int32_t size = BOUND(Int32OfName, EXPORT_SIZE)(operand[0]);
    fprintf(report, "Tarvik_GetFileSize(\"%s\") -> %" PRId32 "\n", operand[0], size);
    if (size <= 0) {
        fail("read", operand[0], "Tarvik_GetFileSize answered %" PRId32 ", nothing to read", size);
        return;
    }
    char *buffer = malloc((size_t)size);
    if (buffer == NULL) {
        fail("read", operand[0], "no memory for %" PRId32 " bytes", size);
        return;
    }
    int32_t got = BOUND(Int32OfRead, EXPORT_READ)(operand[0], buffer, size);
    fprintf(report, "Tarvik_ReadFile(\"%s\", buffer, %" PRId32 ") -> %" PRId32 "\n", operand[0], size, got);
    size_t kept = got < 0 ? 0 : got > size ? (size_t)size : (size_t)got;
    if (!write_all(operand[1], buffer, kept))
        fail("read", operand[0], "cannot write %s",
             is_standard_stream(operand[1]) ? "standard output" : operand[1]);
    else if (got != size)
        fail("read", operand[0], "Tarvik_ReadFile answered %" PRId32 " of %" PRId32 " bytes", got, size);
    free(buffer);
}

static void run_delete(char **operand) {
    answered("delete", operand[0], EXPORT_DELETE, BOUND(BooleanOfName, EXPORT_DELETE)(operand[0]));
}

static void run_size(char **operand) {
    int32_t answer = BOUND(Int32OfName, EXPORT_SIZE)(operand[0]);
    fprintf(report, "Tarvik_GetFileSize(\"%s\") -> %" PRId32 "\n", operand[0], answer);
    if (answer <= 0)
        fail("size", operand[0], "Tarvik_GetFileSize answered %" PRId32, answer);
}

static void run_timestamp(char **operand) {
    int64_t answer = BOUND(Int64OfName, EXPORT_TIMESTAMP)(operand[0]);
    char date[40];
    iso_8601(answer, date, sizeof date);
    fprintf(report, "Tarvik_GetFileTimestamp(\"%s\") -> %" PRId64 " (%s)\n", operand[0], answer, date);
    if (answer == 0)
        fail("timestamp", operand[0], "Tarvik_GetFileTimestamp answered 0");
}

/* ---- Loading the module ------------------------------------------------- */

/* Text for messages, in the code page the rest of the program's text uses. */
static const char *narrow(const wchar_t *text) {
    static char buffer[4 * MAX_PATH];
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, NULL, NULL) == 0)
        strcpy(buffer, "?");
    return buffer;
}

static int file_exists(const wchar_t *path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

/* The machine a PE file is built for, from its headers; 0 when it is not a
 * PE file or cannot be read. */
static WORD pe_machine(const wchar_t *path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    static unsigned char headers[4096];
    DWORD got = 0;
    Summary summary;
    int read = ReadFile(file, headers, sizeof headers, &got, NULL) && summarize(&summary, headers, got, 1) &&
               summary.format == FORMAT_PE;
    WORD machine = read ? (WORD)summary.images[0].format_machine : 0;
    summary_free(&summary);
    CloseHandle(file);
    return machine;
}

static const char *machine_name_of(WORD machine) {
    Image image = {.format_machine = machine,
                   .machine = pe_machine_of(machine),
                   .bits = machine == PE_MACHINE_X86 ? 32 : 64};
    return machine ? machine_name(FORMAT_PE, &image) : "not a Windows module";
}

/* Says in one line why the module did not load. The system reports a missing
 * module and a missing library it imports with the same error, so each file
 * is looked for; a file of the wrong bitness is named too. */
static void explain_load_failure(const wchar_t *folder, const wchar_t *module, DWORD error) {
    wchar_t platform[MAX_PATH + 32];
    _snwprintf(platform, MAX_PATH + 32, L"%ls%ls", folder, PLATFORM_FILE);
    platform[MAX_PATH + 31] = L'\0';
    WORD machine;
    fprintf(stderr, PROGRAM ": cannot load %s: ", narrow(module));
    if (!file_exists(module))
        fprintf(stderr, "no such file");
    else if ((machine = pe_machine(module)) != OWN_MACHINE)
        fprintf(stderr, "it is %s; this program and the module must be %s", machine_name_of(machine),
                machine_name_of(OWN_MACHINE));
    else if (!file_exists(platform))
        fprintf(stderr, "%s, the platform library it needs, is not beside it", narrow(PLATFORM_FILE));
    else if ((machine = pe_machine(platform)) != OWN_MACHINE)
        fprintf(stderr, "%s beside it is %s; the module needs a %s one", narrow(PLATFORM_FILE),
                machine_name_of(machine), machine_name_of(OWN_MACHINE));
    else if (error == ERROR_PROC_NOT_FOUND)
        fprintf(stderr, "%s beside it lacks a function the module imports", narrow(PLATFORM_FILE));
    else
        fprintf(stderr, "it or a library it needs could not be loaded");
    fprintf(stderr, " (system error %lu)\n", (unsigned long)error);
}

/* Loads the module by the full path of this program's folder: the system
 * then also looks for the platform library in that folder first. Binds the
 * exports the commands use, before any is called. */
static int load_module(const int used[EXPORT_COUNT]) {
    wchar_t folder[MAX_PATH], module[MAX_PATH + 32];
    DWORD length = GetModuleFileNameW(NULL, folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        fprintf(stderr, PROGRAM ": cannot find this program's own folder (system error %lu)\n",
                (unsigned long)GetLastError());
        return 0;
    }
    wchar_t *slash = wcsrchr(folder, L'\\');
    slash[1] = L'\0';
    _snwprintf(module, MAX_PATH + 32, L"%ls%ls", folder, MODULE_FILE);
    module[MAX_PATH + 31] = L'\0';

    /* The system's own message boxes would stop a script. */
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryExW(module, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == NULL) {
        explain_load_failure(folder, module, GetLastError());
        return 0;
    }
    for (int which = 0; which < EXPORT_COUNT; ++which) {
        if (!used[which])
            continue;
        exports[which] = GetProcAddress(library, contract_exports[which]);
        if (exports[which] == NULL) {
            fprintf(stderr, PROGRAM ": %s has no export %s (system error %lu)\n", narrow(module),
                    contract_exports[which], (unsigned long)GetLastError());
            return 0;
        }
    }
    return 1;
}

#else
static const char usage[] = "usage:\n" FOLDER_USAGE
                            "(The commands that run the module's exports are in the Windows build.)\n";
#endif

/* The commands that run the module's exports; the build for other systems
 * knows their words only, to say where they run. */
#if defined(_WIN32)
#define RUN(function) function
#else
#define RUN(function) NULL
#endif
typedef struct Command {
    const char *word;
    int operands;
    void (*run)(char **operand); /* null in a build that cannot run them */
    enum Export uses[2];         /* a second use of EXPORT_COUNT means none */
} Command;

static const Command commands[] = {
    {"init", 0, RUN(run_init), {EXPORT_INIT, EXPORT_COUNT}},
    {"shutdown", 0, RUN(run_shutdown), {EXPORT_SHUTDOWN, EXPORT_COUNT}},
    {"inited", 0, RUN(run_inited), {EXPORT_INITED, EXPORT_COUNT}},
    {"folder", 0, RUN(run_folder), {EXPORT_FOLDER, EXPORT_COUNT}},
    {"unlock", 1, RUN(run_unlock), {EXPORT_UNLOCK, EXPORT_COUNT}},
    {"achieved", 1, RUN(run_achieved), {EXPORT_ACHIEVED, EXPORT_COUNT}},
    {"cloud", 0, RUN(run_cloud), {EXPORT_CLOUD, EXPORT_COUNT}},
    {"write", 2, RUN(run_write), {EXPORT_WRITE, EXPORT_COUNT}},
    {"read", 2, RUN(run_read), {EXPORT_SIZE, EXPORT_READ}},
    {"delete", 1, RUN(run_delete), {EXPORT_DELETE, EXPORT_COUNT}},
    {"size", 1, RUN(run_size), {EXPORT_SIZE, EXPORT_COUNT}},
    {"timestamp", 1, RUN(run_timestamp), {EXPORT_TIMESTAMP, EXPORT_COUNT}},
};
#define COMMAND_COUNT (sizeof commands / sizeof commands[0])

static const Command *find_command(const char *word) {
    for (size_t i = 0; i < COMMAND_COUNT; ++i)
        if (strcmp(commands[i].word, word) == 0)
            return &commands[i];
    return NULL;
}

/* ---- main ---------------------------------------------------------------- */

static int bad_command_line(const char *format, const char *word) {
    fprintf(stderr, PROGRAM ": ");
    fprintf(stderr, format, word);
    fprintf(stderr, "\n%s", usage);
    return 2;
}

/* This program's own folder, without the last separator, in UTF-8. */
static int program_folder(char *folder, size_t size) {
#if defined(_WIN32)
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH ||
        WideCharToMultiByte(CP_UTF8, 0, path, -1, folder, (int)size, NULL, NULL) == 0)
        return 0;
#else
    ssize_t length = readlink("/proc/self/exe", folder, size - 1);
    if (length <= 0)
        return 0;
    folder[length] = '\0';
#endif
    char *slash = strrchr(folder, '/'), *backslash = strrchr(folder, '\\');
    if (backslash > slash)
        slash = backslash;
    if (slash == NULL)
        return 0;
    *slash = '\0';
    return 1;
}

/* FOLDER as given: a folder, or a bad command line named for what it is. */
static int bad_folder(const char *folder) {
    if (*folder == '\0')
        return bad_command_line("an empty FOLDER names no folder%s", "");
    switch (path_kind(folder)) {
    case PATH_MISSING: return bad_command_line("no such folder \"%s\"", folder);
    case PATH_FILE: return bad_command_line("\"%s\" is a file, not a folder", folder);
    default: return 0;
    }
}

/* check [--json] [--ship] [FOLDER], and --version [FOLDER]: nothing is loaded. */
static int run_folder_command(int argc, char **argv) {
    static char folder[4096];
    if (!program_folder(folder, sizeof folder))
        snprintf(folder, sizeof folder, ".");
    int version = strcmp(argv[1], "--version") == 0, json = 0, ship = 0;
    const char *given = NULL;
    for (int i = 2; i < argc; ++i) {
        if (!version && strcmp(argv[i], "--json") == 0) {
            json = 1;
        } else if (!version && strcmp(argv[i], "--ship") == 0) {
            ship = 1;
        } else if (argv[i][0] == '-') {
            return bad_command_line(
                version ? "--version: unknown option \"%s\"" : "check: unknown option \"%s\"", argv[i]);
        } else if (given != NULL) {
            return bad_command_line(version ? "--version takes one FOLDER, got \"%s\" too"
                                            : "check takes one FOLDER, got \"%s\" too",
                                    argv[i]);
        } else {
            given = argv[i];
        }
    }
    if (given != NULL && bad_folder(given))
        return 2;
    if (version) {
        printf(PROGRAM " %s\n", BRENLOW_VERSION);
        return print_module_versions(given != NULL ? given : folder);
    }
    return check_folder(given != NULL ? given : folder, json, ship);
}

#if defined(_WIN32)
/* The command line in UTF-8, from the wide one: names outside the ANSI code
 * page reach the folder check as they are. */
static char **utf8_arguments(int *argc) {
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), argc);
    char **argv = wide != NULL ? calloc((size_t)*argc + 1, sizeof *argv) : NULL;
    for (int i = 0; argv != NULL && i < *argc; ++i) {
        int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
        argv[i] = malloc(length > 0 ? (size_t)length : 1);
        if (argv[i] == NULL)
            return NULL;
        argv[i][0] = '\0';
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argv[i], length, NULL, NULL);
    }
    LocalFree(wide);
    return argv;
}
#endif

int main(int argc, char **argv) {
#if defined(_WIN32)
    /* Data passes through standard input and output byte for byte, and every
     * line ends the same on all three streams. */
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (argc >= 2 && (strcmp(argv[1], "check") == 0 || strcmp(argv[1], "--version") == 0)) {
        int wide_argc = 0;
        char **wide_argv = utf8_arguments(&wide_argc);
        if (wide_argv != NULL && wide_argc == argc)
            return run_folder_command(argc, wide_argv);
    }
#endif
    if (argc >= 2 && (strcmp(argv[1], "check") == 0 || strcmp(argv[1], "--version") == 0))
        return run_folder_command(argc, argv);
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(usage, stdout);
        return 0;
    }
    if (argc < 2)
        return bad_command_line("no command%s", "");
#if defined(_WIN32)
    /* The whole command line is checked before anything runs. */
    int used[EXPORT_COUNT] = {0};
    report = stdout;
    for (int i = 1; i < argc;) {
        const char *word = argv[i];
        if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0) {
            fputs(usage, stdout);
            return 0;
        }
        const Command *command = find_command(word);
        if (command == NULL)
            return bad_command_line("unknown command \"%s\"", word);
        if (argc - i - 1 < command->operands)
            return bad_command_line(
                command->operands == 1 ? "%s needs NAME" : "%s needs NAME and FILE (or -)", word);
        for (int u = 0; u < 2; ++u)
            if (command->uses[u] != EXPORT_COUNT)
                used[command->uses[u]] = 1;
        if (command->run == run_read && is_standard_stream(argv[i + 2]))
            report = stderr;
        i += 1 + command->operands;
    }

    if (!load_module(used))
        return 1;
    for (int i = 1; i < argc;) {
        const Command *command = find_command(argv[i]);
        command->run(&argv[i + 1]);
        fflush(report);
        i += 1 + command->operands;
    }
    return failures == 0 ? 0 : 1;
#else
    if (find_command(argv[1]) != NULL) {
        fprintf(stderr,
                PROGRAM ": %s runs the module's exports, which only the Windows build of " PROGRAM
                        " does: this build reads folders (check, --version) and loads nothing\n",
                argv[1]);
        return 2;
    }
    return bad_command_line("unknown command \"%s\"", argv[1]);
#endif
}

// A module of the twelve exports written by hand, for check_module_code.py to
// read: as built, each export is a forward of exactly the shape the check
// allows, three of them exactly at their bounds; each WITH_ macro breaks one
// rule in one export and leaves the rest as they are. It is never loaded, only
// read, so the code has a forward's calls, tests and branches without passing
// the host's arguments on.
//
// FETCH sends an export whose accessor answers null to its return, label 1,
// with that null for its answer. The counts in the comments are the
// instructions on each export's longest path; the names are those the linker
// sees for the width, and an x86-64 ELF module reaches each import through its
// GOT slot (as code built with -fno-plt does).

#if defined(__ELF__)
#define NAME(f) #f
#define SLOT(f) #f "@GOTPCREL(%rip)"
#define A "%rax"
#define C "%rcx"
#define S "%rsi"
#define EXPORT(f) ".globl " #f "\n.type " #f ", @function\n" #f ":\n"
#define READ_ONLY_DATA ".section .rodata, \"a\""
#elif defined(_WIN64)
#define NAME(f) #f
#define SLOT(f) "__imp_" #f "(%rip)"
#define A "%rax"
#define C "%rcx"
#define S "%rsi"
#else
#define NAME(f) "_" #f
#define SLOT(f) "__imp__" #f
#define A "%eax"
#define C "%ecx"
#define S "%esi"
#endif

#if !defined(__ELF__)
#define EXPORT(f) ".globl " NAME(f) "\n" NAME(f) ":\n"
#define READ_ONLY_DATA ".section .rdata, \"dr\""
#endif
// The frame and the argument moves of a compiler's forward, n instructions.
#define FILL(n) ".rept " #n "\nnop\n.endr\n"
// The accessor called and its answer tested (3).
#define FETCH(accessor) "call *" SLOT(accessor) "\ntest " A ", " A "\nje 1f\n"
// An interface call through the vtable slot at the offset (2).
#define INTERFACE(offset) "mov (" A "), " C "\ncall *" #offset "(" C ")\n"
// The answer handed back (1).
#define ANSWER "1:\nret\n"

// Laid out as assembly is, an export and its instructions to a line or two.
// clang-format off
asm(".text\n"

    EXPORT(Tarvik_Init)
#if defined(WITH_INIT_CALLING)
    "call *" SLOT(SteamAPI_Init) "\nret\n"
#elif defined(WITH_INIT_JUMPING_TWICE)
    "jmp 1f\n1:\njmp *" SLOT(SteamAPI_Init) "\n"
#else
    "jmp *" SLOT(SteamAPI_Init) "\n"
#endif

    EXPORT(Tarvik_Shutdown)
#if defined(WITH_SHUTDOWN_TO_INIT)
    "jmp *" SLOT(SteamAPI_Init) "\n"
#else
    "jmp *" SLOT(SteamAPI_Shutdown) "\n"
#endif

    // 18, the bound of an export with no interface call.
    EXPORT(Tarvik_IsSteamInited)
    "call *" SLOT(SteamUser) "\n"
#if defined(WITH_ONE_OVER_THE_PATH)
    FILL(14)
#else
    FILL(13)
#endif
    "test " A ", " A "\nsetne %al\nmovzbl %al, %eax\nret\n"

    // 6.
    EXPORT(Tarvik_GetUserDataFolder)
    FETCH(SteamUser) INTERFACE(0x8) ANSWER

    // 38, the bound of an export with two interface calls.
    EXPORT(Tarvik_UnlockAchievement)
    FETCH(SteamUserStats)
#if defined(WITH_ONE_OVER_TWO_CALLS)
    FILL(31)
#else
    FILL(30)
#endif
    INTERFACE(0xc) INTERFACE(0x10) "shared_answer:\n" ANSWER

    // 6.
    EXPORT(Tarvik_IsAchievementUnlocked)
#if defined(WITH_WRONG_ACCESSOR)
    FETCH(SteamRemoteStorage) INTERFACE(0x14) ANSWER
#elif defined(WITH_JUMP_OUT)
    // The null answer shared with the export before it.
    "call *" SLOT(SteamUserStats) "\ntest " A ", " A "\nje shared_answer\n" INTERFACE(0x14) "ret\n"
#else
    FETCH(SteamUserStats) INTERFACE(0x14) ANSWER
#endif

    // 10.
    EXPORT(Tarvik_IsCloudEnabled)
#if defined(WITH_ACCESSOR_TWICE)
    // Loaded into a register once and called through it before each call.
    "mov " SLOT(SteamRemoteStorage) ", " S "\ncall *" S "\ntest " A ", " A "\nje 1f\n"
    INTERFACE(0x18) "test %al, %al\nje 1f\ncall *" S "\n" INTERFACE(0x1c) ANSWER
#else
    FETCH(SteamRemoteStorage) INTERFACE(0x18) "test %al, %al\nje 1f\n" INTERFACE(0x1c) ANSWER
#endif

    // 6.
    EXPORT(Tarvik_WriteFile)
#if defined(WITH_LOOP)
    // Written again until the platform takes it.
    FETCH(SteamRemoteStorage) "2:\n" INTERFACE(0x20) "test %al, %al\nje 2b\n" ANSWER
#elif defined(WITH_TWO_INTERFACE_CALLS)
    FETCH(SteamRemoteStorage) INTERFACE(0x20) INTERFACE(0x24) ANSWER
#else
    FETCH(SteamRemoteStorage) INTERFACE(0x20) ANSWER
#endif

    // 6.
    EXPORT(Tarvik_ReadFile)
    FETCH(SteamRemoteStorage) INTERFACE(0x28)
#if defined(WITH_REPEATED_COPY)
    // The data copied once more, in one instruction.
    "rep movsb\n"
#endif
    ANSWER

    // 6.
    EXPORT(Tarvik_DeleteFile)
    FETCH(SteamRemoteStorage)
#if defined(WITH_DIRECT_CALL)
    // The name checked by a function of the module's own.
    "call check_name\n"
#endif
    INTERFACE(0x2c) ANSWER

    // 28 on the longest path, 36 in all: the bounds of an export with one
    // interface call, and of its null arm (8, then 25 in the other arm).
    EXPORT(Tarvik_GetFileSize)
    "call *" SLOT(SteamRemoteStorage) "\ntest " A ", " A "\njne 2f\n"
#if defined(WITH_ONE_OVER_IN_ALL)
    FILL(7)
#else
    FILL(6)
#endif
    "xor %eax, %eax\nret\n"
    "2:\n" FILL(22) INTERFACE(0x30) "ret\n"

    // 6.
    EXPORT(Tarvik_GetFileTimestamp)
    FETCH(SteamRemoteStorage)
#if defined(WITH_OTHER_IMPORT)
    "call *" SLOT(SteamAPI_Init) "\n"
#elif defined(WITH_SYSTEM_CALL)
    "int $0x2e\n"
#endif
    INTERFACE(0x34) ANSWER

#if defined(WITH_DIRECT_CALL)
    "check_name:\nret\n"
#endif
#if defined(WITH_DATA_OVER_THE_SIZE)
    // 4 KiB of read-only data: the file over its bound by itself.
    READ_ONLY_DATA "\n.fill 4096, 1, 1\n.text\n"
#endif
);
// clang-format on

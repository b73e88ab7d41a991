/* Stand-ins for the files of a game's folder, for brenlow-cli check: built
 * without a C runtime, for 32- and 64-bit Windows and as ELF libraries, one
 * file per role as the defines choose. Nothing here is ever run; the check
 * reads their tables only.
 *
 *   CHECK_STUB_MODULE    the module's twelve exports over the platform's five
 *                        imports (CHECK_STUB_DECORATED: Tarvik_Init as
 *                        stdcall, decorated in a 32-bit build;
 *                        CHECK_STUB_OTHER_IMPORT: a library besides;
 *                        CHECK_STUB_API_SET: a system API set besides;
 *                        CHECK_STUB_WEAK: a weak reference besides)
 *   CHECK_STUB_PLATFORM  the five names a platform library exports
 *                        (CHECK_STUB_LACKING: without SteamUserStats;
 *                        CHECK_STUB_LOCAL: with a LocalSteam_ function, as
 *                        the local platform has; CHECK_STUB_BSS: with a
 *                        zero-filled MiB, which the file holds no bytes of)
 *   CHECK_STUB_PROGRAM   a program (CHECK_STUB_LINKS_MODULE: one that links
 *                        the module, as a macOS game may)
 *   CHECK_STUB_OTHER_LIBRARY  the other library, as an ELF library (a DLL's
 *                        imports come from other_library.def) */
#if !defined(_WIN32)
#define CALL
#define EXPORT __attribute__((visibility("default")))
#define IMPORT
#else
#if defined(_WIN64)
#define CALL
#define DECORATED_CALL
#else
#define CALL __cdecl
#define DECORATED_CALL __stdcall
#endif
#define EXPORT __declspec(dllexport)
#define IMPORT __declspec(dllimport)
#endif

#if defined(CHECK_STUB_MODULE)
IMPORT int CALL SteamAPI_Init(void);
IMPORT void CALL SteamAPI_Shutdown(void);
IMPORT void *CALL SteamUser(void);
IMPORT void *CALL SteamUserStats(void);
IMPORT void *CALL SteamRemoteStorage(void);
#if defined(CHECK_STUB_OTHER_IMPORT)
IMPORT int CALL OtherLibrary_Function(void);
#define OTHER() OtherLibrary_Function()
#elif defined(CHECK_STUB_API_SET)
IMPORT int CALL ApiSet_Function(void);
#define OTHER() ApiSet_Function()
#elif defined(CHECK_STUB_WEAK)
extern int Weak_Function(void) __attribute__((weak));
#define OTHER() (Weak_Function ? Weak_Function() : 0)
#else
#define OTHER() 0
#endif
#if defined(CHECK_STUB_DECORATED)
EXPORT int DECORATED_CALL Tarvik_Init(void) { return SteamAPI_Init(); }
#else
EXPORT int CALL Tarvik_Init(void) { return SteamAPI_Init() + OTHER(); }
#endif
EXPORT void CALL Tarvik_Shutdown(void) { SteamAPI_Shutdown(); }
EXPORT int CALL Tarvik_IsSteamInited(void) { return SteamUser() != 0; }
EXPORT const char *CALL Tarvik_GetUserDataFolder(void) { return SteamUser() ? "" : 0; }
EXPORT int CALL Tarvik_UnlockAchievement(const char *name) { return SteamUserStats() != name; }
EXPORT int CALL Tarvik_IsAchievementUnlocked(const char *name, char *flag) {
    return SteamUserStats() != flag + (name != 0);
}
EXPORT int CALL Tarvik_IsCloudEnabled(void) { return SteamRemoteStorage() != 0; }
EXPORT int CALL Tarvik_WriteFile(const char *name, const void *data, int bytes) {
    return name != data && bytes;
}
EXPORT int CALL Tarvik_ReadFile(const char *name, void *buffer, int bytes) { return name != buffer && bytes; }
EXPORT int CALL Tarvik_DeleteFile(const char *name) { return name != 0; }
EXPORT int CALL Tarvik_GetFileSize(const char *name) { return name != 0; }
EXPORT long long CALL Tarvik_GetFileTimestamp(const char *name) { return name != 0; }
#elif defined(CHECK_STUB_PLATFORM)
EXPORT int CALL SteamAPI_Init(void) { return 0; }
EXPORT void CALL SteamAPI_Shutdown(void) {}
EXPORT void *CALL SteamUser(void) { return 0; }
#if !defined(CHECK_STUB_LACKING)
EXPORT void *CALL SteamUserStats(void) { return 0; }
#endif
EXPORT void *CALL SteamRemoteStorage(void) { return 0; }
#if defined(CHECK_STUB_LOCAL)
EXPORT void CALL LocalSteam_Reset(void) {}
#endif
#if defined(CHECK_STUB_BSS)
char check_stub_zeroes[1 << 20];
EXPORT char *CALL Bss_Bytes(void) { return check_stub_zeroes; }
#endif
#elif defined(CHECK_STUB_OTHER_LIBRARY)
EXPORT int CALL OtherLibrary_Function(void) { return 0; }
#elif defined(CHECK_STUB_PROGRAM) && defined(CHECK_STUB_LINKS_MODULE)
int Tarvik_Init(void);
int check_stub_main(void) { return Tarvik_Init(); }
#elif defined(CHECK_STUB_PROGRAM)
int check_stub_main(void) { return 0; }
#endif

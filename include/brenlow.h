/*
 * brenlow.h -- the flat interface of Brenlow.dll (Brenlow64.dll in 64-bit
 * Windows processes, libBrenlow.so on 64-bit Linux: the same exports, types
 * and behaviour).
 *
 * Brenlow forwards each call to the Steam client library beside it
 * (steam_api.dll, steam_api64.dll beside Brenlow64.dll, libsteam_api.so
 * beside libBrenlow.so) and hands back the platform's answer unchanged, but
 * for three things it answers by itself:
 *   - Every export that needs a platform interface (all but Tarvik_Init and
 *     Tarvik_Shutdown) answers false, 0 or "" without calling further when
 *     the platform's accessor gives none, as before Tarvik_Init succeeded.
 *   - Tarvik_IsCloudEnabled combines two answers: true only if both are.
 *   - Tarvik_GetUserDataFolder answers "" when the platform refuses or the
 *     folder does not fit its 512-byte buffer, never a cut path.
 * It keeps no state of its own except that buffer.
 *
 * Calling order expected of a host (not enforced): Tarvik_Init; if it answered
 * true, any other export as often as needed; Tarvik_Shutdown when done.
 *
 * Conventions shared by every export:
 *   - cdecl on 32-bit Windows (the caller removes the arguments); x86-64 has
 *     only its one calling convention. Exported under the undecorated name
 *     shown here; bind by name.
 *   - Text is NUL-terminated 8-bit text, passed through untouched both ways:
 *     its bytes are the platform's, in the platform's encoding, and the module
 *     neither converts nor checks them. Nothing is validated: what the host
 *     passes reaches the platform as it is.
 *   - Booleans are one byte (true = 1, false = 0), except Tarvik_IsSteamInited.
 *   - Failure is reported only through the result; nothing is logged.
 *
 * This header is also the one the module is compiled against.
 */
#ifndef BRENLOW_H
#define BRENLOW_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define BRENLOW_CALL __cdecl
#else
#define BRENLOW_CALL
#endif

/* On Windows the export list (module/Brenlow.def) decides what is exported,
 * so building the module needs no attribute there. */
#if defined(BRENLOW_BUILDING)
#if defined(_WIN32)
#define BRENLOW_API
#else
#define BRENLOW_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32)
#define BRENLOW_API __declspec(dllimport)
#else
#define BRENLOW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Lifecycle ---------------------------------------------------------- */

/* Initialises the platform API (SteamAPI_Init). Answers the platform's result:
 * true when the API is ready; false when it could not start (the platform not
 * running, no app id, ...). Nothing is recorded; calling again tries again. */
BRENLOW_API bool BRENLOW_CALL Tarvik_Init(void);

/* Shuts the platform API down (SteamAPI_Shutdown). */
BRENLOW_API void BRENLOW_CALL Tarvik_Shutdown(void);

/* Answers 1 when the platform's user interface is available, which is what
 * "initialised" means here, and 0 otherwise. All 32 bits are 0 or 1, so
 * reading it as a 4-byte integer or as one byte gives the same answer. */
BRENLOW_API int32_t BRENLOW_CALL Tarvik_IsSteamInited(void);

/* ---- User data folder --------------------------------------------------- */

/* Answers the user data folder the platform reports, as 8-bit text held by
 * the module. The address is the same on every call; the text stays valid
 * until the next call of this function. Copy it to keep it.
 * When the platform is not initialised, refuses the query, or answers a
 * folder that does not fit the buffer (511 bytes and the NUL), the text is
 * empty (""); the pointer is never null. Not safe to call from several
 * threads at once: they share the one buffer. */
BRENLOW_API const char *BRENLOW_CALL Tarvik_GetUserDataFolder(void);

/* ---- Achievements ------------------------------------------------------- */

/* Sets the named achievement and asks the platform to store the user's stats,
 * in one call. Answers true when the platform accepted the achievement; the
 * outcome of storing is not reported. False also when the platform's stats
 * interface is unavailable (nothing is called then). */
BRENLOW_API bool BRENLOW_CALL Tarvik_UnlockAchievement(const char *name);

/* Asks whether the named achievement is unlocked. Answers true when the
 * platform answered the query; the answer itself is written to *unlocked by
 * the platform. False means *unlocked holds no answer: an unknown name, or no
 * stats interface (then *unlocked is not touched). */
BRENLOW_API bool BRENLOW_CALL Tarvik_IsAchievementUnlocked(const char *name, bool *unlocked);

/* ---- Cloud storage ------------------------------------------------------ */

/* Answers true only when cloud storage is enabled both for the user's account
 * and for the application. False when either is off or the storage interface
 * is unavailable. The file functions below do not consult this. */
BRENLOW_API bool BRENLOW_CALL Tarvik_IsCloudEnabled(void);

/* Writes bytes bytes from data as the named cloud file, replacing it. Answers
 * the platform's result: false when the write was refused (bad name, quota,
 * no storage interface, ...). */
BRENLOW_API bool BRENLOW_CALL Tarvik_WriteFile(const char *file, const void *data, int32_t bytes);

/* Reads the named cloud file into buffer, at most capacity bytes. Answers the
 * number of bytes read; 0 when nothing was read (missing file, refused name,
 * no storage interface). */
BRENLOW_API int32_t BRENLOW_CALL Tarvik_ReadFile(const char *file, void *buffer, int32_t capacity);

/* Deletes the named cloud file. Answers the platform's result: false when
 * nothing was deleted. */
BRENLOW_API bool BRENLOW_CALL Tarvik_DeleteFile(const char *file);

/* Answers the size of the named cloud file in bytes; 0 when it is missing or
 * the storage interface is unavailable. */
BRENLOW_API int32_t BRENLOW_CALL Tarvik_GetFileSize(const char *file);

/* Answers the named cloud file's timestamp exactly as the platform gives it
 * (seconds since 1970 on the usual platform), all 64 bits; 0 when it is
 * missing or the storage interface is unavailable. */
BRENLOW_API int64_t BRENLOW_CALL Tarvik_GetFileTimestamp(const char *file);

/* ---- Function types, for hosts that bind the exports by name ------------ */

typedef bool(BRENLOW_CALL *Tarvik_InitFn)(void);
typedef void(BRENLOW_CALL *Tarvik_ShutdownFn)(void);
typedef int32_t(BRENLOW_CALL *Tarvik_IsSteamInitedFn)(void);
typedef const char *(BRENLOW_CALL *Tarvik_GetUserDataFolderFn)(void);
typedef bool(BRENLOW_CALL *Tarvik_UnlockAchievementFn)(const char *name);
typedef bool(BRENLOW_CALL *Tarvik_IsAchievementUnlockedFn)(const char *name, bool *unlocked);
typedef bool(BRENLOW_CALL *Tarvik_IsCloudEnabledFn)(void);
typedef bool(BRENLOW_CALL *Tarvik_WriteFileFn)(const char *file, const void *data, int32_t bytes);
typedef int32_t(BRENLOW_CALL *Tarvik_ReadFileFn)(const char *file, void *buffer, int32_t capacity);
typedef bool(BRENLOW_CALL *Tarvik_DeleteFileFn)(const char *file);
typedef int32_t(BRENLOW_CALL *Tarvik_GetFileSizeFn)(const char *file);
typedef int64_t(BRENLOW_CALL *Tarvik_GetFileTimestampFn)(const char *file);

#ifdef __cplusplus
}
#endif

#endif /* BRENLOW_H */

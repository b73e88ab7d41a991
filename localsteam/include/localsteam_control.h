/*
 * localsteam_control.h -- the test face of the local steam_api.dll.
 *
 * These exports sit beside the five platform functions. With none of them
 * used, the library is a plain offline emulation of the platform. Tests use
 * them to make an accessor answer null, force a call's result, script what a
 * call writes, make a step of a cloud write fail, and read back a record of
 * every call the platform received.
 *
 * Calls are named as the platform names them: "SteamAPI_Init",
 * "SteamAPI_Shutdown", "SteamUser", "SteamUserStats", "SteamRemoteStorage",
 * and the methods "GetUserDataFolder", "GetAchievement", "SetAchievement",
 * "StoreStats", "FileWrite", "FileRead", "FileDelete", "GetFileSize",
 * "GetFileTimestamp", "IsCloudEnabledForAccount", "IsCloudEnabledForApp".
 * Functions taking a name answer 0 for a name they do not know, 1 otherwise.
 */
#ifndef LOCALSTEAM_CONTROL_H
#define LOCALSTEAM_CONTROL_H

#include <stdint.h>

#if defined(STEAM_SURFACE_EXPORTING)
#if defined(_WIN32)
#define LOCALSTEAM_API __declspec(dllexport)
#else
#define LOCALSTEAM_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32)
#define LOCALSTEAM_API __declspec(dllimport)
#else
#define LOCALSTEAM_API
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define LOCALSTEAM_CALL __cdecl
#else
#define LOCALSTEAM_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One call the platform received, as it arrived. */
typedef struct LocalSteamCall {
    char name[32];     /* the call's name, as listed above */
    const void *self;  /* the interface a method ran on; null for a flat function */
    int32_t arg_count; /* how many of args are used */
    int64_t args[3];   /* pointers as their address, integers sign-extended */
    int64_t result;    /* what the call answered: 0 for none, pointers as their address */
} LocalSteamCall;

/* Back to a plain emulation: the API shut down, the record emptied and
 * switched off, every override below removed. */
LOCALSTEAM_API void LOCALSTEAM_CALL LocalSteam_Reset(void);

/* Switches the record of calls on (nonzero) or off. Off by default, so that
 * long sessions and benchmarks do not grow it. Switching does not empty it. */
LOCALSTEAM_API void LOCALSTEAM_CALL LocalSteam_SetRecording(int32_t on);

/* How many calls are on record, and the one at index (from 0, oldest first).
 * LocalSteam_GetCall answers 0 when there is no such call. The record keeps
 * at most 65536 calls; later ones are counted by LocalSteam_CallCount only. */
LOCALSTEAM_API int32_t LOCALSTEAM_CALL LocalSteam_CallCount(void);
LOCALSTEAM_API int32_t LOCALSTEAM_CALL LocalSteam_GetCall(int32_t index, LocalSteamCall *out);

/* Makes an accessor ("SteamUser", "SteamUserStats", "SteamRemoteStorage")
 * answer null (nonzero) or behave as the emulation does (0). */
LOCALSTEAM_API int32_t LOCALSTEAM_CALL LocalSteam_SetAccessorNull(const char *accessor, int32_t answer_null);

/* From now on the named call answers result without running the emulation and
 * without touching any argument. Booleans take 0 or 1. For an accessor, a
 * forced result is taken as an interface address. */
LOCALSTEAM_API int32_t LOCALSTEAM_CALL LocalSteam_ForceResult(const char *call, int64_t result);

/* Undoes LocalSteam_ForceResult and the two scripts below for the named call. */
LOCALSTEAM_API int32_t LOCALSTEAM_CALL LocalSteam_Unforce(const char *call);

/* GetUserDataFolder answers result and writes text, with its NUL, into the
 * caller's buffer (cut short at the capacity); a null text writes nothing. */
LOCALSTEAM_API void LOCALSTEAM_CALL LocalSteam_ScriptUserDataFolder(int32_t result, const char *text);

/* GetAchievement answers result and writes flag (0 or 1) through the caller's
 * pointer; a negative flag writes nothing. */
LOCALSTEAM_API void LOCALSTEAM_CALL LocalSteam_ScriptGetAchievement(int32_t result, int32_t flag);

/* Makes the emulation's cloud write fail at one step: "create" (the temporary
 * file), "write", "flush" or "rename". With "sync" the system refuses the
 * folders' syncs after the rename, as a failing disk would: the write answers
 * false with the new file in place. With "exit" the process
 * ends, with status 3, once the temporary file is written and flushed, as a
 * writer killed in mid-write would. Null or "" makes writes whole again. */
LOCALSTEAM_API int32_t LOCALSTEAM_CALL LocalSteam_FailWriteStep(const char *step);

#ifdef __cplusplus
}
#endif

#endif /* LOCALSTEAM_CONTROL_H */

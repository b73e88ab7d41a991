// standin_steam_api.h -- a stand-in platform SDK: the header of a platform
// release whose three interfaces hold more methods than the module calls, in
// an order of the release's own, as a real SDK header does. The module is
// built against it through the platform SDK variables, and the stand-in
// platform library is built from it: steam_api.dll in Microsoft's ABI, or
// libsteam_api.so in the Itanium ABI.
//
// The methods the module does not call are there to move the ones it does:
// others before, between and after them; the overloads of GetStat and
// GetQuota, one before and one after a method the module calls, which
// Microsoft's ABI gathers into adjacent vtable slots where the Itanium ABI
// keeps declaration order; and GetAccountId, which answers a small struct.
#ifndef STANDIN_STEAM_API_H
#define STANDIN_STEAM_API_H

#include <stdint.h>

// Windows exports and imports through declspecs, in cdecl; an ELF library
// exports what has default visibility, and x86-64 has one convention.
#if defined(_WIN32) && defined(STANDIN_PLATFORM_BUILDING)
#define STANDIN_API extern "C" __declspec(dllexport)
#elif defined(_WIN32)
#define STANDIN_API extern "C" __declspec(dllimport)
#else
#define STANDIN_API extern "C" __attribute__((visibility("default")))
#endif
#if defined(_WIN32)
#define STANDIN_CALL __cdecl
#else
#define STANDIN_CALL
#endif

struct StandInAccountId {
    uint32_t account;
    uint32_t realm;
};

class ISteamUser {
public:
    virtual int32_t GetSessionHandle() = 0;
    virtual StandInAccountId GetAccountId() = 0;
    virtual bool GetUserDataFolder(char *buffer, int capacity) = 0;
    virtual bool IsLoggedOn() = 0;
};

class ISteamUserStats {
public:
    virtual bool RequestStats() = 0;
    virtual bool GetStat(const char *name, int32_t *value) = 0;
    virtual bool GetAchievement(const char *name, bool *achieved) = 0;
    virtual bool GetStat(const char *name, float *value) = 0;
    virtual bool SetAchievement(const char *name) = 0;
    virtual bool ClearAchievement(const char *name) = 0;
    virtual bool StoreStats() = 0;
    virtual int32_t GetAchievementCount() = 0;
};

class ISteamRemoteStorage {
public:
    virtual bool GetQuota(int64_t *total, int64_t *available) = 0;
    virtual bool FileWrite(const char *file, const void *data, int32_t bytes) = 0;
    virtual int32_t FileRead(const char *file, void *buffer, int32_t capacity) = 0;
    virtual bool FileExists(const char *file) = 0;
    virtual bool FileDelete(const char *file) = 0;
    virtual int32_t GetFileSize(const char *file) = 0;
    virtual int64_t GetFileTimestamp(const char *file) = 0;
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool IsCloudEnabledForApp() = 0;
    virtual bool GetQuota(int32_t *total, int32_t *available) = 0;
    virtual void SetCloudEnabledForApp(bool enabled) = 0;
};

STANDIN_API bool STANDIN_CALL SteamAPI_Init();
STANDIN_API void STANDIN_CALL SteamAPI_Shutdown();
STANDIN_API ISteamUserStats *STANDIN_CALL SteamUserStats();
STANDIN_API ISteamRemoteStorage *STANDIN_CALL SteamRemoteStorage();

// The user accessor under another exported name, for a release that declares
// SteamUser as an inline function over it (standin_inline_accessor.h).
STANDIN_API ISteamUser *STANDIN_CALL StandIn_FindUser();
#if defined(STANDIN_INLINE_USER_ACCESSOR)
inline ISteamUser *SteamUser() { return StandIn_FindUser(); }
#else
STANDIN_API ISteamUser *STANDIN_CALL SteamUser();
#endif

#endif

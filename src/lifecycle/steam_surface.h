// steam_surface.h -- everything the module calls on the platform library,
// steam_api.dll: five flat functions and three interfaces.
//
// Each interface lists exactly the methods used, in this order, as pure
// virtual members in the compiler's default member calling convention, with
// no other virtual member (not even a destructor): the vtable layout is the
// binary contract with the platform. Any platform library built to these
// declarations binds to the module.
#ifndef BRENLOW_STEAM_SURFACE_H
#define BRENLOW_STEAM_SURFACE_H

// Only what a freestanding compile provides: the module builds with no C or
// C++ library at all.
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define STEAM_SURFACE_CALL __cdecl
#else
#define STEAM_SURFACE_CALL
#endif

// The local platform defines STEAM_SURFACE_EXPORTING when it builds itself.
#if defined(STEAM_SURFACE_EXPORTING)
#if defined(_WIN32)
#define STEAM_SURFACE_API __declspec(dllexport)
#else
#define STEAM_SURFACE_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32)
#define STEAM_SURFACE_API __declspec(dllimport)
#else
#define STEAM_SURFACE_API
#endif

// The interfaces are used only through pointers the platform hands out; their
// owners are never destroyed through them, so they have no virtual destructor.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

class ISteamUser {
public:
    // Writes the user's data folder into buffer, NUL-terminated.
    virtual bool GetUserDataFolder(char *buffer, int capacity) = 0;
};

class ISteamUserStats {
public:
    virtual bool GetAchievement(const char *name, bool *achieved) = 0;
    virtual bool SetAchievement(const char *name) = 0;
    virtual bool StoreStats() = 0;
};

class ISteamRemoteStorage {
public:
    virtual bool FileWrite(const char *file, const void *data, int32_t bytes) = 0;
    virtual int32_t FileRead(const char *file, void *buffer, int32_t capacity) = 0;
    virtual bool FileDelete(const char *file) = 0;
    virtual int32_t GetFileSize(const char *file) = 0;
    virtual int64_t GetFileTimestamp(const char *file) = 0;
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool IsCloudEnabledForApp() = 0;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

extern "C" {
STEAM_SURFACE_API bool STEAM_SURFACE_CALL SteamAPI_Init();
STEAM_SURFACE_API void STEAM_SURFACE_CALL SteamAPI_Shutdown();
// The accessors answer null while the API is not initialised.
STEAM_SURFACE_API ISteamUser *STEAM_SURFACE_CALL SteamUser();
STEAM_SURFACE_API ISteamUserStats *STEAM_SURFACE_CALL SteamUserStats();
STEAM_SURFACE_API ISteamRemoteStorage *STEAM_SURFACE_CALL SteamRemoteStorage();
}

#endif

// Brenlow's twelve exports, bound by name from the loaded module as a game
// binds them.
#ifndef BRENLOW_TESTS_EXPORTS_H
#define BRENLOW_TESTS_EXPORTS_H

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "brenlow.h"
#include "library.h"

namespace brenlow_test {

// clang-format off
#define BRENLOW_EXPORTS(X)                                                                         \
    X(Tarvik_Init) X(Tarvik_Shutdown) X(Tarvik_IsSteamInited) X(Tarvik_GetUserDataFolder)          \
    X(Tarvik_UnlockAchievement) X(Tarvik_IsAchievementUnlocked) X(Tarvik_IsCloudEnabled)           \
    X(Tarvik_WriteFile) X(Tarvik_ReadFile) X(Tarvik_DeleteFile) X(Tarvik_GetFileSize)              \
    X(Tarvik_GetFileTimestamp)
// clang-format on

#if defined(_WIN32) && !defined(_WIN64)
#define HOST_CALL __cdecl
#else
#define HOST_CALL
#endif

// Each export as a host types it, written here by hand rather than taken from
// brenlow.h: the widths are the contract (one-byte booleans, a 32-bit 0 or 1
// from Tarvik_IsSteamInited, 32-bit counts, a 64-bit timestamp), and a test
// that bound through the header's types would move with a header that
// changed one of them.
struct Exports {
    bool(HOST_CALL *Tarvik_Init)() = nullptr;
    void(HOST_CALL *Tarvik_Shutdown)() = nullptr;
    std::int32_t(HOST_CALL *Tarvik_IsSteamInited)() = nullptr;
    const char *(HOST_CALL *Tarvik_GetUserDataFolder)() = nullptr;
    bool(HOST_CALL *Tarvik_UnlockAchievement)(const char *name) = nullptr;
    bool(HOST_CALL *Tarvik_IsAchievementUnlocked)(const char *name, bool *unlocked) = nullptr;
    bool(HOST_CALL *Tarvik_IsCloudEnabled)() = nullptr;
    bool(HOST_CALL *Tarvik_WriteFile)(const char *file, const void *data, std::int32_t bytes) = nullptr;
    std::int32_t(HOST_CALL *Tarvik_ReadFile)(const char *file, void *buffer, std::int32_t capacity) = nullptr;
    bool(HOST_CALL *Tarvik_DeleteFile)(const char *file) = nullptr;
    std::int32_t(HOST_CALL *Tarvik_GetFileSize)(const char *file) = nullptr;
    std::int64_t(HOST_CALL *Tarvik_GetFileTimestamp)(const char *file) = nullptr;
};

// A host that binds through the header's own function types gets the same
// widths as the ones written by hand above.
#define BRENLOW_SAME_TYPE(name) \
    static_assert(std::is_same_v<decltype(Exports::name), name##Fn>, "brenlow.h types " #name " otherwise");
BRENLOW_EXPORTS(BRENLOW_SAME_TYPE)
#undef BRENLOW_SAME_TYPE

// Binds every export; answers the names the module does not export.
inline std::vector<std::string> bind_exports(const Library &module, Exports &exports) {
    std::vector<std::string> missing;
#define BRENLOW_BIND_EXPORT(name)                                               \
    if ((exports.name = module.bind<decltype(exports.name)>(#name)) == nullptr) \
        missing.emplace_back(#name);
    BRENLOW_EXPORTS(BRENLOW_BIND_EXPORT)
#undef BRENLOW_BIND_EXPORT
    return missing;
}

} // namespace brenlow_test

#endif

// Brenlow's twelve exports, bound by name from the loaded module as a game
// binds them.
#ifndef BRENLOW_TESTS_EXPORTS_H
#define BRENLOW_TESTS_EXPORTS_H

#include <string>
#include <vector>

#include "brenlow.h"
#include "library.h"

namespace brenlow_test {

#define BRENLOW_EXPORTS(X)                                                                         \
    X(Tarvik_Init) X(Tarvik_Shutdown) X(Tarvik_IsSteamInited) X(Tarvik_GetUserDataFolder)          \
    X(Tarvik_UnlockAchievement) X(Tarvik_IsAchievementUnlocked) X(Tarvik_IsCloudEnabled)           \
    X(Tarvik_WriteFile) X(Tarvik_ReadFile) X(Tarvik_DeleteFile) X(Tarvik_GetFileSize)              \
    X(Tarvik_GetFileTimestamp)

struct Exports {
#define BRENLOW_EXPORT_FIELD(name) name##Fn name = nullptr;
    BRENLOW_EXPORTS(BRENLOW_EXPORT_FIELD)
#undef BRENLOW_EXPORT_FIELD
};

// Binds every export; answers the names the module does not export.
inline std::vector<std::string> bind_exports(const Library &module, Exports &exports) {
    std::vector<std::string> missing;
#define BRENLOW_BIND_EXPORT(name)                                                                  \
    if ((exports.name = module.bind<name##Fn>(#name)) == nullptr)                                  \
        missing.emplace_back(#name);
    BRENLOW_EXPORTS(BRENLOW_BIND_EXPORT)
#undef BRENLOW_BIND_EXPORT
    return missing;
}

} // namespace brenlow_test

#endif

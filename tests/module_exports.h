// The module's twelve exports bound by name from a loaded Brenlow, as a game
// binds them. Apart from the local platform, so that a host over another
// platform library binds them the same way.
#ifndef BRENLOW_TESTS_MODULE_EXPORTS_H
#define BRENLOW_TESTS_MODULE_EXPORTS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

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

// Loads the module and binds every export; a missing one fails the test.
inline std::unique_ptr<Library> load_module(Exports &exports) {
    auto module = std::make_unique<Library>(module_file);
    EXPECT_TRUE(module->loaded()) << module->error();
#define BRENLOW_BIND_EXPORT(name)                                                                  \
    exports.name = module->bind<name##Fn>(#name);                                                  \
    EXPECT_NE(exports.name, nullptr) << "no export " #name;
    BRENLOW_EXPORTS(BRENLOW_BIND_EXPORT)
#undef BRENLOW_BIND_EXPORT
    return module;
}

// A pointer as a platform's record of calls holds it.
inline std::int64_t address(const void *pointer) {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

} // namespace brenlow_test

#endif

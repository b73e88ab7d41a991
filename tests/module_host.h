// The tests' host: Brenlow loaded by name and its twelve exports bound by name,
// as a game binds them, over the local platform driven through its test face.
#ifndef BRENLOW_TESTS_MODULE_HOST_H
#define BRENLOW_TESTS_MODULE_HOST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library.h"
#include "localsteam_control.h"
#include "temporary_home.h"

namespace brenlow_test {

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

#define BRENLOW_EXPORTS(X)                                                                         \
    X(Tarvik_Init) X(Tarvik_Shutdown) X(Tarvik_IsSteamInited) X(Tarvik_GetUserDataFolder)          \
    X(Tarvik_UnlockAchievement) X(Tarvik_IsAchievementUnlocked) X(Tarvik_IsCloudEnabled)           \
    X(Tarvik_WriteFile) X(Tarvik_ReadFile) X(Tarvik_DeleteFile) X(Tarvik_GetFileSize)              \
    X(Tarvik_GetFileTimestamp)

// Loads the module and binds every export; a missing one fails the test.
std::unique_ptr<Library> load_module(Exports &exports);

inline std::int64_t address(const void *pointer) {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Every call the platform received since the test began, oldest first.
std::vector<LocalSteamCall> platform_calls();
std::vector<std::string> platform_call_names();

// The module loaded once for the suite. Every test starts on a platform that
// is reset, not initialised, with a data folder of its own and an empty record.
class ModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static const Exports &brenlow() { return exports_; }
    // The interface an accessor answered at its first call in this test.
    static const void *interface_from(const char *accessor);

    TemporaryHome home_;

private:
    static std::unique_ptr<Library> module_;
    static Exports exports_;
};

// The same, with the platform initialised before the record starts.
class LiveModuleTest : public ModuleTest {
protected:
    void SetUp() override;
};

} // namespace brenlow_test

#endif

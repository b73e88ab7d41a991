// Every export called through the module, beside the same platform calls made
// by the host itself (fetch the accessor, call the method), on a platform whose
// every call answers from its script without touching the disk.
#ifndef BRENLOW_BENCH_CALL_PAIRS_H
#define BRENLOW_BENCH_CALL_PAIRS_H

#include <cstdint>

#include "exports.h"
#include "library.h"
#include "lifecycle/steam_surface.h"
#include "temporary_home.h"

namespace brenlow_bench {

using brenlow_test::Exports;

// The module loaded by name from the program's folder, every export bound, as
// a game does it; a program that cannot have it stops with a message.
struct LoadedModule {
    LoadedModule();
    brenlow_test::Library library{brenlow_test::module_file};
    Exports exports;
};

// The platform initialised once in a data folder of its own, then every call
// forced to answer as it would, recording off: what is left to time is the
// calls themselves and the platform's lock.
class ScriptedPlatform {
public:
    ScriptedPlatform();
    ~ScriptedPlatform();
    ScriptedPlatform(const ScriptedPlatform &) = delete;
    ScriptedPlatform &operator=(const ScriptedPlatform &) = delete;

private:
    brenlow_test::TemporaryHome home_;
};

// What the calls are given; the script touches none of it.
struct CallArguments {
    const char *name = "f/000000.sav";
    char buffer[512] = {};
    bool flag = false;
};

inline std::int64_t as_result(const void *pointer) {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// visit(export, through_module, direct) for each export: two callables that
// answer the call's result widened to 64 bits, so that a caller can keep it.
template <class Visit> void for_each_call_pair(const Exports &m, CallArguments &a, Visit &&visit) {
    visit(
        "Tarvik_Init", [&] { return std::int64_t{m.Tarvik_Init()}; },
        [] { return std::int64_t{SteamAPI_Init()}; });
    visit(
        "Tarvik_Shutdown", [&] { return m.Tarvik_Shutdown(), std::int64_t{0}; },
        [] { return SteamAPI_Shutdown(), std::int64_t{0}; });
    visit(
        "Tarvik_IsSteamInited", [&] { return std::int64_t{m.Tarvik_IsSteamInited()}; },
        [] { return std::int64_t{SteamUser() != nullptr ? 1 : 0}; });
    visit(
        "Tarvik_GetUserDataFolder", [&] { return as_result(m.Tarvik_GetUserDataFolder()); },
        [&] {
            ISteamUser *user = SteamUser();
            if (user == nullptr || !user->GetUserDataFolder(a.buffer, sizeof a.buffer))
                a.buffer[0] = '\0';
            return as_result(a.buffer);
        });
    visit(
        "Tarvik_UnlockAchievement", [&] { return std::int64_t{m.Tarvik_UnlockAchievement(a.name)}; },
        [&] {
            ISteamUserStats *stats = SteamUserStats();
            if (stats == nullptr)
                return std::int64_t{0};
            bool accepted = stats->SetAchievement(a.name);
            stats->StoreStats();
            return std::int64_t{accepted};
        });
    visit(
        "Tarvik_IsAchievementUnlocked",
        [&] { return std::int64_t{m.Tarvik_IsAchievementUnlocked(a.name, &a.flag)}; },
        [&] {
            ISteamUserStats *stats = SteamUserStats();
            return std::int64_t{stats != nullptr && stats->GetAchievement(a.name, &a.flag)};
        });
    visit(
        "Tarvik_IsCloudEnabled", [&] { return std::int64_t{m.Tarvik_IsCloudEnabled()}; },
        [] {
            ISteamRemoteStorage *storage = SteamRemoteStorage();
            return std::int64_t{storage != nullptr && storage->IsCloudEnabledForAccount() &&
                                storage->IsCloudEnabledForApp()};
        });
    visit(
        "Tarvik_WriteFile", [&] { return std::int64_t{m.Tarvik_WriteFile(a.name, a.buffer, 256)}; },
        [&] {
            ISteamRemoteStorage *storage = SteamRemoteStorage();
            return std::int64_t{storage != nullptr && storage->FileWrite(a.name, a.buffer, 256)};
        });
    visit(
        "Tarvik_ReadFile", [&] { return std::int64_t{m.Tarvik_ReadFile(a.name, a.buffer, 256)}; },
        [&] {
            ISteamRemoteStorage *storage = SteamRemoteStorage();
            return std::int64_t{storage != nullptr ? storage->FileRead(a.name, a.buffer, 256) : 0};
        });
    visit(
        "Tarvik_DeleteFile", [&] { return std::int64_t{m.Tarvik_DeleteFile(a.name)}; },
        [&] {
            ISteamRemoteStorage *storage = SteamRemoteStorage();
            return std::int64_t{storage != nullptr && storage->FileDelete(a.name)};
        });
    visit(
        "Tarvik_GetFileSize", [&] { return std::int64_t{m.Tarvik_GetFileSize(a.name)}; },
        [&] {
            ISteamRemoteStorage *storage = SteamRemoteStorage();
            return std::int64_t{storage != nullptr ? storage->GetFileSize(a.name) : 0};
        });
    visit(
        "Tarvik_GetFileTimestamp", [&] { return m.Tarvik_GetFileTimestamp(a.name); },
        [&] {
            ISteamRemoteStorage *storage = SteamRemoteStorage();
            return storage != nullptr ? storage->GetFileTimestamp(a.name) : std::int64_t{0};
        });
}

// The floor the module's cost is set against: one extra call and return. The
// first callable calls a function that does nothing, through a pointer the
// compiler cannot see through; the second only reads that pointer.
extern std::int64_t (*volatile const nothing)();

template <class Visit> void visit_floor_pair(Visit &&visit) {
    visit(
        "one extra call and return", [] { return nothing(); },
        [] { return as_result(reinterpret_cast<const void *>(nothing)); });
}

} // namespace brenlow_bench

#endif

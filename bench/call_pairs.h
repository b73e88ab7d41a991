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

// visit(export, arguments, through_module, direct) for each export: the
// number of arguments the host passes it, and two callables that answer the
// call's result widened to 64 bits, so that a caller can keep it.
template <class Visit> void for_each_call_pair(const Exports &m, CallArguments &a, Visit &&visit) {
    visit(
        "Tarvik_Init", 0, [&] { return std::int64_t{m.Tarvik_Init()}; },
        [] { return std::int64_t{SteamAPI_Init()}; });
    visit(
        "Tarvik_Shutdown", 0, [&] { return m.Tarvik_Shutdown(), std::int64_t{0}; },
        [] { return SteamAPI_Shutdown(), std::int64_t{0}; });
    visit(
        "Tarvik_IsSteamInited", 0, [&] { return std::int64_t{m.Tarvik_IsSteamInited()}; },
        [] { return std::int64_t{SteamUser() != nullptr ? 1 : 0}; });
    visit(
        "Tarvik_GetUserDataFolder", 0, [&] { return as_result(m.Tarvik_GetUserDataFolder()); },
        [&] {
            ISteamUser *user = SteamUser();
            if (user == nullptr || !user->GetUserDataFolder(a.buffer, sizeof a.buffer))
                a.buffer[0] = '\0';
            return as_result(a.buffer);
        });
    visit(
        "Tarvik_UnlockAchievement", 1, [&] { return std::int64_t{m.Tarvik_UnlockAchievement(a.name)}; },
        [&] {
            ISteamUserStats *stats = SteamUserStats();
            if (stats == nullptr)
                return std::int64_t{0};
            bool accepted = stats->SetAchievement(a.name);
            stats->StoreStats();
            return std::int64_t{accepted};
        });
    visit(
        "Tarvik_IsAchievementUnlocked", 2,
        [&] { return std::int64_t{m.Tarvik_IsAchievementUnlocked(a.name, &a.flag)}; },
        [&] {
            ISteamUserStats *stats = SteamUserStats();
            return std::int64_t{stats != nullptr && stats->GetAchievement(a.name, &a.flag)};
        });
    visit(
        "Tarvik_IsCloudEnabled", 0, [&] { return std::int64_t{m.Tarvik_IsCloudEnabled()}; },
        [] {
            ISteamRemoteStorage *storage = SteamRemoteStorage();
            return std::int64_t{storage != nullptr && storage->IsCloudEnabledForAccount() &&
                                storage->IsCloudEnabledForApp()};
        });
    visit(
        "Tarvik_WriteFile", 3, [&] { return std::int64_t{m.Tarvik_WriteFile(a.name, a.buffer, 256)}; },
        [&] {
            ISteamRemoteStorage *storage = SteamRemoteStorage();
            return std::int64_t{storage != nullptr && storage->FileWrite(a.name, a.buffer, 256)};
        });
    visit(
        "Tarvik_ReadFile", 3, [&] { return std::int64_t{m.Tarvik_ReadFile(a.name, a.buffer, 256)}; },
        [&] {
            ISteamRemoteStorage *storage = SteamRemoteStorage();
            return std::int64_t{storage != nullptr ? storage->FileRead(a.name, a.buffer, 256) : 0};
        });
    visit(
        "Tarvik_DeleteFile", 1, [&] { return std::int64_t{m.Tarvik_DeleteFile(a.name)}; },
        [&] {
            ISteamRemoteStorage *storage = SteamRemoteStorage();
            return std::int64_t{storage != nullptr && storage->FileDelete(a.name)};
        });
    visit(
        "Tarvik_GetFileSize", 1, [&] { return std::int64_t{m.Tarvik_GetFileSize(a.name)}; },
        [&] {
            ISteamRemoteStorage *storage = SteamRemoteStorage();
            return std::int64_t{storage != nullptr ? storage->GetFileSize(a.name) : 0};
        });
    visit(
        "Tarvik_GetFileTimestamp", 1, [&] { return m.Tarvik_GetFileTimestamp(a.name); },
        [&] {
            ISteamRemoteStorage *storage = SteamRemoteStorage();
            return storage != nullptr ? storage->GetFileTimestamp(a.name) : std::int64_t{0};
        });
}

// The floor the module's cost is set against: one extra call and return, in
// the shape of an export. A forwarder given the export's arguments passes
// them on to a method of an interface, as an export passes its own on to the
// platform; against it, the host calls that method itself. Both reach the
// interface through a pointer the compiler cannot see through, and the
// method, compiled apart, does nothing. On the 32-bit stack the arguments are
// pushed again, so there is a floor for each number of them.
class FloorTarget {
public:
    virtual std::int32_t take() = 0;
    virtual std::int32_t take(const char *name) = 0;
    virtual std::int32_t take(const char *name, bool *flag) = 0;
    virtual std::int32_t take(const char *name, void *buffer, std::int32_t bytes) = 0;

protected:
    ~FloorTarget() = default;
};

extern FloorTarget *volatile const floor_target;
extern std::int32_t (*volatile const forward0)();
extern std::int32_t (*volatile const forward1)(const char *);
extern std::int32_t (*volatile const forward2)(const char *, bool *);
extern std::int32_t (*volatile const forward3)(const char *, void *, std::int32_t);

// The floors for 0, 1, 2 and 3 arguments, in that order, after the exports.
inline constexpr int floor_count = 4;

template <class Visit> void visit_floor_pairs(CallArguments &a, Visit &&visit) {
    visit(
        "one extra call and return, no arguments", 0, [] { return std::int64_t{forward0()}; },
        [] { return std::int64_t{floor_target->take()}; });
    visit(
        "one extra call and return, 1 argument", 1, [&] { return std::int64_t{forward1(a.name)}; },
        [&] { return std::int64_t{floor_target->take(a.name)}; });
    visit(
        "one extra call and return, 2 arguments", 2, [&] { return std::int64_t{forward2(a.name, &a.flag)}; },
        [&] { return std::int64_t{floor_target->take(a.name, &a.flag)}; });
    visit(
        "one extra call and return, 3 arguments", 3,
        [&] { return std::int64_t{forward3(a.name, a.buffer, 256)}; },
        [&] { return std::int64_t{floor_target->take(a.name, a.buffer, 256)}; });
}

} // namespace brenlow_bench

#endif

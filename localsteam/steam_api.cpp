// The platform library's entry points. Every call takes the one lock, answers
// the result a test forced if there is one, otherwise runs the
// emulation, and goes on record with its arguments and result. A call that
// finds the platform's state torn down (the process is exiting) answers false,
// 0 or null.
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <type_traits>

#include "lifecycle/steam_surface.h"
#include "localsteam_control.h"
#include "platform_state.h"

namespace localsteam {
namespace {

std::int64_t as_record(const void *pointer) {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

template <class Result> std::int64_t as_record(Result value) {
    if constexpr (std::is_pointer_v<Result>)
        return as_record(static_cast<const void *>(value));
    else
        return static_cast<std::int64_t>(value);
}

template <class Result> Result from_forced(std::int64_t value) {
    if constexpr (std::is_pointer_v<Result>)
        return reinterpret_cast<Result>(static_cast<std::uintptr_t>(value));
    else if constexpr (std::is_same_v<Result, bool>)
        return value != 0;
    else
        return static_cast<Result>(value);
}

// run answers from the emulation; when the result is forced, the call answers
// that instead and only writes what the test scripted (write_scripted).
template <class Result, class Run, class WriteScripted>
Result answer(Call call, const void *self, std::initializer_list<std::int64_t> args, Run run,
              WriteScripted write_scripted) {
    LockedState state;
    if (state.get() == nullptr)
        return Result{};
    ForcedResults &forced_results = state->forced_results;
    Result result;
    if (const auto &forced = forced_results.forced[static_cast<std::size_t>(call)]) {
        write_scripted(forced_results);
        result = from_forced<Result>(*forced);
    } else {
        // Nothing may unwind into the host: a failure of the emulation's own
        // (no memory, a path it cannot convert) answers false, 0 or null.
        try {
            result = run(*state.get());
        } catch (...) {
            result = Result{};
        }
    }
    forced_results.note(call, self, args, as_record(result));
    return result;
}

template <class Result, class Run>
Result answer(Call call, const void *self, std::initializer_list<std::int64_t> args, Run run) {
    return answer<Result>(call, self, args, run, [](const ForcedResults &) {});
}

template <class Interface> Interface *accessor(Call call, Interface *live) {
    return answer<Interface *>(call, nullptr, {}, [&](PlatformState &p) -> Interface * {
        bool absent = p.forced_results.null_accessor[static_cast<std::size_t>(call)] || !p.emulation.inited();
        return absent ? nullptr : live;
    });
}

class User final : public ISteamUser {
public:
    bool GetUserDataFolder(char *buffer, int capacity) override {
        return answer<bool>(
            Call::GetUserDataFolder, this, {as_record(buffer), capacity},
            [&](PlatformState &p) { return p.emulation.user_data_folder(buffer, capacity); },
            [&](const ForcedResults &s) { s.write_folder_text(buffer, capacity); });
    }
};

class UserStats final : public ISteamUserStats {
public:
    bool GetAchievement(const char *name, bool *achieved) override {
        return answer<bool>(
            Call::GetAchievement, this, {as_record(name), as_record(achieved)},
            [&](PlatformState &p) { return p.emulation.get_achievement(name, achieved); },
            [&](const ForcedResults &s) { s.write_achievement_flag(achieved); });
    }
    bool SetAchievement(const char *name) override {
        return answer<bool>(Call::SetAchievement, this, {as_record(name)},
                            [&](PlatformState &p) { return p.emulation.set_achievement(name); });
    }
    bool StoreStats() override {
        return answer<bool>(Call::StoreStats, this, {},
                            [&](PlatformState &p) { return p.emulation.store_stats(); });
    }
};

class RemoteStorage final : public ISteamRemoteStorage {
public:
    bool FileWrite(const char *file, const void *data, std::int32_t bytes) override {
        return answer<bool>(
            Call::FileWrite, this, {as_record(file), as_record(data), bytes}, [&](PlatformState &p) {
                return p.emulation.file_write(file, data, bytes, p.forced_results.failing_write_step);
            });
    }
    std::int32_t FileRead(const char *file, void *buffer, std::int32_t capacity) override {
        return answer<std::int32_t>(
            Call::FileRead, this, {as_record(file), as_record(buffer), capacity},
            [&](PlatformState &p) { return p.emulation.file_read(file, buffer, capacity); });
    }
    bool FileDelete(const char *file) override {
        return answer<bool>(Call::FileDelete, this, {as_record(file)},
                            [&](PlatformState &p) { return p.emulation.file_delete(file); });
    }
    std::int32_t GetFileSize(const char *file) override {
        return answer<std::int32_t>(Call::GetFileSize, this, {as_record(file)},
                                    [&](PlatformState &p) { return p.emulation.file_size(file); });
    }
    std::int64_t GetFileTimestamp(const char *file) override {
        return answer<std::int64_t>(Call::GetFileTimestamp, this, {as_record(file)},
                                    [&](PlatformState &p) { return p.emulation.file_timestamp(file); });
    }
    bool IsCloudEnabledForAccount() override {
        return answer<bool>(Call::IsCloudEnabledForAccount, this, {},
                            [&](PlatformState &p) { return p.emulation.cloud_enabled_for_account(); });
    }
    bool IsCloudEnabledForApp() override {
        return answer<bool>(Call::IsCloudEnabledForApp, this, {},
                            [&](PlatformState &p) { return p.emulation.cloud_enabled_for_app(); });
    }
};

User user;
UserStats user_stats;
RemoteStorage remote_storage;

} // namespace
} // namespace localsteam

using namespace localsteam;

extern "C" {

bool STEAM_SURFACE_CALL SteamAPI_Init() {
    return answer<bool>(Call::SteamAPI_Init, nullptr, {},
                        [](PlatformState &p) { return p.emulation.init(); });
}

void STEAM_SURFACE_CALL SteamAPI_Shutdown() {
    // Nothing to answer, so the record keeps 0 as its result.
    answer<bool>(Call::SteamAPI_Shutdown, nullptr, {}, [](PlatformState &p) {
        p.emulation.shutdown();
        return false;
    });
}

ISteamUser *STEAM_SURFACE_CALL SteamUser() { return accessor<ISteamUser>(Call::SteamUser, &user); }

ISteamUserStats *STEAM_SURFACE_CALL SteamUserStats() {
    return accessor<ISteamUserStats>(Call::SteamUserStats, &user_stats);
}

ISteamRemoteStorage *STEAM_SURFACE_CALL SteamRemoteStorage() {
    return accessor<ISteamRemoteStorage>(Call::SteamRemoteStorage, &remote_storage);
}

void LOCALSTEAM_CALL LocalSteam_Reset(void) {
    LockedState state;
    if (state.get() == nullptr)
        return;
    state->emulation.shutdown();
    state->forced_results = ForcedResults{};
}
}

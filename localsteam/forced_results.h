// The results a test forces on the local platform: what it asked of it
// through the LocalSteam_ exports, and the record of calls it keeps for them.
// Kept in the platform state, used only under the platform lock.
#ifndef LOCALSTEAM_FORCED_RESULTS_H
#define LOCALSTEAM_FORCED_RESULTS_H

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "localsteam_control.h"
#include "storage.h"

namespace localsteam {

// clang-format off
enum class Call {
    SteamAPI_Init, SteamAPI_Shutdown, SteamUser, SteamUserStats, SteamRemoteStorage,
    GetUserDataFolder, GetAchievement, SetAchievement, StoreStats,
    FileWrite, FileRead, FileDelete, GetFileSize, GetFileTimestamp,
    IsCloudEnabledForAccount, IsCloudEnabledForApp,
};
// clang-format on
constexpr std::size_t call_kinds = static_cast<std::size_t>(Call::IsCloudEnabledForApp) + 1;

struct ForcedResults {
    bool recording = false;
    std::int32_t calls_made = 0;
    std::vector<LocalSteamCall> record;
    std::array<bool, call_kinds> null_accessor{};
    std::array<std::optional<std::int64_t>, call_kinds> forced{};
    std::optional<std::string> folder_text; // what a forced GetUserDataFolder writes
    int achievement_flag = -1;              // what a forced GetAchievement writes; < 0: nothing
    WriteStep failing_write_step = WriteStep::none;

    void note(Call call, const void *self, std::initializer_list<std::int64_t> args, std::int64_t result);
    void write_folder_text(char *buffer, int capacity) const;
    void write_achievement_flag(bool *achieved) const;
};

} // namespace localsteam

#endif

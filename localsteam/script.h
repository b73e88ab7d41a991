// The scripted face of the local platform: what tests have asked of it
// through the LocalSteam_ exports, and the record of calls it keeps for them.
// Kept in the platform state, used only under the platform lock.
#ifndef LOCALSTEAM_SCRIPT_H
#define LOCALSTEAM_SCRIPT_H

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "disk.h"
#include "localsteam_control.h"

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

struct Script {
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

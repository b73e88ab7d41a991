#include "forced_results.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform_state.h"

namespace localsteam {

namespace {

constexpr std::size_t most_recorded = 65536;

// clang-format off
constexpr const char *call_names[call_kinds] = {
    "SteamAPI_Init", "SteamAPI_Shutdown", "SteamUser", "SteamUserStats", "SteamRemoteStorage",
    "GetUserDataFolder", "GetAchievement", "SetAchievement", "StoreStats",
    "FileWrite", "FileRead", "FileDelete", "GetFileSize", "GetFileTimestamp",
    "IsCloudEnabledForAccount", "IsCloudEnabledForApp",
};
// clang-format on

std::optional<Call> call_named(const char *name) {
    for (std::size_t i = 0; name != nullptr && i < call_kinds; ++i)
        if (std::strcmp(name, call_names[i]) == 0)
            return static_cast<Call>(i);
    return std::nullopt;
}

std::size_t slot(Call call) { return static_cast<std::size_t>(call); }

// Once the platform's state is torn down there is nothing forced left to change.
template <class Change> void change_forced_results(Change change) {
    LockedState state;
    if (state.get() != nullptr)
        change(state->forced_results);
}

} // namespace

void ForcedResults::note(Call call, const void *self, std::initializer_list<std::int64_t> args,
                         std::int64_t result) {
    if (!recording)
        return;
    ++calls_made;
    if (record.size() >= most_recorded)
        return;
    LocalSteamCall entry{};
    std::strncpy(entry.name, call_names[slot(call)], sizeof entry.name - 1);
    entry.self = self;
    entry.arg_count = static_cast<std::int32_t>(args.size());
    std::copy(args.begin(), args.end(), entry.args);
    entry.result = result;
    record.push_back(entry);
}

void ForcedResults::write_folder_text(char *buffer, int capacity) const {
    if (!folder_text || buffer == nullptr || capacity <= 0)
        return;
    std::size_t bytes = std::min(folder_text->size() + 1, static_cast<std::size_t>(capacity));
    std::memcpy(buffer, folder_text->c_str(), bytes);
}

void ForcedResults::write_achievement_flag(bool *achieved) const {
    if (achievement_flag >= 0 && achieved != nullptr)
        *achieved = achievement_flag != 0;
}

} // namespace localsteam

using namespace localsteam;

extern "C" {

void LOCALSTEAM_CALL LocalSteam_SetRecording(std::int32_t on) {
    change_forced_results([&](ForcedResults &f) { f.recording = on != 0; });
}

std::int32_t LOCALSTEAM_CALL LocalSteam_CallCount(void) {
    LockedState state;
    return state.get() != nullptr ? state->forced_results.calls_made : 0;
}

std::int32_t LOCALSTEAM_CALL LocalSteam_GetCall(std::int32_t index, LocalSteamCall *out) {
    LockedState state;
    if (state.get() == nullptr)
        return 0;
    const std::vector<LocalSteamCall> &record = state->forced_results.record;
    if (index < 0 || static_cast<std::size_t>(index) >= record.size() || out == nullptr)
        return 0;
    *out = record[static_cast<std::size_t>(index)];
    return 1;
}

std::int32_t LOCALSTEAM_CALL LocalSteam_SetAccessorNull(const char *accessor, std::int32_t answer_null) {
    std::optional<Call> call = call_named(accessor);
    if (!call ||
        (*call != Call::SteamUser && *call != Call::SteamUserStats && *call != Call::SteamRemoteStorage))
        return 0;
    change_forced_results([&](ForcedResults &f) { f.null_accessor[slot(*call)] = answer_null != 0; });
    return 1;
}

std::int32_t LOCALSTEAM_CALL LocalSteam_ForceResult(const char *name, std::int64_t result) {
    std::optional<Call> call = call_named(name);
    if (!call)
        return 0;
    change_forced_results([&](ForcedResults &f) { f.forced[slot(*call)] = result; });
    return 1;
}

std::int32_t LOCALSTEAM_CALL LocalSteam_Unforce(const char *name) {
    std::optional<Call> call = call_named(name);
    if (!call)
        return 0;
    change_forced_results([&](ForcedResults &f) {
        f.forced[slot(*call)].reset();
        if (*call == Call::GetUserDataFolder)
            f.folder_text.reset();
        if (*call == Call::GetAchievement)
            f.achievement_flag = -1;
    });
    return 1;
}

void LOCALSTEAM_CALL LocalSteam_ScriptUserDataFolder(std::int32_t result, const char *text) {
    change_forced_results([&](ForcedResults &f) {
        f.forced[slot(Call::GetUserDataFolder)] = result != 0;
        f.folder_text = text != nullptr ? std::optional<std::string>(text) : std::nullopt;
    });
}

void LOCALSTEAM_CALL LocalSteam_ScriptGetAchievement(std::int32_t result, std::int32_t flag) {
    change_forced_results([&](ForcedResults &f) {
        f.forced[slot(Call::GetAchievement)] = result != 0;
        f.achievement_flag = flag < 0 ? -1 : flag != 0;
    });
}

std::int32_t LOCALSTEAM_CALL LocalSteam_FailWriteStep(const char *step) {
    static constexpr std::pair<const char *, WriteStep> steps[] = {
        {"", WriteStep::none},       {"create", WriteStep::create}, {"write", WriteStep::write},
        {"flush", WriteStep::flush}, {"rename", WriteStep::rename}, {"sync", WriteStep::sync},
        {"exit", WriteStep::exit},
    };
    std::string_view wanted = step != nullptr ? step : "";
    for (const auto &[name, value] : steps) {
        if (wanted == name) {
            WriteStep failing = value;
            change_forced_results([&](ForcedResults &f) { f.failing_write_step = failing; });
            return 1;
        }
    }
    return 0;
}
}

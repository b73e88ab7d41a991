#include "call_pairs.h"

#include <cstdio>
#include <cstdlib>

#include "localsteam_control.h"

namespace brenlow_bench {

namespace {

__attribute__((noinline)) std::int64_t do_nothing() {
    asm volatile("");
    return 0;
}

} // namespace

std::int64_t (*volatile const nothing)() = do_nothing;

LoadedModule::LoadedModule() {
    if (!library.loaded() || !bind_exports(library, exports).empty()) {
        std::fprintf(stderr, "cannot load and bind %s: %s\n", brenlow_test::module_file,
                     library.error().c_str());
        std::exit(1);
    }
}

ScriptedPlatform::ScriptedPlatform() {
    LocalSteam_Reset();
    SteamAPI_Init(); // once for real, so that the accessors answer
    static const struct {
        const char *call;
        std::int64_t result;
    } answers[] = {
        {"SteamAPI_Init", 1},
        {"SteamAPI_Shutdown", 0},
        {"GetUserDataFolder", 1},
        {"GetAchievement", 1},
        {"SetAchievement", 1},
        {"StoreStats", 1},
        {"FileWrite", 1},
        {"FileRead", 256},
        {"FileDelete", 1},
        {"GetFileSize", 256},
        {"GetFileTimestamp", 1700000000},
        {"IsCloudEnabledForAccount", 1},
        {"IsCloudEnabledForApp", 1},
    };
    for (const auto &answer : answers)
        LocalSteam_ForceResult(answer.call, answer.result);
    LocalSteam_SetRecording(0);
}

ScriptedPlatform::~ScriptedPlatform() { LocalSteam_Reset(); }

} // namespace brenlow_bench

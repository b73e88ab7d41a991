#include "call_pairs.h"

#include <cstdio>
#include <cstdlib>

#include "localsteam_control.h"

namespace brenlow_bench {

namespace {

// Each passes its arguments on, as an export does, and returns: the empty
// statement after the call keeps the compiler from turning the call into a
// jump, so that this is one whole extra call and return. (An export with
// nothing left to do after its call may jump, and costs less.) The method
// lies in another file, so that nothing here is inlined or guessed.
template <class... Arguments> std::int32_t pass_on(Arguments... arguments) {
    std::int32_t result = floor_target->take(arguments...);
    asm volatile("");
    return result;
}

__attribute__((noinline)) std::int32_t pass_on0() { return pass_on(); }
__attribute__((noinline)) std::int32_t pass_on1(const char *name) { return pass_on(name); }
__attribute__((noinline)) std::int32_t pass_on2(const char *name, bool *flag) { return pass_on(name, flag); }
__attribute__((noinline)) std::int32_t pass_on3(const char *name, void *buffer, std::int32_t bytes) {
    return pass_on(name, buffer, bytes);
}

} // namespace

std::int32_t (*volatile const forward0)() = pass_on0;
std::int32_t (*volatile const forward1)(const char *) = pass_on1;
std::int32_t (*volatile const forward2)(const char *, bool *) = pass_on2;
std::int32_t (*volatile const forward3)(const char *, void *, std::int32_t) = pass_on3;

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
        // clang-format off
        {"SteamAPI_Init", 1},       {"SteamAPI_Shutdown", 0},
        {"GetUserDataFolder", 1},   {"GetAchievement", 1},
        {"SetAchievement", 1},      {"StoreStats", 1},
        {"FileWrite", 1},           {"FileRead", 256},
        {"FileDelete", 1},          {"GetFileSize", 256},
        {"GetFileTimestamp", 1700000000},
        {"IsCloudEnabledForAccount", 1}, {"IsCloudEnabledForApp", 1},
        // clang-format on
    };
    for (const auto &answer : answers)
        LocalSteam_ForceResult(answer.call, answer.result);
    LocalSteam_SetRecording(0);
}

ScriptedPlatform::~ScriptedPlatform() { LocalSteam_Reset(); }

} // namespace brenlow_bench

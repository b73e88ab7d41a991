// A host whose threads go on calling the platform while its main thread
// returns from main, and so while exit tears the process down: it must end
// without a crash however far exit has got with the platform.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "library.h"
#include "lifecycle/steam_surface.h"
#include "temporary_home.h"

namespace {

using namespace brenlow_test;

constexpr int callers = 4;
constexpr long calls_wanted_while_exiting = callers * 200L;

Library *platform = nullptr; // never unloaded: the host ends with it loaded
decltype(&SteamUser) steam_user = nullptr;
std::atomic<bool> exiting{false};
std::atomic<long> calls{0}, calls_while_exiting{0};

[[noreturn]] void fail(const char *why) {
    std::fprintf(stderr, "exit_while_calling: %s\n", why);
    std::_Exit(1);
}

// Calls that reach what the platform keeps in memory: the achievement list,
// the user's folder, the storage folder.
void call_forever(ISteamUser *user, ISteamUserStats *stats, ISteamRemoteStorage *storage) {
    char folder[512];
    bool achieved = false;
    for (;;) {
        steam_user();
        stats->GetAchievement("ACH_FIRST_STEPS", &achieved);
        user->GetUserDataFolder(folder, sizeof folder);
        storage->GetFileSize("save");
        ++calls;
        if (exiting)
            ++calls_while_exiting;
    }
}

// Registered before the platform is loaded, so that exit runs it after
// whatever the platform does at exit; the callers must get through a good
// many calls from then on.
void after_the_platform_exited() {
    exiting = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (calls_while_exiting < calls_wanted_while_exiting) {
        if (std::chrono::steady_clock::now() > deadline)
            fail("the callers stopped while the process was exiting");
        std::this_thread::yield();
    }
    // Otherwise the calls above did not run after the platform's exit.
    if (steam_user() != nullptr)
        fail("the platform still answered after the process began to exit");
}

} // namespace

int main() {
    static TemporaryHome home; // removed only after the handler below has run
    std::atexit(after_the_platform_exited);
    platform = new Library(platform_file);
    if (!platform->loaded())
        fail(platform->error().c_str());
    auto init = platform->bind<decltype(&SteamAPI_Init)>("SteamAPI_Init");
    steam_user = platform->bind<decltype(&SteamUser)>("SteamUser");
    auto stats = platform->bind<decltype(&SteamUserStats)>("SteamUserStats");
    auto storage = platform->bind<decltype(&SteamRemoteStorage)>("SteamRemoteStorage");
    if (!init || !steam_user || !stats || !storage || !init())
        fail("the platform did not start");
    bool achieved = true;
    if (!stats()->GetAchievement("ACH_FIRST_STEPS", &achieved) || achieved)
        fail("the platform does not answer as it should");

    for (int i = 0; i < callers; ++i)
        std::thread(call_forever, steam_user(), stats(), storage()).detach();
    while (calls < callers * 100L)
        std::this_thread::yield();
    return 0;
}

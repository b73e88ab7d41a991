// A host that makes a game's saves through the module, for a trace of the
// calls the platform makes to read: check_synced_trace.py under strace
// natively, write_through_trace.py in Wine's relay log on Windows. On the data
// folder LOCALSTEAM_HOME names, which starts empty, its session begins (which
// writes the default localsteam.ini and achievements.txt), it writes top.sav
// at the top of the cloud folder and deletes it, writes deep/deeper/save.sav
// (which makes the folders deep/ and deep/deeper/), writes it again over
// itself, deletes it (which removes both folders), and unlocks an achievement
// (which stores unlocked.txt). It marks each call and each answer where the
// trace shows them among the platform's calls, and on Windows first where the
// platform library was loaded, which tells its calls from everyone else's:
//
//   saves_host: steam_api.dll at 6bf80000     (Windows only)
//   saves_host: init
//   saves_host: init: true
//   saves_host: write top.sav
//   saves_host: write top.sav: true
//   ...
//   saves_host: unlock ACH_FIRST_STEPS
//   saves_host: unlock ACH_FIRST_STEPS: true
//
// Fails only when the module cannot be used: the answers are the trace's to
// judge.
#include <cstdint>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <cinttypes>

#include <windows.h>
#else
#include <unistd.h>
#endif

#include "exports.h"
#include "library.h"

namespace {

using namespace brenlow_test;

// A mark the trace shows as one call of its own: OutputDebugStringA, which
// Wine's relay log records, or one unbuffered write(2) on standard error,
// which strace records.
void mark(const std::string &text) {
    const std::string line = "saves_host: " + text;
#ifdef _WIN32
    OutputDebugStringA(line.c_str());
#else
    const std::string whole = line + "\n";
    if (::write(2, whole.data(), whole.size()) != static_cast<ssize_t>(whole.size()))
        std::perror("saves_host");
#endif
}

const char *said(bool answer) { return answer ? "true" : "false"; }

} // namespace

int main() {
    Library module(module_file);
    Exports brenlow;
    if (!module.loaded() || !bind_exports(module, brenlow).empty()) {
        std::fprintf(stderr, "saves_host: cannot use %s\n", module_file);
        return 1;
    }
#ifdef _WIN32
    char base[32];
    std::snprintf(base, sizeof base, "%" PRIxPTR,
                  reinterpret_cast<std::uintptr_t>(GetModuleHandleA(platform_file)));
    mark(std::string(platform_file) + " at " + base);
#endif
    mark("init");
    const bool inited = brenlow.Tarvik_Init();
    mark(std::string("init: ") + said(inited));
    if (!inited)
        return 1;

    const auto write = [&](const std::string &name, const std::string &data) {
        mark("write " + name);
        bool written = brenlow.Tarvik_WriteFile(name.c_str(), data.data(),
                                                static_cast<std::int32_t>(data.size()));
        mark("write " + name + ": " + said(written));
    };
    const auto remove = [&](const std::string &name) {
        mark("delete " + name);
        bool deleted = brenlow.Tarvik_DeleteFile(name.c_str());
        mark("delete " + name + ": " + said(deleted));
    };
    write("top.sav", "a save at the top");
    remove("top.sav");
    const std::string deep = "deep/deeper/save.sav";
    write(deep, "the first save");
    write(deep, "the second save, a longer one");
    remove(deep);
    const std::string achievement = "ACH_FIRST_STEPS";
    mark("unlock " + achievement);
    bool unlocked = brenlow.Tarvik_UnlockAchievement(achievement.c_str());
    mark("unlock " + achievement + ": " + said(unlocked));
    brenlow.Tarvik_Shutdown();
    return 0;
}

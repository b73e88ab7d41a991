// A host that makes a game's saves through the module, for a trace of the
// calls the platform makes to read: check_synced_trace.py under strace
// natively, write_through_trace.py in Wine's relay log on Windows. On the data
// folder LOCALSTEAM_HOME names, it writes deep/save.sav (which makes the
// folder deep/), writes it again over itself, and deletes it (which removes
// deep/). It marks each call and each answer where the trace shows them among
// the platform's calls, and on Windows first where the platform library was
// loaded, which tells its calls from everyone else's:
//
//   saves_host: steam_api.dll at 6bf80000     (Windows only)
//   saves_host: write deep/save.sav
//   saves_host: write deep/save.sav: true
//   saves_host: write deep/save.sav
//   saves_host: write deep/save.sav: true
//   saves_host: delete deep/save.sav
//   saves_host: delete deep/save.sav: true
//
// Fails only when the module cannot be used: the answers are the trace's to
// judge.
#include <cstdint>
#include <cstdio>
#include <cstring>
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
    if (!module.loaded() || !bind_exports(module, brenlow).empty() || !brenlow.Tarvik_Init()) {
        std::fprintf(stderr, "saves_host: no session through %s\n", module_file);
        return 1;
    }
#ifdef _WIN32
    char base[32];
    std::snprintf(base, sizeof base, "%" PRIxPTR,
                  reinterpret_cast<std::uintptr_t>(GetModuleHandleA(platform_file)));
    mark(std::string(platform_file) + " at " + base);
#endif

    const std::string name = "deep/save.sav";
    for (const char *data : {"the first save", "the second save, a longer one"}) {
        mark("write " + name);
        bool written = brenlow.Tarvik_WriteFile(name.c_str(), data,
                                                static_cast<std::int32_t>(std::strlen(data)));
        mark("write " + name + ": " + said(written));
    }
    mark("delete " + name);
    bool deleted = brenlow.Tarvik_DeleteFile(name.c_str());
    mark("delete " + name + ": " + said(deleted));
    brenlow.Tarvik_Shutdown();
    return 0;
}

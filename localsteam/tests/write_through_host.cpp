// The saves whose order of calls write_through_trace.py reads in Wine's relay
// log. Through the module, as a game makes them, on the data folder
// LOCALSTEAM_HOME names, it writes deep/save.sav (which makes the folder
// deep/), writes it again over itself, and deletes it (which removes deep/).
// It marks each answer with OutputDebugStringA, which the log shows among the
// calls the platform made, and first where the platform library was loaded,
// which tells its calls from everyone else's:
//
//   write_through_host: steam_api.dll at 6bf80000
//   write_through_host: write deep/save.sav: true
//   write_through_host: write deep/save.sav: true
//   write_through_host: delete deep/save.sav: true
//
// Exits 0 once every call has answered true.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include "exports.h"

using namespace brenlow_test;

namespace {

void mark(const std::string &text) { OutputDebugStringA(("write_through_host: " + text).c_str()); }

const char *said(bool answer) { return answer ? "true" : "false"; }

} // namespace

int main() {
    Library module(module_file);
    Exports brenlow;
    if (!module.loaded() || !bind_exports(module, brenlow).empty() || !brenlow.Tarvik_Init()) {
        std::fprintf(stderr, "write_through_host: no session through %s\n", module_file);
        return 1;
    }
    char base[32];
    std::snprintf(base, sizeof base, "%" PRIxPTR,
                  reinterpret_cast<std::uintptr_t>(GetModuleHandleA(platform_file)));
    mark(std::string(platform_file) + " at " + base);

    const std::string name = "deep/save.sav";
    bool all = true;
    for (const char *data : {"the first save", "the second save, a longer one"}) {
        bool written = brenlow.Tarvik_WriteFile(name.c_str(), data,
                                                static_cast<std::int32_t>(std::strlen(data)));
        mark("write " + name + ": " + said(written));
        all = all && written;
    }
    bool deleted = brenlow.Tarvik_DeleteFile(name.c_str());
    mark("delete " + name + ": " + said(deleted));
    brenlow.Tarvik_Shutdown();
    return all && deleted ? 0 : 1;
}

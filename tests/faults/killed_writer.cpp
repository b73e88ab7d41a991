// A host that dies in the middle of a save, for the fault table: it starts a
// session through the module, on the data folder LOCALSTEAM_HOME names, and
// writes BYTES bytes to NAME, and is ended before the write can answer.
//
//   killed_writer exit NAME BYTES    the platform ends the process once the
//                                    temporary file is written and flushed,
//                                    running no teardown, as a kill would (exits 3)
//   killed_writer limit NAME BYTES   the system's file-size limit kills the
//                                    process partway through the bytes
//                                    (natively only; exits 4 where there is none)
//
// Still alive after the write, it exits 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "exports.h"
#include "localsteam_control.h"

using namespace brenlow_test;

namespace {

int fail(const char *what) {
    std::fprintf(stderr, "killed_writer: %s\n", what);
    return 1;
}

// Small enough that the save's bytes pass it, large enough for everything
// the session writes before them.
bool limit_file_size() {
#if defined(_WIN32)
    return false;
#else
    const rlimit limit = {1024, 1024};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
#endif
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4)
        return fail("usage: killed_writer exit|limit NAME BYTES");
    const std::string how = argv[1];
    const std::string data(static_cast<std::size_t>(std::atoi(argv[3])), 'k');
    Library module(module_file);
    Exports brenlow;
    if (!module.loaded() || !bind_exports(module, brenlow).empty() || !brenlow.Tarvik_Init())
        return fail("no session through the module");
    if (how == "exit") {
        LocalSteam_FailWriteStep("exit");
    } else if (how != "limit") {
        return fail("no such way to die");
    } else if (!limit_file_size()) {
        return 4;
    }
    brenlow.Tarvik_WriteFile(argv[2], data.data(), static_cast<std::int32_t>(data.size()));
    return fail("still alive after the write");
}

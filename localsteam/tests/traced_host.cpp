// A host that makes one cloud write and one delete through the module, for a
// system-call trace to read: it marks each call and each answer with a write
// of its own to standard error, so that the trace shows what the platform
// did before it answered. Prints the cloud folder on standard output, and
// fails only when the module cannot be used.
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "exports.h"
#include "library.h"
#include "temporary_home.h"

namespace {

using namespace brenlow_test;

// One write(2, ...) of its own, never buffered with anything else.
void mark(const std::string &text) {
    const std::string line = text + "\n";
    if (::write(2, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::perror("traced_host");
}

int fail(const std::string &why) {
    std::fprintf(stderr, "traced_host: %s\n", why.c_str());
    return 1;
}

} // namespace

int main() {
    TemporaryHome home;
    Library module(module_file);
    Exports m;
    if (!module.loaded())
        return fail(module.error());
    if (!bind_exports(module, m).empty() || !m.Tarvik_Init())
        return fail("the module did not start");
    std::printf("%s\n", home.cloud_folder().c_str());
    std::fflush(stdout);

    // In a folder of its own, so that the write makes it and the delete
    // removes it again.
    const char name[] = "traced/slot.sav", data[] = "a save that must survive a power cut";
    mark("call write");
    bool written = m.Tarvik_WriteFile(name, data, static_cast<std::int32_t>(std::strlen(data)));
    mark(std::string("answer write ") + (written ? "1" : "0"));
    mark("call delete");
    bool deleted = m.Tarvik_DeleteFile(name);
    mark(std::string("answer delete ") + (deleted ? "1" : "0"));
    m.Tarvik_Shutdown();
    return 0; // the answers are the trace's to judge
}

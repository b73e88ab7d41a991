// A writer that dies in the middle of a save, run as another process on the
// data folder LOCALSTEAM_HOME names, by the fault table (through the module)
// and by the local platform's storage tests (straight to the platform). It
// starts a session, writes BYTES bytes to NAME, and is ended before the write
// can answer.
//
//   killed_writer LAYER HOW NAME BYTES
//
// LAYER is where the session and the write go:
//   module     Tarvik_Init and Tarvik_WriteFile, as a host calls them
//   platform   SteamAPI_Init and ISteamRemoteStorage::FileWrite, as the
//              module calls them
// HOW is the way to die:
//   exit       the platform ends the process once the temporary file is
//              written and flushed, running no teardown, as a kill would
//              (exits 3)
//   limit      the system's file-size limit kills the process partway
//              through the bytes (natively only; exits 4 where there is none)
//
// Still alive after the write, it exits 1.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "exports.h"
#include "lifecycle/steam_surface.h"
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

// A session on one layer, and its write.
class Writer {
public:
    Writer() = default;
    virtual ~Writer() = default;
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    virtual void write(const char *name, const std::string &data) = 0;
};

class ThroughTheModule : public Writer {
public:
    bool started() {
        return module_.loaded() && bind_exports(module_, brenlow_).empty() && brenlow_.Tarvik_Init();
    }
    void write(const char *name, const std::string &data) override {
        brenlow_.Tarvik_WriteFile(name, data.data(), static_cast<std::int32_t>(data.size()));
    }

private:
    Library module_{module_file};
    Exports brenlow_;
};

class StraightToThePlatform : public Writer {
public:
    bool started() {
        storage_ = SteamAPI_Init() ? SteamRemoteStorage() : nullptr;
        return storage_ != nullptr;
    }
    void write(const char *name, const std::string &data) override {
        storage_->FileWrite(name, data.data(), static_cast<std::int32_t>(data.size()));
    }

private:
    ISteamRemoteStorage *storage_ = nullptr;
};

template <class Layer> std::unique_ptr<Writer> started() {
    auto writer = std::make_unique<Layer>();
    if (!writer->started())
        return nullptr;
    return writer;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5)
        return fail("usage: killed_writer module|platform exit|limit NAME BYTES");
    const std::string layer = argv[1], how = argv[2];
    const std::string data(static_cast<std::size_t>(std::atoi(argv[4])), 'k');
    std::unique_ptr<Writer> writer = layer == "module"     ? started<ThroughTheModule>()
                                     : layer == "platform" ? started<StraightToThePlatform>()
                                                           : nullptr;
    if (!writer)
        return fail("no such layer, or no session on it");
    if (how == "exit") {
        LocalSteam_FailWriteStep("exit");
    } else if (how != "limit") {
        return fail("no such way to die");
    } else if (!limit_file_size()) {
        return 4;
    }
    writer->write(argv[3], data);
    return fail("still alive after the write");
}

#include "file_operations.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "localsteam_control.h"
#include "temporary_home.h"

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brenlow_bench {

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t file_bytes = 256;

// The same operations done straight on the file system, as a careful program
// keeps a file of its own: the baseline the emulation is measured against.
namespace bare {

std::FILE *open(const fs::path &file, const char *mode) {
#if defined(_WIN32)
    std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(file.c_str(), wide_mode.c_str());
#else
    return std::fopen(file.c_str(), mode);
#endif
}

bool write(const fs::path &file, const void *data, bool flush) {
    std::FILE *stream = open(file, "wb");
    if (stream == nullptr)
        return false;
    bool whole = std::fwrite(data, 1, file_bytes, stream) == file_bytes;
    if (flush) {
#if defined(_WIN32)
        whole = whole && std::fflush(stream) == 0 && _commit(_fileno(stream)) == 0;
#else
        whole = whole && std::fflush(stream) == 0 && fdatasync(fileno(stream)) == 0;
#endif
    }
    return std::fclose(stream) == 0 && whole;
}

// Makes the names in the folder durable, as the emulation does before it
// answers a write or delete.
bool sync_folder(const fs::path &folder) {
#if defined(_WIN32)
    HANDLE handle = CreateFileW(folder.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool synced = FlushFileBuffers(handle) != 0;
    CloseHandle(handle);
#else
    int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return false;
    bool synced = fsync(handle) == 0;
    close(handle);
#endif
    return synced;
}

// A temporary file beside the target, flushed, then renamed over it, and
// the folder synced.
bool replace(const fs::path &target, const fs::path &temporary, const void *data) {
    if (!write(temporary, data, true))
        return false;
#if defined(_WIN32)
    bool renamed = MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    bool renamed = std::rename(temporary.c_str(), target.c_str()) == 0;
#endif
    return renamed && sync_folder(target.parent_path());
}

std::int32_t read(const fs::path &file, void *buffer) {
    std::FILE *stream = open(file, "rb");
    if (stream == nullptr)
        return 0;
    std::size_t got = std::fread(buffer, 1, file_bytes, stream);
    std::fclose(stream);
    return static_cast<std::int32_t>(got);
}

// Size and last write, as one stat gives them.
std::array<std::int64_t, 2> status(const fs::path &file) {
#if defined(_WIN32)
    struct _stat64 found;
    if (_wstat64(file.c_str(), &found) != 0)
        return {0, 0};
#else
    struct stat found {};
    if (stat(file.c_str(), &found) != 0)
        return {0, 0};
#endif
    return {static_cast<std::int64_t>(found.st_size), static_cast<std::int64_t>(found.st_mtime)};
}

// The file removed, and the folder synced.
bool remove(const fs::path &file) {
#if defined(_WIN32)
    bool removed = _wremove(file.c_str()) == 0;
#else
    bool removed = std::remove(file.c_str()) == 0;
#endif
    return removed && sync_folder(file.parent_path());
}

} // namespace bare

std::string cloud_name(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "f/%06d.sav", index);
    return name;
}

// A step that fails stops the run, as the times around it would mean nothing.
[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "bench: %s failed\n", what.c_str());
    std::exit(1);
}

double microseconds(const char *what, const std::function<bool()> &operation) {
    auto start = std::chrono::steady_clock::now();
    bool done = operation();
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    if (!done)
        fail(what);
    return spent.count();
}

struct Operation {
    const char *name;
    std::function<bool(const std::string &name)> emulation;
    std::function<bool(const fs::path &file)> bare;
    // Takes the file away: each side puts it back afterwards, untimed, each
    // flushed as its own write flushes, so that the next step on either side
    // follows the same work of the disk.
    bool removes = false;
};

// Every sample taken of one operation at one number of files, over all rounds.
struct Samples {
    const char *operation = nullptr;
    std::vector<double> emulation, bare;
};

// One round at one size: a freshly filled folder, each operation's samples
// added to those of the rounds before.
void time_at(const brenlow_test::Exports &m, FolderSize size, std::vector<Samples> &taken) {
    brenlow_test::TemporaryHome home;
    const fs::path folder = home.cloud_folder() / "f";
    fs::create_directories(folder);
    std::array<unsigned char, file_bytes> data{};
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i);
    for (int i = 0; i < size.files; ++i)
        if (!bare::write(home.cloud_folder() / cloud_name(i), data.data(), false))
            fail("filling " + folder.string());
    LocalSteam_Reset();
    if (!m.Tarvik_Init())
        fail("starting the local platform");

    std::array<unsigned char, file_bytes> got{};
    const fs::path temporary = folder / "bare-write.tmp";
    const Operation operations[] = {
        {"write",
         [&](const std::string &name) { return m.Tarvik_WriteFile(name.c_str(), data.data(), file_bytes); },
         [&](const fs::path &file) { return bare::replace(file, temporary, data.data()); }},
        {"read",
         [&](const std::string &name) {
             return m.Tarvik_ReadFile(name.c_str(), got.data(), file_bytes) == file_bytes;
         },
         [&](const fs::path &file) { return bare::read(file, got.data()) == file_bytes; }},
        {"size", [&](const std::string &name) { return m.Tarvik_GetFileSize(name.c_str()) == file_bytes; },
         [&](const fs::path &file) { return bare::status(file)[0] == file_bytes; }},
        {"timestamp", [&](const std::string &name) { return m.Tarvik_GetFileTimestamp(name.c_str()) > 0; },
         [&](const fs::path &file) { return bare::status(file)[1] > 0; }},
        {"delete", [&](const std::string &name) { return m.Tarvik_DeleteFile(name.c_str()); },
         [&](const fs::path &file) { return bare::remove(file); }, true},
    };

    taken.resize(std::size(operations));
    for (std::size_t kind = 0; kind < std::size(operations); ++kind) {
        const Operation &operation = operations[kind];
        taken[kind].operation = operation.name;
        std::vector<double> &emulation = taken[kind].emulation, &bare = taken[kind].bare;
        for (int sample = 0; sample < size.samples; ++sample) {
            // Spread over the folder, each sample on another file where there
            // are enough of them.
            int index = static_cast<int>((static_cast<long long>(sample) * 7919) % size.files);
            std::string name = cloud_name(index);
            fs::path file = home.cloud_folder() / name;
            auto through_emulation = [&] {
                emulation.push_back(microseconds(operation.name, [&] { return operation.emulation(name); }));
                if (operation.removes && !m.Tarvik_WriteFile(name.c_str(), data.data(), file_bytes))
                    fail("putting a file back");
            };
            auto on_bare = [&] {
                bare.push_back(microseconds(operation.name, [&] { return operation.bare(file); }));
                if (operation.removes && !bare::replace(file, temporary, data.data()))
                    fail("putting a file back");
            };
            // Alternated, so that neither side always runs on a warmer cache.
            if (sample % 2 == 0) {
                through_emulation();
                on_bare();
            } else {
                on_bare();
                through_emulation();
            }
        }
    }
    LocalSteam_Reset();
}

} // namespace

std::vector<FileRow> time_file_operations(const brenlow_test::Exports &module,
                                          const std::vector<FolderSize> &sizes, int rounds) {
    // The sizes taken in turn, round after round, so that a spell of load on
    // a shared machine falls on all of them rather than on one.
    std::vector<std::vector<Samples>> by_size(sizes.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t at = 0; at < sizes.size(); ++at)
            time_at(module, sizes[at], by_size[at]);
    std::vector<FileRow> rows; // grouped by operation
    for (std::size_t kind = 0; !by_size.empty() && kind < by_size[0].size(); ++kind) {
        for (std::size_t at = 0; at < sizes.size(); ++at) {
            const Samples &taken = by_size[at][kind];
            rows.push_back({taken.operation, sizes[at].files, median(taken.emulation), median(taken.bare)});
        }
    }
    return rows;
}

} // namespace brenlow_bench

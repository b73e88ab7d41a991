// Hostile input for the cloud file exports, through the module over the local
// platform's emulation: random names (any bytes but NUL, slashes, dots,
// device names, long components), data, byte counts and capacities (negative
// and huge ones too), in random interleavings of write, read, size,
// timestamp and delete, with failing write steps and restarted sessions mixed
// in. On every input:
//   - no crash and no sanitizer report;
//   - nothing outside the storage folder is created, changed or removed: the
//     data folder and a sentinel tree beside it look as they did;
//   - whatever a write answered true for reads back byte for byte, with its
//     size, until it is replaced or deleted, and nothing else is there;
//   - the user's files together never pass the quota.
// A breach aborts with a message, which libFuzzer reports as a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "write_steps.h"

namespace brenlow_test {
namespace {

constexpr std::int32_t quota = 4096;
constexpr int most_steps = 48;

// What lies outside the storage folder, but for the lock file beside it: the
// platform keeps the quota's running total there, so every write changes it.
std::map<std::string, std::string> outside_storage(const fs::path &root, const fs::path &storage) {
    std::map<std::string, std::string> files = snapshot(root, storage);
    files.erase(fs::relative(storage.parent_path() / "remote.lock", root).generic_string());
    return files;
}

[[noreturn]] void breach(const std::string &what) {
    std::fprintf(stderr, "cloud_fuzz: %s\n", what.c_str());
    std::abort();
}

// Printable, for messages: names hold any byte.
std::string shown(const char *name) {
    if (name == nullptr)
        return "(null)";
    std::string text = "\"";
    for (const char *c = name; *c != '\0' && text.size() < 120; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, byte < 0x20 || byte >= 0x7f || byte == '"' ? "\\x%02x" : "%c",
                      byte);
        text += escaped;
    }
    return text + "\"";
}

// The regular files in the storage folder, by their cloud names.
std::map<std::string, std::string> stored_files(const fs::path &storage) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(storage))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), storage).generic_string()] = read_file(entry.path());
    return files;
}

// The first key that the two maps do not hold alike.
std::optional<std::string> first_difference(const std::map<std::string, std::string> &a,
                                            const std::map<std::string, std::string> &b) {
    for (const auto &[key, value] : a)
        if (auto it = b.find(key); it == b.end() || it->second != value)
            return key;
    for (const auto &entry : b)
        if (a.count(entry.first) == 0)
            return entry.first;
    return std::nullopt;
}

// The data folder, made once for the process. Writes go through fsync, which
// costs nothing on a memory file system: the data folder goes there if there
// is one. Beside the storage folder (inside the data folder) and beside the
// data folder stand sentinel trees that no cloud call may touch.
struct Place {
    Place() : home(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) {
        home.write("localsteam.ini", "quota_bytes = " + std::to_string(quota) + "\n");
        for (const char *sentinel : {"users/player/sentinel/keep.sav", "users/player/sentinel/CON",
                                     "users/player/escape.txt", "sentinel/keep.sav"})
            home.write(sentinel, "keep");
        fs::create_directories(home.root() / "beside" / "saves");
        std::ofstream(home.root() / "beside" / "saves" / "keep.sav") << "keep";
        std::ofstream(home.root() / "outside.txt") << "keep";
        module = load_module(e);
        // A first session that writes, so that whatever the platform makes on
        // first use is there before the picture is taken.
        if (!module->loaded() || !e.Tarvik_Init() || !e.Tarvik_WriteFile("first", "x", 1) ||
            !e.Tarvik_DeleteFile("first"))
            breach("the platform does not start in " + home.path().string());
        storage = home.cloud_folder();
        outside = outside_storage(home.root(), storage);
    }

    TemporaryHome home;
    Exports e;
    std::unique_ptr<Library> module;
    fs::path storage;
    std::map<std::string, std::string> outside;
};

Place *place = nullptr;

// One input's run, with the model of what the storage must hold.
class Session {
public:
    Session(const std::uint8_t *data, std::size_t size) : in_(data, size), e_(place->e) {}

    void run() {
        for (int step = 0; step < most_steps && in_.remaining_bytes() > 0; ++step) {
            switch (in_.ConsumeIntegralInRange(0, 9)) {
            case 0:
            case 1:
            case 2: write(); break;
            case 3:
            case 4: read(); break;
            case 5: size(); break;
            case 6: stamp(); break;
            case 7: remove(); break;
            case 8: failing_write(); break;
            case 9: restart(); break;
            }
        }
        for (const auto &[name, bytes] : model_)
            expect_stored(name.c_str());
        if (auto odd = first_difference(stored_files(place->storage), model_))
            breach("the storage folder and the writes answered true for differ at " + shown(odd->c_str()));
        if (auto odd = first_difference(outside_storage(place->home.root(), place->storage), place->outside))
            breach("outside the storage folder, " + shown(odd->c_str()) + " was created, changed or removed");
    }

private:
    // -- inputs --

    const char *name() {
        static const char *const pieces[] = {
            ".",
            "..",
            "...",
            "CON",
            "con",
            "nul",
            "NUL.txt",
            "aux",
            "PRN",
            "COM1",
            "com9",
            "LPT1",
            "lpt9.log",
            "CONIN$",
            "CONOUT$",
            "COM0",
            "LPT0",
            "COM\xc2\xb9",
            "x ",
            "x.",
            " x",
            "SAVE~1.SAV",
            "backup~2.sav",
            "C:",
            "c:x",
            "x:y",
            "\\",
            "..\\x",
            "*",
            "?",
            "<",
            ">",
            "|",
            "\"",
            "\t",
            "\x7f",
            "\x01",
            "\xff",
            "\xc3\xa9",
            "\xef\xbb\xbf",
            "sentinel",
            "remote",
            "staging",
            "escape.txt",
            "keep.sav",
            "save",
            "Save",
            "saves",
            "a",
        };
        if (in_.ConsumeIntegralInRange(0, 40) == 0)
            return nullptr;
        if (!used_.empty() && in_.ConsumeBool())
            return used_[in_.ConsumeIntegralInRange<std::size_t>(0, used_.size() - 1)].c_str();
        std::string text;
        for (int parts = in_.ConsumeIntegralInRange(1, 4); parts > 0; --parts) {
            switch (in_.ConsumeIntegralInRange(0, 5)) {
            case 0: text += in_.ConsumeRandomLengthString(16); break; // any bytes
            case 1: text += std::string(in_.ConsumeIntegralInRange(250, 262), 'n'); break;
            default: text += in_.PickValueInArray(pieces); break;
            }
            if (parts > 1)
                text += in_.PickValueInArray({"/", "/", "//", "\\"});
        }
        if (in_.ConsumeIntegralInRange(0, 8) == 0)
            text = in_.PickValueInArray({"/", "../", "./", "sentinel/../"}) + text;
        used_.push_back(text.substr(0, text.find('\0'))); // the name the platform sees
        return used_.back().c_str();
    }

    // A byte count, and data of exactly that many bytes when it is one a host
    // could pass. Past the quota the data is a few bytes only: a count the
    // quota refuses must be refused before a byte is read.
    std::int32_t bytes_to_write(std::vector<char> &data) {
        std::int32_t bytes;
        switch (in_.ConsumeIntegralInRange(0, 7)) {
        case 0: bytes = in_.ConsumeIntegralInRange<std::int32_t>(INT32_MIN, -1); break;
        case 1: bytes = in_.ConsumeIntegralInRange<std::int32_t>(quota + 1, INT32_MAX); break;
        case 2: bytes = 0; break;
        default: bytes = in_.ConsumeIntegralInRange<std::int32_t>(1, quota + 64); break;
        }
        data = in_.ConsumeBytes<char>(bytes > quota ? 16 : static_cast<std::size_t>(std::max(bytes, 0)));
        data.resize(bytes > quota ? 16 : static_cast<std::size_t>(std::max(bytes, 0)), 'd');
        return bytes;
    }

    // -- the calls --

    void write() {
        const char *file = name();
        std::vector<char> data;
        std::int32_t bytes = bytes_to_write(data);
        const char *pointer = data.empty() && in_.ConsumeBool() ? nullptr : data.data();
        bool written = e_.Tarvik_WriteFile(file, pointer, bytes);
        if (written) {
            if (file == nullptr || bytes < 0 || bytes > quota || (pointer == nullptr && bytes > 0))
                breach("WriteFile(" + shown(file) + ", " + std::to_string(bytes) + ") answered true");
            model_[file] = std::string(data.begin(), data.begin() + bytes);
            std::size_t used = 0;
            for (const auto &entry : model_)
                used += entry.second.size();
            if (used > static_cast<std::size_t>(quota))
                breach("the files passed the quota: " + std::to_string(used) + " bytes after WriteFile(" +
                       shown(file) + ")");
        }
        if (file != nullptr)
            expect_stored(file);
    }

    void read() {
        const char *file = name();
        std::int32_t capacity;
        switch (in_.ConsumeIntegralInRange(0, 4)) {
        case 0: capacity = in_.ConsumeIntegralInRange<std::int32_t>(INT32_MIN, 0); break;
        case 1: capacity = INT32_MAX; break; // no file may be larger than the buffer below
        default: capacity = in_.ConsumeIntegralInRange<std::int32_t>(1, quota + 16); break;
        }
        std::vector<char> buffer(
            capacity > 0 && capacity <= quota + 16 ? static_cast<std::size_t>(capacity) : quota + 16, '\xA5');
        char *pointer = in_.ConsumeIntegralInRange(0, 20) == 0 ? nullptr : buffer.data();
        std::int32_t got = e_.Tarvik_ReadFile(file, pointer, capacity);
        const std::string *stored = stored_as(file);
        std::size_t wanted = stored == nullptr || pointer == nullptr || capacity <= 0
                                 ? 0
                                 : std::min(stored->size(), static_cast<std::size_t>(capacity));
        if (got < 0 || static_cast<std::size_t>(got) != wanted ||
            (wanted > 0 && stored->compare(0, wanted, buffer.data(), wanted) != 0))
            breach("ReadFile(" + shown(file) + ", " + std::to_string(capacity) + ") answered " +
                   std::to_string(got) + " bytes, not the " + std::to_string(wanted) + " written");
        for (std::size_t i = wanted; i < buffer.size(); ++i)
            if (buffer[i] != '\xA5')
                breach("ReadFile(" + shown(file) + ") wrote past the bytes it answered");
    }

    void size() {
        const char *file = name();
        const std::string *stored = stored_as(file);
        std::int32_t size = e_.Tarvik_GetFileSize(file);
        if (size != (stored ? static_cast<std::int32_t>(stored->size()) : 0))
            breach("GetFileSize(" + shown(file) + ") answered " + std::to_string(size));
    }

    void stamp() {
        const char *file = name();
        std::int64_t stamp = e_.Tarvik_GetFileTimestamp(file);
        std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        if (stored_as(file) ? stamp < started_ - 2 || stamp > now + 2 : stamp != 0)
            breach("GetFileTimestamp(" + shown(file) + ") answered " + std::to_string(stamp));
    }

    void remove() {
        const char *file = name();
        bool stored = stored_as(file) != nullptr;
        if (e_.Tarvik_DeleteFile(file) != stored)
            breach("DeleteFile(" + shown(file) + ") answered " + (stored ? "false" : "true"));
        if (stored)
            model_.erase(file);
        if (file != nullptr)
            expect_stored(file);
    }

    // A write that fails at one of its steps leaves the file as it was.
    void failing_write() {
        const std::vector<FailingWriteStep> &steps = failing_write_steps();
        const char *step = steps[in_.ConsumeIntegralInRange<std::size_t>(0, steps.size() - 1)].step;
        if (!LocalSteam_FailWriteStep(step))
            breach(std::string("the platform knows no write step ") + step);
        const char *file = name();
        std::vector<char> data;
        std::int32_t bytes = bytes_to_write(data);
        bool written = e_.Tarvik_WriteFile(file, data.data(), bytes);
        LocalSteam_FailWriteStep("");
        if (written)
            breach("WriteFile(" + shown(file) + ") answered true though its " + step + " failed");
        if (file != nullptr)
            expect_stored(file);
    }

    // Between sessions every file export answers false or 0; after, all is there.
    void restart() {
        e_.Tarvik_Shutdown();
        const char *file = model_.empty() ? "save" : model_.begin()->first.c_str();
        char buffer[8];
        if (e_.Tarvik_WriteFile(file, "x", 1) || e_.Tarvik_ReadFile(file, buffer, sizeof buffer) != 0 ||
            e_.Tarvik_GetFileSize(file) != 0 || e_.Tarvik_GetFileTimestamp(file) != 0 ||
            e_.Tarvik_DeleteFile(file))
            breach("a file export answered as if the platform were up, after Tarvik_Shutdown");
        if (!e_.Tarvik_Init())
            breach("Tarvik_Init answered false");
    }

    // -- the model --

    // What the model says the name holds; null when nothing. Natively, names
    // differing in any byte, letter case included, are different files.
    const std::string *stored_as(const char *file) const {
        if (file == nullptr)
            return nullptr;
        auto it = model_.find(file);
        return it == model_.end() ? nullptr : &it->second;
    }

    void expect_stored(const char *file) {
        const std::string *stored = stored_as(file);
        std::vector<char> buffer(quota + 1);
        std::int32_t got = e_.Tarvik_ReadFile(file, buffer.data(), quota + 1);
        std::int32_t size = e_.Tarvik_GetFileSize(file);
        std::int32_t expected = stored ? static_cast<std::int32_t>(stored->size()) : 0;
        if (got != expected || size != expected ||
            (stored && stored->compare(0, stored->size(), buffer.data(), got) != 0))
            breach(shown(file) + " reads back " + std::to_string(got) + " bytes (size " +
                   std::to_string(size) + "), not the " + std::to_string(expected) + " last written");
    }

    FuzzedDataProvider in_;
    const Exports &e_;
    std::deque<std::string> used_; // names already given, to come back to; they stay where they are
    std::map<std::string, std::string> model_;
    const std::int64_t started_ = static_cast<std::int64_t>(std::time(nullptr));
};

// Each input starts on an empty storage folder and a platform just started.
void start_afresh() {
    for (const fs::directory_entry &entry : fs::directory_iterator(place->storage))
        fs::remove_all(entry.path());
    LocalSteam_Reset();
    if (!place->e.Tarvik_Init())
        breach("Tarvik_Init answered false");
}

} // namespace
} // namespace brenlow_test

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static brenlow_test::Place made;
    brenlow_test::place = &made;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    brenlow_test::start_afresh();
    brenlow_test::Session(data, size).run();
    return 0;
}

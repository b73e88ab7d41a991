// stress -- many host threads, and several processes, calling every export at
// once through the module against one data folder of the local platform.
// Every answer is checked against what the callers themselves did:
//   - a file of one thread's own reads back exactly what that thread last
//     wrote, with its size and a timestamp taken while it was written;
//   - a shared file, written and deleted by everyone, always reads back one
//     whole version that some thread wrote, never a torn or mixed one;
//   - an achievement a thread unlocked stays unlocked, in later sessions too;
//   - whatever a session wrote is still there in the next one, and nothing
//     the writes made on the way is left in the storage folder.
//
//   stress [--processes P] [--threads T] [--calls N] [--seed S] [--folder DIR]
//          [--unlocks-across-processes 0|1]
//
// T threads each make N calls (every export but Tarvik_GetUserDataFolder,
// which each thread also calls, under a lock of the host's own, as its
// contract asks). With P > 1 the program starts itself P times on one data
// folder and checks their work together. The data folder is made fresh in
// DIR (by default the system's temporary folder) and removed afterwards. It
// prints its figures and exits 0 only when no answer disagreed.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#endif

#include "module_host.h"

namespace brenlow_test {
namespace {

struct Settings {
    int processes = 4;
    int threads = 16;
    long calls = 100000;
    std::uint32_t seed = 1;
    std::string folder; // where to make the data folder; empty: the system's temporary folder
    // Whether an unlock one process stored must be there in every later
    // session of every process (1), or only in the unlocking process's own
    // session (0).
    bool unlocks_across_processes = true;
    int child = -1; // which of the processes this one is; < 0: the one that starts them
};

constexpr int private_files = 4, shared_files = 8;
constexpr int private_achievements = 3, shared_achievements = 4;

std::string private_file(int process, int thread, int k) {
    // Half of them inside a folder, half at the top.
    std::string base = "p" + std::to_string(process) + "-t" + std::to_string(thread);
    return base + (k % 2 == 0 ? "/" : "-") + "f" + std::to_string(k) + ".sav";
}
std::string shared_file(int k) {
    return (k < shared_files / 2 ? "shared/s" : "s") + std::to_string(k) + ".sav";
}
std::string private_achievement(int process, int thread, int k) {
    return "ACH_P" + std::to_string(process) + "_T" + std::to_string(thread) + "_" + std::to_string(k);
}
std::string shared_achievement(int k) { return "ACH_SHARED_" + std::to_string(k); }
const char unlisted_achievement[] = "ACH_NOT_LISTED";

// ---- Versions: file contents that say who wrote them ----------------------

// A version is a 16-byte header (a mark, the writer, the writer's sequence
// number and the whole length) and a payload that follows from the writer and
// the sequence alone, so that a reader can rebuild it and tell a whole version
// from a torn or mixed one. Lengths vary, up to 64 KiB.
constexpr std::uint32_t version_mark = 0x54535242; // "BRST"
constexpr std::size_t header_bytes = 16, longest_version = header_bytes + 65535;

std::uint64_t splitmix(std::uint64_t &state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15uLL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9uLL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBuLL;
    return z ^ (z >> 31);
}

void put32(std::string &bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}
std::uint32_t get32(const char *bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::string version_bytes(std::uint32_t writer, std::uint32_t sequence) {
    std::uint64_t state = (std::uint64_t{writer} << 32) | sequence;
    std::uint64_t draw = splitmix(state);
    std::size_t payload = draw % 16 == 0 ? (draw >> 8) % 65536 : (draw >> 8) % 4096;
    std::string bytes(header_bytes + payload, '\0');
    put32(bytes, 0, version_mark);
    put32(bytes, 4, writer);
    put32(bytes, 8, sequence);
    put32(bytes, 12, static_cast<std::uint32_t>(bytes.size()));
    for (std::size_t i = header_bytes; i < bytes.size(); i += 8) {
        std::uint64_t word = splitmix(state);
        std::memcpy(&bytes[i], &word, std::min<std::size_t>(8, bytes.size() - i));
    }
    return bytes;
}

struct VersionId {
    std::uint32_t writer, sequence;
};

std::optional<VersionId> whole_version(const char *bytes, std::size_t count) {
    if (count < header_bytes || get32(bytes) != version_mark || get32(bytes + 12) != count)
        return std::nullopt;
    VersionId id{get32(bytes + 4), get32(bytes + 8)};
    if (version_bytes(id.writer, id.sequence) != std::string(bytes, count))
        return std::nullopt;
    return id;
}

std::uint32_t writer_id(int process, int thread) {
    return static_cast<std::uint32_t>(process) << 16 | static_cast<std::uint32_t>(thread);
}

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// File times have whole seconds and their own clock tick: this much slack.
constexpr std::int64_t clock_slack = 2;

// ---- What went wrong ------------------------------------------------------

enum Kind {
    false_answer,
    wrong_content,
    wrong_size,
    wrong_timestamp,
    wrong_achievement,
    wrong_folder,
    left_behind,
    crashed,
    kinds
};
const char *const kind_names[kinds] = {"false answers",
                                       "wrong contents",
                                       "wrong sizes",
                                       "wrong timestamps",
                                       "wrong achievement answers",
                                       "wrong folder texts",
                                       "files left behind",
                                       "processes that crashed or could not start"};

class Failures {
public:
    explicit Failures(std::string who) : who_(std::move(who)) {}
    void add(Kind kind, const std::string &what) {
        ++counts_[kind];
        if (++total_ <= shown) {
            std::lock_guard<std::mutex> hold(print_);
            std::fprintf(stderr, "stress%s: FAIL %s\n", who_.c_str(), what.c_str());
        }
    }
    long total() const { return total_; }
    // How many of each kind, on one line each.
    void summarise() const {
        for (int kind = 0; kind < kinds; ++kind)
            if (long count = counts_[kind])
                std::fprintf(stderr, "stress%s: %ld %s\n", who_.c_str(), count, kind_names[kind]);
    }

private:
    static constexpr long shown = 25;
    std::string who_;
    std::atomic<long> total_{0};
    std::array<std::atomic<long>, kinds> counts_{};
    std::mutex print_;
};

// ---- One process's run ----------------------------------------------------

// The host's ordering of lifecycle calls against all others: any number of
// callers inside at once, or one lifecycle caller alone. Built on a plain
// mutex: MinGW-w64's std::shared_mutex lets holders overlap under Wine.
class SessionGate {
public:
    void enter() {
        wait_until([this] {
            if (closed_)
                return false;
            ++inside_;
            return true;
        });
    }
    void leave() {
        std::lock_guard<std::mutex> hold(lock_);
        --inside_;
    }
    // Keeps new callers out, then waits for those inside to leave.
    void close() {
        wait_until([this] {
            if (closed_)
                return false;
            closed_ = true;
            return true;
        });
        wait_until([this] { return inside_ == 0; });
    }
    void open() {
        std::lock_guard<std::mutex> hold(lock_);
        closed_ = false;
    }

private:
    // Runs step under the lock until it answers true, yielding in between.
    template <class Step> void wait_until(Step step) {
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (step())
                    return;
            }
            std::this_thread::yield();
        }
    }
    std::mutex lock_;
    int inside_ = 0;
    bool closed_ = false;
};

struct Run {
    Run(const Settings &s, int process)
        : settings(s), process(process), failures(" p" + std::to_string(process)),
          attempted(static_cast<std::size_t>(s.threads)) {}
    const Settings &settings;
    const int process;
    Exports brenlow;
    Failures failures;
    // The host's own ordering: lifecycle calls against all others, and the
    // folder call's one buffer.
    SessionGate session;
    std::mutex folder_lock;
    std::string folder;
    // The highest sequence number each thread of this process has begun to write.
    std::vector<std::atomic<std::uint32_t>> attempted;
    std::atomic<long> calls{0}, folder_calls{0}, sessions{0};
};

class Caller {
public:
    Caller(Run &run, int thread)
        : run_(run), e_(run.brenlow), thread_(thread), writer_(writer_id(run.process, thread)),
          random_(run.settings.seed * 1000003u + writer_), buffer_(longest_version + 1) {
        for (int k = 0; k < private_files; ++k)
            files_[k].name = private_file(run.process, thread, k);
    }

    void work() {
        const long quarter = std::max(1L, run_.settings.calls / 4);
        while (calls_ < run_.settings.calls) {
            if (calls_ / quarter != (calls_ + 8) / quarter) {
                cycle_session();
                continue;
            }
            run_.session.enter();
            catch_up();
            one_step();
            run_.session.leave();
        }
        run_.calls += calls_;
    }

    // With every thread done: everything of this thread's, as it left it.
    void check_own() {
        catch_up();
        for (int k = 0; k < private_files; ++k)
            check_private(k, true);
        for (int k = 0; k < private_achievements; ++k)
            query_private_achievement(k);
    }

    // After a new session began in this process: what it may have forgotten.
    void catch_up() {
        long sessions = run_.sessions.load();
        if (sessions == sessions_seen_)
            return;
        sessions_seen_ = sessions;
        if (run_.settings.unlocks_across_processes || run_.settings.processes == 1)
            return;
        for (State &state : unlocked_)
            state = state == State::unlocked ? State::unknown : state;
        seen_shared_.fill(false);
    }

    std::vector<std::string> unlocked() const {
        std::vector<std::string> names;
        for (int k = 0; k < private_achievements; ++k)
            if (unlocked_[k] == State::unlocked)
                names.push_back(private_achievement(run_.process, thread_, k));
        return names;
    }

private:
    struct OwnFile {
        std::string name;
        std::optional<std::uint32_t> sequence; // of the last version written; none: deleted
        std::int64_t written_from = 0, written_until = 0;
    };

    template <class... Parts> void fail(Kind kind, const Parts &...parts) {
        std::string what = "t" + std::to_string(thread_) + " call " + std::to_string(calls_) + ": ";
        (what += ... += parts);
        run_.failures.add(kind, what);
    }
    template <class Export, class... Args> auto call(Export function, Args... args) {
        ++calls_;
        return function(args...);
    }
    int pick(int below) { return static_cast<int>(random_() % static_cast<unsigned>(below)); }
    std::uint32_t next_sequence() {
        run_.attempted[static_cast<std::size_t>(thread_)].store(++sequence_);
        return sequence_;
    }

    void one_step() {
        // Weights: writes and reads most, then sizes, dates and achievements.
        static constexpr std::array<std::pair<int, void (Caller::*)()>, 17> steps{{
            {12, &Caller::write_private},
            {10, &Caller::read_private},
            {5, &Caller::size_private},
            {5, &Caller::date_private},
            {3, &Caller::delete_private},
            {10, &Caller::write_shared},
            {10, &Caller::read_shared},
            {4, &Caller::size_shared},
            {4, &Caller::date_shared},
            {2, &Caller::delete_shared},
            {3, &Caller::unlock_private},
            {4, &Caller::query_private},
            {2, &Caller::unlock_shared},
            {3, &Caller::query_shared},
            {1, &Caller::unlisted},
            {4, &Caller::ask_state},
            {1, &Caller::ask_folder},
        }};
        static const int total = [] {
            int sum = 0;
            for (const auto &step : steps)
                sum += step.first;
            return sum;
        }();
        int draw = pick(total);
        for (const auto &[weight, step] : steps) {
            if ((draw -= weight) < 0)
                return (this->*step)();
        }
    }

    // -- files of this thread's own --

    void write_private() {
        OwnFile &file = files_[pick(private_files)];
        std::uint32_t sequence = next_sequence();
        std::string bytes = version_bytes(writer_, sequence);
        std::int64_t from = now();
        bool written = call(e_.Tarvik_WriteFile, file.name.c_str(), bytes.data(),
                            static_cast<std::int32_t>(bytes.size()));
        if (!written)
            return fail(false_answer, "WriteFile(", file.name, ") answered false");
        file.sequence = sequence;
        file.written_from = from;
        file.written_until = now();
    }

    void read_private() { check_private(pick(private_files), false); }

    // Reads the file whole, or (when not whole) a random part of it.
    void check_private(int k, bool whole) {
        OwnFile &file = files_[k];
        std::string expected = file.sequence ? version_bytes(writer_, *file.sequence) : std::string();
        auto capacity = static_cast<std::int32_t>(buffer_.size());
        if (!whole && !expected.empty() && pick(3) == 0)
            capacity = 1 + pick(static_cast<int>(expected.size()));
        std::fill(buffer_.begin(), buffer_.end(), '\xA5');
        std::int32_t got = call(e_.Tarvik_ReadFile, file.name.c_str(), buffer_.data(), capacity);
        std::size_t wanted = std::min(expected.size(), static_cast<std::size_t>(capacity));
        if (static_cast<std::size_t>(got) != wanted ||
            expected.compare(0, wanted, buffer_.data(), wanted) != 0) {
            fail(wrong_content, "ReadFile(", file.name, ", ", std::to_string(capacity), ") answered ",
                 std::to_string(got), " bytes, not the ", std::to_string(wanted), " bytes of version ",
                 file.sequence ? std::to_string(*file.sequence) : "(deleted)");
        } else if (wanted < buffer_.size() && buffer_[wanted] != '\xA5') {
            fail(wrong_content, "ReadFile(", file.name, ") wrote past the bytes it answered");
        }
        if (whole) {
            size_private(k);
            date_private(k);
        }
    }

    void size_private() { size_private(pick(private_files)); }
    void size_private(int k) {
        OwnFile &file = files_[k];
        std::int32_t expected = file.sequence
                                    ? static_cast<std::int32_t>(version_bytes(writer_, *file.sequence).size())
                                    : 0;
        std::int32_t size = call(e_.Tarvik_GetFileSize, file.name.c_str());
        if (size != expected)
            fail(wrong_size, "GetFileSize(", file.name, ") answered ", std::to_string(size), ", not ",
                 std::to_string(expected));
    }

    void date_private() { date_private(pick(private_files)); }
    void date_private(int k) {
        OwnFile &file = files_[k];
        std::int64_t stamp = call(e_.Tarvik_GetFileTimestamp, file.name.c_str());
        bool right = file.sequence ? stamp >= file.written_from - clock_slack &&
                                         stamp <= file.written_until + clock_slack
                                   : stamp == 0;
        if (!right) {
            fail(wrong_timestamp, "GetFileTimestamp(", file.name, ") answered ", std::to_string(stamp),
                 ", written between ", std::to_string(file.written_from), " and ",
                 std::to_string(file.written_until));
        }
    }

    void delete_private() {
        OwnFile &file = files_[pick(private_files)];
        bool deleted = call(e_.Tarvik_DeleteFile, file.name.c_str());
        if (deleted != file.sequence.has_value())
            fail(file.sequence ? false_answer : wrong_content, "DeleteFile(", file.name, ") answered ",
                 deleted ? "true for a deleted file" : "false");
        if (deleted)
            file.sequence.reset();
    }

    // -- the shared files --

    void write_shared() {
        std::string name = shared_file(pick(shared_files));
        std::string bytes = version_bytes(writer_, next_sequence());
        if (!call(e_.Tarvik_WriteFile, name.c_str(), bytes.data(), static_cast<std::int32_t>(bytes.size())))
            fail(false_answer, "WriteFile(", name, ") answered false");
    }

    void read_shared() { check_shared(shared_file(pick(shared_files))); }

    void check_shared(const std::string &name) {
        std::int32_t got = call(e_.Tarvik_ReadFile, name.c_str(), buffer_.data(),
                                static_cast<std::int32_t>(buffer_.size()));
        if (got == 0)
            return; // deleted a moment ago, or never written yet
        std::optional<VersionId> version = got > 0
                                               ? whole_version(buffer_.data(), static_cast<std::size_t>(got))
                                               : std::nullopt;
        if (!version)
            return fail(wrong_content, "ReadFile(", name, ") answered ", std::to_string(got),
                        " bytes that are no whole version");
        if (!written_yet(*version))
            fail(wrong_content, "ReadFile(", name, ") answered a version not yet written: writer ",
                 std::to_string(version->writer), " sequence ", std::to_string(version->sequence));
    }

    // Only this process's writers can be asked.
    bool written_yet(const VersionId &version) const {
        std::uint32_t process = version.writer >> 16, thread = version.writer & 0xFFFF;
        if (process != static_cast<std::uint32_t>(run_.process))
            return process < static_cast<std::uint32_t>(std::max(run_.settings.processes, 1));
        return thread < run_.attempted.size() && version.sequence <= run_.attempted[thread].load();
    }

    void size_shared() {
        std::string name = shared_file(pick(shared_files));
        std::int32_t size = call(e_.Tarvik_GetFileSize, name.c_str());
        if (size != 0 && (size < static_cast<std::int32_t>(header_bytes) ||
                          size > static_cast<std::int32_t>(longest_version)))
            fail(wrong_size, "GetFileSize(", name, ") answered ", std::to_string(size),
                 ", the size of no version");
    }

    void date_shared() {
        std::string name = shared_file(pick(shared_files));
        std::int64_t stamp = call(e_.Tarvik_GetFileTimestamp, name.c_str());
        if (stamp != 0 && (stamp < started_ - clock_slack || stamp > now() + clock_slack))
            fail(wrong_timestamp, "GetFileTimestamp(", name, ") answered ", std::to_string(stamp),
                 ", outside the run");
    }

    void delete_shared() {
        std::string name = shared_file(pick(shared_files));
        call(e_.Tarvik_DeleteFile, name.c_str()); // true or false: someone may have been first
    }

    // -- achievements --

    // The platform writes the answer as a bool; read as a byte, it must be 0 or 1.
    std::optional<bool> query(const std::string &name) {
        unsigned char flag = 0x5A;
        bool answered = call(e_.Tarvik_IsAchievementUnlocked, name.c_str(), reinterpret_cast<bool *>(&flag));
        if (!answered) {
            fail(false_answer, "IsAchievementUnlocked(", name, ") answered false");
            return std::nullopt;
        }
        if (flag > 1) {
            fail(wrong_achievement, "IsAchievementUnlocked(", name, ") left the flag ", std::to_string(flag));
            return std::nullopt;
        }
        return flag == 1;
    }

    void unlock(const std::string &name) {
        if (!call(e_.Tarvik_UnlockAchievement, name.c_str()))
            fail(false_answer, "UnlockAchievement(", name, ") answered false");
    }

    void unlock_private() {
        int k = pick(private_achievements);
        unlock(private_achievement(run_.process, thread_, k));
        unlocked_[k] = State::unlocked;
    }
    void query_private() { query_private_achievement(pick(private_achievements)); }
    void query_private_achievement(int k) {
        std::string name = private_achievement(run_.process, thread_, k);
        std::optional<bool> answer = query(name);
        if (!answer)
            return;
        if (unlocked_[k] == State::unknown)
            unlocked_[k] = *answer ? State::unlocked : State::unknown;
        else if (*answer != (unlocked_[k] == State::unlocked))
            fail(wrong_achievement, name,
                 *answer ? " reads unlocked before it was" : " reads locked after it was unlocked");
    }

    void unlock_shared() {
        int k = pick(shared_achievements);
        unlock(shared_achievement(k));
        seen_shared_[k] = true;
    }
    void query_shared() {
        int k = pick(shared_achievements);
        std::optional<bool> answer = query(shared_achievement(k));
        if (answer && seen_shared_[k] && !*answer)
            fail(wrong_achievement, shared_achievement(k), " reads locked after it was seen unlocked");
        if (answer && *answer)
            seen_shared_[k] = true;
    }

    void unlisted() {
        unsigned char flag = 0x5A;
        if (call(e_.Tarvik_UnlockAchievement, unlisted_achievement))
            fail(wrong_achievement, "UnlockAchievement(", unlisted_achievement, ") answered true");
        if (call(e_.Tarvik_IsAchievementUnlocked, unlisted_achievement, reinterpret_cast<bool *>(&flag)) ||
            flag != 0x5A)
            fail(wrong_achievement, "IsAchievementUnlocked(", unlisted_achievement,
                 ") answered for an unlisted name");
    }

    // -- the rest --

    void ask_state() {
        if (call(e_.Tarvik_IsSteamInited) != 1)
            fail(false_answer, "IsSteamInited answered other than 1 during the session");
        if (!call(e_.Tarvik_IsCloudEnabled))
            fail(false_answer, "IsCloudEnabled answered false");
    }

    void ask_folder() {
        std::lock_guard<std::mutex> hold(run_.folder_lock);
        ++run_.folder_calls;
        std::string folder = e_.Tarvik_GetUserDataFolder();
        if (folder != run_.folder)
            fail(wrong_folder, "GetUserDataFolder answered \"", folder, "\", not \"", run_.folder, "\"");
    }

    // A session ends and a new one starts, while no other call of this
    // process runs, as the host must order them. In between, every export
    // answers false or 0, and afterwards everything is as it was.
    void cycle_session() {
        run_.session.close();
        struct Reopen { // NOLINT(cppcoreguidelines-special-member-functions): never copied, a scope guard
            SessionGate &gate;
            ~Reopen() { gate.open(); }
        } reopen{run_.session};
        ++run_.sessions;
        call(e_.Tarvik_Shutdown);
        const std::string &name = files_[0].name;
        unsigned char flag = 0x5A;
        bool answered = call(e_.Tarvik_IsSteamInited) != 0 || call(e_.Tarvik_IsCloudEnabled) ||
                        call(e_.Tarvik_WriteFile, name.c_str(), "x", 1) ||
                        call(e_.Tarvik_ReadFile, name.c_str(), buffer_.data(), 16) != 0 ||
                        call(e_.Tarvik_GetFileSize, name.c_str()) != 0 ||
                        call(e_.Tarvik_GetFileTimestamp, name.c_str()) != 0 ||
                        call(e_.Tarvik_DeleteFile, name.c_str()) ||
                        call(e_.Tarvik_UnlockAchievement, shared_achievement(0).c_str()) ||
                        call(e_.Tarvik_IsAchievementUnlocked, shared_achievement(0).c_str(),
                             reinterpret_cast<bool *>(&flag));
        if (answered || flag != 0x5A)
            fail(false_answer, "an export answered as if the platform were up after Tarvik_Shutdown");
        if (!call(e_.Tarvik_Init))
            return fail(false_answer, "Tarvik_Init answered false");
        if (!call(e_.Tarvik_Init))
            fail(false_answer, "a second Tarvik_Init answered false");
        catch_up();
        ask_folder();
        check_private(0, true);
        for (int k = 0; k < private_achievements; ++k)
            query_private_achievement(k);
    }

    Run &run_;
    const Exports &e_;
    const int thread_;
    const std::uint32_t writer_;
    std::mt19937 random_;
    std::vector<char> buffer_;
    long calls_ = 0, sessions_seen_ = 0;
    std::uint32_t sequence_ = 0;
    const std::int64_t started_ = now();
    std::array<OwnFile, private_files> files_;
    // What this thread knows of its own achievements: unknown after another
    // process's store may have replaced what this one stored.
    enum class State { locked, unlocked, unknown };
    std::array<State, private_achievements> unlocked_{};
    std::array<bool, shared_achievements> seen_shared_{};
};

// ---- Checks of the data folder as a whole ----------------------------------

// Every shared file whole or absent.
void check_shared_files(const Exports &e, Failures &failures) {
    std::vector<char> buffer(longest_version + 1);
    for (int k = 0; k < shared_files; ++k) {
        std::string name = shared_file(k);
        std::int32_t got = e.Tarvik_ReadFile(name.c_str(), buffer.data(),
                                             static_cast<std::int32_t>(buffer.size()));
        if (got != 0 && !whole_version(buffer.data(), static_cast<std::size_t>(got)))
            failures.add(wrong_content, "after the run " + name + " holds " + std::to_string(got) +
                                            " bytes of no whole version");
    }
}

// Only the files the run names, nothing a write made on its way.
void check_nothing_left(const fs::path &home, const std::set<std::string> &names, Failures &failures) {
    const fs::path user = home / "users" / "player";
    std::error_code error;
    for (fs::recursive_directory_iterator it(user / "remote", error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file() &&
            names.count(fs::relative(it->path(), user / "remote").generic_string()) == 0)
            failures.add(left_behind, "after the run remote/ holds " + it->path().string());
    }
    for (fs::directory_iterator it(user / "staging", error), end; !error && it != end; it.increment(error))
        failures.add(left_behind, "after the run staging/ holds " + it->path().string());
}

std::set<std::string> every_file_name(const Settings &s) {
    std::set<std::string> names;
    for (int p = 0; p < s.processes; ++p) {
        for (int t = 0; t < s.threads; ++t)
            for (int k = 0; k < private_files; ++k)
                names.insert(private_file(p, t, k));
    }
    for (int k = 0; k < shared_files; ++k)
        names.insert(shared_file(k));
    return names;
}

std::string achievement_list(const Settings &s) {
    std::string text = "# the stress run's achievements\n";
    for (int p = 0; p < s.processes; ++p) {
        for (int t = 0; t < s.threads; ++t)
            for (int k = 0; k < private_achievements; ++k)
                text += private_achievement(p, t, k) + "\n";
    }
    for (int k = 0; k < shared_achievements; ++k)
        text += shared_achievement(k) + "\n";
    return text;
}

struct Figures {
    long calls = 0, folder_calls = 0, sessions = 0, failures = 0;
    std::vector<std::string> unlocked;
};

bool all_bound(const Library &module, const Exports &e) {
    bool all = module.loaded();
#define STRESS_BOUND(name) all = all && e.name != nullptr;
    BRENLOW_EXPORTS(STRESS_BOUND)
#undef STRESS_BOUND
    return all;
}

fs::path result_file(const fs::path &home, int process) {
    return home.parent_path() / ("stress-" + std::to_string(process) + ".result");
}

// One process's whole run on the data folder LOCALSTEAM_HOME names.
Figures run_process(const Settings &settings, int process) {
    auto run = std::make_unique<Run>(settings, process);
    std::unique_ptr<Library> module = load_module(run->brenlow);
    const Exports &e = run->brenlow;
    Figures figures;
    if (!all_bound(*module, e)) {
        run->failures.add(crashed, "the module did not load or bind: " + module->error());
        figures.failures = run->failures.total();
        return figures;
    }
    if (!e.Tarvik_Init()) {
        run->failures.add(false_answer, "Tarvik_Init answered false at the start");
        figures.failures = run->failures.total();
        return figures;
    }
    run->folder = e.Tarvik_GetUserDataFolder();
    if (!fs::is_directory(run->folder))
        run->failures.add(wrong_folder, "the user data folder \"" + run->folder + "\" is no folder");

    std::vector<std::unique_ptr<Caller>> callers;
    callers.reserve(settings.threads);
    for (int t = 0; t < settings.threads; ++t)
        callers.push_back(std::make_unique<Caller>(*run, t));
    std::vector<std::thread> threads;
    threads.reserve(callers.size());
    for (auto &caller : callers)
        threads.emplace_back([&caller] { caller->work(); });
    for (std::thread &thread : threads)
        thread.join();

    // What this process did is all there, now and in a session after it.
    for (int session = 0; session < 2; ++session) {
        for (auto &caller : callers)
            caller->check_own();
        check_shared_files(e, run->failures);
        e.Tarvik_Shutdown();
        if (session == 0 && !e.Tarvik_Init())
            run->failures.add(false_answer, "Tarvik_Init answered false after the run");
        ++run->sessions;
    }
    for (const auto &caller : callers)
        for (const std::string &name : caller->unlocked())
            figures.unlocked.push_back(name);
    figures.calls = run->calls;
    figures.folder_calls = run->folder_calls;
    figures.sessions = run->sessions;
    figures.failures = run->failures.total();
    run->failures.summarise();
    return figures;
}

// ---- Several processes -----------------------------------------------------

struct Child {
    int index;
    std::intptr_t handle; // a process handle, or a process id
};

std::optional<Child> start_child(const Settings &s, int index) {
    std::vector<std::string> words = {program_file()};
    const std::pair<const char *, long> settings[] = {
        {"--child", index},       {"--processes", s.processes},
        {"--threads", s.threads}, {"--calls", s.calls},
        {"--seed", s.seed},       {"--unlocks-across-processes", s.unlocks_across_processes}};
    for (const auto &[flag, value] : settings)
        words.insert(words.end(), {flag, std::to_string(value)});
    std::vector<char *> argv;
    argv.reserve(words.size());
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
#if defined(_WIN32)
    std::intptr_t handle = _spawnv(_P_NOWAIT, words[0].c_str(), argv.data());
    if (handle == -1)
        return std::nullopt;
    return Child{index, handle};
#else
    pid_t pid = 0;
    if (posix_spawn(&pid, words[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    return Child{index, pid};
#endif
}

// Whether the child ended by itself with exit status 0 or 1 (its own verdict).
bool ended_by_itself(const Child &child) {
#if defined(_WIN32)
    int code = -1;
    if (_cwait(&code, child.handle, 0) == -1)
        return false;
#else
    int status = 0;
    if (waitpid(static_cast<pid_t>(child.handle), &status, 0) == -1 || !WIFEXITED(status))
        return false;
    int code = WEXITSTATUS(status);
#endif
    return code == 0 || code == 1;
}

Figures read_result(const fs::path &file) {
    Figures figures;
    std::ifstream in(file);
    std::string key;
    while (in >> key) {
        if (key == "unlocked") {
            std::string name;
            in >> name;
            figures.unlocked.push_back(name);
        } else {
            long value = 0;
            in >> value;
            (key == "calls"          ? figures.calls
             : key == "folder_calls" ? figures.folder_calls
             : key == "sessions"     ? figures.sessions
                                     : figures.failures) += value;
        }
    }
    return figures;
}

void write_result(const fs::path &file, const Figures &figures) {
    std::ofstream out(file);
    out << "calls " << figures.calls << "\nfolder_calls " << figures.folder_calls << "\nsessions "
        << figures.sessions << "\nfailures " << figures.failures << "\n";
    for (const std::string &name : figures.unlocked)
        out << "unlocked " << name << "\n";
}

// The processes' work seen together, in a session of its own after them all.
void check_together(const Settings &s, const fs::path &home, const std::vector<std::string> &unlocked,
                    Failures &failures) {
    Exports e;
    std::unique_ptr<Library> module = load_module(e);
    if (!all_bound(*module, e) || !e.Tarvik_Init())
        return failures.add(false_answer, "the session after the run could not start");
    check_shared_files(e, failures);
    for (const std::string &name : s.unlocks_across_processes ? unlocked : std::vector<std::string>()) {
        bool flag = false;
        if (!e.Tarvik_IsAchievementUnlocked(name.c_str(), &flag) || !flag)
            failures.add(wrong_achievement,
                         name + ", unlocked by its process, is not unlocked after the run");
    }
    e.Tarvik_Shutdown();
    check_nothing_left(home, every_file_name(s), failures);
}

std::optional<Settings> parse(int argc, char **argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        long value = std::strtol(argv[++i], nullptr, 10);
        if (flag == "--folder")
            s.folder = argv[i];
        else if (flag == "--processes")
            s.processes = static_cast<int>(value);
        else if (flag == "--threads")
            s.threads = static_cast<int>(value);
        else if (flag == "--calls")
            s.calls = value;
        else if (flag == "--seed")
            s.seed = static_cast<std::uint32_t>(value);
        else if (flag == "--unlocks-across-processes")
            s.unlocks_across_processes = value != 0;
        else if (flag == "--child")
            s.child = static_cast<int>(value);
        else
            return std::nullopt;
    }
    if (s.processes < 1 || s.threads < 1 || s.threads > 0xFFFF || s.calls < 1)
        return std::nullopt;
    return s;
}

int main_(int argc, char **argv) {
    std::optional<Settings> parsed = parse(argc, argv);
    if (!parsed) {
        std::fprintf(stderr,
                     "usage: stress [--processes P] [--threads T] [--calls N] [--seed S] [--folder DIR]\n"
                     "              [--unlocks-across-processes 0|1]\n");
        return 2;
    }
    const Settings &s = *parsed;
    if (s.child >= 0) {
        const char *home = std::getenv("LOCALSTEAM_HOME");
        if (home == nullptr)
            return 2;
        Figures figures = run_process(s, s.child);
        write_result(result_file(home, s.child), figures);
        return figures.failures == 0 ? 0 : 1;
    }

    std::unique_ptr<TemporaryHome> made = s.folder.empty()
                                              ? std::make_unique<TemporaryHome>()
                                              : std::make_unique<TemporaryHome>(fs::path(s.folder));
    const TemporaryHome &home = *made;
    home.write("achievements.txt", achievement_list(s));
    std::printf("stress: %d process%s x %d threads x %ld calls, seed %u, data folder %s\n", s.processes,
                s.processes == 1 ? "" : "es", s.threads, s.calls, s.seed, home.path().string().c_str());
    std::fflush(stdout);
    const auto started = std::chrono::steady_clock::now();
    Failures failures("");
    Figures total;
    if (s.processes == 1) {
        total = run_process(s, 0);
        check_nothing_left(home.path(), every_file_name(s), failures);
    } else {
        std::vector<Child> children;
        for (int p = 0; p < s.processes; ++p) {
            if (std::optional<Child> child = start_child(s, p))
                children.push_back(*child);
            else
                failures.add(crashed, "process " + std::to_string(p) + " could not start");
        }
        for (const Child &child : children) {
            if (!ended_by_itself(child))
                failures.add(crashed, "process " + std::to_string(child.index) + " crashed or was killed");
            Figures figures = read_result(result_file(home.path(), child.index));
            total.calls += figures.calls;
            total.folder_calls += figures.folder_calls;
            total.sessions += figures.sessions;
            total.failures += figures.failures;
            total.unlocked.insert(total.unlocked.end(), figures.unlocked.begin(), figures.unlocked.end());
        }
        check_together(s, home.path(), total.unlocked, failures);
    }
    total.failures += failures.total();
    failures.summarise();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "stress: %ld calls made by %d threads in %d process%s (%ld folder calls under the host's lock, "
        "%ld sessions restarted), %ld failures, %.1f s\n",
        total.calls, s.threads * s.processes, s.processes, s.processes == 1 ? "" : "es", total.folder_calls,
        total.sessions, total.failures, seconds);
    return total.failures == 0 ? 0 : 1;
}

} // namespace
} // namespace brenlow_test

int main(int argc, char **argv) { return brenlow_test::main_(argc, argv); }

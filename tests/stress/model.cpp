/*
 * Drives the module's exports from many threads at random and checks the answers against what the
 * threads know they did. run_process loads the module, starts a session and gives each thread a
 * Caller. Once the threads are joined, each Caller checks its own files and achievements in that
 * session and again in a new one. A Run holds what the threads share: the export table, the
 * failures, the session gate and the sequence numbers begun so far. Names follow from process,
 * thread and index alone, so achievement_list and check_nothing_left rebuild them from Settings,
 * which must be the same throughout a run.
 */
#include "model.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "module_fixture.h"
#include "record.h"

namespace brenlow_test::stress {
namespace {

// A private file is touched by one thread only, so its exact content is known at any time. A
// shared file is written and deleted by every thread, so its checks only ask whether an answer is
// possible.
constexpr int private_files = 4, shared_files = 8;
constexpr int private_achievements = 3, shared_achievements = 4;

// Process 0, thread 1 gives p0-t1/f0.sav for k = 0 and p0-t1-f1.sav for k = 1. The forward slash
// is also what generic_string gives when check_nothing_left compares names.
std::string private_file(int process, int thread, int k) {
    // Half of them inside a folder, half at the top.
    std::string base = "p" + std::to_string(process) + "-t" + std::to_string(thread);
    return base + (k % 2 == 0 ? "/" : "-") + "f" + std::to_string(k) + ".sav";
}
// k from 0 to 3 gives shared/s0.sav to shared/s3.sav, and 4 to 7 gives s4.sav to s7.sav. No
// process number enters, so all processes meet on the same files.
std::string shared_file(int k) {
    return (k < shared_files / 2 ? "shared/s" : "s") + std::to_string(k) + ".sav";
}
std::string private_achievement(int process, int thread, int k) {
    return "ACH_P" + std::to_string(process) + "_T" + std::to_string(thread) + "_" + std::to_string(k);
}
std::string shared_achievement(int k) { return "ACH_SHARED_" + std::to_string(k); }
// Must stay out of achievement_list, since unlisted expects the module to refuse it.
const char unlisted_achievement[] = "ACH_NOT_LISTED";

// Process 2, thread 5 gives 0x00020005, which written_yet splits again. A thread number above
// 0xFFFF would run into the process half.
std::uint32_t writer_id(int process, int thread) {
    return static_cast<std::uint32_t>(process) << 16 | static_cast<std::uint32_t>(thread);
}

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// File times have whole seconds and their own clock tick: this much slack.
constexpr std::int64_t clock_slack = 2;

// ---- One process's run ----------------------------------------------------

// The host's ordering of lifecycle calls against all others: any number of
// callers inside at once, or one lifecycle caller alone. Built on a plain
// mutex: MinGW-w64's std::shared_mutex lets holders overlap under Wine.
class SessionGate {
public:
    // The test and the count happen under one hold of the lock, so no caller can slip in after
    // close has set closed_.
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
        // A second closer waits here until the first one opens the gate again, so sessions are
        // cycled one at a time.
        wait_until([this] {
            if (closed_)
                return false;
            closed_ = true;
            return true;
        });
        // The caller must not be inside itself, or this wait would never end.
        wait_until([this] { return inside_ == 0; });
    }
    void open() {
        std::lock_guard<std::mutex> hold(lock_);
        closed_ = false;
    }

private:
    // Runs step under the lock until it answers true, yielding in between.
    template <class Step> void wait_until(Step step) {
        // The lock is dropped before each yield, so that leave and open can get in and change what
        // step waits for.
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

// One per process, outliving its Callers, which keep references to it.
struct Run {
    Run(const Settings &s, int process)
        : settings(s), process(process), failures(" p" + std::to_string(process)),
          attempted(static_cast<std::size_t>(s.threads)) {}
    // A reference, so the caller's Settings must live as long as the run.
    const Settings &settings;
    const int process;
    Exports brenlow;
    Failures failures;
    // The host's own ordering: lifecycle calls against all others, and the
    // folder call's one buffer.
    SessionGate session;
    // Held until the answer has been copied, so that no other thread's call can change the buffer
    // meanwhile.
    std::mutex folder_lock;
    std::string folder;
    // The highest sequence number each thread of this process has begun to write.
    std::vector<std::atomic<std::uint32_t>> attempted;
    // Each thread adds its calls once, when its work ends, while the other two grow as the events
    // happen.
    std::atomic<long> calls{0}, folder_calls{0}, sessions{0};
};

class Caller {
public:
    // The writer id makes each thread draw its own repeatable series: seed 1 with process 1,
    // thread 2 gives 1000003 + 65538 = 1065541. The buffer has one byte more than the longest
    // record, so a byte past the content can be checked even then.
    Caller(Run &run, int thread)
        : run_(run), e_(run.brenlow), thread_(thread), writer_(writer_id(run.process, thread)),
          random_(run.settings.seed * 1000003u + writer_), buffer_(longest_record + 1) {
        for (int k = 0; k < private_files; ++k)
            files_[k].name = private_file(run.process, thread, k);
    }

    void work() {
        // At least 1, as fewer than 4 calls would otherwise lead to a division by zero below.
        const long quarter = std::max(1L, run_.settings.calls / 4);
        while (calls_ < run_.settings.calls) {
            // True within the last 8 calls before a quarter ends. With 100000 calls a quarter is
            // 25000, so at 24992 the quotients are 0 and 1. A step makes at most 2 calls and
            // cannot jump over that window, and a full cycle_session makes more than 8, so it
            // leaves the window behind and runs once per quarter. With a quarter of 8 or less,
            // every turn is a cycle.
            if (calls_ / quarter != (calls_ + 8) / quarter) {
                // Runs outside the gate, because close waits for everyone inside to leave.
                cycle_session();
                continue;
            }
            run_.session.enter();
            one_step();
            run_.session.leave();
        }
        // Calls made later by check_own are therefore not in the total.
        run_.calls += calls_;
    }

    // With every thread done: everything of this thread's, as it left it.
    void check_own() {
        for (int k = 0; k < private_files; ++k)
            check_private(k, true);
        for (int k = 0; k < private_achievements; ++k)
            query_private_achievement(k);
    }

    // Handed out through Figures, so that check_together can look for these achievements in a
    // later session.
    std::vector<std::string> unlocked() const {
        std::vector<std::string> names;
        for (int k = 0; k < private_achievements; ++k)
            if (unlocked_[k])
                names.push_back(private_achievement(run_.process, thread_, k));
        return names;
    }

private:
    struct OwnFile {
        std::string name;
        // Also none before the first write, so a run expects its private files to be absent at the
        // start.
        std::optional<std::uint32_t> sequence; // of the last version written; none: deleted
        std::int64_t written_from = 0, written_until = 0;
    };

    // The fold appends the parts from left to right, so each one must be something a string can
    // take with +=.
    template <class... Parts> void fail(Kind kind, const Parts &...parts) {
        std::string what = "t" + std::to_string(thread_) + " call " + std::to_string(calls_) + ": ";
        (what += ... += parts);
        run_.failures.add(kind, what);
    }
    // Counts the call before making it, so a failure message gives the number of the call it
    // reports. The counter belongs to one thread and needs no lock.
    template <class Export, class... Args> auto call(Export function, Args... args) {
        ++calls_;
        return function(args...);
    }
    int pick(int below) { return static_cast<int>(random_() % static_cast<unsigned>(below)); }
    std::uint32_t next_sequence() {
        // Published before the write starts. A reader that finds this version in a shared file
        // then always sees a number at least as high in attempted.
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
        // Summed once and shared by all Callers; the weights above add up to 83.
        static const int total = [] {
            int sum = 0;
            for (const auto &step : steps)
                sum += step.first;
            return sum;
        }();
        // A draw from 0 to 82 loses each weight in turn until it falls below 0. A draw of 25 goes
        // to 13, 3 and then -2, which picks size_private.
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
        std::string bytes = record_bytes(writer_, sequence);
        // Taken before the call, and written_until after it, so the file's time must lie between
        // the two, give or take the slack.
        std::int64_t from = now();
        bool written = call(e_.Tarvik_WriteFile, file.name.c_str(), bytes.data(),
                            static_cast<std::int32_t>(bytes.size()));
        // After a false answer the file is still expected to hold its previous version.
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
        // The content is rebuilt from writer and sequence instead of being kept, so record_bytes
        // must give the same bytes for the same pair each time.
        std::string expected = file.sequence ? record_bytes(writer_, *file.sequence) : std::string();
        auto capacity = static_cast<std::int32_t>(buffer_.size());
        // One read in three of an existing file gets a capacity from 1 byte up to the whole
        // content, to check that the answer is cut to the capacity.
        if (!whole && !expected.empty() && pick(3) == 0)
            capacity = 1 + pick(static_cast<int>(expected.size()));
        // The fill makes any byte written past the answer visible below.
        std::fill(buffer_.begin(), buffer_.end(), '\xA5');
        std::int32_t got = call(e_.Tarvik_ReadFile, file.name.c_str(), buffer_.data(), capacity);
        std::size_t wanted = std::min(expected.size(), static_cast<std::size_t>(capacity));
        // A negative answer turns into a huge unsigned number here and so counts as wrong content.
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
                                    ? static_cast<std::int32_t>(record_bytes(writer_, *file.sequence).size())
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
        // A deleted or never written file must answer exactly 0, with no slack.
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
        // Nobody else touches this file, so true is right exactly when a version exists. The kind
        // of failure depends on which way the answer was wrong.
        if (deleted != file.sequence.has_value())
            fail(file.sequence ? false_answer : wrong_content, "DeleteFile(", file.name, ") answered ",
                 deleted ? "true for a deleted file" : "false");
        if (deleted)
            file.sequence.reset();
    }

    // -- the shared files --

    void write_shared() {
        std::string name = shared_file(pick(shared_files));
        std::string bytes = record_bytes(writer_, next_sequence());
        if (!call(e_.Tarvik_WriteFile, name.c_str(), bytes.data(), static_cast<std::int32_t>(bytes.size())))
            fail(false_answer, "WriteFile(", name, ") answered false");
    }

    void read_shared() { check_shared(shared_file(pick(shared_files))); }

    void check_shared(const std::string &name) {
        std::int32_t got = call(e_.Tarvik_ReadFile, name.c_str(), buffer_.data(),
                                static_cast<std::int32_t>(buffer_.size()));
        if (got == 0)
            return; // deleted a moment ago, or never written yet
        // A negative answer never reaches whole_record and is reported as no whole version.
        std::optional<RecordId> version = got > 0
                                              ? whole_record(buffer_.data(), static_cast<std::size_t>(got))
                                              : std::nullopt;
        if (!version)
            return fail(wrong_content, "ReadFile(", name, ") answered ", std::to_string(got),
                        " bytes that are no whole version");
        // Which version is found cannot be foretold, as any writer may have been last. It must
        // only be one that some writer has begun.
        if (!written_yet(*version))
            fail(wrong_content, "ReadFile(", name, ") answered a version not yet written: writer ",
                 std::to_string(version->writer), " sequence ", std::to_string(version->sequence));
    }

    // Only this process's writers can be asked.
    bool written_yet(const RecordId &version) const {
        // Writer 0x00020005 is process 2, thread 5. For another process only its number is
        // checked, as attempted covers this process alone.
        std::uint32_t process = version.writer >> 16, thread = version.writer & 0xFFFF;
        if (process != static_cast<std::uint32_t>(run_.process))
            return process < static_cast<std::uint32_t>(std::max(run_.settings.processes, 1));
        return thread < run_.attempted.size() && version.sequence <= run_.attempted[thread].load();
    }

    void size_shared() {
        std::string name = shared_file(pick(shared_files));
        std::int32_t size = call(e_.Tarvik_GetFileSize, name.c_str());
        // 0 stands for an absent file; any other size must be one that a record can have.
        if (size != 0 && (size < static_cast<std::int32_t>(record_header_bytes) ||
                          size > static_cast<std::int32_t>(longest_record)))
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
        // A value that is neither 0 nor 1, so a call that answers true without writing the flag is
        // caught: it stays at 0x5A and is reported as 90.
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
        // The same name is drawn again and again, so unlocking an unlocked achievement must answer
        // true as well.
        if (!call(e_.Tarvik_UnlockAchievement, name.c_str()))
            fail(false_answer, "UnlockAchievement(", name, ") answered false");
    }

    void unlock_private() {
        int k = pick(private_achievements);
        unlock(private_achievement(run_.process, thread_, k));
        unlocked_[k] = true;
    }
    void query_private() { query_private_achievement(pick(private_achievements)); }
    void query_private_achievement(int k) {
        std::string name = private_achievement(run_.process, thread_, k);
        std::optional<bool> answer = query(name);
        if (!answer)
            return;
        // Only this thread unlocks this name, so the flag must match in both directions.
        if (*answer != unlocked_[k])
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
        // Another thread or process may have unlocked it first, so finding it unlocked is never
        // wrong. Only going back to locked is.
        if (answer && seen_shared_[k] && !*answer)
            fail(wrong_achievement, shared_achievement(k), " reads locked after it was seen unlocked");
        if (answer && *answer)
            seen_shared_[k] = true;
    }

    void unlisted() {
        unsigned char flag = 0x5A;
        if (call(e_.Tarvik_UnlockAchievement, unlisted_achievement))
            fail(wrong_achievement, "UnlockAchievement(", unlisted_achievement, ") answered true");
        // The call must answer false and also leave the flag alone.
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
        // Counted here and not through call, so these calls stay out of calls_.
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
        // Opens the gate on every way out, including the early return when Tarvik_Init fails;
        // otherwise the other threads would wait for good.
        struct Reopen { // NOLINT(cppcoreguidelines-special-member-functions): never copied, a scope guard
            SessionGate &gate;
            ~Reopen() { gate.open(); }
        } reopen{run_.session};
        ++run_.sessions;
        call(e_.Tarvik_Shutdown);
        const std::string &name = files_[0].name;
        unsigned char flag = 0x5A;
        // The chain stops at the first export that answers, so one failure is reported for the
        // whole group. The name is that of a private file, and a one-byte write that got through
        // would show in check_private below.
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
        // Init during a running session must answer true too.
        if (!call(e_.Tarvik_Init))
            fail(false_answer, "a second Tarvik_Init answered false");
        // The folder, one own file and all own achievements must have outlived the session change.
        // The gate is still closed, so nothing else in this process runs meanwhile.
        ask_folder();
        check_private(0, true);
        for (int k = 0; k < private_achievements; ++k)
            query_private_achievement(k);
    }

    Run &run_;
    const Exports &e_;
    const int thread_;
    // Declared before random_, whose seed is computed from it; members are initialised in this
    // order.
    const std::uint32_t writer_;
    std::mt19937 random_;
    std::vector<char> buffer_;
    long calls_ = 0;
    std::uint32_t sequence_ = 0;
    const std::int64_t started_ = now();
    std::array<OwnFile, private_files> files_;
    // Which of this thread's own achievements it has unlocked.
    std::array<bool, private_achievements> unlocked_{};
    // Set by this thread's own unlocks and by reading one as unlocked; it is never cleared, not
    // even by a new session.
    std::array<bool, shared_achievements> seen_shared_{};
};

// The macro runs over the export list, so an export added there is checked here as well. One null
// pointer makes the result false.
bool all_bound(const Library &module, const Exports &e) {
    bool all = module.loaded();
#define STRESS_BOUND(name) all = all && e.name != nullptr;
    BRENLOW_EXPORTS(STRESS_BOUND)
#undef STRESS_BOUND
    return all;
}

// ---- Checks of the data folder as a whole ----------------------------------

// Every shared file whole or absent.
void check_shared_files(const Exports &e, Failures &failures) {
    std::vector<char> buffer(longest_record + 1);
    for (int k = 0; k < shared_files; ++k) {
        std::string name = shared_file(k);
        std::int32_t got = e.Tarvik_ReadFile(name.c_str(), buffer.data(),
                                             static_cast<std::int32_t>(buffer.size()));
        if (got != 0 && !whole_record(buffer.data(), static_cast<std::size_t>(got)))
            failures.add(wrong_content, "after the run " + name + " holds " + std::to_string(got) +
                                            " bytes of no whole version");
    }
}

// Must produce the same names as the Callers, with forward slashes and relative to remote/.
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

} // namespace

// Looks for extra files only: an expected file that is absent is no failure, as it may have been
// deleted. An error in opening or stepping ends the walk without a failure of its own.
void check_nothing_left(const fs::path &home, const Settings &s, Failures &failures) {
    const std::set<std::string> names = every_file_name(s);
    const fs::path user = home / "users" / "player";
    std::error_code error;
    for (fs::recursive_directory_iterator it(user / "remote", error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file() &&
            names.count(fs::relative(it->path(), user / "remote").generic_string()) == 0)
            failures.add(left_behind, "after the run remote/ holds " + it->path().string());
    }
}

// The list the module must be given for the run: every private and shared achievement, one per
// line. Settings with fewer processes or threads than the run would make its unlocks fail.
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

// Meant for when all processes are done: it opens a session of its own and checks what they left.
// Only names in unlocked are queried, and each must read unlocked.
void check_together(const Settings &s, const fs::path &home, const std::vector<std::string> &unlocked,
                    Failures &failures) {
    Exports e;
    std::unique_ptr<Library> module = load_module(e);
    if (!all_bound(*module, e) || !e.Tarvik_Init())
        return failures.add(false_answer, "the session after the run could not start");
    check_shared_files(e, failures);
    for (const std::string &name : unlocked) {
        bool flag = false;
        if (!e.Tarvik_IsAchievementUnlocked(name.c_str(), &flag) || !flag)
            failures.add(wrong_achievement,
                         name + ", unlocked by its process, is not unlocked after the run");
    }
    // The session is over before the folder is searched.
    e.Tarvik_Shutdown();
    check_nothing_left(home, s, failures);
}

Figures run_process(const Settings &settings, int process) {
    auto run = std::make_unique<Run>(settings, process);
    std::unique_ptr<Library> module = load_module(run->brenlow);
    const Exports &e = run->brenlow;
    Figures figures;
    // Comes before any export is used, since a null one could not be called.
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
    // Read before the threads start and not changed afterwards, so ask_folder can compare against
    // it, also after a new session.
    run->folder = e.Tarvik_GetUserDataFolder();
    if (!fs::is_directory(run->folder))
        run->failures.add(wrong_folder, "the user data folder \"" + run->folder + "\" is no folder");

    std::vector<std::unique_ptr<Caller>> callers;
    callers.reserve(settings.threads);
    // All Callers exist before the first thread starts, and the vector is not changed again, so
    // the references the threads capture stay valid.
    for (int t = 0; t < settings.threads; ++t)
        callers.push_back(std::make_unique<Caller>(*run, t));
    std::vector<std::thread> threads;
    threads.reserve(callers.size());
    for (auto &caller : callers)
        threads.emplace_back([&caller] { caller->work(); });
    // check_own reads state that belongs to the threads, so they must all have ended first.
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
        // Counts these two sessions on top of those ended by cycle_session.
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

} // namespace brenlow_test::stress

// The load run's checking model: host threads calling every export at once
// through the module, every answer checked against what the callers
// themselves did:
//   - a file of one thread's own reads back exactly what that thread last
//     wrote, with its size and a timestamp taken while it was written;
//   - a shared file, written and deleted by everyone, always reads back one
//     whole record (record.h) that some thread wrote, never a torn or mixed one;
//   - an achievement a thread unlocked stays unlocked, in later sessions and
//     other processes too;
//   - whatever a session wrote is still there in the next one, and nothing
//     the writes made on the way is left in the storage folder.
#ifndef BRENLOW_TESTS_STRESS_MODEL_H
#define BRENLOW_TESTS_STRESS_MODEL_H

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"

namespace brenlow_test::stress {

namespace fs = std::filesystem;

// What went wrong, counted by kind, and the first few said on standard error.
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
inline const char *const kind_names[kinds] = {"false answers",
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

// What one process, or the run, did and found.
struct Figures {
    long calls = 0, folder_calls = 0, sessions = 0, failures = 0;
    std::vector<std::string> unlocked;
};

// The achievement list the run's data folder needs.
std::string achievement_list(const Settings &s);

// One process's whole run on the data folder LOCALSTEAM_HOME names: its
// threads' calls, then what they did checked in this session and the next.
Figures run_process(const Settings &settings, int process);

// Only the files the run names in the storage folder of the data folder
// home, nothing a write made on its way.
void check_nothing_left(const fs::path &home, const Settings &s, Failures &failures);

// The processes' work seen together, in a session of its own after them all:
// every shared file whole or absent, every achievement one of them unlocked
// still unlocked, and nothing left behind.
void check_together(const Settings &s, const fs::path &home, const std::vector<std::string> &unlocked,
                    Failures &failures);

} // namespace brenlow_test::stress

#endif

// stress -- many host threads, and several processes, calling every export at
// once through the module against one data folder of the local platform, and
// every answer checked against what the callers themselves did (model.h).
//
//   stress [--processes P] [--threads T] [--calls N] [--seed S] [--folder DIR]
//
// T threads each make N calls (every export but Tarvik_GetUserDataFolder,
// which each thread also calls, under a lock of the host's own, as its
// contract asks). With P > 1 the program starts itself P times on one data
// folder and checks their work together (processes.h). The data folder is
// made fresh in DIR (by default the system's temporary folder) and removed
// afterwards. It prints its figures and exits 0 only when no answer disagreed.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "command_line.h"
#include "model.h"
#include "processes.h"
#include "temporary_home.h"

namespace brenlow_test::stress {
namespace {

int main_(int argc, char **argv) {
    std::optional<Settings> parsed = parse(argc, argv);
    if (!parsed) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    const Settings &s = *parsed;
    if (s.child >= 0)
        return run_as_child(s);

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
        check_nothing_left(home.path(), s, failures);
    } else {
        total = run_children(s, home.path(), failures);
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
} // namespace brenlow_test::stress

int main(int argc, char **argv) { return brenlow_test::stress::main_(argc, argv); }

/*
 * Turns the run's command line into checked Settings and writes Settings back as words that parse
 * accepts, so a starting process can pass its run on to its children.
 */
#include "command_line.h"

#include <cstdlib>
#include <utility>

namespace brenlow_test::stress {

const char usage[] = "usage: stress [--processes P] [--threads T] [--calls N] [--seed S] [--folder DIR]\n";

std::optional<Settings> parse(int argc, char **argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        // Every flag takes a value, so a last word standing alone gives no run.
        if (i + 1 >= argc)
            return std::nullopt;
        // Text that is no number reads as 0: "--threads abc" then fails the range check below,
        // while "--seed abc" is seed 0.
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
        else if (flag == "--child")
            s.child = static_cast<int>(value);
        else
            return std::nullopt;
    }
    // The thread limit keeps each thread number within the lower 16 bits of a writer id.
    if (s.processes < 1 || s.threads < 1 || s.threads > 0xFFFF || s.calls < 1)
        return std::nullopt;
    return s;
}

// The folder is not among these words.
std::vector<std::string> child_arguments(const Settings &s, int index) {
    const std::pair<const char *, long> settings[] = {{"--child", index},
                                                      {"--processes", s.processes},
                                                      {"--threads", s.threads},
                                                      {"--calls", s.calls},
                                                      {"--seed", s.seed}};
    std::vector<std::string> words;
    for (const auto &[flag, value] : settings)
        words.insert(words.end(), {flag, std::to_string(value)});
    return words;
}

} // namespace brenlow_test::stress

// The load run's command line: the settings a run is given, and the words
// that hand them on to each of its processes.
#ifndef BRENLOW_TESTS_STRESS_COMMAND_LINE_H
#define BRENLOW_TESTS_STRESS_COMMAND_LINE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brenlow_test::stress {

struct Settings {
    int processes = 4;
    int threads = 16;
    long calls = 100000;
    std::uint32_t seed = 1;
    std::string folder; // where to make the data folder; empty: the system's temporary folder
    int child = -1;     // which of the processes this one is; < 0: the one that starts them
};

extern const char usage[];

// The settings the words after the program's name give; none when they give
// no run.
std::optional<Settings> parse(int argc, char **argv);

// The arguments that make a program the index-th process of the run s sets.
std::vector<std::string> child_arguments(const Settings &s, int index);

} // namespace brenlow_test::stress

#endif

// The load run in several processes: the program starts itself once for each,
// on one data folder, and each child leaves its figures in a result file
// beside that folder for the starter to read.
#ifndef BRENLOW_TESTS_STRESS_PROCESSES_H
#define BRENLOW_TESTS_STRESS_PROCESSES_H

#include <filesystem>

#include "command_line.h"
#include "model.h"

namespace brenlow_test::stress {

// A child's part: its process's run on the data folder LOCALSTEAM_HOME
// names, its figures left for the starter. Answers the exit status: 0 when
// no answer disagreed, 1 when one did, 2 with no data folder named.
int run_as_child(const Settings &s);

// Starts the run's processes on the data folder home and waits for them all;
// answers their figures together. One that could not start, or did not end
// by itself with its own verdict, is a failure.
Figures run_children(const Settings &s, const std::filesystem::path &home, Failures &failures);

} // namespace brenlow_test::stress

#endif

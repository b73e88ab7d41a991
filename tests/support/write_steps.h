// The steps of a cloud write that the local platform can be told to fail
// (LocalSteam_FailWriteStep), for every suite that fails one: the platform's
// own, where the write is the platform's, and the fault table, where it is
// the module's.
#ifndef BRENLOW_TESTS_WRITE_STEPS_H
#define BRENLOW_TESTS_WRITE_STEPS_H

#include <ostream>
#include <vector>

namespace brenlow_test {

struct FailingWriteStep {
    const char *label; // for a test's name
    const char *step;  // as LocalSteam_FailWriteStep takes it
    const char *fails; // what goes wrong, as the platform meets it
};

inline void PrintTo(const FailingWriteStep &s, std::ostream *out) { *out << s.label; }

// Each step a write takes: the temporary file made beside the save, the data
// written into it, flushed to the disk, and the temporary file renamed over
// the save. ("exit", the writer dying after the flush, is the killed
// writers' own: it fails no call.)
inline const std::vector<FailingWriteStep> &failing_write_steps() {
    static const std::vector<FailingWriteStep> steps = {
        {"Create", "create", "the temporary file cannot be made"},
        {"Write", "write", "the data cannot all be written"},
        {"Flush", "flush", "the data cannot be flushed to the disk"},
        {"Rename", "rename", "the temporary file cannot replace the save"},
    };
    return steps;
}

} // namespace brenlow_test

#endif

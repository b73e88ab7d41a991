// The local platform's cloud file operations, through the module, timed beside
// the bare file system doing the same to the same folder.
#ifndef BRENLOW_BENCH_FILE_OPERATIONS_H
#define BRENLOW_BENCH_FILE_OPERATIONS_H

#include <vector>

#include "exports.h"
#include "measure.h"

namespace brenlow_bench {

struct FolderSize {
    int files;   // already in the cloud folder while the operations run
    int samples; // of each operation, in each round
};

// Medians over every round; each round fills a fresh folder of each size.
// Fails (answers nothing) if an operation does not succeed.
std::vector<FileRow> time_file_operations(const brenlow_test::Exports &module,
                                          const std::vector<FolderSize> &sizes, int rounds);

} // namespace brenlow_bench

#endif

// The local platform's dealings with the disk: the atomic replace that every
// stored file goes through, and the few calls that differ between systems.
#ifndef LOCALSTEAM_DISK_H
#define LOCALSTEAM_DISK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace localsteam {

namespace fs = std::filesystem;

// The steps of replace_file, named so that a test can make one of them fail.
enum class WriteStep { none, create, write, flush, rename };

// Replaces target with the given bytes, all or nothing: they go to a new file
// in staging (a folder on the same volume), are flushed to the disk, and the
// file is then renamed over target. On any failure, including the one asked
// for by fail_at, the temporary file is removed and target is as it was.
bool replace_file(const fs::path &target, const fs::path &staging, const void *data,
                  std::size_t bytes, WriteStep fail_at = WriteStep::none);

std::FILE *open_file(const fs::path &file, const char *mode);

// The last write of a file in seconds since 1970; 0 when it cannot be read.
std::int64_t modified_seconds(const fs::path &file);

// The lines of a text file, trimmed, leaving out blank ones and # comments;
// none when the file is missing.
std::vector<std::string> read_lines(const fs::path &file);

// The folder this library was loaded from, whole, or empty when the system
// cannot tell. Natively the answer depends on the working folder when the
// host loaded the library by a relative path: ask while it is being loaded.
fs::path library_folder();

} // namespace localsteam

#endif

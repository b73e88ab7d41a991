// The local platform's plain dealings with the disk: its own text files and
// the folder it was loaded from. Stored files go through storage.h.
#ifndef LOCALSTEAM_DISK_H
#define LOCALSTEAM_DISK_H

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace localsteam {

namespace fs = std::filesystem;

std::FILE *open_file(const fs::path &file, const char *mode);

// The lines of a text file, trimmed, leaving out blank ones and # comments;
// none when the file is missing.
std::vector<std::string> read_lines(const fs::path &file);

// The folder this library was loaded from, whole, or empty when the system
// cannot tell. Natively the answer depends on the working folder when the
// host loaded the library by a relative path: ask while it is being loaded.
fs::path library_folder();

} // namespace localsteam

#endif

// A fresh data folder for the local platform, named by LOCALSTEAM_HOME for as
// long as it lives, inside a root folder of its own so that a test can see
// that nothing was made beside it.
#ifndef BRENLOW_TESTS_TEMPORARY_HOME_H
#define BRENLOW_TESTS_TEMPORARY_HOME_H

#include <filesystem>
#include <map>
#include <string>

namespace brenlow_test {

namespace fs = std::filesystem;

class TemporaryHome {
public:
    // Made in the system's temporary folder, or in parent.
    TemporaryHome();
    explicit TemporaryHome(const fs::path &parent);
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    const fs::path &root() const { return root_; }
    const fs::path &path() const { return home_; }
    fs::path cloud_folder(const std::string &user = "player") const;

    // Unsets LOCALSTEAM_HOME, leaving the data folder to the platform's own
    // choice; the folder made here stays until this is destroyed.
    void unname() const;
    // Writes a file of the data folder, such as localsteam.ini.
    void write(const std::string &relative, const std::string &text) const;

private:
    fs::path root_, home_;
};

std::string read_file(const fs::path &file);

// What a test compares of a folder before and after: every entry below it,
// by its path relative to folder (UTF-8, components joined by '/'), as
// "folder", "link to " its target (never followed), or "file " and its bytes.
// Nothing below the folder skip is listed (skip itself is).
std::map<std::string, std::string> snapshot(const fs::path &folder, const fs::path &skip = {});

} // namespace brenlow_test

#endif

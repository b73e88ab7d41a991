// The local platform's settings, read from localsteam.ini in its data folder
// each time the API is initialised.
#ifndef LOCALSTEAM_SETTINGS_H
#define LOCALSTEAM_SETTINGS_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace localsteam {

struct Settings {
    bool init_succeeds = true;
    bool cloud_for_account = true;
    bool cloud_for_app = true;
    std::int64_t quota_bytes = std::int64_t{100} << 20; // per user, all cloud files together
    std::string user = "player";                          // names the user's folder
};

// Reads "key = value" lines; # starts a comment. A missing file gives the
// defaults. A line it cannot use is named on standard error and leaves that
// setting at its default.
Settings load_settings(const std::filesystem::path &file);

// What a new data folder's localsteam.ini says: every setting at its default.
extern const char settings_template[];

} // namespace localsteam

#endif

// The local platform's settings, read from localsteam.ini in its data folder
// each time the API is initialised.
#ifndef LOCALSTEAM_SETTINGS_H
#define LOCALSTEAM_SETTINGS_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace localsteam {

struct Settings {
    bool init_succeeds = true;
    bool cloud_for_account = true;
    bool cloud_for_app = true;
    std::int64_t quota_bytes = std::int64_t{100} << 20; // per user, all cloud files together
    std::string user = "player";                        // names the user's folder
};

// Reads "key = value" lines, skipping a UTF-8 byte-order mark at the start.
// A # at the start of a line or after a blank starts a comment. Keys and the
// words succeed, fail, on and off are taken in any letter case. A missing file
// gives the defaults. A line it cannot use, or a key set a second time, is
// named on standard error and leaves the setting as it was.
Settings load_settings(const std::filesystem::path &file);

// Text as it may be shown on standard error: control characters (C0, DEL
// and, in UTF-8, C1) escaped as \xNN, and cut after most bytes with a note of
// its whole length.
std::string printable(std::string_view text, std::size_t most = std::string_view::npos);

// How much of a file's line a message shows.
inline constexpr std::size_t shown_of_a_line = 100;

// What a new data folder's localsteam.ini says: every setting at its default.
extern const char settings_template[];

} // namespace localsteam

#endif

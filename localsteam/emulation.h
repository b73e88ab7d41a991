// The offline emulation of the platform: a user, an achievement list and a
// cloud storage folder, all kept on disk under one data folder:
//
//   localsteam.ini                     settings
//   achievements.txt                   the achievement names, one a line
//   users/<user>/local/                the user data folder
//   users/<user>/remote/               the cloud files
//   users/<user>/remote.lock           their lock and the bytes they take
//   users/<user>/unlocked.txt          the stored achievements
//
// The data folder is $LOCALSTEAM_HOME, or localsteam-data beside the library.
// Several processes may share it (see storage.h). Not thread-safe by itself:
// the platform's lock serialises every call of one process.
#ifndef LOCALSTEAM_EMULATION_H
#define LOCALSTEAM_EMULATION_H

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "disk.h"
#include "settings.h"
#include "storage.h"

namespace localsteam {

class Emulation {
public:
    bool init();
    void shutdown();
    bool inited() const { return inited_; }

    bool user_data_folder(char *buffer, int capacity) const;

    bool get_achievement(const char *name, bool *achieved) const;
    bool set_achievement(const char *name);
    bool store_stats();

    bool file_write(const char *file, const void *data, std::int32_t bytes, WriteStep fail_at);
    std::int32_t file_read(const char *file, void *buffer, std::int32_t capacity) const;
    bool file_delete(const char *file);
    std::int32_t file_size(const char *file) const;
    std::int64_t file_timestamp(const char *file) const;
    bool cloud_enabled_for_account() const { return inited_ && settings_.cloud_for_account; }
    bool cloud_enabled_for_app() const { return inited_ && settings_.cloud_for_app; }

private:
    // The file's entry when the API is up and the name acceptable.
    Entry cloud_entry(const char *file) const;

    // Found when the library is loaded, as the platform's state is made then.
    const fs::path library_folder_ = library_folder();
    bool inited_ = false;
    Settings settings_;
    fs::path home_, user_;
    std::string folder_text_; // the user data folder, as UTF-8
    Storage storage_;
    std::set<std::string> known_, unlocked_;
};

} // namespace localsteam

#endif

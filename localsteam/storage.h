// How the local platform keeps files: every file is replaced whole through a
// temporary file beside it, and the user's cloud folder is shared safely by
// every process that uses the same data folder.
//
// Beside the cloud folder remote/ lies its lock file remote.lock. Writers and
// deleters of the user's files hold one byte of it in turn, across processes;
// readers together hold another, that a write or delete holds alone only to
// rename or remove a file (Wine will not replace a file anyone has open).
//
// The lock file's first bytes keep the bytes the cloud files take, updated
// under the lock by every process that changes them, so that a write checks
// the quota against that total instead of walking the folder. While a change
// is under way the record says so, with a total no smaller than what is in
// use either way, flushed to the disk before anything changes; the next,
// idle record follows only once the change is synced. A process that finds
// such a record while it holds the lock knows that the changer died (or the
// power went, or the change could not be synced): it removes the temporary
// files no live process holds and counts the folder again. So does the first
// process on a folder with no lock file, or with one spoiled by hand, and a
// process that finds the cloud folder gone and makes it again.
#ifndef LOCALSTEAM_STORAGE_H
#define LOCALSTEAM_STORAGE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "disk.h"
#include "folder.h"

namespace localsteam {

// The steps of a cloud write, named so that a test can make one of them fail;
// at exit the process ends there, as a writer killed in mid-write would. At
// sync the folders' syncs after the rename are refused by the system itself.
enum class WriteStep { none, create, write, flush, rename, sync, exit };

// Replaces the file component of folder with the given bytes, all or
// nothing: they go to a temporary file beside it, are flushed to the disk,
// the temporary file is renamed over it, and the folder is synced, so that
// a true answer survives a power cut.
bool replace_file(const fs::path &folder, std::string_view component, const void *data, std::size_t bytes);

// Removes the temporary files abandoned in folder (with below, in every folder
// under it too, and the folders left empty) and answers the bytes the other
// files there take.
std::int64_t sweep(const Folder &folder, bool below);

// Ends this process at once, as a kill would: no exit handlers run and no
// library is told, so nothing tidies up after the write in progress.
[[noreturn]] void end_process_as_if_killed();

class Storage {
public:
    // Opens user_folder/remote, made when missing, and its lock file; sweeps
    // user_folder itself, and the cloud folder when its total needs counting.
    bool open(const fs::path &user_folder);
    void close();

    // Names are cloud names already checked by the name rules. A write or
    // remove answers true only once the change is synced to the disk.
    bool write(std::string_view name, const void *data, std::size_t bytes, std::int64_t quota,
               WriteStep fail_at);
    std::size_t read(std::string_view name, void *buffer, std::size_t capacity) const;
    bool remove(std::string_view name);
    // The size and last write of a file; missing for anything else.
    Entry entry(std::string_view name) const;
    // Runs change holding the writers' lock, so that a read, change and
    // write of a file beside the cloud folder is whole across processes.
    bool while_writing(const std::function<bool()> &change) const;

private:
    enum class Change { idle, busy };
    // The bytes in use, from the lock file, counted afresh when it has none.
    std::int64_t total();
    void keep_total(std::int64_t bytes, Change change) const;

    std::optional<Folder> root_;
    File lock_;
};

} // namespace localsteam

#endif

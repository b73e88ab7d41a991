#include "storage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cloud_names.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace localsteam {

void end_process_as_if_killed() {
#if defined(_WIN32)
    // _exit would still detach every library, and the platform's own
    // teardown would wait for the lock this very call holds.
    TerminateProcess(GetCurrentProcess(), 3);
#endif
    std::_Exit(3);
}

namespace {

// The lock file's record: the total in 20 digits, then whether a change of
// the files is under way ("busy") or not ("idle"). Two bytes further on are
// the ones that are locked.
constexpr std::size_t total_digits = 20, record_size = total_digits + 6;
constexpr std::uint64_t writer_byte = 100, rename_byte = 101;

class Held {
public:
    Held(const File &file, std::uint64_t byte, bool exclusive)
        : file_(file), byte_(byte), held_(file && file.lock(byte, exclusive, true)) {}
    ~Held() {
        if (held_)
            file_.unlock(byte_);
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    explicit operator bool() const { return held_; }

private:
    const File &file_;
    std::uint64_t byte_;
    bool held_;
};

// A temporary file in a folder, written whole and flushed, until it takes its
// name; removed if it never does.
class Pending {
public:
    explicit Pending(const Folder &folder) : folder_(folder) {}
    ~Pending() {
        if (file_)
            folder_.discard(file_, name_);
    }
    Pending(const Pending &) = delete;
    Pending &operator=(const Pending &) = delete;

    bool write(const void *data, std::size_t bytes, WriteStep fail_at) {
        if (fail_at == WriteStep::create || !(file_ = folder_.create_temporary(&name_)))
            return false;
        bool whole = fail_at != WriteStep::write && file_.write(data, bytes) && fail_at != WriteStep::flush &&
                     file_.flush();
        if (fail_at == WriteStep::exit)
            end_process_as_if_killed();
        return whole;
    }
    bool rename(std::string_view component, bool replace, bool *taken, WriteStep fail_at) {
        if (fail_at == WriteStep::rename || !folder_.rename(file_, name_, component, replace, taken))
            return false;
        file_.close();
        return true;
    }

private:
    const Folder &folder_;
    File file_;
    std::string name_;
};

// The folders a cloud name passes through, below the storage folder.
struct Walk {
    std::vector<Folder> folders;         // outermost first
    std::vector<std::string_view> names; // of each of them
    std::size_t made = 0;                // how many of the last ones this walk made
    std::string_view last;               // the file's own name

    const Folder &parent(const Folder &root) const { return folders.empty() ? root : folders.back(); }

    // Makes the file's name durable, and the folders this walk made: syncs
    // the file's folder, every folder made, and the one the first was made in
    // (with refused, a test's, each sync is refused).
    bool sync(const Folder &root, bool refused) const {
        bool synced = true;
        for (std::size_t depth = folders.size() - made; synced && depth <= folders.size(); ++depth)
            synced = (depth == 0 ? root : folders[depth - 1]).sync(refused);
        return synced;
    }

    // Removes the last count folders, deepest first, for as long as they are
    // empty. With sync, each removal is made durable (the folder it was in
    // synced), and false says that one could not be.
    bool prune(const Folder &root, std::size_t count, bool sync = false) {
        for (; count > 0 && !folders.empty(); --count) {
            folders.pop_back(); // closed first: Windows removes no folder held open
            std::string_view name = names.back();
            names.pop_back();
            if (!parent(root).remove_empty_folder(name))
                break;
            if (sync && !parent(root).sync())
                return false;
        }
        return true;
    }
};

std::optional<Walk> walk(const Folder &root, std::string_view name, bool create) {
    Walk walk;
    for (std::size_t slash = 0; (slash = name.find('/')) != std::string_view::npos;
         name.remove_prefix(slash + 1)) {
        bool made = false;
        std::optional<Folder> next = walk.parent(root).subfolder(name.substr(0, slash), create, &made);
        if (!next) {
            walk.prune(root, walk.made);
            return std::nullopt;
        }
        walk.folders.push_back(std::move(*next));
        walk.names.push_back(name.substr(0, slash));
        walk.made = made ? walk.made + 1 : 0;
    }
    walk.last = name;
    return walk;
}

} // namespace

bool replace_file(const fs::path &folder, std::string_view component, const void *data, std::size_t bytes) {
    std::optional<Folder> opened = Folder::open(folder);
    if (!opened)
        return false;
    Pending pending(*opened);
    return pending.write(data, bytes, WriteStep::none) &&
           pending.rename(component, true, nullptr, WriteStep::none) && opened->sync();
}

std::int64_t sweep(const Folder &folder, bool below) {
    std::int64_t bytes = 0;
    folder.list([&](const std::string &name, Entry::Kind kind) {
        if (is_temporary_name(name)) {
            folder.remove_abandoned(name);
        } else if (below && kind == Entry::folder) {
            std::optional<Folder> sub = folder.subfolder(name, false);
            if (sub)
                bytes += sweep(*sub, true);
            // A killed writer leaves the folders it made, which would keep
            // their names from being files.
            sub.reset();
            folder.remove_empty_folder(name);
        } else if (below && kind == Entry::file) {
            Entry entry = folder.entry(name); // a link that looked like a file counts nothing
            bytes += entry.kind == Entry::file ? entry.size : 0;
        }
    });
    return bytes;
}

bool Storage::open(const fs::path &user_folder) {
    close();
    std::optional<Folder> user = Folder::open(user_folder);
    bool made = false;
    if (user) {
        root_ = user->subfolder("remote", true, &made);
        lock_ = user->open_lock_file("remote.lock");
    }
    Held writing(lock_, writer_byte, true);
    if (!root_ || !writing) {
        close();
        return false;
    }
    sweep(*user, false);
    // A cloud folder made afresh beside a lock file was removed by hand,
    // files and all, since the total was kept: count what is there now.
    if (made)
        keep_total(sweep(*root_, true), Change::idle);
    total(); // counts afresh if a change was left unfinished
    return true;
}

void Storage::close() {
    root_.reset();
    lock_.close();
}

std::int64_t Storage::total() {
    char record[record_size];
    std::int64_t bytes = 0;
    bool whole = lock_.read_at(0, record, sizeof record) &&
                 std::string_view(record + total_digits, 6) == " idle\n";
    for (std::size_t i = 0; whole && i < total_digits; ++i) {
        whole = record[i] >= '0' && record[i] <= '9';
        bytes = bytes * 10 + (record[i] - '0');
    }
    // A change still under way while this process holds the writers' lock
    // is one whose process died; a new lock file, or one spoiled by hand,
    // has no total yet. Either way, count again what is really there.
    if (!whole) {
        bytes = sweep(*root_, true);
        keep_total(bytes, Change::idle);
    }
    return bytes;
}

void Storage::keep_total(std::int64_t bytes, Change change) const {
    char record[record_size + 1];
    std::snprintf(record, sizeof record, "%020lld %s\n",
                  static_cast<long long>(std::max<std::int64_t>(bytes, 0)),
                  change == Change::busy ? "busy" : "idle");
    lock_.write_at(0, record, record_size);
}

bool Storage::write(std::string_view name, const void *data, std::size_t bytes, std::int64_t quota,
                    WriteStep fail_at) {
    Held writing(lock_, writer_byte, true);
    if (!root_ || !writing)
        return false;
    const std::int64_t in_use = total(), size = static_cast<std::int64_t>(bytes);
    std::optional<Walk> path = walk(*root_, name, true);
    if (!path)
        return false;
    const Folder &folder = path->parent(*root_);

    std::optional<std::int64_t> replaced; // the size of the file this write replaces, once known
    if (in_use + size > quota) {
        // Near the limit, whether the bytes fit depends on what they replace.
        Entry old = folder.entry(path->last);
        if (old.kind == Entry::file || old.kind == Entry::missing)
            replaced = old.size;
        if (!replaced || in_use - *replaced + size > quota) {
            path->prune(*root_, path->made);
            return false;
        }
    }
    // Until the write is done, a total no smaller than the bytes in use
    // whether or not it happens, and word that it is under way: a writer
    // killed in between, or a power cut, leaves the next process to sweep and
    // count again. Flushed before anything changes, so that no power cut can
    // leave the old total marked idle beside the new file.
    keep_total(replaced ? std::max(in_use, in_use - *replaced + size) : in_use + size, Change::busy);
    bool done = false;
    if (lock_.flush()) {
        Pending pending(folder);
        if (pending.write(data, bytes, fail_at)) {
            Held renaming(lock_, rename_byte, true);
            // Mostly the name is new, or its old size is known: then one
            // rename, with no look at the name that Wine pays for with a
            // read of the whole folder when the name is not there.
            bool taken = false;
            done = renaming && pending.rename(path->last, replaced.has_value(), &taken, fail_at);
            if (!done && taken) {
                Entry old = folder.entry(path->last);
                if (old.kind == Entry::file) {
                    replaced = old.size;
                    done = pending.rename(path->last, true, nullptr, fail_at);
                }
            }
        }
    }
    if (!done) {
        keep_total(in_use, Change::idle);
        path->prune(*root_, path->made);
        return false;
    }
    // True only once the new name, and the folders made for it, survive a
    // power cut; synced with the readers' byte given back, as they need not
    // wait for the disk. A rename that cannot be made durable cannot be
    // undone either: the record stays busy, so that whatever a power cut
    // leaves is counted again, and the write answers false.
    if (!path->sync(*root_, fail_at == WriteStep::sync))
        return false;
    keep_total(in_use - replaced.value_or(0) + size, Change::idle);
    return true;
}

std::size_t Storage::read(std::string_view name, void *buffer, std::size_t capacity) const {
    Held reading(lock_, rename_byte, false);
    File file = root_ && reading ? root_->open_file(name) : File();
    return file ? file.read(buffer, capacity) : 0;
}

bool Storage::remove(std::string_view name) {
    Held writing(lock_, writer_byte, true);
    if (!root_ || !writing)
        return false;
    const std::int64_t in_use = total();
    std::optional<Walk> path = walk(*root_, name, false);
    if (!path)
        return false;
    keep_total(in_use, Change::busy);
    std::int64_t size = 0;
    bool gone = false;
    if (lock_.flush()) {
        Held removing(lock_, rename_byte, true);
        gone = removing && path->parent(*root_).remove_file(path->last, &size);
    }
    if (!gone) {
        keep_total(in_use, Change::idle);
        return false;
    }
    // As for a write: true only once the name's removal, and that of the
    // folders it leaves empty, survive a power cut; a removal that cannot be
    // made durable, the file's or an emptied folder's, leaves the record busy.
    const bool synced = path->parent(*root_).sync();
    const bool pruned = path->prune(*root_, path->folders.size(), true);
    if (!synced || !pruned)
        return false;
    keep_total(in_use - size, Change::idle);
    return true;
}

Entry Storage::entry(std::string_view name) const {
    Held reading(lock_, rename_byte, false);
    File file = root_ && reading ? root_->open_file(name) : File();
    return file ? file.entry() : Entry{};
}

bool Storage::while_writing(const std::function<bool()> &change) const {
    Held writing(lock_, writer_byte, true);
    return writing && change();
}

} // namespace localsteam

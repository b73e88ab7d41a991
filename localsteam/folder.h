// The file system as the local platform uses it: a folder opened once, and the
// files and folders below it reached only through it, so that a name means
// the file of that name under the folder and nothing else. No link, alias or
// short name leads out: natively each component is opened from the one above
// it without following links; on Windows every handle's final path is compared
// with the path the name should have, as Windows compares names, and a handle
// that ends anywhere else is closed unused.
//
// Components are UTF-8 text already checked by the name rules. The file
// system calls that differ between systems are all behind this header
// (folder_posix.cpp, folder_windows.cpp); the text conversions are in text.cpp.
#ifndef LOCALSTEAM_FOLDER_H
#define LOCALSTEAM_FOLDER_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace localsteam {

namespace fs = std::filesystem;

// A file descriptor, or a Windows HANDLE; -1 for none on both.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(std::intptr_t handle) : handle_(handle) {}
    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;
    OwnedHandle(OwnedHandle &&other) noexcept : handle_(other.release()) {}
    OwnedHandle &operator=(OwnedHandle &&other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.release();
        }
        return *this;
    }
    ~OwnedHandle() { reset(); }

    std::intptr_t get() const { return handle_; }
    explicit operator bool() const { return handle_ != -1; }
    std::intptr_t release() { return std::exchange(handle_, -1); }
    void reset(); // closes it the system's way

private:
    std::intptr_t handle_ = -1;
};

// What a name stands for.
struct Entry {
    enum Kind { missing, file, folder, other } kind = missing; // other: a link, device...
    std::int64_t size = 0;
    std::int64_t modified = 0; // the last write, in seconds since 1970 (negative before)
};

class File {
public:
    File() = default;
    explicit File(OwnedHandle handle) : handle_(std::move(handle)) {}
    explicit operator bool() const { return static_cast<bool>(handle_); }
    std::intptr_t handle() const { return handle_.get(); }
    void close() { handle_.reset(); }

    Entry entry() const;
    // From the start of the file, at most bytes; answers how many were read.
    std::size_t read(void *buffer, std::size_t bytes) const;
    bool write(const void *data, std::size_t bytes) const;
    bool flush() const; // the bytes, and what reading them back needs, on the disk
    bool read_at(std::uint64_t offset, void *buffer, std::size_t bytes) const; // all of them or false
    bool write_at(std::uint64_t offset, const void *data, std::size_t bytes) const;

    // A lock on one byte of the file, held through this handle until unlock
    // or close, and seen by every process on the machine (under Wine, by every
    // prefix). Others wait for an exclusive one, or with wait false give up.
    bool lock(std::uint64_t offset, bool exclusive, bool wait) const;
    void unlock(std::uint64_t offset) const;

private:
    OwnedHandle handle_;
};

class Folder {
public:
    // The folder at path itself (links in that path are the user's choice).
    static std::optional<Folder> open(const fs::path &path);

    // A folder directly in this one; with create, made when missing, and made
    // then says so.
    std::optional<Folder> subfolder(std::string_view component, bool create, bool *made = nullptr) const;
    // A regular file, by a name relative to this folder ('/' between
    // components), opened for reading.
    File open_file(std::string_view relative) const;
    // What a name directly in this folder stands for.
    Entry entry(std::string_view component) const;
    // Calls visit for every name directly in this folder.
    void list(const std::function<void(const std::string &name, Entry::Kind kind)> &visit) const;

    // A new file under a reserved name of its own (temporary_prefix, then 128
    // random bits: unique across processes and machines), open for writing and
    // locked at byte 0 for as long as it is open, so that no other process
    // takes it for the leftover of a killed writer.
    File create_temporary(std::string *name) const;
    // Gives the temporary file the name component in this folder, in one
    // step and never by copying. Without replace it fails when the name is
    // taken, and then sets *taken.
    bool rename(const File &temporary, std::string_view temporary_name, std::string_view component,
                bool replace, bool *taken = nullptr) const;
    // Removes a temporary file this process made and still holds.
    void discard(File &temporary, std::string_view temporary_name) const;
    // Removes a temporary file that no process holds any more; one still
    // held is left alone.
    void remove_abandoned(std::string_view component) const;

    // Removes a regular file, true only once the name is gone, and says how
    // big the file was.
    bool remove_file(std::string_view component, std::int64_t *size) const;
    // Removes a folder directly in this one if it is empty.
    bool remove_empty_folder(std::string_view component) const;

    // Makes the names directly in this folder durable: once it answers true,
    // a rename, a file or folder made or removed here so far survives a
    // power cut (natively an fsync of the folder's handle; on Windows
    // FlushFileBuffers on a handle of the folder opened for writing). With
    // refused, for a test, the same call is made on a handle of the folder
    // that lacks the access it needs, so that the system itself fails it.
    bool sync(bool refused = false) const;

    // A file directly in this folder, made when missing, open for reading and
    // writing: the lock file.
    File open_lock_file(std::string_view component) const;

private:
    OwnedHandle handle_;
    // Windows: the handle's final path, that every name below is measured
    // against, and a small folder on the same volume where a file is moved
    // before it is deleted.
    fs::path path_, aside_;
};

} // namespace localsteam

#endif

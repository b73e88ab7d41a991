#include "temporary_home.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace brenlow_test {

namespace {

void name_home(const char *value) {
#if defined(_WIN32)
    _putenv_s("LOCALSTEAM_HOME", value);
#else
    if (*value == '\0')
        unsetenv("LOCALSTEAM_HOME");
    else
        setenv("LOCALSTEAM_HOME", value, 1);
#endif
}

#if defined(_WIN32)
// What std::filesystem leaves: under Windows the C runtime behind it cannot
// reach below a path of 260 characters, which some tests make. The system's
// own calls can, given a path in the \\?\ form. Links are removed, never
// followed.
void remove_long_tree(const std::wstring &folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName, path = folder + L"\\" + name;
            const DWORD kind = found.dwFileAttributes;
            if (name == L"." || name == L"..")
                continue;
            if ((kind & FILE_ATTRIBUTE_DIRECTORY) && !(kind & FILE_ATTRIBUTE_REPARSE_POINT))
                remove_long_tree(path);
            else if (kind & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryW(path.c_str());
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}
#endif

// Removes folder and everything in it, as far as it can.
void remove_tree(const fs::path &folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
#if defined(_WIN32)
    if (fs::exists(folder, ignored))
        remove_long_tree(L"\\\\?\\" + fs::absolute(folder).make_preferred().wstring());
#endif
}

// A name in parent that no other home of this run or of a live process has.
fs::path fresh_root(const fs::path &parent) {
    static std::atomic<int> serial{0};
    return parent / ("brenlow-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
}

} // namespace

TemporaryHome::TemporaryHome() : TemporaryHome(fs::temp_directory_path()) {}

TemporaryHome::TemporaryHome(const fs::path &parent) : root_(fresh_root(parent)), home_(root_ / "home") {
    remove_tree(root_); // left by a crashed run of a process with the same id
    fs::create_directories(home_);
    name_home(home_.string().c_str());
}

TemporaryHome::~TemporaryHome() {
    name_home("");
    remove_tree(root_);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): it undoes what this home set
void TemporaryHome::unname() const { name_home(""); }

fs::path TemporaryHome::cloud_folder(const std::string &user) const {
    return home_ / "users" / user / "remote";
}

void TemporaryHome::write(const std::string &relative, const std::string &text) const {
    fs::path file = home_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string read_file(const fs::path &file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> snapshot(const fs::path &folder, const fs::path &skip) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // Lexically: fs::relative would follow a link to where it leads.
        std::string &entry = entries[it->path().lexically_relative(folder).generic_u8string()];
        if (it->is_symlink())
            entry = "link to " + fs::read_symlink(it->path()).u8string();
        else if (it->is_directory())
            entry = "folder";
        else
            entry = "file " + read_file(it->path());
        if (it->path() == skip)
            it.disable_recursion_pending();
    }
    return entries;
}

} // namespace brenlow_test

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
// Windows reaches a path past 260 characters only in its long form (\\?\),
// which the runtime's listing of a folder does not take: the system's own
// calls, then. A link is removed, never followed.
void remove_long_tree(const std::wstring &path) {
    WIN32_FIND_DATAW entry;
    HANDLE found = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (found != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName, inner = path + L"\\" + name;
            if (name == L"." || name == L"..")
                continue;
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW(inner.c_str());
            else if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                RemoveDirectoryW(inner.c_str());
            else
                remove_long_tree(inner);
        } while (FindNextFileW(found, &entry));
        FindClose(found);
    }
    RemoveDirectoryW(path.c_str());
}
#endif

void remove_tree(const fs::path &root) {
    std::error_code ignored;
#if defined(_WIN32)
    remove_long_tree(L"\\\\?\\" + fs::absolute(root, ignored).make_preferred().wstring());
#else
    fs::remove_all(root, ignored);
#endif
}

} // namespace

TemporaryHome::TemporaryHome() : TemporaryHome(fs::temp_directory_path()) {}

TemporaryHome::TemporaryHome(const fs::path &parent) {
    static std::atomic<int> serial{0};
    root_ = parent /
            ("brenlow-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    home_ = root_ / "home";
    remove_tree(root_); // left by an earlier process of the same id
    fs::create_directories(home_);
    name_home(home_.string().c_str());
}

TemporaryHome::~TemporaryHome() {
    name_home("");
    remove_tree(root_);
}

fs::path TemporaryHome::cloud_folder(const std::string &user) const {
    return home_ / "users" / user / "remote";
}

void TemporaryHome::write(const std::string &relative, const std::string &text) const {
    fs::path file = home_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::set<std::string> TemporaryHome::tree() const {
    std::set<std::string> entries;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root_))
        entries.insert(fs::relative(entry.path(), root_).generic_string());
    return entries;
}

std::string read_file(const fs::path &file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> snapshot(const fs::path &folder, const fs::path &skip) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string &entry = entries[fs::relative(it->path(), folder).generic_string()];
        if (it->is_symlink())
            entry = "link to " + fs::read_symlink(it->path()).string();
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

// Loading a library by file name from the test program's own folder, as a host
// loads the module it ships with, and binding its functions by name.
#ifndef BRENLOW_TESTS_LIBRARY_H
#define BRENLOW_TESTS_LIBRARY_H

#include <filesystem>
#include <memory>
#include <string>

namespace brenlow_test {

// As the build names them: Brenlow.dll and steam_api.dll, their 64-bit
// namesakes, or the native shared libraries.
inline constexpr char module_file[] = BRENLOW_MODULE_FILE;
inline constexpr char platform_file[] = STEAM_API_FILE;

// This program's own file, and the folder it is in.
std::string program_file();
std::string program_folder();

class Library {
public:
    // The library of that file name in the test program's own folder.
    explicit Library(const std::string &file);
    // The library at path as given: natively a relative path is taken from
    // the working folder.
    static std::unique_ptr<Library> at(const std::filesystem::path &path);
    ~Library() { unload(); }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string &error() const { return error_; }
    void *symbol(const char *name) const;
    template <class Function> Function bind(const char *name) const {
        return reinterpret_cast<Function>(symbol(name));
    }
    void unload();

    // Whether the process has the library loaded, by anyone.
    static bool is_loaded(const std::string &file);

private:
    Library() = default;
    void open(const std::filesystem::path &path);

    void *handle_ = nullptr;
    std::string error_;
};

} // namespace brenlow_test

#endif

// Loading a library by file name from the test program's own folder, as a host
// loads the module it ships with, and binding its functions by name.
#ifndef BRENLOW_TESTS_LIBRARY_H
#define BRENLOW_TESTS_LIBRARY_H

#include <string>

namespace brenlow_test {

#if defined(_WIN32)
inline constexpr char module_file[] = "Brenlow.dll";
inline constexpr char platform_file[] = "steam_api.dll";
#else
inline constexpr char module_file[] = "libBrenlow.so";
inline constexpr char platform_file[] = "libsteam_api.so";
#endif

// This program's own file, and the folder it is in.
std::string program_file();
std::string program_folder();

class Library {
public:
    explicit Library(const std::string &file);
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
    void *handle_ = nullptr;
    std::string error_;
};

} // namespace brenlow_test

#endif

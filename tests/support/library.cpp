/*
 * Locates the running program's file and loads shared libraries from its folder or from a given
 * path. The public constructor and at() both end in open(), which leaves either a handle or an
 * error text; symbol() looks names up through that handle, and unload() clears it, so a second
 * unload does nothing.
 */
#include "library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace brenlow_test {

std::string program_file() {
#if defined(_WIN32)
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
#else
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink writes no terminating null, so its length bounds the text; a failure gives an empty
    // string.
    return {path, length > 0 ? static_cast<std::size_t>(length) : 0};
#endif
}

std::string program_folder() {
    std::string program = program_file();
    return program.substr(0, program.find_last_of("\\/"));
}

Library::Library(const std::string &file) { open(program_folder() + "/" + file); }

std::unique_ptr<Library> Library::at(const std::filesystem::path &path) {
    std::unique_ptr<Library> library(new Library);
    library->open(path);
    return library;
}

void Library::open(const std::filesystem::path &path) {
#if defined(_WIN32)
    handle_ = LoadLibraryW(path.c_str());
    if (handle_ == nullptr)
        error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
#else
    // RTLD_NOW makes unresolved functions fail here, with a text in error_, rather than at a later
    // call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
        error_ = dlerror();
#endif
}

void *Library::symbol(const char *name) const {
    if (handle_ == nullptr)
        return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

bool Library::is_loaded(const std::string &file) {
#if defined(_WIN32)
    return GetModuleHandleA(file.c_str()) != nullptr;
#else
    // RTLD_NOLOAD loads nothing, but a hit adds a reference, which dlclose must give back or the
    // library could never unload.
    void *handle = dlopen((program_folder() + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
#endif
}

void Library::unload() {
    if (handle_ == nullptr)
        return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
}

} // namespace brenlow_test

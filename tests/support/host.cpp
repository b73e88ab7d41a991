#include "host.h"

#include <chrono>
#include <thread>

#include "library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ; // NOLINT(readability-redundant-declaration): POSIX leaves it to the program
#endif

namespace brenlow_test {

namespace {

constexpr auto longest_worker = std::chrono::seconds(60);

#if defined(_WIN32)
const char program_suffix[] = ".exe";

// Wine's own ways out to the host system; absent on Windows itself.
template <class Function> Function wine_function(const wchar_t *module, const char *name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(module), name)));
}
#else
const char program_suffix[] = "";

std::vector<char *> argv_of(std::vector<std::string> &words) {
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}
#endif

} // namespace

int run_on_host(const std::vector<std::string> &command) {
    std::vector<std::string> words = command;
#if defined(_WIN32)
    using Spawn = long(__cdecl *)(char *const *, int);
    auto spawn = wine_function<Spawn>(L"ntdll.dll", "__wine_unix_spawnvp");
    if (spawn == nullptr)
        return -1;
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return static_cast<int>(spawn(argv.data(), 1));
#else
    std::vector<char *> argv = argv_of(words);
    pid_t child = 0;
    int status = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(child, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string host_path(const fs::path &path) {
#if defined(_WIN32)
    using UnixName = char *(__cdecl *)(const wchar_t *);
    auto unix_name = wine_function<UnixName>(L"kernel32.dll", "wine_get_unix_file_name");
    char *name = unix_name != nullptr ? unix_name(fs::absolute(path).c_str()) : nullptr;
    if (name == nullptr)
        return {};
    std::string text = name;
    HeapFree(GetProcessHeap(), 0, name);
    return text;
#else
    return fs::absolute(path).string();
#endif
}

Mount Mount::read_only_view(const fs::path &folder) {
    Mount mount;
    const std::string where = host_path(folder);
    if (!where.empty() && run_on_host({"mount", "--bind", where, where}) == 0) {
        mount.where_ = where;
        if (run_on_host({"mount", "-o", "remount,bind,ro", where}) != 0)
            return {};
    }
    return mount;
}

Mount Mount::memory_volume(const fs::path &folder, const std::string &size) {
    Mount mount;
    const std::string where = host_path(folder);
    if (!where.empty() && run_on_host({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", where}) == 0)
        mount.where_ = where;
    return mount;
}

Mount::~Mount() {
    // Lazily: whatever still holds a folder in it lets go when it can.
    if (!where_.empty())
        run_on_host({"umount", "-l", where_});
}

std::vector<int> run_workers(const std::string &name, const std::vector<std::vector<std::string>> &jobs) {
    const std::string program = program_folder() + "/" + name + program_suffix;
    std::vector<int> statuses(jobs.size(), -1);
    const auto deadline = std::chrono::steady_clock::now() + longest_worker;
#if defined(_WIN32)
    std::vector<HANDLE> processes;
    for (const std::vector<std::string> &job : jobs) {
        std::string line = "\"" + program + "\"";
        for (const std::string &word : job)
            line += " " + word;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &started)) {
            CloseHandle(started.hThread);
            processes.push_back(started.hProcess);
        } else {
            processes.push_back(nullptr);
        }
    }
    for (std::size_t i = 0; i < processes.size(); ++i) {
        if (processes[i] == nullptr)
            continue;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        DWORD code = 0;
        if (WaitForSingleObject(processes[i], static_cast<DWORD>(std::max<long long>(left.count(), 0))) ==
                WAIT_OBJECT_0 &&
            GetExitCodeProcess(processes[i], &code))
            statuses[i] = static_cast<int>(code);
        else
            TerminateProcess(processes[i], 1);
        CloseHandle(processes[i]);
    }
#else
    std::vector<pid_t> children;
    for (const std::vector<std::string> &job : jobs) {
        std::vector<std::string> words = {program};
        words.insert(words.end(), job.begin(), job.end());
        std::vector<char *> argv = argv_of(words);
        pid_t child = 0;
        children.push_back(
            posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? child : -1);
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        pid_t ended = 0;
        while (children[i] > 0 && (ended = waitpid(children[i], &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (children[i] > 0 && ended == 0) {
            kill(children[i], SIGKILL);
            waitpid(children[i], &status, 0);
        } else if (ended > 0 && WIFEXITED(status)) {
            statuses[i] = WEXITSTATUS(status);
        }
    }
#endif
    return statuses;
}

bool set_modified(const fs::path &file, std::int64_t seconds, std::int32_t nanoseconds) {
#if defined(_WIN32)
    HANDLE opened = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return false;
    const std::int64_t ticks = (seconds + 11644473600) * 10000000 + nanoseconds / 100;
    FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
    bool set = SetFileTime(opened, nullptr, nullptr, &time) != 0;
    CloseHandle(opened);
    return set;
#else
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    return utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
#endif
}

LockedFile::LockedFile(const fs::path &file) {
#if defined(_WIN32)
    HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                0, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return;
    handle_ = reinterpret_cast<std::intptr_t>(opened);
    OVERLAPPED from_start = {};
    locked_ = LockFileEx(opened, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                         &from_start) != 0;
#else
    // NOLINTNEXTLINE(cppcoreguidelines-prefer-member-initializer): Windows sets it only after a check
    handle_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    locked_ = handle_ >= 0 && fcntl(static_cast<int>(handle_), F_OFD_SETLK, &whole) == 0;
#endif
}

LockedFile::~LockedFile() {
#if defined(_WIN32)
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
#endif
}

} // namespace brenlow_test

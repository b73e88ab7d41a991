/*
 * Runs host commands, mounts folders, starts and waits for worker processes, and sets file times
 * and locks, with a Windows and a POSIX body behind each signature. Workers go from run_workers
 * through ChildProcess::start, start_retrying and try_start, then to wait, the process handle or
 * id travelling as one integer. Mounts go through host_path and run_on_host, which under Wine look
 * up the way to the host at run time. An empty path or a handle of -1 marks nothing left to
 * release, which the destructors check.
 */
#include "host_system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

#include "library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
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
    // GetModuleHandleW finds only a module already loaded and adds no reference. A name the module
    // does not export gives null, which callers must check before the call.
    return reinterpret_cast<Function>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(module), name)));
}

// One word of a command line, as the C runtime's parser will split it again.
std::string quoted(const std::string &word) {
    // Backslashes are special only before a quote, so they alone need no quoting. An empty word
    // does, or it would vanish from the line.
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos)
        return word;
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Held backslashes are written once the next character is known: before a quote, n become
        // 2n+1, so one backslash and a quote turn into three and the quote. Before anything else
        // they stay n.
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    // The closing quote follows, so trailing backslashes are doubled; otherwise an odd number
    // would escape it and the word would run on.
    text.append(2 * backslashes, '\\');
    return text + "\"";
}

// The errors of a start the system could not make for want of memory or of
// other resources: a refusal for now, which a later try may get past.
bool refused_for_now(DWORD error) {
    static const DWORD refusals[] = {ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY, ERROR_NO_SYSTEM_RESOURCES,
                                     ERROR_COMMITMENT_LIMIT, ERROR_NOT_ENOUGH_QUOTA};
    return std::find(std::begin(refusals), std::end(refusals), error) != std::end(refusals);
}

// One try: the child's process handle as an integer.
StartTry try_start(const std::string &program, const std::vector<std::string> &arguments) {
    // The program is repeated as the first word because the child reads its argv[0] from this
    // line.
    std::string line = quoted(program);
    for (const std::string &word : arguments)
        line += " " + quoted(word);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        const DWORD error = GetLastError();
        return {std::nullopt, refused_for_now(error),
                "CreateProcess failed with error " + std::to_string(error)};
    }
    // Only the process handle is needed for waiting. Closing the thread's handle does not stop the
    // thread.
    CloseHandle(started.hThread);
    return {reinterpret_cast<std::intptr_t>(started.hProcess), false, {}};
}
#else
const char program_suffix[] = "";

// The errors of a start the system could not make for want of memory or of
// other resources: a refusal for now, which a later try may get past.
bool refused_for_now(int error) { return error == EAGAIN || error == ENOMEM; }

// One try: the child's process id.
StartTry try_start(const std::string &program, const std::vector<std::string> &arguments) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv = argument_vector(words);
    pid_t child = 0;
    // posix_spawn returns the error number itself. It takes program as a path, without the PATH
    // search that run_on_host gets from posix_spawnp.
    if (int error = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ))
        return {std::nullopt, refused_for_now(error),
                std::string("posix_spawn failed: ") + std::strerror(error)};
    return {child, false, {}};
}
#endif

} // namespace

// Adding to words or changing its strings afterwards can leave these pointers dangling, even for
// short strings, whose characters may lie inside the string objects that a growing vector moves.
std::vector<char *> argument_vector(std::vector<std::string> &words) {
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

int run_on_host(const std::vector<std::string> &command) {
    std::vector<std::string> words = command;
    std::vector<char *> argv = argument_vector(words);
#if defined(_WIN32)
    using Spawn = long(__cdecl *)(char *const *, int);
    auto spawn = wine_function<Spawn>(L"ntdll.dll", "__wine_unix_spawnvp");
    if (spawn == nullptr)
        return -1;
    return static_cast<int>(spawn(argv.data(), 1));
#else
    pid_t child = 0;
    int status = 0;
    // There is no deadline here: the call blocks until the command ends. A command that could not
    // start or died by a signal gives -1, so callers need only compare with 0.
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
    // The name is allocated on the process heap and is the caller's to free, so it is copied
    // first.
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
        // Recorded before the second step, so that if the remount fails, the destructor of this
        // local undoes the bind mount while an empty Mount is returned.
        mount.where_ = where;
        if (run_on_host({"mount", "-o", "remount,bind,ro", where}) != 0)
            return {};
    }
    return mount;
}

Mount Mount::memory_volume(const fs::path &folder, const std::string &size) {
    Mount mount;
    const std::string where = host_path(folder);
    // On failure where_ stays empty, so mounted() is false and the destructor unmounts nothing.
    if (!where.empty() && run_on_host({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", where}) == 0)
        mount.where_ = where;
    return mount;
}

Mount::~Mount() {
    // Lazily: whatever still holds a folder in it lets go when it can.
    if (!where_.empty())
        run_on_host({"umount", "-l", where_});
}

std::optional<std::intptr_t> start_retrying(const std::string &program,
                                            const std::function<StartTry()> &one_try,
                                            const std::function<void(std::chrono::seconds)> &pause) {
    for (int tried = 1;; ++tried) {
        StartTry started = one_try();
        if (started.handle)
            return started.handle;
        if (!started.refused) {
            std::fprintf(stderr, "%s: %s; not started\n", program.c_str(), started.reason.c_str());
            return std::nullopt;
        }
        // With start_tries at 3 and every try refused, tries 1 and 2 are each followed by a pause
        // and try 3 gives up: three tries, two pauses.
        if (tried >= start_tries) {
            std::fprintf(stderr, "%s: %s; not started after %d tries\n", program.c_str(),
                         started.reason.c_str(), tried);
            return std::nullopt;
        }
        std::fprintf(stderr, "%s: %s; trying again in %lld s (%d of %d)\n", program.c_str(),
                     started.reason.c_str(), static_cast<long long>(start_pause.count()), tried + 1,
                     start_tries);
        pause(start_pause);
    }
}

std::optional<ChildProcess> ChildProcess::start(const std::string &program,
                                                const std::vector<std::string> &arguments) {
    std::optional<std::intptr_t> handle = start_retrying(
        program, [&] { return try_start(program, arguments); },
        [](std::chrono::seconds pause) { std::this_thread::sleep_for(pause); });
    if (!handle)
        return std::nullopt;
    // The temporary is moved into the optional, which sets its handle to -1; otherwise its
    // destructor would kill the child just started.
    return ChildProcess(*handle);
}

int ChildProcess::wait(std::chrono::steady_clock::time_point deadline) {
    // Already waited for or moved from: the handle is no longer ours, and a process id may by now
    // belong to another process.
    if (handle_ == -1)
        return -1;
    int status = -1;
#if defined(_WIN32)
    const auto process = reinterpret_cast<HANDLE>(handle_);
    DWORD wait_for = INFINITE;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // A deadline 200 ms past gives -200, raised to 0 because a negative count would become a
        // huge DWORD. A zero wait still collects the code of a child that has ended.
        wait_for = static_cast<DWORD>(std::max<long long>(left.count(), 0));
    }
    DWORD code = 0;
    if (WaitForSingleObject(process, wait_for) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code))
        status = static_cast<int>(code);
    else
        TerminateProcess(process, 1);
    CloseHandle(process);
#else
    const auto child = static_cast<pid_t>(handle_);
    int ended_as = 0;
    pid_t ended = 0;
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        // A signal handled by this process can interrupt the wait while the child still runs, so
        // that error alone is retried.
        while ((ended = waitpid(child, &ended_as, 0)) == -1 && errno == EINTR)
            ;
    } else {
        // waitpid has no time limit, so it is polled every 5 ms. It comes before the clock check,
        // so a child that has ended keeps its status even past the deadline.
        while ((ended = waitpid(child, &ended_as, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Still 0 means running at the deadline. The child has not been reaped, so its id cannot have
    // been reused; the second waitpid reaps it and status stays -1.
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &ended_as, 0);
    } else if (ended > 0 && WIFEXITED(ended_as)) {
        status = WEXITSTATUS(ended_as);
    }
#endif
    handle_ = -1;
    return status;
}

ChildProcess::~ChildProcess() {
    // Now, at the latest: killed at once.
    wait(std::chrono::steady_clock::time_point::min());
}

std::vector<int> run_workers(const std::string &name, const std::vector<std::vector<std::string>> &jobs) {
    const std::string program = program_folder() + "/" + name + program_suffix;
    // Taken once, before the first start, so all workers share one minute, and pauses between
    // start tries count against it.
    const auto deadline = std::chrono::steady_clock::now() + longest_worker;
    std::vector<std::optional<ChildProcess>> children;
    children.reserve(jobs.size());
    // All are started before the first wait, or they would run one after another. A failed start
    // keeps its empty place, so statuses line up with jobs.
    for (const std::vector<std::string> &job : jobs)
        children.push_back(ChildProcess::start(program, job));
    std::vector<int> statuses;
    statuses.reserve(children.size());
    for (std::optional<ChildProcess> &child : children)
        statuses.push_back(child ? child->wait(deadline) : -1);
    return statuses;
}

bool set_modified(const fs::path &file, std::int64_t seconds, std::int32_t nanoseconds) {
#if defined(_WIN32)
    HANDLE opened = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return false;
    // FILETIME counts 100 ns ticks from 1601, hence the shift from 1970. For 1 s and 250 ns this
    // gives 116444736010000002; the last 50 ns are dropped.
    const std::int64_t ticks = (seconds + 11644473600) * 10000000 + nanoseconds / 100;
    FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
    bool set = SetFileTime(opened, nullptr, nullptr, &time) != 0;
    CloseHandle(opened);
    return set;
#else
    // The first entry is the access time, which UTIME_OMIT leaves as it is.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    return utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
#endif
}

LockedFile::LockedFile(const fs::path &file) {
#if defined(_WIN32)
    // Sharing is full, so others can still open or delete the file and meet only the lock. A
    // missing file is created.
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
    // A zero l_len reaches to the end of the file however far it grows. An F_OFD_SETLK lock
    // belongs to this open file, not to the process, so it also conflicts with a separate open in
    // the same process.
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    locked_ = handle_ >= 0 && fcntl(static_cast<int>(handle_), F_OFD_SETLK, &whole) == 0;
#endif
}

// Closing also releases the lock. A file that opened but could not be locked is closed here too.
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

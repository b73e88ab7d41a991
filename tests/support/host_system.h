// The machine beneath a test program: commands of the host system (under
// Wine, the Linux system Wine runs on), mounts, child processes of the test's
// own worker program, and file times and locks set as another program would.
#ifndef BRENLOW_TESTS_HOST_SYSTEM_H
#define BRENLOW_TESTS_HOST_SYSTEM_H

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brenlow_test {

namespace fs = std::filesystem;

// Runs a host program (found on PATH) and answers its exit status; -1 where
// this build cannot reach the host system (Windows itself).
int run_on_host(const std::vector<std::string> &command);

// The host system's path for one of this program's paths.
std::string host_path(const fs::path &path);

// A file system mounted on a folder for as long as this lives. Mounting
// needs root; mounted() says whether it worked.
class Mount {
public:
    static Mount read_only_view(const fs::path &folder); // the folder itself, read-only
    static Mount memory_volume(const fs::path &folder, const std::string &size);
    ~Mount();
    Mount(const Mount &) = delete;
    Mount &operator=(const Mount &) = delete;
    Mount(Mount &&other) noexcept : where_(std::move(other.where_)) { other.where_.clear(); }
    Mount &operator=(Mount &&) = delete;
    bool mounted() const { return !where_.empty(); }

private:
    Mount() = default;
    std::string where_; // the host path, empty when nothing is mounted
};

// The argument vector a program's main() is given: the words, then a null.
// The pointers are into words, which must outlive it.
std::vector<char *> argument_vector(std::vector<std::string> &words);

// How often a start the system refused is tried, and how far apart: stated
// once, in cmake/start-retry.sh, for these child processes and for Wine's own
// start of a test program (cmake/wine-run.sh) alike.
constexpr int start_tries = BRENLOW_START_TRIES;
constexpr std::chrono::seconds start_pause{BRENLOW_START_PAUSE};

// One try at starting a program: the child's handle, or why not, and whether
// the system refused to start it now (for want of memory or of other
// resources) rather than found it missing, not a program, or not allowed.
struct StartTry {
    std::optional<std::intptr_t> handle;
    bool refused = false;
    std::string reason;
};

// How every child is started: one_try again, after pause(start_pause), only
// while the system refused it, start_tries times at most; any other failure
// counts the first time. Each failure is said on standard error with the
// program's name. Answers the child's handle, or none.
std::optional<std::intptr_t> start_retrying(const std::string &program,
                                            const std::function<StartTry()> &one_try,
                                            const std::function<void(std::chrono::seconds)> &pause);

// A child process of this program. One that still runs when this goes is
// killed and waited for.
class ChildProcess {
public:
    // Starts program (a path) with these arguments, as start_retrying says:
    // nothing is tried again once the child runs, whatever it does. None when
    // it did not start.
    static std::optional<ChildProcess> start(const std::string &program,
                                             const std::vector<std::string> &arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ChildProcess(ChildProcess &&other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    ChildProcess &operator=(ChildProcess &&) = delete;

    // Waits for the child to end, killing it at the deadline, and answers
    // its exit status: -1 when it was killed, by a signal or at the deadline.
    int wait(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

private:
    explicit ChildProcess(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_; // a process handle, or a process id; -1 once waited for
};

// Runs a program of this test program's folder (its name without ".exe") once
// for each job (its arguments), all at the same time, and answers their exit
// statuses in order (-1 for one that could not start, was killed, or did not
// end within a minute).
std::vector<int> run_workers(const std::string &name, const std::vector<std::vector<std::string>> &jobs);

// Sets a file's last write time, in seconds since 1970 and nanoseconds.
bool set_modified(const fs::path &file, std::int64_t seconds, std::int32_t nanoseconds);

// A file held open and locked whole, as a live writer holds its temporary file.
class LockedFile {
public:
    explicit LockedFile(const fs::path &file);
    ~LockedFile();
    LockedFile(const LockedFile &) = delete;
    LockedFile &operator=(const LockedFile &) = delete;
    bool locked() const { return locked_; }

private:
    std::intptr_t handle_ = -1;
    bool locked_ = false;
};

} // namespace brenlow_test

#endif

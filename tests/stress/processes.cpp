#include "processes.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host_system.h"
#include "library.h"

namespace brenlow_test::stress {
namespace {

fs::path result_file(const fs::path &home, int process) {
    return home.parent_path() / ("stress-" + std::to_string(process) + ".result");
}

Figures read_result(const fs::path &file) {
    Figures figures;
    std::ifstream in(file);
    std::string key;
    while (in >> key) {
        if (key == "unlocked") {
            std::string name;
            in >> name;
            figures.unlocked.push_back(name);
        } else {
            long value = 0;
            in >> value;
            (key == "calls"          ? figures.calls
             : key == "folder_calls" ? figures.folder_calls
             : key == "sessions"     ? figures.sessions
                                     : figures.failures) += value;
        }
    }
    return figures;
}

void write_result(const fs::path &file, const Figures &figures) {
    std::ofstream out(file);
    out << "calls " << figures.calls << "\nfolder_calls " << figures.folder_calls << "\nsessions "
        << figures.sessions << "\nfailures " << figures.failures << "\n";
    for (const std::string &name : figures.unlocked)
        out << "unlocked " << name << "\n";
}

// A child's own verdict is exit status 0 or 1; anything else, it crashed or
// was killed.
bool ended_by_itself(int status) { return status == 0 || status == 1; }

} // namespace

int run_as_child(const Settings &s) {
    const char *home = std::getenv("LOCALSTEAM_HOME");
    if (home == nullptr)
        return 2;
    Figures figures = run_process(s, s.child);
    write_result(result_file(home, s.child), figures);
    return figures.failures == 0 ? 0 : 1;
}

Figures run_children(const Settings &s, const fs::path &home, Failures &failures) {
    std::vector<std::pair<int, ChildProcess>> children;
    for (int p = 0; p < s.processes; ++p) {
        if (std::optional<ChildProcess> child = ChildProcess::start(program_file(), child_arguments(s, p)))
            children.emplace_back(p, std::move(*child));
        else
            failures.add(crashed, "process " + std::to_string(p) + " could not start");
    }
    Figures total;
    for (auto &[index, child] : children) {
        if (!ended_by_itself(child.wait()))
            failures.add(crashed, "process " + std::to_string(index) + " crashed or was killed");
        Figures figures = read_result(result_file(home, index));
        total.calls += figures.calls;
        total.folder_calls += figures.folder_calls;
        total.sessions += figures.sessions;
        total.failures += figures.failures;
        total.unlocked.insert(total.unlocked.end(), figures.unlocked.begin(), figures.unlocked.end());
    }
    return total;
}

} // namespace brenlow_test::stress

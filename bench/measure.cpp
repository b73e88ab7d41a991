#include "measure.h"

#include <algorithm>
#include <cstdio>

namespace brenlow_bench {

namespace {

std::string grouped(int number) {
    std::string digits = std::to_string(number);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

} // namespace

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const auto middle = static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    double upper = values[static_cast<std::size_t>(middle)];
    if (values.size() % 2 != 0)
        return upper;
    return (upper + *std::max_element(values.begin(), values.begin() + middle)) / 2;
}

void print_call_table(const std::vector<CallRow> &rows, int floors, const std::string &unit, int decimals) {
    const auto first_floor = rows.end() - floors;
    std::printf("| export | ratio | %s added | floor | %s via module | %s direct |\n", unit.c_str(),
                unit.c_str(), unit.c_str());
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    for (auto row = rows.begin(); row != first_floor; ++row) {
        std::printf("| %s | %.2f | %.*f | %.*f | %.*f | %.*f |\n", row->name.c_str(),
                    row->direct > 0 ? row->through_module / row->direct : 0.0, decimals, row->added, decimals,
                    first_floor[row->arguments].added, decimals, row->through_module, decimals, row->direct);
    }
    std::printf("\nFloors in the same run, a forward's extra call and return:\n\n");
    std::printf("| arguments passed on | %s added | %s with the forward | %s without |\n", unit.c_str(),
                unit.c_str(), unit.c_str());
    std::printf("|---:|---:|---:|---:|\n");
    for (auto floor = first_floor; floor != rows.end(); ++floor)
        std::printf("| %d | %.*f | %.*f | %.*f |\n", floor->arguments, decimals, floor->added, decimals,
                    floor->through_module, decimals, floor->direct);
}

void print_file_table(const std::vector<FileRow> &rows) {
    std::printf(
        "| operation | files | ratio to bare | emulation against fewest files | emulation µs | bare µs |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    const FileRow *first = nullptr;
    for (const FileRow &row : rows) {
        if (first == nullptr || first->operation != row.operation)
            first = &row;
        std::printf("| %s | %s | %.2f | %.2f | %.1f | %.1f |\n", row.operation.c_str(),
                    grouped(row.files).c_str(), row.bare > 0 ? row.emulation / row.bare : 0.0,
                    first->emulation > 0 ? row.emulation / first->emulation : 0.0, row.emulation, row.bare);
    }
}

} // namespace brenlow_bench

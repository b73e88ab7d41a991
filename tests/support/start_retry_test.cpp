// The rule every child's start follows, seen through its seam for one try: a
// start the system refused is tried again after start_pause, start_tries
// times at most; any other failure counts the first time, and so does a start.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host_system.h"

namespace brenlow_test {
namespace {

// What the system answers the tries of a case: a refusal, refusals times,
// then the child runs or the start fails for good.
enum class Then { runs, fails };

struct RetryCase {
    const char *label;
    int refusals;
    Then then;
    int tries;    // the tries made
    bool started; // whether a child was answered
};

// More refusals than any limit: a start refused for good.
constexpr int always = 1000;

const RetryCase retry_cases[] = {
    {"RunsAtOnce", 0, Then::runs, 1, true},
    {"FailsAtOnce", 0, Then::fails, 1, false},
    {"RefusedThenRuns", start_tries - 1, Then::runs, start_tries, true},
    {"RefusedThenFails", 1, Then::fails, 2, false},
    {"AlwaysRefused", always, Then::runs, start_tries, false},
};

void PrintTo(const RetryCase &c, std::ostream *out) { *out << c.label; }

class StartRetry : public testing::TestWithParam<RetryCase> {};

TEST_P(StartRetry, TriesAgainOnlyWhatWasRefused) {
    const RetryCase &c = GetParam();
    const std::intptr_t child = 42;
    int tries = 0;
    std::string last_reason;
    std::vector<long long> pauses; // in seconds
    auto one_try = [&]() -> StartTry {
        ++tries;
        if (tries > c.refusals && c.then == Then::runs)
            return {child, false, {}};
        last_reason = tries <= c.refusals ? "refused, try " + std::to_string(tries) : "failed for good";
        return {std::nullopt, tries <= c.refusals, last_reason};
    };
    testing::internal::CaptureStderr();
    std::optional<std::intptr_t> started = start_retrying(
        "game.exe", one_try, [&](std::chrono::seconds pause) { pauses.push_back(pause.count()); });
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(started, c.started ? std::optional<std::intptr_t>(child) : std::nullopt);
    EXPECT_EQ(pauses, std::vector<long long>(c.tries - 1, start_pause.count()))
        << "a pause before each try again";
    if (!c.started)
        EXPECT_NE(said.find("game.exe: " + last_reason + "; not started"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Starts, StartRetry, testing::ValuesIn(retry_cases),
                         [](const testing::TestParamInfo<RetryCase> &info) {
                             return std::string(info.param.label);
                         });

// The system's own answer for a program that is not there is no refusal: one
// try, and no pause.
TEST(SystemStart, MissingProgramCountsTheFirstTime) {
    testing::internal::CaptureStderr();
    std::optional<ChildProcess> child = ChildProcess::start("no such folder/no such program", {});
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(child);
    EXPECT_NE(said.find("not started"), std::string::npos) << said;
    EXPECT_EQ(said.find("trying again"), std::string::npos) << said;
}

} // namespace
} // namespace brenlow_test

// Unlocking and querying achievements through the module.
#include <gmock/gmock.h>

#include "module_fixture.h"

namespace brenlow_test {
namespace {

using ::testing::ElementsAre;

// One named array, so that the tests can compare its address as well as pass its text.
const char achievement[] = "ACH_FIRST_STEPS";

// How an unlock forwards is in forwarding_cases.h.

struct QueryCase {
    const char *label;
    bool answered;
    int written; // what the platform writes into the flag; < 0: nothing
};
// GoogleTest finds this by its name and prints the label for a failing case instead of the
// struct's raw bytes.
void PrintTo(const QueryCase &c, std::ostream *out) { *out << c.label; }

class Query : public LiveModuleTest, public ::testing::WithParamInterface<QueryCase> {};

// The result says whether the platform answered; the flag holds the answer,
// written by the platform through the host's own pointer.
TEST_P(Query, AnswersThePlatformsResultAndLeavesTheFlagToIt) {
    LocalSteam_ScriptGetAchievement(GetParam().answered, GetParam().written);
    // 0x5A is neither false nor true, so an untouched flag can be told from a written one. It is
    // an unsigned char because reading a bool that holds such a value is undefined.
    unsigned char flag = 0x5A;
    EXPECT_EQ(brenlow().Tarvik_IsAchievementUnlocked(achievement, reinterpret_cast<bool *>(&flag)),
              GetParam().answered);
    EXPECT_EQ(flag, GetParam().written < 0 ? 0x5A : GetParam().written);

    std::vector<LocalSteamCall> calls = platform_calls();
    // calls[0] is the fetch of the interface and calls[1] the query itself. A wrong count must
    // stop the test here, before calls[1] is indexed.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_STREQ(calls[1].name, "GetAchievement");
    EXPECT_EQ(calls[1].self, interface_from("SteamUserStats"));
    // Addresses are compared, not contents: a module that passed a copy of the name, or a flag of
    // its own to copy back later, would fail.
    EXPECT_EQ(calls[1].args[0], address(achievement));
    EXPECT_EQ(calls[1].args[1], address(&flag));
}

// UnansweredButWritten expects the flag to be 1 although the result is false, so the module may
// not clear or restore it after a refusal.
INSTANTIATE_TEST_SUITE_P(Answers, Query,
                         ::testing::Values(QueryCase{"Unlocked", true, 1}, QueryCase{"Locked", true, 0},
                                           QueryCase{"Unanswered", false, -1},
                                           QueryCase{"UnansweredButWritten", false, 1}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(LiveModuleTest, NoStatsInterfaceAnswersFalseAndTouchesNothing) {
    LocalSteam_SetAccessorNull("SteamUserStats", 1);
    unsigned char flag = 0x5A;
    EXPECT_FALSE(brenlow().Tarvik_UnlockAchievement(achievement));
    EXPECT_FALSE(brenlow().Tarvik_IsAchievementUnlocked(achievement, reinterpret_cast<bool *>(&flag)));
    EXPECT_EQ(flag, 0x5A);
    // One fetch for each export and nothing after it: with no interface, even the store is not
    // tried.
    EXPECT_THAT(platform_call_names(), ElementsAre("SteamUserStats", "SteamUserStats"));
}

TEST_F(LiveModuleTest, UnlockedAchievementReadsUnlocked) {
    // Starts as true, so that the false expected below can only have been written by the query.
    bool unlocked = true;
    ASSERT_TRUE(brenlow().Tarvik_IsAchievementUnlocked(achievement, &unlocked));
    EXPECT_FALSE(unlocked);
    EXPECT_TRUE(brenlow().Tarvik_UnlockAchievement(achievement));
    ASSERT_TRUE(brenlow().Tarvik_IsAchievementUnlocked(achievement, &unlocked));
    EXPECT_TRUE(unlocked);

    // A name the platform does not define is refused by both exports, even right after a
    // successful unlock.
    EXPECT_FALSE(brenlow().Tarvik_UnlockAchievement("ACH_NOT_DEFINED"));
    EXPECT_FALSE(brenlow().Tarvik_IsAchievementUnlocked("ACH_NOT_DEFINED", &unlocked));
}

} // namespace
} // namespace brenlow_test

// The forwarding cases (forwarding_cases.h) over the local platform: each
// export reaches the platform calls its case names and answers what the
// platform answered; with its accessor answering null, it answers false or 0
// and calls nothing more.
#include <gmock/gmock.h>

#include <cstring>

#include "forwarding_cases.h"
#include "module_fixture.h"

namespace brenlow_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class Forwarding : public LiveModuleTest, public ::testing::WithParamInterface<ForwardingCase> {
protected:
    void SetUp() override {
        LiveModuleTest::SetUp();
        host::fill_buffer();
    }
    void TearDown() override {
        host::expect_buffer_untouched();
        LiveModuleTest::TearDown();
    }

    // A GetAchievement that answers writes true through its flag, as the
    // cases have it.
    static void answer(const char *call, std::int64_t result) {
        if (std::strcmp(call, "GetAchievement") == 0)
            LocalSteam_ScriptGetAchievement(static_cast<std::int32_t>(result), 1);
        else
            ASSERT_TRUE(LocalSteam_ForceResult(call, result)) << call;
    }
};

TEST_P(Forwarding, ReachesItsPlatformCallsWithTheHostsPointersAndAnswersUnchanged) {
    for (const auto &[call, result] : GetParam().answers)
        answer(call, result);
    EXPECT_EQ(GetParam().call(brenlow()), GetParam().result);
    EXPECT_THAT(forwarded_calls(platform_calls()), ElementsAreArray(GetParam().calls));
}

// Whatever the methods would answer.
TEST_P(Forwarding, NoInterfaceAnswersFalseOrZeroAndCallsNothingMore) {
    for (const auto &[call, result] : GetParam().answers)
        answer(call, result);
    const std::string &accessor = GetParam().calls.front().name;
    ASSERT_TRUE(LocalSteam_SetAccessorNull(accessor.c_str(), 1));
    EXPECT_EQ(GetParam().call(brenlow()), 0);
    EXPECT_THAT(platform_call_names(), ElementsAre(accessor));
}

INSTANTIATE_TEST_SUITE_P(LocalPlatform, Forwarding, ::testing::ValuesIn(forwarding_cases()),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace brenlow_test

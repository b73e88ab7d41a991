// The module built against the stand-in SDK, bound as a host binds it, over
// the stand-in steam_api.dll beside it (both in Microsoft's ABI). Every export
// must reach the methods the release's header names, not their neighbours in
// the vtable, with the host's own pointers, in order, and hand the platform's
// answer back unchanged.
#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <vector>

#include "forwarding_cases.h"
#include "load_module.h"
#include "standin_control.h"

namespace brenlow_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class StandInSdk : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module_ = load_module(exports_);
        platform_ = std::make_unique<Library>(platform_file);
        reset_ = platform_->bind<StandIn_ResetFn>("StandIn_Reset");
        answer_ = platform_->bind<StandIn_AnswerFn>("StandIn_Answer");
        call_count_ = platform_->bind<StandIn_CallCountFn>("StandIn_CallCount");
        get_call_ = platform_->bind<StandIn_GetCallFn>("StandIn_GetCall");
    }
    static void TearDownTestSuite() {
        module_.reset();
        platform_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(module_->loaded());
        ASSERT_TRUE(reset_ && answer_ && call_count_ && get_call_) << "not the stand-in steam_api.dll";
        reset_();
    }

    static const Exports &brenlow() { return exports_; }
    static void answer(const char *call, std::int64_t result) { ASSERT_TRUE(answer_(call, result)) << call; }

    // The calls since the test began.
    static std::vector<ForwardedCall> calls() {
        std::vector<StandInCall> record(static_cast<std::size_t>(call_count_()));
        for (std::size_t i = 0; i < record.size(); ++i)
            EXPECT_TRUE(get_call_(static_cast<std::int32_t>(i), &record[i]));
        return forwarded_calls(record);
    }

private:
    static std::unique_ptr<Library> module_, platform_;
    static Exports exports_;
    static StandIn_ResetFn reset_;
    static StandIn_AnswerFn answer_;
    static StandIn_CallCountFn call_count_;
    static StandIn_GetCallFn get_call_;
};

std::unique_ptr<Library> StandInSdk::module_, StandInSdk::platform_;
Exports StandInSdk::exports_;
StandIn_ResetFn StandInSdk::reset_;
StandIn_AnswerFn StandInSdk::answer_;
StandIn_CallCountFn StandInSdk::call_count_;
StandIn_GetCallFn StandInSdk::get_call_;

TEST_F(StandInSdk, LifecycleReachesTheFlatFunctions) {
    answer("SteamAPI_Init", 1);
    EXPECT_TRUE(brenlow().Tarvik_Init());
    answer("SteamAPI_Init", 0);
    EXPECT_FALSE(brenlow().Tarvik_Init());
    brenlow().Tarvik_Shutdown();
    EXPECT_EQ(brenlow().Tarvik_IsSteamInited(), 1);
    EXPECT_THAT(calls(),
                ElementsAre(ForwardedCall{"SteamAPI_Init", {}, ""}, ForwardedCall{"SteamAPI_Init", {}, ""},
                            ForwardedCall{"SteamAPI_Shutdown", {}, ""}, ForwardedCall{"SteamUser", {}, ""}));
}

TEST_F(StandInSdk, UserDataFolderReachesGetUserDataFolderWithTheWholeBuffer) {
    answer("GetUserDataFolder", 1);
    const char *folder = brenlow().Tarvik_GetUserDataFolder();
    EXPECT_STREQ(folder, STANDIN_USER_DATA_FOLDER);
    EXPECT_THAT(calls(),
                ElementsAre(ForwardedCall{"SteamUser", {}, ""},
                            ForwardedCall{"GetUserDataFolder", {address(folder), 512}, "SteamUser"}));
}

// The shared forwarding cases. A method reached through a neighbouring vtable
// slot shows in the record by its own name.
class Forwarding : public StandInSdk, public ::testing::WithParamInterface<ForwardingCase> {
protected:
    void SetUp() override {
        StandInSdk::SetUp();
        host::fill_buffer();
    }
    void TearDown() override { host::expect_buffer_untouched(); }
};

TEST_P(Forwarding, ReachesItsPlatformCallsWithTheHostsPointersAndAnswersUnchanged) {
    for (const auto &[call, result] : GetParam().answers)
        answer(call, result);
    EXPECT_EQ(GetParam().call(brenlow()), GetParam().result);
    EXPECT_THAT(calls(), ElementsAreArray(GetParam().calls));
}

INSTANTIATE_TEST_SUITE_P(StandInSdk, Forwarding, ::testing::ValuesIn(forwarding_cases()),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace brenlow_test

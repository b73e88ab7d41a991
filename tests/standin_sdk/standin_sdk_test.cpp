// The module built against the stand-in SDK, bound as a host binds it, over
// the stand-in steam_api.dll beside it (both in Microsoft's ABI). Every export
// must reach the methods the release's header names, not their neighbours in
// the vtable, with the host's own pointers, in order, and hand the platform's
// answer back unchanged.
#include <gmock/gmock.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "module_exports.h"
#include "standin_control.h"

namespace brenlow_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A call as the test compares it: the interface it ran on is checked apart.
struct Call {
    std::string name;
    std::vector<std::int64_t> args;
    bool operator==(const Call &other) const { return name == other.name && args == other.args; }
};

void PrintTo(const Call &call, std::ostream *out) {
    *out << call.name << "(";
    for (std::size_t i = 0; i < call.args.size(); ++i)
        *out << (i ? ", " : "") << "0x" << std::hex << call.args[i] << std::dec;
    *out << ")";
}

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

    // The calls since the test began. Every method ran on the interface the
    // accessor answered last before it, or the test fails.
    static std::vector<Call> calls() {
        std::vector<Call> calls;
        const void *interface = nullptr;
        for (std::int32_t i = 0; i < call_count_(); ++i) {
            StandInCall call;
            EXPECT_TRUE(get_call_(i, &call));
            if (call.self == nullptr)
                interface = reinterpret_cast<const void *>(static_cast<std::uintptr_t>(call.result));
            else
                EXPECT_EQ(call.self, interface) << call.name << " ran on another interface";
            calls.push_back({call.name, std::vector<std::int64_t>(call.args, call.args + call.arg_count)});
        }
        return calls;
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
    EXPECT_THAT(calls(), ElementsAre(Call{"SteamAPI_Init", {}}, Call{"SteamAPI_Init", {}},
                                     Call{"SteamAPI_Shutdown", {}}, Call{"SteamUser", {}}));
}

TEST_F(StandInSdk, UserDataFolderReachesGetUserDataFolderWithTheWholeBuffer) {
    answer("GetUserDataFolder", 1);
    const char *folder = brenlow().Tarvik_GetUserDataFolder();
    EXPECT_STREQ(folder, STANDIN_USER_DATA_FOLDER);
    EXPECT_THAT(calls(),
                ElementsAre(Call{"SteamUser", {}}, Call{"GetUserDataFolder", {address(folder), 512}}));
}

// The host's own names, data and buffers, whose addresses the platform must see.
const char achievement[] = "ACH_STAND_IN";
const char file[] = "saves/stand-in.sav";
const char data[] = "payload";
char buffer[64];
bool unlocked;

// One export per case: what the platform answers, the call, and what reaches
// the platform. Every answer differs from the 0 a wrongly reached method gives.
struct Case {
    const char *name;
    std::vector<std::pair<const char *, std::int64_t>> answers;
    std::function<std::int64_t(const Exports &)> call;
    std::int64_t result;
    std::vector<Call> expected;
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class ExportCase : public StandInSdk, public ::testing::WithParamInterface<Case> {};

TEST_P(ExportCase, ReachesItsMethodsWithTheHostsPointersAndAnswersUnchanged) {
    for (const auto &[call, result] : GetParam().answers)
        answer(call, result);
    EXPECT_EQ(GetParam().call(brenlow()), GetParam().result);
    EXPECT_THAT(calls(), ElementsAreArray(GetParam().expected));
}

const Case cases[] = {
    {"IsSteamInited", {}, [](const Exports &e) { return e.Tarvik_IsSteamInited(); }, 1, {{"SteamUser", {}}}},
    {"UnlockAchievement",
     {{"SetAchievement", 1}},
     [](const Exports &e) { return std::int64_t{e.Tarvik_UnlockAchievement(achievement)}; },
     1,
     {{"SteamUserStats", {}}, {"SetAchievement", {address(achievement)}}, {"StoreStats", {}}}},
    {"IsAchievementUnlocked",
     {{"GetAchievement", 1}},
     [](const Exports &e) {
         unlocked = false;
         bool answered = e.Tarvik_IsAchievementUnlocked(achievement, &unlocked);
         return std::int64_t{answered && unlocked};
     },
     1,
     {{"SteamUserStats", {}}, {"GetAchievement", {address(achievement), address(&unlocked)}}}},
    {"IsCloudEnabled",
     {{"IsCloudEnabledForAccount", 1}, {"IsCloudEnabledForApp", 1}},
     [](const Exports &e) { return std::int64_t{e.Tarvik_IsCloudEnabled()}; },
     1,
     {{"SteamRemoteStorage", {}}, {"IsCloudEnabledForAccount", {}}, {"IsCloudEnabledForApp", {}}}},
    {"WriteFile",
     {{"FileWrite", 1}},
     [](const Exports &e) { return std::int64_t{e.Tarvik_WriteFile(file, data, 7)}; },
     1,
     {{"SteamRemoteStorage", {}}, {"FileWrite", {address(file), address(data), 7}}}},
    {"ReadFile",
     {{"FileRead", 0x12345678}},
     [](const Exports &e) { return std::int64_t{e.Tarvik_ReadFile(file, buffer, sizeof buffer)}; },
     0x12345678,
     {{"SteamRemoteStorage", {}}, {"FileRead", {address(file), address(buffer), 64}}}},
    {"DeleteFile",
     {{"FileDelete", 1}},
     [](const Exports &e) { return std::int64_t{e.Tarvik_DeleteFile(file)}; },
     1,
     {{"SteamRemoteStorage", {}}, {"FileDelete", {address(file)}}}},
    {"GetFileSize",
     {{"GetFileSize", 0x7654321}},
     [](const Exports &e) { return std::int64_t{e.Tarvik_GetFileSize(file)}; },
     0x7654321,
     {{"SteamRemoteStorage", {}}, {"GetFileSize", {address(file)}}}},
    {"GetFileTimestamp",
     {{"GetFileTimestamp", 0x0123456789ABCDEF}},
     [](const Exports &e) { return e.Tarvik_GetFileTimestamp(file); },
     0x0123456789ABCDEF,
     {{"SteamRemoteStorage", {}}, {"GetFileTimestamp", {address(file)}}}},
};

INSTANTIATE_TEST_SUITE_P(Exports, ExportCase, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

} // namespace
} // namespace brenlow_test

// The user data folder, answered in the module's own buffer.
#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "module_fixture.h"

namespace brenlow_test {
namespace {

using ::testing::ElementsAre;

TEST_F(LiveModuleTest, AnswersThePlatformsFolderInTheModulesBuffer) {
    const char *folder = brenlow().Tarvik_GetUserDataFolder();
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;

    std::vector<LocalSteamCall> calls = platform_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_STREQ(calls[0].name, "SteamUser");
    EXPECT_STREQ(calls[1].name, "GetUserDataFolder");
    EXPECT_EQ(calls[1].self, interface_from("SteamUser"));
    EXPECT_EQ(calls[1].args[0], address(folder)); // the buffer itself, no copy
    EXPECT_EQ(calls[1].args[1], 512);             // all of it
}

TEST_F(LiveModuleTest, RefusedQueryAnswersEmptyTextNotTheEarlierFolder) {
    LocalSteam_ScriptUserDataFolder(1, R"(C:\Users\first\folder)");
    const char *first = brenlow().Tarvik_GetUserDataFolder();
    EXPECT_STREQ(first, R"(C:\Users\first\folder)");

    struct Refusal {
        const char *written; // what the refusing platform leaves in the buffer
    } const refusals[] = {{nullptr}, {"C:\\Us"}, {"D:\\other\\folder"}};
    for (const Refusal &refusal : refusals) {
        LocalSteam_ScriptUserDataFolder(0, refusal.written);
        const char *folder = brenlow().Tarvik_GetUserDataFolder();
        EXPECT_EQ(folder, first);
        EXPECT_STREQ(folder, "") << (refusal.written ? refusal.written : "(nothing written)");
    }
}

struct FitCase {
    const char *label;
    std::size_t length; // of the platform's text, without its NUL
    bool fits;
};
void PrintTo(const FitCase &c, std::ostream *out) { *out << c.label; }

class FolderText : public LiveModuleTest, public ::testing::WithParamInterface<FitCase> {};

// The platform answers true in every case; a text that did not fit (its last
// byte written over the buffer's 512th) is no answer.
TEST_P(FolderText, IsHandedOverOnlyWhenItFitsTheBufferWithItsNul) {
    const std::string text(GetParam().length, 'f');
    LocalSteam_ScriptUserDataFolder(1, text.c_str());
    const char *folder = brenlow().Tarvik_GetUserDataFolder();
    ASSERT_NE(std::memchr(folder, '\0', 512), nullptr) << "no NUL within the buffer";
    EXPECT_EQ(folder, GetParam().fits ? text : "");
}

INSTANTIATE_TEST_SUITE_P(Lengths, FolderText,
                         ::testing::Values(FitCase{"Short", 20, true}, FitCase{"FillsTheBuffer", 511, true},
                                           FitCase{"OneByteTooLong", 512, false},
                                           FitCase{"FarTooLong", 2000, false}),
                         [](const auto &info) { return std::string(info.param.label); });

// What an overlong answer left in the last byte must not turn the next, short
// answer away: the short one writes only its own bytes.
TEST_F(LiveModuleTest, ShortFolderAfterAnOverlongOneIsHandedOver) {
    LocalSteam_ScriptUserDataFolder(1, std::string(600, 'o').c_str());
    EXPECT_STREQ(brenlow().Tarvik_GetUserDataFolder(), "");
    LocalSteam_ScriptUserDataFolder(1, "C:\\short");
    EXPECT_STREQ(brenlow().Tarvik_GetUserDataFolder(), "C:\\short");
}

TEST_F(LiveModuleTest, NoUserInterfaceAnswersEmptyTextAndCallsNothingMore) {
    const char *first = brenlow().Tarvik_GetUserDataFolder();
    ASSERT_STRNE(first, "");
    LocalSteam_SetAccessorNull("SteamUser", 1);
    const char *folder = brenlow().Tarvik_GetUserDataFolder();
    EXPECT_EQ(folder, first);
    EXPECT_STREQ(folder, "");
    EXPECT_THAT(platform_call_names(), ElementsAre("SteamUser", "GetUserDataFolder", "SteamUser"));
}

TEST_F(LiveModuleTest, EachCallAnswersThePlatformsCurrentFolder) {
    std::string folder = brenlow().Tarvik_GetUserDataFolder();
    LocalSteam_ScriptUserDataFolder(1, "E:\\next");
    EXPECT_STREQ(brenlow().Tarvik_GetUserDataFolder(), "E:\\next");
    LocalSteam_Unforce("GetUserDataFolder");
    EXPECT_EQ(brenlow().Tarvik_GetUserDataFolder(), folder);
}

} // namespace
} // namespace brenlow_test

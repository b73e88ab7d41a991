// The user data folder, answered in the module's own buffer.
#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>

#include "module_host.h"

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
    LocalSteam_ScriptUserDataFolder(1, "C:\\Users\\first\\folder");
    const char *first = brenlow().Tarvik_GetUserDataFolder();
    EXPECT_STREQ(first, "C:\\Users\\first\\folder");

    struct Refusal {
        const char *written; // what the refusing platform leaves in the buffer
    } refusals[] = {{nullptr}, {"C:\\Us"}, {"D:\\other\\folder"}};
    for (const Refusal &refusal : refusals) {
        LocalSteam_ScriptUserDataFolder(0, refusal.written);
        const char *folder = brenlow().Tarvik_GetUserDataFolder();
        EXPECT_EQ(folder, first);
        EXPECT_STREQ(folder, "") << (refusal.written ? refusal.written : "(nothing written)");
    }
}

TEST_F(LiveModuleTest, NoUserInterfaceAnswersEmptyTextAndCallsNothingMore) {
    const char *first = brenlow().Tarvik_GetUserDataFolder();
    ASSERT_STRNE(first, "");
    LocalSteam_SetAccessorNull("SteamUser", 1);
    const char *folder = brenlow().Tarvik_GetUserDataFolder();
    EXPECT_EQ(folder, first);
    EXPECT_STREQ(folder, "");
    EXPECT_THAT(platform_call_names(),
                ElementsAre("SteamUser", "GetUserDataFolder", "SteamUser"));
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

// Initialising, shutting down and testing the platform API through the module.
#include <gmock/gmock.h>

#include <cstdint>
#include <vector>

#include "module_fixture.h"

namespace brenlow_test {
namespace {

using ::testing::ElementsAre;

TEST_F(ModuleTest, NotInitedBeforeAnyInit) {
    EXPECT_EQ(brenlow().Tarvik_IsSteamInited(), 0);
    EXPECT_THAT(platform_call_names(), ElementsAre("SteamUser"));
}

TEST_F(ModuleTest, InitAndShutdownAreForwardedAndInitedFollowsThePlatform) {
    EXPECT_TRUE(brenlow().Tarvik_Init());
    EXPECT_EQ(brenlow().Tarvik_IsSteamInited(), 1);
    brenlow().Tarvik_Shutdown();
    EXPECT_EQ(brenlow().Tarvik_IsSteamInited(), 0);
    EXPECT_THAT(platform_call_names(),
                ElementsAre("SteamAPI_Init", "SteamUser", "SteamAPI_Shutdown", "SteamUser"));
}

TEST_F(ModuleTest, FailedInitReachesTheHostAsFalse) {
    home_.write("localsteam.ini", "init = fail\n");
    EXPECT_FALSE(brenlow().Tarvik_Init());
    EXPECT_EQ(brenlow().Tarvik_IsSteamInited(), 0);
    EXPECT_THAT(platform_call_names(), ElementsAre("SteamAPI_Init", "SteamUser"));
}

TEST_F(ModuleTest, EveryInitIsForwardedAndAnswersItsOwnResult) {
    LocalSteam_ForceResult("SteamAPI_Init", 1);
    EXPECT_TRUE(brenlow().Tarvik_Init());
    LocalSteam_ForceResult("SteamAPI_Init", 0);
    EXPECT_FALSE(brenlow().Tarvik_Init());
    EXPECT_THAT(platform_call_names(), ElementsAre("SteamAPI_Init", "SteamAPI_Init"));
}

TEST_F(ModuleTest, EveryShutdownIsForwarded) {
    brenlow().Tarvik_Shutdown();
    brenlow().Tarvik_Shutdown();
    EXPECT_THAT(platform_call_names(), ElementsAre("SteamAPI_Shutdown", "SteamAPI_Shutdown"));
}

// Whatever the interface's address, the answer is exactly 1 or 0 in all 32
// bits: not the pointer, nor one of its bytes.
class InitedAnswer : public ModuleTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(InitedAnswer, IsExactlyOneForAnyInterfaceAndZeroForNull) {
    LocalSteam_ForceResult("SteamUser", GetParam());
    EXPECT_EQ(brenlow().Tarvik_IsSteamInited(), GetParam() != 0 ? 1 : 0);
    EXPECT_THAT(platform_call_names(), ElementsAre("SteamUser"));
}

std::vector<std::int64_t> interface_addresses() {
    std::vector<std::int64_t> addresses{0, 0x100, 0x12345600, 0xFFFFFF00, 0x7FFF0000};
    // With 64-bit pointers, one whose low half is zero: a module that looked
    // at 32 bits of it would take it for null.
    if (sizeof(void *) == 8)
        addresses.push_back(0x700000000);
    return addresses;
}

INSTANTIATE_TEST_SUITE_P(Addresses, InitedAnswer, ::testing::ValuesIn(interface_addresses()));

TEST_F(LiveModuleTest, InitedKeepsNoFlagOfItsOwn) {
    EXPECT_EQ(brenlow().Tarvik_IsSteamInited(), 1);
    LocalSteam_SetAccessorNull("SteamUser", 1);
    EXPECT_EQ(brenlow().Tarvik_IsSteamInited(), 0);
    LocalSteam_SetAccessorNull("SteamUser", 0);
    EXPECT_EQ(brenlow().Tarvik_IsSteamInited(), 1);
}

} // namespace
} // namespace brenlow_test

// What loading the module does, seen from a process where nothing else has
// touched it yet: its own program, so that this runs first.
#include <gtest/gtest.h>

#include <cstring>

#include "lifecycle/steam_surface.h"
#include "module_fixture.h"

namespace brenlow_test {
namespace {

TEST(ModuleLoad, RunsNothingAndFindsTheFolderBufferZero) {
    TemporaryHome home;
    LocalSteam_Reset();
    ASSERT_TRUE(SteamAPI_Init());
    LocalSteam_SetRecording(1);

    Exports brenlow;
    std::unique_ptr<Library> module = load_module(brenlow);
    ASSERT_TRUE(module->loaded());
    EXPECT_EQ(LocalSteam_CallCount(), 0) << "loading the module called the platform";

    // A platform that answers true but writes nothing shows the buffer as it
    // was loaded: all 512 bytes zero.
    LocalSteam_ScriptUserDataFolder(1, nullptr);
    const char *folder = brenlow.Tarvik_GetUserDataFolder();
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(folder[i], '\0') << "byte " << i;

    std::vector<LocalSteamCall> calls = platform_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_STREQ(calls[1].name, "GetUserDataFolder");
    EXPECT_EQ(calls[1].args[0], address(folder));
    EXPECT_EQ(calls[1].args[1], 512);

    module->unload();
    EXPECT_EQ(LocalSteam_CallCount(), 2) << "unloading the module called the platform";
    LocalSteam_Reset();
}

} // namespace
} // namespace brenlow_test

// Every export is a cdecl callee: it returns with the stack pointer where the
// caller left it, arguments still in place for the caller to remove.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "module_fixture.h"

// Calls function with count 32-bit words from args; the test below takes 0 to mean that the callee
// removed none of them from the stack.
extern "C" std::int32_t brenlow_callee_pops(const void *function, const std::uint32_t *args,
                                            std::int32_t count);

namespace brenlow_test {
namespace {

// An argument as one stack word. The cast keeps the whole address only where pointers are 32 bits
// wide.
std::uint32_t word(const void *pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

TEST_F(LiveModuleTest, EveryExportLeavesItsArgumentsToTheCaller) {
    static const char file[] = "cdecl.bin";
    static const char data[] = "0123456789";
    // Static, so zero at the start: the bytes compared at the end can only have come from
    // Tarvik_ReadFile.
    static char buffer[16];
    static bool flag;
    struct Case {
        const char *name;
        const void *function;
        // One word for each argument, in declaration order. That suffices because no export takes
        // a parameter wider than 32 bits; the 64-bit timestamp is only returned.
        std::vector<std::uint32_t> args;
    };
    const Exports &e = brenlow();
    // Generic because the exports differ in type; each pointer loses its signature here, so the
    // words in args must match it by hand.
    auto fn = [](auto function) { return reinterpret_cast<const void *>(function); };
    // The order matters: the file is written before it is read, measured and deleted, and the
    // shutdown comes last because the exports before it need the platform up.
    const Case cases[] = {
        {"Tarvik_Init", fn(e.Tarvik_Init), {}},
        {"Tarvik_IsSteamInited", fn(e.Tarvik_IsSteamInited), {}},
        {"Tarvik_GetUserDataFolder", fn(e.Tarvik_GetUserDataFolder), {}},
        {"Tarvik_UnlockAchievement", fn(e.Tarvik_UnlockAchievement), {word("ACH_COLLECTOR")}},
        {"Tarvik_IsAchievementUnlocked",
         fn(e.Tarvik_IsAchievementUnlocked),
         {word("ACH_COLLECTOR"), word(&flag)}},
        {"Tarvik_IsCloudEnabled", fn(e.Tarvik_IsCloudEnabled), {}},
        {"Tarvik_WriteFile", fn(e.Tarvik_WriteFile), {word(file), word(data), 10}},
        {"Tarvik_ReadFile", fn(e.Tarvik_ReadFile), {word(file), word(buffer), sizeof buffer}},
        {"Tarvik_GetFileSize", fn(e.Tarvik_GetFileSize), {word(file)}},
        {"Tarvik_GetFileTimestamp", fn(e.Tarvik_GetFileTimestamp), {word(file)}},
        {"Tarvik_DeleteFile", fn(e.Tarvik_DeleteFile), {word(file)}},
        {"Tarvik_Shutdown", fn(e.Tarvik_Shutdown), {}},
    };
    // A failed expectation does not end the loop, so one run names every export that breaks the
    // convention.
    for (const Case &c : cases)
        EXPECT_EQ(brenlow_callee_pops(c.function, c.args.data(), static_cast<std::int32_t>(c.args.size())), 0)
            << c.name;
    // The calls really ran: the file went through the cloud and back.
    EXPECT_EQ(std::memcmp(buffer, data, 10), 0);
}

} // namespace
} // namespace brenlow_test

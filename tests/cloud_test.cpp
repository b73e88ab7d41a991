// A file kept in the local platform's cloud, through the module.
#include <gmock/gmock.h>

#include <cstring>
#include <ctime>

#include "module_fixture.h"

namespace brenlow_test {
namespace {

// The forwarding cases of cloud availability and of the file exports are in
// forwarding_cases.h; here the local platform's cloud keeps a file.
const char file_name[] = "saves/slot1.sav";
const char payload[] = "level=3;gold=120";

TEST_F(LiveModuleTest, FileRoundTripsThroughTheCloud) {
    const auto bytes = static_cast<std::int32_t>(std::strlen(payload));
    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_TRUE(brenlow().Tarvik_WriteFile(file_name, payload, bytes));
    EXPECT_EQ(brenlow().Tarvik_GetFileSize(file_name), bytes);
    std::int64_t stamp = brenlow().Tarvik_GetFileTimestamp(file_name);
    EXPECT_GE(stamp, before - 2);
    EXPECT_LE(stamp, static_cast<std::int64_t>(std::time(nullptr)) + 2);

    char back[64] = {};
    EXPECT_EQ(brenlow().Tarvik_ReadFile(file_name, back, sizeof back), bytes);
    EXPECT_STREQ(back, payload);

    EXPECT_TRUE(brenlow().Tarvik_DeleteFile(file_name));
    EXPECT_EQ(brenlow().Tarvik_GetFileSize(file_name), 0);
    EXPECT_EQ(brenlow().Tarvik_ReadFile(file_name, back, sizeof back), 0);
    EXPECT_FALSE(brenlow().Tarvik_DeleteFile(file_name));
}

} // namespace
} // namespace brenlow_test

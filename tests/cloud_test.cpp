// Cloud availability and the five file exports, through the module.
#include <gmock/gmock.h>

#include <cstring>
#include <ctime>

#include "module_host.h"

namespace brenlow_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct EnabledCase {
    const char *label;
    bool storage_present, account, app;
    bool answer;
    std::vector<std::string> calls;
};

void PrintTo(const EnabledCase &c, std::ostream *out) { *out << c.label; }

class CloudEnabled : public LiveModuleTest, public ::testing::WithParamInterface<EnabledCase> {};

TEST_P(CloudEnabled, IsTrueOnlyWhenAccountAndAppAgree) {
    LocalSteam_SetAccessorNull("SteamRemoteStorage", !GetParam().storage_present);
    LocalSteam_ForceResult("IsCloudEnabledForAccount", GetParam().account);
    LocalSteam_ForceResult("IsCloudEnabledForApp", GetParam().app);
    EXPECT_EQ(brenlow().Tarvik_IsCloudEnabled(), GetParam().answer);
    EXPECT_THAT(platform_call_names(), ElementsAreArray(GetParam().calls));
    for (const LocalSteamCall &call : platform_calls()) {
        if (std::strncmp(call.name, "IsCloud", 7) == 0) {
            EXPECT_EQ(call.self, interface_from("SteamRemoteStorage")) << call.name;
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Settings, CloudEnabled,
    ::testing::Values(
        EnabledCase{"NoStorage", false, true, true, false, {"SteamRemoteStorage"}},
        EnabledCase{"AccountOff", true, false, true, false,
                    {"SteamRemoteStorage", "IsCloudEnabledForAccount"}},
        EnabledCase{"AppOff", true, true, false, false,
                    {"SteamRemoteStorage", "IsCloudEnabledForAccount", "IsCloudEnabledForApp"}},
        EnabledCase{"BothOn", true, true, true, true,
                    {"SteamRemoteStorage", "IsCloudEnabledForAccount", "IsCloudEnabledForApp"}}),
    [](const auto &info) { return std::string(info.param.label); });
// clang-format on

// The host's own memory, at fixed addresses so that the table can name them.
const char file_name[] = "saves/slot1.sav";
const char payload[] = "level=3;gold=120";
unsigned char read_buffer[64];

struct FileCase {
    const char *label;
    const char *method;
    std::int64_t (*call)(const Exports &);
    std::vector<std::int64_t> args; // as the platform must receive them
    std::int64_t forced;            // what the platform answers, and so the host
};

void PrintTo(const FileCase &c, std::ostream *out) { *out << c.label; }

std::vector<FileCase> file_cases() {
    auto write7 = [](const Exports &e) -> std::int64_t { return e.Tarvik_WriteFile(file_name, payload, 7); };
    auto write0 = [](const Exports &e) -> std::int64_t { return e.Tarvik_WriteFile(file_name, payload, 0); };
    auto read = [](const Exports &e) -> std::int64_t {
        return e.Tarvik_ReadFile(file_name, read_buffer, 64);
    };
    auto remove = [](const Exports &e) -> std::int64_t { return e.Tarvik_DeleteFile(file_name); };
    auto size = [](const Exports &e) -> std::int64_t { return e.Tarvik_GetFileSize(file_name); };
    auto stamp = [](const Exports &e) -> std::int64_t { return e.Tarvik_GetFileTimestamp(file_name); };
    const std::int64_t file = address(file_name), data = address(payload), buffer = address(read_buffer);
    return {
        {"WriteAccepted", "FileWrite", write7, {file, data, 7}, 1},
        {"WriteRefused", "FileWrite", write7, {file, data, 7}, 0},
        {"WriteOfNothing", "FileWrite", write0, {file, data, 0}, 1},
        {"ReadSome", "FileRead", read, {file, buffer, 64}, 13},
        {"ReadNothing", "FileRead", read, {file, buffer, 64}, 0},
        {"DeleteAccepted", "FileDelete", remove, {file}, 1},
        {"DeleteRefused", "FileDelete", remove, {file}, 0},
        {"Size", "GetFileSize", size, {file}, 123456},
        {"LargestSize", "GetFileSize", size, {file}, INT32_MAX},
        {"TimestampPast32Bits", "GetFileTimestamp", stamp, {file}, 0x123456789},
        {"TimestampHighAndLowBits", "GetFileTimestamp", stamp, {file}, 0x7FFFFFFF00000001},
        {"NegativeTimestamp", "GetFileTimestamp", stamp, {file}, -2},
    };
}

class FileExport : public LiveModuleTest, public ::testing::WithParamInterface<FileCase> {
protected:
    void SetUp() override {
        LiveModuleTest::SetUp();
        std::memset(read_buffer, 0xCC, sizeof read_buffer);
    }
    // The module never reads or writes the host's buffers itself.
    void TearDown() override {
        for (unsigned char byte : read_buffer)
            ASSERT_EQ(byte, 0xCC);
        LiveModuleTest::TearDown();
    }
};

TEST_P(FileExport, ForwardsTheHostsArgumentsAndAnswersThePlatformsResult) {
    const FileCase &c = GetParam();
    LocalSteam_ForceResult(c.method, c.forced);
    EXPECT_EQ(c.call(brenlow()), c.forced);

    std::vector<LocalSteamCall> calls = platform_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_STREQ(calls[0].name, "SteamRemoteStorage");
    EXPECT_STREQ(calls[1].name, c.method);
    EXPECT_EQ(calls[1].self, interface_from("SteamRemoteStorage"));
    EXPECT_THAT(std::vector<std::int64_t>(calls[1].args, calls[1].args + calls[1].arg_count),
                ElementsAreArray(c.args));
}

TEST_P(FileExport, NoStorageInterfaceAnswersFalseOrZeroAndCallsNothingMore) {
    LocalSteam_SetAccessorNull("SteamRemoteStorage", 1);
    EXPECT_EQ(GetParam().call(brenlow()), 0);
    EXPECT_THAT(platform_call_names(), ElementsAre("SteamRemoteStorage"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileExport, ::testing::ValuesIn(file_cases()),
                         [](const auto &info) { return std::string(info.param.label); });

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

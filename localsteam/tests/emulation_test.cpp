// The local platform as a host's platform: its emulation on disk, loaded by
// name like the real library, so that a test can unload and reload it.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_system.h"
#include "library.h"
#include "lifecycle/steam_surface.h"
#include "localsteam_control.h"
#include "payload.h"
#include "temporary_home.h"
#include "write_steps.h"

namespace brenlow_test {
namespace {

using ::testing::HasSubstr;

struct Platform {
    explicit Platform(std::unique_ptr<Library> loaded = std::make_unique<Library>(platform_file))
        : library(std::move(loaded)) {}

    std::unique_ptr<Library> library;
#define BIND(name) decltype(&::name) name = library->bind<decltype(&::name)>(#name);
    BIND(SteamAPI_Init)
    BIND(SteamAPI_Shutdown)
    BIND(SteamUser)
    BIND(SteamUserStats)
    BIND(SteamRemoteStorage)
    BIND(LocalSteam_Reset)
    BIND(LocalSteam_FailWriteStep)
    BIND(LocalSteam_SetRecording)
    BIND(LocalSteam_CallCount)
    BIND(LocalSteam_GetCall)
#undef BIND
};

class Emulation : public ::testing::Test {
protected:
    void SetUp() override { load(); }
    void TearDown() override { platform_->LocalSteam_Reset(); }

    void load() {
        platform_ = std::make_unique<Platform>();
        ASSERT_TRUE(platform_->library->loaded()) << platform_->library->error();
        platform_->LocalSteam_Reset();
    }
    void reload() {
        platform_.reset();
        ASSERT_FALSE(Library::is_loaded(platform_file)) << "the platform stayed loaded";
        load();
    }
    // Initialises the platform API with the given settings file, if any.
    bool start(const std::string &settings = "") {
        if (!settings.empty())
            home_.write("localsteam.ini", settings);
        return platform_->SteamAPI_Init();
    }
    // The same, keeping what the platform said on standard error meanwhile.
    bool start(std::string &said, const std::string &settings = "") {
        ::testing::internal::CaptureStderr();
        bool started = start(settings);
        said = ::testing::internal::GetCapturedStderr();
        return started;
    }
    Platform &platform() { return *platform_; }
    ISteamRemoteStorage &storage() { return *platform_->SteamRemoteStorage(); }
    ISteamUserStats &stats() { return *platform_->SteamUserStats(); }

    TemporaryHome home_;

private:
    std::unique_ptr<Platform> platform_;
};

TEST_F(Emulation, AccessorsAnswerOnlyWhileTheApiIsInitialised) {
    EXPECT_EQ(platform().SteamUser(), nullptr);
    EXPECT_EQ(platform().SteamUserStats(), nullptr);
    EXPECT_EQ(platform().SteamRemoteStorage(), nullptr);
    ASSERT_TRUE(start());
    EXPECT_NE(platform().SteamUser(), nullptr);
    EXPECT_NE(platform().SteamUserStats(), nullptr);
    EXPECT_NE(platform().SteamRemoteStorage(), nullptr);
    platform().SteamAPI_Shutdown();
    EXPECT_EQ(platform().SteamUser(), nullptr);
    EXPECT_EQ(platform().SteamUserStats(), nullptr);
    EXPECT_EQ(platform().SteamRemoteStorage(), nullptr);
}

TEST_F(Emulation, InitFailsWhenTheSettingsSaySo) {
    EXPECT_FALSE(start("init = fail\n"));
    EXPECT_EQ(platform().SteamUser(), nullptr);
    EXPECT_TRUE(start("init = succeed\n"));
}

TEST_F(Emulation, BadSettingsAreNamedAndLeaveTheirDefaults) {
    std::string complaints;
    bool started = start(complaints,
                         "quota_bytes = lots\ncloud_for_app = maybe\ncolour = blue\n"
                         "user = ../x\ncloud_for_account = off\n");
    ASSERT_TRUE(started);
    EXPECT_THAT(complaints, HasSubstr("quota_bytes = lots"));
    EXPECT_THAT(complaints, HasSubstr("cloud_for_app = maybe"));
    EXPECT_THAT(complaints, HasSubstr("colour = blue"));
    EXPECT_THAT(complaints, HasSubstr("user = ../x"));
    EXPECT_THAT(complaints, ::testing::Not(HasSubstr("cloud_for_account")));
    EXPECT_FALSE(storage().IsCloudEnabledForAccount()); // the good line still counts
    EXPECT_TRUE(storage().IsCloudEnabledForApp());      // default
    EXPECT_TRUE(storage().FileWrite("f", "x", 1));      // default quota, default user
    EXPECT_TRUE(fs::exists(home_.cloud_folder("player") / "f"));
}

struct SettingsCase {
    const char *label;
    std::string text;
    bool inits;
    bool cloud_for_app; // once it inits
    std::string user;   // whose folder a write lands in, once it inits
    const char *named;  // part of what standard error says; null: it says nothing
};

void PrintTo(const SettingsCase &c, std::ostream *out) { *out << c.label; }

class SettingsFile : public Emulation, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsFile, MeansWhatItsAuthorMeantOrSaysWhyNot) {
    const SettingsCase &c = GetParam();
    std::string complaints;
    bool started = start(complaints, c.text);
    ASSERT_EQ(started, c.inits) << complaints;
    if (c.named != nullptr)
        EXPECT_THAT(complaints, HasSubstr(c.named));
    else
        EXPECT_EQ(complaints, "");
    if (!started)
        return;
    EXPECT_EQ(storage().IsCloudEnabledForApp(), c.cloud_for_app);
    EXPECT_TRUE(storage().FileWrite("f", "x", 1));
    EXPECT_TRUE(fs::exists(home_.cloud_folder(c.user) / "f")) << c.user;
}

std::vector<SettingsCase> settings_cases() {
    const std::string long_user(300, 'u');
    return {
        {"ByteOrderMark", "\xEF\xBB\xBFinit = fail\n", false, true, "", nullptr},
        {"ByteOrderMarkBeforeABadLine", "\xEF\xBB\xBFinit = maybe\n", true, true, "player",
         "ignoring \"init = maybe\""},
        {"ByteOrderMarkBeforeAComment", "\xEF\xBB\xBF# mine\r\ncloud_for_app = off\r\n", true, false,
         "player", nullptr},
        {"TrailingComment", "init = fail # for a while\n", false, true, "", nullptr},
        {"TrailingCommentsAfterTabs", "cloud_for_app = off\t# for now\nuser = ada\t\t#me\n", true, false,
         "ada", nullptr},
        {"HashInsideAValue", "user = pla#yer\n", true, true, "pla#yer", nullptr},
        {"KeyAndWordInCapitals", "INIT = FAIL\n", false, true, "", nullptr},
        {"KeysInMixedCase", "Cloud_For_App = Off\nUser = Ada\n", true, false, "Ada", nullptr},
        {"UserOfSixtyFourBytes", "user = " + std::string(64, 'u') + "\n", true, true, std::string(64, 'u'),
         nullptr},
        {"UserOfSixtyFiveBytes", "user = " + std::string(65, 'u') + "\n", true, true, "player", "user = uuu"},
        {"UserOfThreeHundredBytes", "user = " + long_user + "\ncloud_for_app = off\n", true, false, "player",
         "at most 64 bytes"},
        {"SetTwice", "cloud_for_app = off\nCLOUD_FOR_APP = on\n", true, false, "player",
         "\"CLOUD_FOR_APP = on\": set already"},
        {"NoEquals", "init fail\n", true, true, "player", "\"init fail\": expected key = value"},
        // Past the largest total the count can keep.
        {"QuotaOfNineteenDigits", "quota_bytes = 9999999999999999999\n", true, true, "player",
         "\"quota_bytes = 9999999999999999999\": expected a number of bytes"},
    };
}

INSTANTIATE_TEST_SUITE_P(Texts, SettingsFile, ::testing::ValuesIn(settings_cases()),
                         [](const auto &info) { return std::string(info.param.label); });

// Standard error is a terminal as often as not: what a refused line holds
// must not reach it raw, nor all of a line of megabytes.
TEST_F(Emulation, RefusedLinesAreNamedPrintablyAndCutShort) {
    const std::string huge = "x = " + std::string(20 << 20, 'z');
    std::string complaints;
    bool started = start(complaints,
                         "ke\x1b[31my = 1\nbell = \x07\x01\n" + huge + "\nc1 = \xC2\x9B" + "2J\n");
    ASSERT_TRUE(started);
    EXPECT_THAT(complaints, HasSubstr("\"ke\\x1B[31my = 1\""));
    EXPECT_THAT(complaints, HasSubstr("\"bell = \\x07\\x01\""));
    EXPECT_THAT(complaints, HasSubstr("\"c1 = \\xC2\\x9B2J\""));
    EXPECT_THAT(complaints, HasSubstr("\"x = zzzz"));
    EXPECT_THAT(complaints, HasSubstr("... (" + std::to_string(huge.size()) + " bytes)\""));
    EXPECT_LT(complaints.size(), 2000u);
    EXPECT_EQ(std::count(complaints.begin(), complaints.end(), '\n'), 4);
    for (unsigned char c : complaints)
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "raw byte " << int(c);
}

TEST_F(Emulation, DefaultFilesAreWrittenOnceAndEditsSurviveInit) {
    ASSERT_TRUE(start());
    EXPECT_THAT(read_file(home_.path() / "localsteam.ini"), HasSubstr("init = succeed"));
    EXPECT_THAT(read_file(home_.path() / "achievements.txt"), HasSubstr("ACH_FIRST_STEPS"));
    platform().SteamAPI_Shutdown();

    const std::string settings = "# mine\ncloud_for_app = off\n", achievements = "ACH_MINE\n";
    home_.write("localsteam.ini", settings);
    home_.write("achievements.txt", achievements);
    ASSERT_TRUE(start());
    platform().SteamAPI_Shutdown();
    ASSERT_TRUE(start());
    EXPECT_EQ(read_file(home_.path() / "localsteam.ini"), settings);
    EXPECT_EQ(read_file(home_.path() / "achievements.txt"), achievements);
    EXPECT_FALSE(storage().IsCloudEnabledForApp());
    bool achieved = true;
    EXPECT_TRUE(stats().GetAchievement("ACH_MINE", &achieved));
}

TEST_F(Emulation, UserFolderThatCannotBeMadeFailsInitAndSaysWhy) {
    home_.write("users/player", "a file where the user's folder goes");
    std::string complaints;
    EXPECT_FALSE(start(complaints));
    EXPECT_THAT(complaints, HasSubstr("cannot make "));
    EXPECT_THAT(complaints, HasSubstr("player"));
    EXPECT_EQ(platform().SteamUser(), nullptr);
}

// The user's folders are there already: only the files the platform would
// write are missing.
TEST_F(Emulation, ReadOnlyDataFolderStartsWithTheDefaultsAndSaysWhatItCouldNotWrite) {
    for (const char *folder : {"local", "remote"})
        fs::create_directories(home_.path() / "users" / "player" / folder);
    Mount read_only = Mount::read_only_view(home_.path());
    if (!read_only.mounted())
        GTEST_SKIP()
            << "the mount failed: it needs root, and a Linux system beneath (natively or under Wine)";
    std::string complaints;
    bool started = start(complaints);
    ASSERT_TRUE(started) << complaints;
    EXPECT_THAT(complaints, HasSubstr("cannot write the default localsteam.ini"));
    EXPECT_THAT(complaints, HasSubstr("cannot write the default achievements.txt"));
    EXPECT_TRUE(storage().IsCloudEnabledForAccount());
    EXPECT_TRUE(storage().IsCloudEnabledForApp());
    char folder[512];
    EXPECT_TRUE(platform().SteamUser()->GetUserDataFolder(folder, sizeof folder));
    EXPECT_FALSE(storage().FileWrite("f", "x", 1));
}

TEST_F(Emulation, CloudEnablementComesFromTheSettings) {
    for (bool account : {false, true}) {
        for (bool app : {false, true}) {
            ASSERT_TRUE(start(std::string("cloud_for_account = ") + (account ? "on" : "off") +
                              "\ncloud_for_app = " + (app ? "on" : "off") + "\n"));
            EXPECT_EQ(storage().IsCloudEnabledForAccount(), account);
            EXPECT_EQ(storage().IsCloudEnabledForApp(), app);
        }
    }
}

TEST_F(Emulation, UserDataFolderIsARealFolderAndNeedsRoomForItsNul) {
    ASSERT_TRUE(start());
    char folder[512];
    ASSERT_TRUE(platform().SteamUser()->GetUserDataFolder(folder, sizeof folder));
    EXPECT_TRUE(fs::is_directory(folder)) << folder;

    const int exact = static_cast<int>(std::strlen(folder)) + 1;
    char again[512];
    EXPECT_TRUE(platform().SteamUser()->GetUserDataFolder(again, exact));
    EXPECT_STREQ(again, folder);
    std::memset(again, 'x', sizeof again);
    EXPECT_FALSE(platform().SteamUser()->GetUserDataFolder(again, exact - 1));
    EXPECT_EQ(again[0], '\0') << "a refused query leaves no partial path";
}

TEST_F(Emulation, AchievementsAreTheListedNames) {
    home_.write("achievements.txt", "# ours\nACH_ONE\r\n  ACH_TWO  \n\n");
    ASSERT_TRUE(start());
    bool achieved = true;
    EXPECT_TRUE(stats().GetAchievement("ACH_ONE", &achieved));
    EXPECT_FALSE(achieved);
    EXPECT_TRUE(stats().SetAchievement("ACH_TWO"));
    EXPECT_TRUE(stats().GetAchievement("ACH_TWO", &achieved));
    EXPECT_TRUE(achieved);
    EXPECT_FALSE(stats().SetAchievement("ACH_THREE"));
    EXPECT_FALSE(stats().GetAchievement("ACH_THREE", &achieved));
    EXPECT_FALSE(stats().SetAchievement("# ours"));
}

TEST_F(Emulation, StoredAchievementsSurviveAReloadAndUnstoredOnesDoNot) {
    home_.write("achievements.txt", "ACH_FIRST\nACH_SECOND\nACH_UNSTORED\n");
    ASSERT_TRUE(start());
    ASSERT_TRUE(stats().SetAchievement("ACH_FIRST"));
    ASSERT_TRUE(stats().StoreStats());
    ASSERT_TRUE(stats().SetAchievement("ACH_SECOND"));
    ASSERT_TRUE(stats().StoreStats());
    ASSERT_TRUE(stats().SetAchievement("ACH_UNSTORED"));
    platform().SteamAPI_Shutdown();
    reload();

    ASSERT_TRUE(start());
    for (const char *stored : {"ACH_FIRST", "ACH_SECOND"}) {
        bool achieved = false;
        ASSERT_TRUE(stats().GetAchievement(stored, &achieved));
        EXPECT_TRUE(achieved) << stored;
    }
    bool achieved = true;
    ASSERT_TRUE(stats().GetAchievement("ACH_UNSTORED", &achieved));
    EXPECT_FALSE(achieved);
}

TEST_F(Emulation, FileRoundTripsByteForByte) {
    ASSERT_TRUE(start());
    const std::string data = binary_payload(1000);
    const std::int64_t before = std::time(nullptr);
    ASSERT_TRUE(storage().FileWrite("saves/slot1.sav", data.data(), static_cast<std::int32_t>(data.size())));
    EXPECT_EQ(storage().GetFileSize("saves/slot1.sav"), 1000);
    std::int64_t stamp = storage().GetFileTimestamp("saves/slot1.sav");
    EXPECT_GE(stamp, before - 2);
    EXPECT_LE(stamp, static_cast<std::int64_t>(std::time(nullptr)) + 2);

    std::string back(1200, '?');
    EXPECT_EQ(storage().FileRead("saves/slot1.sav", back.data(), 1200), 1000);
    EXPECT_EQ(back.substr(0, 1000), data);
    EXPECT_EQ(back.substr(1000), std::string(200, '?'));
    EXPECT_EQ(read_file(home_.cloud_folder() / "saves" / "slot1.sav"), data);

    EXPECT_TRUE(storage().FileDelete("saves/slot1.sav"));
    EXPECT_FALSE(fs::exists(home_.cloud_folder() / "saves" / "slot1.sav"));
}

TEST_F(Emulation, ReadCopiesAtMostTheCapacity) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(storage().FileWrite("f", "0123456789", 10));
    char back[10] = {'?', '?', '?', '?', '?', '?', '?', '?', '?', '?'};
    EXPECT_EQ(storage().FileRead("f", back, 4), 4);
    EXPECT_EQ(std::string(back, 10), "0123??????");
    EXPECT_EQ(storage().FileRead("f", back, 0), 0);
}

TEST_F(Emulation, EmptyFileIsAFile) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(storage().FileWrite("empty", "", 0));
    EXPECT_TRUE(fs::is_regular_file(home_.cloud_folder() / "empty"));
    EXPECT_EQ(storage().GetFileSize("empty"), 0);
    EXPECT_GT(storage().GetFileTimestamp("empty"), 0);
    EXPECT_TRUE(storage().FileDelete("empty"));
}

TEST_F(Emulation, MissingFileHasNoSizeTimestampOrContent) {
    ASSERT_TRUE(start());
    char back[4];
    EXPECT_EQ(storage().GetFileSize("missing"), 0);
    EXPECT_EQ(storage().GetFileTimestamp("missing"), 0);
    EXPECT_EQ(storage().FileRead("missing", back, sizeof back), 0);
    EXPECT_FALSE(storage().FileDelete("missing"));
}

class FailedWrite : public Emulation, public ::testing::WithParamInterface<FailingWriteStep> {};

TEST_P(FailedWrite, LeavesTheEarlierContentWholeAndNoTemporaryFile) {
    ASSERT_TRUE(start());
    const std::string earlier = binary_payload(300), later = binary_payload(500).substr(100);
    ASSERT_TRUE(storage().FileWrite("save", earlier.data(), 300));

    ASSERT_TRUE(platform().LocalSteam_FailWriteStep(GetParam().step));
    EXPECT_FALSE(storage().FileWrite("save", later.data(), 400));
    EXPECT_EQ(read_file(home_.cloud_folder() / "save"), earlier) << GetParam().fails;
    EXPECT_EQ(std::distance(fs::directory_iterator(home_.cloud_folder()), fs::directory_iterator()), 1)
        << "only the save, no temporary file beside it";
    EXPECT_FALSE(storage().FileWrite("new", later.data(), 400));
    EXPECT_FALSE(fs::exists(home_.cloud_folder() / "new"));

    ASSERT_TRUE(platform().LocalSteam_FailWriteStep(""));
    EXPECT_TRUE(storage().FileWrite("save", later.data(), 400));
    EXPECT_EQ(read_file(home_.cloud_folder() / "save"), later);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailedWrite, ::testing::ValuesIn(failing_write_steps()),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(Emulation, QuotaCoversAllOfTheUsersFiles) {
    ASSERT_TRUE(start("quota_bytes = 100\n"));
    const std::string data(100, 'q');
    EXPECT_TRUE(storage().FileWrite("a", data.data(), 60));
    EXPECT_FALSE(storage().FileWrite("b", data.data(), 41));
    EXPECT_FALSE(fs::exists(home_.cloud_folder() / "b"));
    EXPECT_TRUE(storage().FileWrite("b", data.data(), 40)); // exactly full
    EXPECT_TRUE(storage().FileWrite("a", data.data(), 60)); // a replaced file frees its own bytes
    EXPECT_FALSE(storage().FileWrite("a", data.data(), 61));
    EXPECT_EQ(storage().GetFileSize("a"), 60);
    EXPECT_TRUE(storage().FileDelete("b"));
    EXPECT_TRUE(storage().FileWrite("a", data.data(), 100));
}

TEST_F(Emulation, RefusesWritesOfNegativeLength) {
    ASSERT_TRUE(start());
    EXPECT_FALSE(storage().FileWrite("f", "x", -1));
    EXPECT_FALSE(fs::exists(home_.cloud_folder() / "f"));
}

// The callers share what the platform keeps: its record of calls (switched
// on here) and the user's achievements. Without the platform's lock, counts go
// missing and entries tear.
TEST_F(Emulation, ConcurrentCallersAreServedOneAtATime) {
    home_.write("achievements.txt", "ACH_0\nACH_1\nACH_2\nACH_3\n");
    ASSERT_TRUE(start());
    ISteamRemoteStorage *storage = platform().SteamRemoteStorage();
    ISteamUserStats *stats = platform().SteamUserStats();
    constexpr int threads = 4, rounds = 2000, write_every = 80;
    std::vector<std::thread> callers;
    callers.reserve(threads);
    std::vector<int> mismatches(threads, 0);
    platform().LocalSteam_SetRecording(1);
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([=, &mismatches] {
            const std::string achievement = "ACH_" + std::to_string(t), file = "thread" + std::to_string(t);
            for (int round = 0; round < rounds; ++round) {
                bool achieved = false;
                if (!stats->SetAchievement(achievement.c_str()) ||
                    !stats->GetAchievement(achievement.c_str(), &achieved) || !achieved)
                    ++mismatches[t];
                if (round % write_every != 0)
                    continue;
                const std::string data = file + ":" + std::to_string(round);
                char back[32] = {};
                if (!storage->FileWrite(file.c_str(), data.data(), static_cast<std::int32_t>(data.size())) ||
                    storage->FileRead(file.c_str(), back, sizeof back) !=
                        static_cast<std::int32_t>(data.size()) ||
                    data != back)
                    ++mismatches[t];
            }
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    platform().LocalSteam_SetRecording(0);
    EXPECT_EQ(mismatches, std::vector<int>(threads, 0));

    const int queries = threads * rounds, writes = threads * (rounds / write_every);
    ASSERT_EQ(platform().LocalSteam_CallCount(), 2 * queries + 2 * writes);
    std::map<std::string, int> calls;
    for (int i = 0; i < platform().LocalSteam_CallCount(); ++i) {
        LocalSteamCall call{};
        ASSERT_TRUE(platform().LocalSteam_GetCall(i, &call));
        const std::string name(call.name, strnlen(call.name, sizeof call.name));
        ++calls[name];
        const bool on_stats = name == "SetAchievement" || name == "GetAchievement";
        EXPECT_EQ(call.self, on_stats ? static_cast<const void *>(stats) : storage) << name << " at " << i;
        EXPECT_NE(call.result, 0) << name << " at " << i;
    }
    const std::map<std::string, int> expected = {{"SetAchievement", queries},
                                                 {"GetAchievement", queries},
                                                 {"FileWrite", writes},
                                                 {"FileRead", writes}};
    EXPECT_EQ(calls, expected);
}

// Natively a host may load the platform by a path relative to a working folder
// it then leaves; on Windows the path may be longer than the old limit of 260
// characters. Either way the data folder is beside the library's own file.
TEST(DataFolder, IsBesideTheLibraryWhereverTheHostLoadedItFrom) {
    TemporaryHome home;
    home.unname();
    const fs::path deep = fs::path("far") / std::string(100, 'a') / std::string(100, 'b') /
                          std::string(100, 'c');
    const fs::path elsewhere = home.root() / "elsewhere";
    fs::create_directories(home.root() / deep);
    fs::create_directories(elsewhere);
    fs::copy_file(fs::path(program_folder()) / platform_file, home.root() / deep / platform_file);
    ASSERT_GT((home.root() / deep / platform_file).string().size(), 300u);

    struct WorkingFolder {
        const fs::path was = fs::current_path();
        WorkingFolder() = default;
        WorkingFolder(const WorkingFolder &) = delete;
        WorkingFolder &operator=(const WorkingFolder &) = delete;
        ~WorkingFolder() { fs::current_path(was); }
    } restored;
    fs::current_path(home.root());
    Platform platform(Library::at(deep / platform_file));
    fs::current_path(elsewhere);
    ASSERT_TRUE(platform.library->loaded()) << platform.library->error();
    ASSERT_TRUE(platform.SteamAPI_Init());
    platform.SteamAPI_Shutdown();
    EXPECT_TRUE(fs::is_directory(home.root() / deep / "localsteam-data" / "users" / "player" / "remote"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

} // namespace
} // namespace brenlow_test

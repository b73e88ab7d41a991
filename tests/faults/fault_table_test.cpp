// Faults injected through the local platform's test face or the file system,
// met by the module's exports. Every case checks the export's answer, that
// the old content is whole, that nothing is left in the data folder that was
// not there, and that the module and the platform work again once the fault
// is gone.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host_system.h"
#include "module_fixture.h"
#include "payload.h"
#include "write_steps.h"

namespace brenlow_test {
namespace {

using ::testing::HasSubstr;

// NOLINTNEXTLINE(cert-err58-cpp): test data, made before any test runs
const std::string old_top = "old save at the top", old_inside = "old save inside a folder";

class FaultTable : public ModuleTest {
protected:
    static bool write(const char *name, const std::string &data) {
        return brenlow().Tarvik_WriteFile(name, data.data(), static_cast<std::int32_t>(data.size()));
    }

    static std::string read_back(const char *name) {
        std::string back(4096, '\0');
        std::int32_t got = brenlow().Tarvik_ReadFile(name, back.data(),
                                                     static_cast<std::int32_t>(back.size()));
        return back.substr(0, static_cast<std::size_t>(std::max(got, 0)));
    }

    // A session with a save at the top and two in a folder.
    static void start_with_saves() {
        ASSERT_TRUE(brenlow().Tarvik_Init());
        ASSERT_TRUE(write("slot.sav", old_top));
        ASSERT_TRUE(write("saves/slot.sav", old_inside));
        ASSERT_TRUE(write("saves/other.sav", "other"));
    }

    // While the platform is down, every export answers its false or 0 and
    // touches nothing of the host's.
    static void expect_every_export_refuses() {
        const Exports &e = brenlow();
        EXPECT_EQ(e.Tarvik_IsSteamInited(), 0);
        EXPECT_STREQ(e.Tarvik_GetUserDataFolder(), "");
        unsigned char flag = 0x5A;
        EXPECT_FALSE(e.Tarvik_UnlockAchievement("ACH_FIRST_STEPS"));
        EXPECT_FALSE(e.Tarvik_IsAchievementUnlocked("ACH_FIRST_STEPS", reinterpret_cast<bool *>(&flag)));
        EXPECT_EQ(flag, 0x5A);
        EXPECT_FALSE(e.Tarvik_IsCloudEnabled());
        EXPECT_FALSE(write("slot.sav", "new"));
        char buffer[16];
        std::memset(buffer, '?', sizeof buffer);
        EXPECT_EQ(e.Tarvik_ReadFile("slot.sav", buffer, sizeof buffer), 0);
        EXPECT_EQ(buffer[0], '?');
        EXPECT_EQ(e.Tarvik_GetFileSize("slot.sav"), 0);
        EXPECT_EQ(e.Tarvik_GetFileTimestamp("slot.sav"), 0);
        EXPECT_FALSE(e.Tarvik_DeleteFile("slot.sav"));
    }

    // With the fault gone: a session starts and every part of it works,
    // without touching the files already there.
    static void expect_working_again() {
        const Exports &e = brenlow();
        ASSERT_TRUE(e.Tarvik_Init());
        EXPECT_EQ(e.Tarvik_IsSteamInited(), 1);
        EXPECT_TRUE(fs::is_directory(e.Tarvik_GetUserDataFolder()));
        EXPECT_TRUE(e.Tarvik_IsCloudEnabled());
        const std::int64_t before = std::time(nullptr);
        const std::string probe = "probe of a working session";
        EXPECT_TRUE(write("probe/probe.sav", probe));
        EXPECT_EQ(read_back("probe/probe.sav"), probe);
        EXPECT_EQ(e.Tarvik_GetFileSize("probe/probe.sav"), static_cast<std::int32_t>(probe.size()));
        EXPECT_GE(e.Tarvik_GetFileTimestamp("probe/probe.sav"), before - 2);
        EXPECT_TRUE(e.Tarvik_DeleteFile("probe/probe.sav"));
        bool unlocked = false;
        EXPECT_TRUE(e.Tarvik_UnlockAchievement("ACH_FIRST_STEPS"));
        EXPECT_TRUE(e.Tarvik_IsAchievementUnlocked("ACH_FIRST_STEPS", &unlocked));
        EXPECT_TRUE(unlocked);
    }
};

// ---- A write failing at each of its steps -----------------------------------

struct StepCase {
    std::string label;
    FailingWriteStep step;
    const char *name;
    const std::string *old; // null: a new file (in a folder that exists)
};

void PrintTo(const StepCase &c, std::ostream *out) { *out << c.label; }

class FailingStep : public FaultTable, public ::testing::WithParamInterface<StepCase> {};

TEST_P(FailingStep, LeavesTheOldFileWholeAndNothingElse) {
    const StepCase &c = GetParam();
    start_with_saves();
    const auto kept = snapshot(home_.path());
    ASSERT_TRUE(LocalSteam_FailWriteStep(c.step.step));
    EXPECT_FALSE(write(c.name, "new content that must not land")) << c.step.fails;
    EXPECT_EQ(read_back(c.name), c.old ? *c.old : "");
    EXPECT_EQ(snapshot(home_.path()), kept);

    ASSERT_TRUE(LocalSteam_FailWriteStep(""));
    EXPECT_TRUE(write(c.name, "new content"));
    EXPECT_EQ(read_back(c.name), "new content");
    expect_working_again();
}

std::vector<StepCase> step_cases() {
    std::vector<StepCase> cases;
    for (const FailingWriteStep &step : failing_write_steps()) {
        const std::string at = step.label;
        cases.push_back({at + "ReplacingAtTheTop", step, "slot.sav", &old_top});
        cases.push_back({at + "ReplacingInAFolder", step, "saves/slot.sav", &old_inside});
        cases.push_back({at + "NewAtTheTop", step, "new.sav", nullptr});
        cases.push_back({at + "NewInAFolder", step, "saves/new.sav", nullptr});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Steps, FailingStep, ::testing::ValuesIn(step_cases()),
                         [](const auto &info) { return info.param.label; });

// ---- The storage folder gone, read-only or full ----------------------------

class StorageFolder;

// Makes a fault; answers false where this machine cannot.
using MakeFault = std::function<bool(StorageFolder &)>;

struct FolderCase {
    const char *label;
    MakeFault before_saves, after_saves; // either may be empty
    std::int32_t bytes;                  // of the saves then tried
    bool writes;                         // what their writes answer
    bool readable;                       // whether the old saves are served meanwhile
    bool deletes;                        // what a delete answers meanwhile
};

void PrintTo(const FolderCase &c, std::ostream *out) { *out << c.label; }

class StorageFolder : public FaultTable, public ::testing::WithParamInterface<FolderCase> {
public:
    fs::path cloud() const { return home_.cloud_folder(); }
    bool mount(Mount made) {
        mount_ = std::make_unique<Mount>(std::move(made));
        return mount_->mounted();
    }

protected:
    void TearDown() override {
        brenlow().Tarvik_Shutdown();
        mount_.reset();
        FaultTable::TearDown();
    }
    void heal() {
        brenlow().Tarvik_Shutdown();
        mount_.reset();
        if (!fs::is_directory(cloud()))
            fs::remove(cloud()); // the file in the folder's place
    }
    // Between sessions: a session keeps its storage folder open from its
    // start, so what the path leads to then is what it uses.
    bool make(const MakeFault &fault) {
        brenlow().Tarvik_Shutdown();
        return !fault || fault(*this);
    }

    std::unique_ptr<Mount> mount_;
};

TEST_P(StorageFolder, RefusesWhatItCannotDoAndLosesNothing) {
    const FolderCase &c = GetParam();
    const char *no_mount =
        "the mount failed: it needs root, and a Linux system beneath (natively or under Wine)";
    ASSERT_TRUE(brenlow().Tarvik_Init()); // the data folder, as a first session leaves it
    if (!make(c.before_saves))
        GTEST_SKIP() << no_mount;
    start_with_saves();
    if (!make(c.after_saves))
        GTEST_SKIP() << no_mount;
    auto expected = snapshot(home_.path());
    ASSERT_TRUE(brenlow().Tarvik_Init());

    const std::string save(static_cast<std::size_t>(c.bytes), 'n');
    EXPECT_EQ(write("slot.sav", save), c.writes);
    EXPECT_EQ(write("made/new.sav", save), c.writes);
    EXPECT_EQ(read_back("slot.sav"), c.writes ? save : c.readable ? old_top : "");
    EXPECT_EQ(read_back("saves/slot.sav"), c.readable ? old_inside : "");
    EXPECT_EQ(brenlow().Tarvik_DeleteFile("saves/other.sav"), c.deletes);

    // Nothing but what was answered true for: no temporary file, no folder
    // made for a save that failed. The lock file beside the storage folder
    // keeps the running total, which moves with every change.
    const std::string cloud_entry = "users/player/remote/", lock_entry = "users/player/remote.lock";
    if (c.writes) {
        expected["users/player/remote"] = "folder"; // made again where it had gone
        expected[cloud_entry + "slot.sav"] = expected[cloud_entry + "made/new.sav"] = "file " + save;
        expected[cloud_entry + "made"] = "folder";
    }
    if (c.deletes)
        expected.erase(cloud_entry + "saves/other.sav");
    auto now = snapshot(home_.path());
    if (c.writes || c.deletes) {
        EXPECT_EQ(now.erase(lock_entry), 1u);
        expected.erase(lock_entry);
    }
    EXPECT_EQ(now, expected);

    heal();
    expect_working_again();
}

std::vector<FolderCase> folder_cases() {
    auto removed = [](const StorageFolder &t) { return fs::remove_all(t.cloud()) > 0; };
    auto replaced_by_a_file = [](const StorageFolder &t) {
        fs::remove_all(t.cloud());
        std::ofstream(t.cloud()) << "a file where the storage folder was";
        return true;
    };
    auto read_only = [](StorageFolder &t) { return t.mount(Mount::read_only_view(t.cloud())); };
    // Mounted before the saves are made, so that it holds them.
    auto small_volume = [](StorageFolder &t) { return t.mount(Mount::memory_volume(t.cloud(), "64k")); };
    return {
        {"MissingIsMadeAgain", {}, removed, 100, true, false, false},
        {"ReplacedByAFile", {}, replaced_by_a_file, 100, false, false, false},
        {"ReadOnly", {}, read_only, 100, false, true, false},
        {"Full", small_volume, {}, 100000, false, true, true},
    };
}

INSTANTIATE_TEST_SUITE_P(Faults, StorageFolder, ::testing::ValuesIn(folder_cases()),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- A writer killed in the middle of a save -------------------------------

struct KilledCase {
    const char *label;
    const char *how;  // killed_writer's way to die, through the module
    const char *name; // of the save it was writing
    int status;       // the writer's exit status when it died as meant
};

void PrintTo(const KilledCase &c, std::ostream *out) { *out << c.label; }

class KilledWriter : public FaultTable, public ::testing::WithParamInterface<KilledCase> {};

// Another host process on the same data folder dies mid-save; the next
// session finds the old save whole and clears what the dead one left.
TEST_P(KilledWriter, LeavesTheOldFileWholeAndTheNextSessionClearsUp) {
    const KilledCase &c = GetParam();
    start_with_saves();
    brenlow().Tarvik_Shutdown();
    const auto kept = snapshot(home_.path());

    const std::vector<int> died = run_workers("killed_writer", {{"module", c.how, c.name, "5000"}});
    if (died[0] == 4)
        GTEST_SKIP() << "no file-size limit for a program of this system";
    ASSERT_EQ(died[0], c.status);
    ASSERT_TRUE(brenlow().Tarvik_Init());
    const std::string *old = std::string(c.name) == "slot.sav"         ? &old_top
                             : std::string(c.name) == "saves/slot.sav" ? &old_inside
                                                                       : nullptr;
    EXPECT_EQ(read_back(c.name), old ? *old : "");
    EXPECT_EQ(snapshot(home_.path()), kept);
    expect_working_again();
}

INSTANTIATE_TEST_SUITE_P(
    Writers, KilledWriter,
    ::testing::Values(KilledCase{"KilledAtTheTop", "exit", "slot.sav", 3},
                      KilledCase{"KilledInAFolder", "exit", "saves/slot.sav", 3},
                      KilledCase{"KilledInAFolderItMade", "exit", "made/deeper/slot.sav", 3},
                      KilledCase{"KilledByTheFileSizeLimitAtTheTop", "limit", "slot.sav", -1},
                      KilledCase{"KilledByTheFileSizeLimitInAFolderItMade", "limit", "made/slot.sav", -1}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- The platform not up: before init, after shutdown, init failing --------

class PlatformDown;

struct DownCase {
    const char *label;
    bool after_a_session; // with saves made before the fault, or on a new data folder
    std::function<void(PlatformDown &)> bring_down, heal;
};

void PrintTo(const DownCase &c, std::ostream *out) { *out << c.label; }

class PlatformDown : public FaultTable, public ::testing::WithParamInterface<DownCase> {
public:
    // For the table's functions.
    const TemporaryHome &home() const { return home_; }
    static const Exports &exports() { return brenlow(); }
};

TEST_P(PlatformDown, EveryExportAnswersFalseOrZeroAndNothingChanges) {
    const DownCase &c = GetParam();
    if (c.after_a_session)
        start_with_saves();
    c.bring_down(*this);
    const auto kept = snapshot(home_.path());
    expect_every_export_refuses();
    EXPECT_EQ(snapshot(home_.path()), kept);

    c.heal(*this);
    expect_working_again();
    if (c.after_a_session) {
        EXPECT_EQ(read_back("slot.sav"), old_top);
        EXPECT_EQ(read_back("saves/slot.sav"), old_inside);
    }
}

std::vector<DownCase> down_cases() {
    auto nothing = [](PlatformDown &) {};
    auto shut_down = [](PlatformDown & /*t*/) { brenlow_test::PlatformDown::exports().Tarvik_Shutdown(); };
    auto shut_down_twice = [](PlatformDown & /*t*/) {
        brenlow_test::PlatformDown::exports().Tarvik_Shutdown();
        brenlow_test::PlatformDown::exports().Tarvik_Shutdown();
    };
    auto settings_refuse = [](PlatformDown &t) {
        brenlow_test::PlatformDown::exports().Tarvik_Shutdown();
        t.home().write("localsteam.ini", "init = fail\n");
        EXPECT_FALSE(t.exports().Tarvik_Init());
    };
    // cppcheck-suppress constParameter ; every step of the table takes the same type
    auto settings_allow = [](PlatformDown &t) { t.home().write("localsteam.ini", "init = succeed\n"); };
    // A file where the users' folders go: the platform cannot make them.
    auto users_blocked = [](PlatformDown &t) {
        t.home().write("users", "a file in the way");
        EXPECT_FALSE(t.exports().Tarvik_Init());
    };
    // cppcheck-suppress constParameter ; every step of the table takes the same type
    auto users_unblocked = [](PlatformDown &t) { fs::remove(t.home().path() / "users"); };
    return {
        {"BeforeAnyInit", false, nothing, nothing},
        {"ShutdownBeforeAnyInit", false, shut_down, nothing},
        {"AfterShutdown", true, shut_down, nothing},
        {"AfterShutdownTwice", true, shut_down_twice, nothing},
        {"InitRefusedBySettings", true, settings_refuse, settings_allow},
        {"InitUnableToMakeTheUsersFolder", false, users_blocked, users_unblocked},
    };
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, PlatformDown, ::testing::ValuesIn(down_cases()),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- The quota, exactly reached and passed by one byte ----------------------

constexpr std::int32_t quota = 1000;

struct QuotaCase {
    const char *label;
    const char *name;
    std::int32_t bytes;
    bool fits;
};

void PrintTo(const QuotaCase &c, std::ostream *out) { *out << c.label; }

class Quota : public FaultTable, public ::testing::WithParamInterface<QuotaCase> {};

// The quota exactly reached by a file at the top and one in a folder.
TEST_P(Quota, IsNeverPassed) {
    const QuotaCase &c = GetParam();
    home_.write("localsteam.ini", "quota_bytes = " + std::to_string(quota) + "\n");
    ASSERT_TRUE(brenlow().Tarvik_Init());
    const std::string top(600, 't'), inside(400, 'i');
    ASSERT_TRUE(write("slot.sav", top));
    ASSERT_TRUE(write("saves/slot.sav", inside)); // exactly full
    const auto kept = snapshot(home_.path());

    const std::string data(static_cast<std::size_t>(c.bytes), 'n');
    EXPECT_EQ(write(c.name, data), c.fits);
    if (c.fits) {
        EXPECT_EQ(read_back(c.name), data);
    } else {
        EXPECT_EQ(snapshot(home_.path()), kept);
        EXPECT_EQ(read_back("slot.sav"), top);
        EXPECT_EQ(read_back("saves/slot.sav"), inside);
    }

    ASSERT_TRUE(brenlow().Tarvik_DeleteFile("saves/slot.sav"));
    EXPECT_TRUE(write("slot.sav", std::string(quota - 100, 'f')));
    expect_working_again();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Quota,
    ::testing::Values(QuotaCase{"OneByteOverByANewFile", "extra.sav", 1, false},
                      QuotaCase{"OneByteOverByANewFileInAFolder", "saves/extra.sav", 1, false},
                      QuotaCase{"OneByteOverByAReplace", "slot.sav", 601, false},
                      QuotaCase{"OneByteOverByAReplaceInAFolder", "saves/slot.sav", 401, false},
                      QuotaCase{"ReplacedToExactlyFull", "slot.sav", 600, true},
                      QuotaCase{"EmptyFileWhenFull", "saves/empty.sav", 0, true}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- Damaged files of the platform's own -----------------------------------

struct DamagedCase {
    const char *label;
    const char *file;      // in the data folder
    std::string content;   // what it holds
    const char *complaint; // what standard error must name; null: nothing asked
};

void PrintTo(const DamagedCase &c, std::ostream *out) { *out << c.label; }

class DamagedFile : public FaultTable, public ::testing::WithParamInterface<DamagedCase> {};

// The defaults, and the damaged file left as it is: nothing overwrites it
// before a store.
TEST_P(DamagedFile, GivesTheDefaultsAndIsKept) {
    const DamagedCase &c = GetParam();
    ASSERT_TRUE(brenlow().Tarvik_Init()); // a data folder as a first session leaves it
    brenlow().Tarvik_Shutdown();
    home_.write(c.file, c.content);
    const auto kept = snapshot(home_.path());

    ::testing::internal::CaptureStderr();
    bool started = brenlow().Tarvik_Init();
    std::string complaints = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    if (c.complaint) {
        EXPECT_THAT(complaints, HasSubstr(c.complaint));
    }
    EXPECT_TRUE(brenlow().Tarvik_IsCloudEnabled());
    bool unlocked = true;
    EXPECT_TRUE(brenlow().Tarvik_IsAchievementUnlocked("ACH_FIRST_STEPS", &unlocked));
    EXPECT_FALSE(unlocked);
    EXPECT_TRUE(fs::is_directory(home_.path() / "users" / "player" / "local")) << "not the default user";
    EXPECT_EQ(snapshot(home_.path()), kept);
    brenlow().Tarvik_Shutdown();

    ::testing::internal::CaptureStderr(); // the same complaints again, kept out of the test's output
    expect_working_again();
    ::testing::internal::GetCapturedStderr();
    if (std::strcmp(c.file, "localsteam.ini") == 0) {
        EXPECT_EQ(read_file(home_.path() / c.file), c.content);
    }
}

std::vector<DamagedCase> damaged_cases() {
    const char *settings = "localsteam.ini", *stored = "users/player/unlocked.txt";
    return {
        {"SettingsBinary", settings, binary_payload(4096), "localsteam.ini"},
        {"SettingsTruncatedInAValue", settings, "init = succeed\ncloud_for_account = o",
         "cloud_for_account = o"},
        {"SettingsTruncatedInAKey", settings, "init = succeed\nquota_by", "quota_by"},
        {"SettingsWithNuls", settings, std::string("init = fai\0l\ncloud_for_app = \0on\n", 33),
         "localsteam.ini"},
        {"SettingsEnormousLine", settings, std::string(16 << 20, 'x'), "localsteam.ini"},
        {"StoredAchievementsBinary", stored, binary_payload(4096), "cannot be achievement names"},
        {"StoredAchievementsTruncated", stored, "ACH_FIRST_ST", nullptr},
        {"StoredAchievementsEnormous", stored, std::string(16 << 20, 'A'), "unlocked.txt"},
        // The last C1 control character (U+009F), escaped when named.
        {"StoredAchievementWithAControlCharacter", stored, "ACH_FIRST_STEPS\xC2\x9F\n",
         R"(the first "ACH_FIRST_STEPS\xC2\x9F")"},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFile, ::testing::ValuesIn(damaged_cases()),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace brenlow_test

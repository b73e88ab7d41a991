// The local platform's cloud folder tried as a hostile or unlucky user would:
// links, aliases and mounts in it, text in any locale, killed writers, and
// several processes on one data folder.
#include <gmock/gmock.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "host_system.h"
#include "platform.h"
#include "temporary_home.h"
#include "write_steps.h"

namespace brenlow_test {
namespace {

class Storage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform_.library.loaded()) << platform_.library.error(); }
    void TearDown() override { platform_.LocalSteam_Reset(); }

    bool start(const std::string &settings = "") {
        if (!settings.empty())
            home_.write("localsteam.ini", settings);
        return platform_.SteamAPI_Init();
    }
    void stop() const { platform_.SteamAPI_Shutdown(); }
    ISteamRemoteStorage &storage() const { return *platform_.SteamRemoteStorage(); }

    bool write(const std::string &name, const std::string &data) {
        return storage().FileWrite(name.c_str(), data.data(), static_cast<std::int32_t>(data.size()));
    }
    std::string read(const std::string &name) {
        std::string buffer(1 << 17, '\0');
        std::int32_t got = storage().FileRead(name.c_str(), buffer.data(),
                                              static_cast<std::int32_t>(buffer.size()));
        return buffer.substr(0, static_cast<std::size_t>(got));
    }
    // Every way to reach the file refuses it.
    void expect_unreachable(const std::string &name) {
        EXPECT_EQ(read(name), "") << name;
        EXPECT_EQ(storage().GetFileSize(name.c_str()), 0) << name;
        EXPECT_EQ(storage().GetFileTimestamp(name.c_str()), 0) << name;
        EXPECT_FALSE(write(name, "overwritten")) << name;
        EXPECT_FALSE(storage().FileDelete(name.c_str())) << name;
    }
    // A name of the cloud folder, its components UTF-8.
    fs::path cloud(const std::string &name = "") const { return home_.cloud_folder() / fs::u8path(name); }
    // The paths of everything in the cloud folder.
    std::set<std::string> cloud_tree() const {
        std::set<std::string> paths;
        for (const auto &entry : snapshot(cloud()))
            paths.insert(entry.first);
        return paths;
    }

    TemporaryHome home_; // first in, last out: the platform is unloaded before its folder goes
    Platform platform_;
};

#define SKIP_UNLESS_MOUNTED(mount) \
    if (!(mount).mounted())        \
    GTEST_SKIP() << "the mount failed: it needs root, and a Linux system beneath (natively or under Wine)"

// ---- Replacing and removing ----

TEST_F(Storage, WritesIntoAFolderOnAnotherVolume) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(write("keep", "k"));
    fs::create_directories(cloud("other"));
    stop();
    Mount volume = Mount::memory_volume(cloud("other"), "64k");
    SKIP_UNLESS_MOUNTED(volume);

    ASSERT_TRUE(start());
    const std::string old_save(5000, 'o');
    ASSERT_TRUE(write("other/save", old_save)) << "the temporary file must be on the save's own volume";
    EXPECT_EQ(read("other/save"), old_save);
    // More than the volume holds: the old save stays whole, served as before.
    EXPECT_FALSE(write("other/save", std::string(100000, 'n')));
    const std::string now = read_file(cloud("other/save"));
    EXPECT_TRUE(now == old_save) << "the save became " << now.size() << " bytes of " << now.substr(0, 1);
    EXPECT_EQ(cloud_tree(), (std::set<std::string>{"keep", "other", "other/save"}));
    EXPECT_TRUE(storage().FileDelete("other/save"));
    EXPECT_EQ(cloud_tree(), (std::set<std::string>{"keep", "other"}))
        << "a mount point is no folder to remove";
}

TEST_F(Storage, DeleteOnAReadOnlyFolderAnswersFalseAndKeepsTheFile) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(write("save", "kept"));
    ASSERT_TRUE(write("saves/slot", "kept"));
    stop();
    Mount view = Mount::read_only_view(cloud());
    SKIP_UNLESS_MOUNTED(view);

    ASSERT_TRUE(start());
    EXPECT_FALSE(storage().FileDelete("save"));
    EXPECT_FALSE(storage().FileDelete("saves/slot"));
    EXPECT_EQ(read("save"), "kept");
    EXPECT_EQ(read("saves/slot"), "kept");
    EXPECT_FALSE(write("save", "new"));
}

TEST_F(Storage, DeleteRemovesTheFoldersItEmpties) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(write("a/b/c.sav", "1"));
    ASSERT_TRUE(write("a/d.sav", "2"));
    EXPECT_TRUE(storage().FileDelete("a/b/c.sav"));
    EXPECT_EQ(cloud_tree(), (std::set<std::string>{"a", "a/d.sav"}));
    EXPECT_TRUE(storage().FileDelete("a/d.sav"));
    EXPECT_EQ(cloud_tree(), std::set<std::string>{});
    EXPECT_TRUE(write("a", "a file where the folder was"));
    EXPECT_FALSE(write("a/b", "")) << "a is a file now";
}

class FailedWriteInFolders : public Storage, public ::testing::WithParamInterface<FailingWriteStep> {};

TEST_P(FailedWriteInFolders, RemovesTheFoldersItMadeAndNoOthers) {
    ASSERT_TRUE(start("quota_bytes = 1000\n"));
    ASSERT_TRUE(write("old/keep", "k"));
    const bool over_quota = *GetParam().step == '\0';
    const std::string data(over_quota ? 2000 : 10, 'x');
    ASSERT_TRUE(platform_.LocalSteam_FailWriteStep(GetParam().step));
    EXPECT_FALSE(write("new/deeper/x", data)) << GetParam().fails;
    EXPECT_FALSE(write("old/made/x", data)) << GetParam().fails;
    EXPECT_EQ(cloud_tree(), (std::set<std::string>{"old", "old/keep"}));
}

INSTANTIATE_TEST_SUITE_P(Steps, FailedWriteInFolders, ::testing::ValuesIn(failing_write_steps()),
                         [](const auto &info) { return std::string(info.param.label); });
// No step fails: the quota refuses the write once its folders are made.
INSTANTIATE_TEST_SUITE_P(Quota, FailedWriteInFolders,
                         ::testing::Values(FailingWriteStep{"OverQuota", "",
                                                            "the write would pass the quota"}),
                         [](const auto &info) { return std::string(info.param.label); });

// A folder sync the system refuses (natively the fsync, on Windows the
// FlushFileBuffers): the rename cannot be undone, but nothing says it would
// survive a power cut, so the write answers false and the lock file's record
// stays busy, for the next change to count the folder again.
TEST_F(Storage, AWriteWhoseFolderSyncFailsAnswersFalseAndLeavesTheRecordBusy) {
    const fs::path lock_file = home_.path() / "users" / "player" / "remote.lock";
    const auto change = [&] { return read_file(lock_file).substr(20); };
    ASSERT_TRUE(start("quota_bytes = 100\n"));
    ASSERT_TRUE(write("save", std::string(90, 'o')));
    ASSERT_EQ(change(), " idle\n");

    ASSERT_TRUE(platform_.LocalSteam_FailWriteStep("sync"));
    EXPECT_FALSE(write("save", "new"));
    EXPECT_EQ(change(), " busy\n");
    EXPECT_FALSE(write("made/save", "new")) << "the sync of the folder it was made in is refused too";
    EXPECT_EQ(read("save"), "new");
    EXPECT_EQ(cloud_tree(), (std::set<std::string>{"made", "made/save", "save"}));

    ASSERT_TRUE(platform_.LocalSteam_FailWriteStep(""));
    EXPECT_TRUE(write("more", std::string(94, 'm'))) << "counted again: the old save's 90 bytes are gone";
    EXPECT_EQ(change(), " idle\n");
}

// ---- Leftovers of killed writers ----

TEST_F(Storage, ANewSessionRemovesTemporaryFilesNoLiveWriterHolds) {
    const std::string abandoned = ".localsteam-00000000000000000000000000000000.tmp";
    const std::string live = ".localsteam-11111111111111111111111111111111.tmp";
    for (const std::string folder : {"users/player/remote/", "users/player/remote/sub/", "users/player/", ""})
        home_.write(folder + abandoned, std::string(1000, 'f'));
    home_.write("users/player/remote/sub/" + live, std::string(1000, 'f'));
    LockedFile writer(cloud("sub/" + live));
    ASSERT_TRUE(writer.locked());

    ASSERT_TRUE(start("quota_bytes = 100\n"));
    EXPECT_EQ(cloud_tree(), (std::set<std::string>{"sub", "sub/" + live}));
    EXPECT_FALSE(fs::exists(home_.path() / abandoned));
    EXPECT_FALSE(fs::exists(home_.path() / "users" / "player" / abandoned));
    EXPECT_TRUE(write("full", std::string(100, 'q'))) << "a temporary file counts nothing";
    EXPECT_EQ(read("sub/" + live), "") << "nor is it ever served";
}

TEST_F(Storage, AWriterKilledInMidWriteLeavesNothingBehind) {
    ASSERT_TRUE(start("quota_bytes = 1000\n"));
    ASSERT_TRUE(write("kept", std::string(100, 'k')));
    stop();
    ASSERT_EQ(run_workers("killed_writer", {{"platform", "exit", "saves/slot", "600"}}), std::vector<int>{3});

    ASSERT_TRUE(start());
    EXPECT_EQ(cloud_tree(), std::set<std::string>{"kept"}) << "no temporary file, and not the folder it made";
    EXPECT_TRUE(write("saves", std::string(900, 's'))) << "the quota counts only what is there, to the byte";
    EXPECT_FALSE(write("one_more", "1"));
}

// ---- Containment ----

struct LinkCase {
    const char *label;
    const char *link;          // made in the cloud folder ("../": beside it)...
    const char *leads_to;      // ...to this, below the test's root
    const char *name;          // the name then tried
    bool next_session = false; // by a session started after it was made
};

void PrintTo(const LinkCase &c, std::ostream *out) { *out << c.label; }

class Links : public Storage {
protected:
    void SetUp() override {
        Storage::SetUp();
        fs::create_directories(home_.root() / "elsewhere" / "deep");
        std::ofstream(home_.root() / "elsewhere" / "x") << "outside";
        std::ofstream(home_.root() / "elsewhere" / "deep" / "y") << "outside";
        std::ofstream(home_.root() / "outside.txt") << "outside";
    }
    // Removed by the host as well: removing a link to a folder through Wine
    // removes the folder it leads to and leaves the link.
    void TearDown() override {
        Storage::TearDown();
        for (const std::string &link : links_)
            run_on_host({"rm", "-f", link});
    }
    // A link of the host system, as a user would make one, in place of
    // whatever has the name.
    bool make_link(const std::string &link, const std::string &target) {
        const fs::path at = cloud(link).lexically_normal();
        fs::create_directories(at.parent_path());
        links_.push_back(host_path(at));
        return run_on_host({"ln", "-sf", host_path(home_.root()) + "/" + target, links_.back()}) == 0;
    }

private:
    std::vector<std::string> links_;
};

class Link : public Links, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(Link, LeadsNowhere) {
    ASSERT_TRUE(start());
    if (!make_link(GetParam().link, GetParam().leads_to))
        GTEST_SKIP() << "no host system to make a link with";
    const auto before = snapshot(home_.root());
    if (GetParam().next_session) {
        stop();
        ASSERT_TRUE(start());
    }
    expect_unreachable(GetParam().name);
    EXPECT_EQ(snapshot(home_.root()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Link,
    ::testing::Values(LinkCase{"FolderLinkToAFile", "dirlink", "elsewhere", "dirlink/x"},
                      LinkCase{"FolderLinkToANewFile", "dirlink", "elsewhere", "dirlink/new"},
                      LinkCase{"FolderLinkDeeper", "dirlink", "elsewhere", "dirlink/deep/y"},
                      LinkCase{"FolderLinkToANewFolder", "dirlink", "elsewhere", "dirlink/n/z"},
                      LinkCase{"FileLink", "filelink", "outside.txt", "filelink"},
                      LinkCase{"FileLinkInAFolder", "a/filelink", "outside.txt", "a/filelink"},
                      LinkCase{"FolderLinkInAFolder", "a/dirlink", "elsewhere", "a/dirlink/x"},
                      // The lock file, opened as a session starts, where the
                      // running total is written: no cloud file then.
                      LinkCase{"LockFileLink", "../remote.lock", "outside.txt", "save", true}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(Links, QuotaCountsNothingThroughThem) {
    std::ofstream(home_.root() / "elsewhere" / "big") << std::string(1000, 'b');
    if (!make_link("dirlink", "elsewhere") || !make_link("filelink", "elsewhere/big"))
        GTEST_SKIP() << "no host system to make a link with";
    ASSERT_TRUE(start("quota_bytes = 100\n"));
    EXPECT_TRUE(write("save", std::string(100, 'q')));
}

// Names that only look like short aliases are among the accepted cloud names
// (name_rules_test.cpp).
#if defined(_WIN32)
TEST_F(Storage, AShortAliasMeansNothing) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(write("saves/savegame_long_name.sav", "the long one"));
    wchar_t alias[MAX_PATH];
    ASSERT_GT(GetShortPathNameW(cloud("saves/savegame_long_name.sav").c_str(), alias, MAX_PATH), 0u);
    const std::string alias_name = "saves/" + fs::path(alias).filename().u8string();
    ASSERT_NE(alias_name, "saves/savegame_long_name.sav");

    expect_unreachable(alias_name);
    EXPECT_EQ(read("saves/savegame_long_name.sav"), "the long one");
    EXPECT_EQ(cloud_tree(), (std::set<std::string>{"saves", "saves/savegame_long_name.sav"}));
}
#endif

// ---- Text ----

#if defined(_WIN32)
constexpr const char *locales[] = {"C", ".932", ".1252"}; // the host's choice of code page
#else
constexpr const char *locales[] = {"C", "C.UTF-8"};
#endif

class Locale : public Storage, public ::testing::WithParamInterface<const char *> {
protected:
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        Storage::TearDown();
    }
};

TEST_P(Locale, NamesAreUtf8WhateverTheHostChose) {
    if (std::setlocale(LC_ALL, GetParam()) == nullptr)
        GTEST_SKIP() << "no locale " << GetParam() << " here";
    ASSERT_TRUE(start());
    const std::string name = "セーブ/café.sav";
    ASSERT_TRUE(write(name, "données"));
    EXPECT_EQ(read_file(cloud(name)), "données") << "the file on disk has the UTF-8 name";
    EXPECT_EQ(read(name), "données");
    EXPECT_EQ(storage().GetFileSize(name.c_str()), 8);
}

INSTANTIATE_TEST_SUITE_P(Locales, Locale, ::testing::ValuesIn(locales), [](const auto &info) {
    std::string label;
    for (const char *c = info.param; *c != '\0'; ++c)
        label += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return "Locale" + label;
});

void name_home(const fs::path &folder) {
#if defined(_WIN32)
    SetEnvironmentVariableW(L"LOCALSTEAM_HOME", folder.c_str());
    _wputenv_s(L"LOCALSTEAM_HOME", folder.c_str());
#else
    setenv("LOCALSTEAM_HOME", folder.c_str(), 1);
#endif
}

TEST_F(Storage, DataFolderAndUserMayBeAnyUtf8Text) {
    const fs::path home = home_.root() / fs::u8path("données セーブ");
    fs::create_directories(home);
    name_home(home);
    std::ofstream(home / "localsteam.ini") << "user = jöe\n";
    ASSERT_TRUE(start());

    char folder[512];
    ASSERT_TRUE(platform_.SteamUser()->GetUserDataFolder(folder, sizeof folder));
    const fs::path user = fs::absolute(home) / "users" / fs::u8path("jöe");
    EXPECT_EQ(std::string(folder), (user / "local").make_preferred().u8string())
        << "the folder comes back in UTF-8";
    ASSERT_TRUE(write("f", "x"));
    EXPECT_EQ(read_file(user / "remote" / "f"), "x");
}

#if !defined(_WIN32)
// Windows hands the environment over as UTF-16, which has an exact UTF-8 form.
TEST_F(Storage, ADataFolderWhosePathIsNotUtf8IsRefusedAndSaid) {
    const fs::path home = home_.root() / "caf\xe9";
    fs::create_directories(home);
    name_home(home);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(start());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("not UTF-8"));
}
#endif

TEST_F(Storage, LetterCaseIsTheSystems) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(write("Save.sav", "first"));
    ASSERT_TRUE(write("SAVE.SAV", "second"));
#if defined(_WIN32)
    // As Windows compares names: one file, which keeps its first spelling.
    EXPECT_EQ(cloud_tree(), std::set<std::string>{"Save.sav"});
    EXPECT_EQ(read("save.sav"), "second");
#else
    EXPECT_EQ(cloud_tree(), (std::set<std::string>{"SAVE.SAV", "Save.sav"}));
    EXPECT_EQ(read("save.sav"), "");
#endif
}

// ---- Timestamps ----

struct TimeCase {
    const char *label;
    std::int64_t seconds;
    std::int32_t nanoseconds;
    std::int64_t answer;
};

void PrintTo(const TimeCase &c, std::ostream *out) { *out << c.label; }

class Timestamp : public Storage, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(Timestamp, IsTheLastWriteInWholeSeconds) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(write("dated", "d"));
    ASSERT_TRUE(set_modified(cloud("dated"), GetParam().seconds, GetParam().nanoseconds));
    EXPECT_EQ(storage().GetFileTimestamp("dated"), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Dates, Timestamp,
                         ::testing::Values(TimeCase{"Year2200", 7258118400, 0, 7258118400},
                                           TimeCase{"JustPast32Bits", 4294967296, 0, 4294967296},
                                           TimeCase{"Year1960", -315619200, 0, -315619200},
                                           TimeCase{"HalfASecondBefore1970", -1, 500000000, -1},
                                           TimeCase{"Year2001AndAFraction", 1000000000, 999999900,
                                                    1000000000}),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- The quota ----

TEST_F(Storage, QuotaCountsFilesInFoldersAcrossSessions) {
    ASSERT_TRUE(start("quota_bytes = 100\n"));
    const std::string data(100, 'q');
    ASSERT_TRUE(write("a/b/c", data.substr(0, 60)));
    EXPECT_FALSE(write("d/e", data.substr(0, 41)));
    EXPECT_TRUE(write("d/e", data.substr(0, 40))); // exactly full
    EXPECT_TRUE(write("a/b/c", data.substr(0, 60)));
    EXPECT_FALSE(write("a/b/c", data.substr(0, 61)));
    stop();

    ASSERT_TRUE(start()); // the total kept from the last session
    EXPECT_FALSE(write("f", "1"));
    EXPECT_TRUE(storage().FileDelete("d/e"));
    EXPECT_TRUE(write("a/x", data.substr(0, 40)));
    EXPECT_FALSE(write("a/y", "1"));
}

TEST_F(Storage, ASpoiledTotalIsCountedAgain) {
    ASSERT_TRUE(start("quota_bytes = 100\n"));
    ASSERT_TRUE(write("a/b", std::string(90, 'q')));
    std::ofstream(home_.path() / "users" / "player" / "remote.lock", std::ios::binary) << "rubbish";
    EXPECT_FALSE(write("c", std::string(11, 'q')));
    EXPECT_TRUE(write("c", std::string(10, 'q')));
}

// ---- Several processes ----

TEST_F(Storage, ACloudFolderRemovedBetweenSessionsCountsNothing) {
    ASSERT_TRUE(start("quota_bytes = 1000\n"));
    ASSERT_TRUE(write("saves/slot", std::string(900, 'o')));
    stop();
    fs::remove_all(cloud());

    ASSERT_TRUE(start());
    EXPECT_TRUE(write("slot", std::string(1000, 'n'))) << "the quota still counts the files removed";
}

TEST_F(Storage, TwoWritersAndAReaderOfOneFileInOtherProcesses) {
    // A whole record to begin with, so that the reader always finds one.
    std::vector<int> first = run_workers("localsteam_worker", {{"hammer", "shared.sav", "1", "seed"}});
    ASSERT_EQ(first, std::vector<int>{0});
    std::vector<int> statuses = run_workers("localsteam_worker", {{"hammer", "shared.sav", "100", "one"},
                                                                  {"hammer", "shared.sav", "100", "two"},
                                                                  {"read", "shared.sav", "300"}});
    EXPECT_EQ(statuses, (std::vector<int>{0, 0, 0})) << "see each worker's complaints above";
    EXPECT_EQ(cloud_tree(), std::set<std::string>{"shared.sav"}) << "no temporary file is left";
}

TEST_F(Storage, FourProcessesNeverPassTheQuota) {
    home_.write("localsteam.ini", "quota_bytes = 5000\n");
    std::vector<int> statuses = run_workers("localsteam_worker", {{"fill", "w0", "30", "100"},
                                                                  {"fill", "w1", "30", "100"},
                                                                  {"fill", "w2", "30", "100"},
                                                                  {"fill", "w3", "30", "100"}});
    EXPECT_EQ(statuses, (std::vector<int>{0, 0, 0, 0}));
    std::uintmax_t used = 0;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(cloud()))
        used += entry.is_regular_file() ? entry.file_size() : 0;
    EXPECT_EQ(used, 5000u) << "filled to the byte, and not one past";
}

// Deletes at once in other processes: each takes its own file's bytes off
// the one running total and none of another's, or the quota would go on
// counting files that are gone. The files are made by hand with no lock file,
// which the first worker then counts, so that the workers only delete; in a
// few rounds, as their deletes meet by chance.
TEST_F(Storage, DeletesInFourProcessesKeepTheTotal) {
#if defined(_WIN32)
    constexpr int files = 50; // a delete takes Wine milliseconds: fewer meet as often
#else
    constexpr int files = 200;
#endif
    constexpr int rounds = 4, workers = 4, bytes = 10, quota = workers * files * bytes;
    home_.write("localsteam.ini", "quota_bytes = " + std::to_string(quota) + "\n");
    for (int round = 1; round <= rounds; ++round) {
        std::vector<std::vector<std::string>> jobs;
        for (int w = 0; w < workers; ++w) {
            const std::string folder = "d" + std::to_string(w);
            for (int file = 0; file < files; ++file)
                home_.write("users/player/remote/" + folder + "/" + std::to_string(file),
                            std::string(bytes, 'd'));
            jobs.push_back({"delete", folder, std::to_string(files)});
        }
        fs::remove(home_.path() / "users" / "player" / "remote.lock");
        ASSERT_EQ(run_workers("localsteam_worker", jobs), std::vector<int>(workers, 0))
            << "round " << round << "; see each worker's complaints above";
        ASSERT_TRUE(start());
        ASSERT_TRUE(write("all", std::string(quota, 'a')))
            << "round " << round << ": the total still counts deleted files";
        ASSERT_TRUE(storage().FileDelete("all"));
        stop();
    }
}

} // namespace
} // namespace brenlow_test

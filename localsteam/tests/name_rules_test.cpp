// Every rule of the cloud name checks, each shown with a name that would
// reach another file, a device or a place outside the storage folder if the
// rule were missing, and the names at the limits that the rules let through.
#include <gmock/gmock.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lifecycle/steam_surface.h"
#include "localsteam_control.h"
#include "temporary_home.h"

namespace brenlow_test {
namespace {

// Cloud files that the refused names below would alias, and files beside and
// outside the storage folder that they would reach.
// NOLINTNEXTLINE(cert-err58-cpp): test data, made before any test runs
const std::map<std::string, std::string> planted_cloud_files = {
    {"save", "kept: save"}, {"save.txt", "kept: save.txt"}, {"saves/slot", "kept: saves/slot"}};

class NameRules : public ::testing::Test {
protected:
    void SetUp() override {
        LocalSteam_Reset();
        ASSERT_TRUE(SteamAPI_Init());
        storage_ = SteamRemoteStorage();
        ASSERT_NE(storage_, nullptr);
        for (const auto &[name, text] : planted_cloud_files)
            ASSERT_TRUE(
                storage_->FileWrite(name.c_str(), text.data(), static_cast<std::int32_t>(text.size())));
        home_.write("users/player/escape.txt", "kept: escape");
        std::ofstream(home_.root() / "outside.txt") << "kept: outside";
    }
    void TearDown() override { LocalSteam_Reset(); }

    // A name may say where the data folder is.
    std::string expanded(std::string name) const {
        const std::string mark = "{home}";
        if (std::size_t at = name.find(mark); at != std::string::npos)
            name.replace(at, mark.size(), home_.path().generic_string());
        return name;
    }

    TemporaryHome home_;
    ISteamRemoteStorage *storage_ = nullptr;
};

struct RefusedCase {
    const char *label;
    std::string name;
    const char *would_reach;
};

void PrintTo(const RefusedCase &c, std::ostream *out) { *out << c.label; }

class RefusedByRule : public NameRules, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedByRule, ReachesNothing) {
    const std::map<std::string, std::string> before = snapshot(home_.root());
    const std::string name = expanded(GetParam().name);
    char back[64];
    std::memset(back, '?', sizeof back);
    EXPECT_FALSE(storage_->FileWrite(name.c_str(), "evil", 4));
    EXPECT_EQ(storage_->FileRead(name.c_str(), back, sizeof back), 0);
    EXPECT_EQ(back[0], '?');
    EXPECT_EQ(storage_->GetFileSize(name.c_str()), 0);
    EXPECT_EQ(storage_->GetFileTimestamp(name.c_str()), 0);
    EXPECT_FALSE(storage_->FileDelete(name.c_str()));
    EXPECT_EQ(snapshot(home_.root()), before)
        << "without its rule, this name would reach " << GetParam().would_reach;
}

std::vector<RefusedCase> refused_by_rule() {
    const std::string n255(255, 'n');
    return {
        // Empty, or longer than 260 bytes even when no component passes 255.
        {"Empty", "", "the storage folder itself"},
        {"Over260InShortComponents", n255 + "/" + std::string(5, 'm'), "a path longer than Windows allows"},
        // Absolute, or a drive: outside the storage folder.
        {"AbsoluteToAFileBeside", "{home}/users/player/escape.txt", "users/player/escape.txt"},
        {"DriveRelativeParent", "C:../escape.txt", "a file relative to drive C's folder"},
        // A colon elsewhere: an NTFS stream of an existing file.
        {"DataStreamOfAFile", "save.txt::$DATA", "save.txt"},
        // . and .. components.
        {"ParentBackIn", "saves/../save", "save"},
        {"ParentOut", "saves/../../escape.txt", "users/player/escape.txt"},
        {"DotInside", "saves/./slot", "saves/slot"},
        // Backslashes: separators to Windows.
        {"BackslashSeparator", "saves\\slot", "saves/slot"},
        {"BackslashParentOut", R"(saves\..\..\escape.txt)", "users/player/escape.txt"},
        // Control characters, at both ends of their range and DEL.
        {"ControlFirst", "save\x01", "a name Windows refuses"},
        {"ControlLast", "save\x1f", "a name Windows refuses"},
        {"DeleteCharacter", "save\x7f", "a name Windows refuses"},
        // Wildcards and the other characters Windows forbids.
        {"WildcardQuestion", "sav?", "save, for any call that matches patterns"},
        {"WildcardStar", "s*", "save, for any call that matches patterns"},
        {"LessThan", "save<", "save, as DOS wildcards"},
        {"GreaterThan", "save>", "save, as DOS wildcards"},
        {"QuoteDot", "save\"txt", "save.txt, as a DOS wildcard"},
        {"Pipe", "save|x", "a name Windows refuses"},
        // What Windows drops from the end of a component.
        {"TrailingDot", "save.", "save"},
        {"TrailingDots", "save...", "save"},
        {"TrailingSpace", "save ", "save"},
        {"TrailingDotInFolder", "saves./slot", "saves/slot"},
        {"TrailingSpaceInFolder", "saves /slot", "saves/slot"},
        // Devices, in any folder, with any extension, as a folder.
        {"Console", "CON", "the console"},
        {"Printer", "PRN.txt", "the printer"},
        {"NulInFolder", "saves/nul", "the null device"},
        {"NulAsFolder", "NUL/save", "the null device"},
        {"NulSpacesBeforeExtension", "Nul  .sav", "the null device"},
        {"SerialPort", "com1.sav", "a serial port"},
        {"ParallelPort", "LPT9", "a parallel port"},
        {"ConsoleInput", "CONIN$", "the console's input"},
        {"ConsoleOutput", "conout$.log", "the console's output"},
        // Empty components.
        {"DoubleSlash", "saves//slot", "saves/slot"},
        {"TrailingSlash", "saves/slot/", "saves/slot"},
        {"LeadingSlashOnly", "/", "the root of the drive"},
    };
}

INSTANTIATE_TEST_SUITE_P(Rules, RefusedByRule, ::testing::ValuesIn(refused_by_rule()),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(NameRules, NoNameIsRefused) {
    char back[8];
    EXPECT_FALSE(storage_->FileWrite(nullptr, "evil", 4));
    EXPECT_EQ(storage_->FileRead(nullptr, back, sizeof back), 0);
    EXPECT_EQ(storage_->GetFileSize(nullptr), 0);
    EXPECT_EQ(storage_->GetFileTimestamp(nullptr), 0);
    EXPECT_FALSE(storage_->FileDelete(nullptr));
}

// The accepted side: each name is its own file, exactly where it says, and
// goes through every call.
struct AcceptedCase {
    const char *label;
    std::string name;
};

void PrintTo(const AcceptedCase &c, std::ostream *out) { *out << c.label; }

class AcceptedAtTheLimit : public NameRules, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedAtTheLimit, IsItsOwnFile) {
    const std::string name = GetParam().name;
    const std::string data = "data of " + std::string(GetParam().label);
    const std::int64_t before = std::time(nullptr);
    if (name.size() == 260) { // where Windows would stop without long paths
        EXPECT_GT((home_.cloud_folder() / name).native().size(), 260u);
    }
    ASSERT_TRUE(storage_->FileWrite(name.c_str(), data.data(), static_cast<std::int32_t>(data.size())));
    EXPECT_EQ(read_file(home_.cloud_folder() / name), data);
    EXPECT_EQ(storage_->GetFileSize(name.c_str()), static_cast<std::int32_t>(data.size()));
    EXPECT_GE(storage_->GetFileTimestamp(name.c_str()), before - 2);
    std::string back(data.size() + 8, '?');
    EXPECT_EQ(storage_->FileRead(name.c_str(), back.data(), static_cast<std::int32_t>(back.size())),
              static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(back.substr(0, data.size()), data);
    for (const auto &[planted, text] : planted_cloud_files)
        EXPECT_EQ(read_file(home_.cloud_folder() / planted), text) << name << " touched " << planted;
    EXPECT_TRUE(storage_->FileDelete(name.c_str()));
    EXPECT_EQ(storage_->GetFileSize(name.c_str()), 0);
}

std::vector<AcceptedCase> accepted_at_the_limit() {
    const std::string n255(255, 'n');
    return {
        // 260 bytes: the longest name, with the longest component there is.
        {"Longest", n255 + "/abcd"},
        {"LongestInManyComponents",
         std::string(85, 'a') + "/" + std::string(85, 'b') + "/" + std::string(88, 'c')},
        {"LongestComponentAlone", n255},
        // Next to what the rules refuse.
        {"LooksShortened", "backup~2.sav"},
        {"ShortFormOfAnother", "SAVE~1"},
        {"InnerSpace", "my save"},
        {"LeadingSpace", " save"},
        {"InnerDots", "x..y"},
        {"LeadingDot", ".hidden"},
        {"DotsInFolder", "saves.old/slot.bak"},
        {"DeviceLonger", "COM10"},
        {"DeviceShorter", "LPT"},
        {"DeviceInside", "CONSOLE.log"},
        {"DeviceWithSuffix", "nul_save"},
        {"Punctuation", "a-b_c+d=e,f;g[h]i{j}k'l!m@n#o$p%q^r&s(t)u~"},
        {"LastCharacterBeforeDelete", "save~"},
        {"FirstCharacterAfterControl", "save x"},
    };
}

INSTANTIATE_TEST_SUITE_P(Names, AcceptedAtTheLimit, ::testing::ValuesIn(accepted_at_the_limit()),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace brenlow_test

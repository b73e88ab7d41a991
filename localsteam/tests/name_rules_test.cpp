// Every rule of the cloud name checks, each shown with a name that would
// reach another file, a device or a place outside the storage folder if the
// rule were missing, and the names at the limits that the rules let through.
// This is the one table of cloud names: the other suites leave names to it.
#include <gmock/gmock.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <utility>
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

    // A name may say where the data folder is, or the root folder it is in
    // (in this system's own spelling).
    std::string expanded(std::string name) const {
        for (const auto &[mark, path] :
             {std::pair<std::string, std::string>{"{home}", home_.path().generic_string()},
              {"{root}", home_.root().string()}})
            if (std::size_t at = name.find(mark); at != std::string::npos)
                name.replace(at, mark.size(), path);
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
        {"LongerThan260", std::string(261, 'a'), "a path longer than Windows allows"},
        // Absolute, or a drive: outside the storage folder.
        {"Absolute", "/outside.txt", "outside.txt at the root of the drive"},
        {"AbsoluteToARealFile", "{root}/outside.txt", "outside.txt beside the data folder"},
        {"AbsoluteToAFileBeside", "{home}/users/player/escape.txt", "users/player/escape.txt"},
        {"DriveRelative", "C:outside.txt", "a file in drive C's working folder"},
        {"DriveRelativeParent", "C:../escape.txt", "a file relative to drive C's folder"},
        {"DriveAbsolute", "C:\\outside.txt", "outside.txt at the root of drive C"},
        // A colon elsewhere: an NTFS stream of an existing file.
        {"DataStreamOfAFile", "save.txt::$DATA", "save.txt"},
        {"ColonStream", "save.txt:hidden", "a hidden stream of save.txt"},
        // . and .. components.
        {"Parent", "../escape.txt", "users/player/escape.txt"},
        {"ParentBackIn", "saves/../save", "save"},
        {"ParentOut", "saves/../../escape.txt", "users/player/escape.txt"},
        {"FarParent", "../../../../outside.txt", "outside.txt beside the data folder"},
        {"EndsInParent", "saves/..", "the storage folder itself"},
        {"Dot", "./save", "save"},
        {"DotInside", "saves/./slot", "saves/slot"},
        // Backslashes: separators to Windows.
        {"BackslashSeparator", "saves\\slot", "saves/slot"},
        {"BackslashParent", "..\\escape.txt", "users/player/escape.txt"},
        {"BackslashParentOut", R"(saves\..\..\escape.txt)", "users/player/escape.txt"},
        // Control characters, at both ends of their range and DEL.
        {"ControlFirst", "save\x01", "a name Windows refuses"},
        {"Tab", "tab\tname", "a name Windows refuses"},
        {"Newline", "line\nbreak", "a name Windows refuses"},
        {"ControlLast", "save\x1f", "a name Windows refuses"},
        {"DeleteCharacter", "save\x7f", "a name Windows refuses"},
        {"Delete", "del\x7f", "a name Windows refuses"},
        // Wildcards and the other characters Windows forbids.
        {"WildcardQuestion", "sav?", "save, for any call that matches patterns"},
        {"Question", "save?", "saves, for any call that matches patterns"},
        {"WildcardStar", "s*", "save, for any call that matches patterns"},
        {"Wildcard", "save*", "save, save.txt and saves, for any call that matches patterns"},
        {"LessThan", "save<", "save, as DOS wildcards"},
        {"GreaterThan", "save>", "save, as DOS wildcards"},
        {"Angle", "a<b>", "the names it matches, as DOS wildcards"},
        {"QuoteDot", "save\"txt", "save.txt, as a DOS wildcard"},
        {"Quote", "a\"b", "a.b, as a DOS wildcard"},
        {"Pipe", "save|x", "a name Windows refuses"},
        {"PipeBetweenLetters", "a|b", "a name Windows refuses"},
        // What Windows drops from the end of a component.
        {"TrailingDot", "save.", "save"},
        {"TrailingDots", "save...", "save"},
        {"TrailingSpace", "save ", "save"},
        {"TrailingDotInFolder", "saves./slot", "saves/slot"},
        {"TrailingSpaceInFolder", "saves /slot", "saves/slot"},
        // Devices, in any folder, with any extension, as a folder, in any
        // case, numbered 0 to 9 or with the superscript digits Windows takes.
        {"Console", "CON", "the console"},
        {"Printer", "PRN.txt", "the printer"},
        {"NulInFolder", "saves/nul", "the null device"},
        {"NulWithExtension", "nul.txt", "the null device"},
        {"NulAsFolder", "NUL/save", "the null device"},
        {"DeviceAsFolder", "nul/save", "the null device"},
        {"NulSpacesBeforeExtension", "Nul  .sav", "the null device"},
        {"AuxWithSpace", "aux .txt", "the auxiliary device"},
        {"SerialPort", "com1.sav", "a serial port"},
        {"Com1MixedCase", "Com1", "a serial port"},
        {"Com0", "COM0", "a serial port"},
        {"ComSuperscriptOne", "COM\xC2\xB9", "a serial port"},
        {"ComSuperscriptTwoInFolder", "saves/com\xC2\xB2.sav", "a serial port"},
        {"ParallelPort", "LPT9", "a parallel port"},
        {"Lpt9InFolder", "logs/LPT9.log", "a parallel port"},
        {"Lpt0WithExtension", "lpt0.txt", "a parallel port"},
        {"LptSuperscriptThree", "LPT\xC2\xB3", "a parallel port"},
        {"SuperscriptDeviceAsFolder", "saves/Lpt\xC2\xB9/slot", "a parallel port"},
        {"ConsoleInput", "CONIN$", "the console's input"},
        {"ConsoleOutput", "conout$.log", "the console's output"},
        // Empty components.
        {"DoubleSlash", "saves//slot", "saves/slot"},
        {"TrailingSlash", "saves/slot/", "saves/slot"},
        {"FolderAndSlash", "saves/", "the folder saves"},
        {"LeadingSlashOnly", "/", "the root of the drive"},
        // The platform's own temporary files, in any case.
        {"TemporaryFileName", ".localsteam-0123456789abcdef0123456789abcdef.tmp",
         "a writer's temporary file"},
        {"TemporaryNameInAnyCase", "saves/.LocalSteam-x.tmp", "a writer's temporary file"},
        // Not UTF-8: each system would spell the name its own way.
        {"NotUtf8", "save\xff.sav", "a file no other call could name again"},
        {"Utf8Overlong", "\xc0\xaf.sav", "/.sav, to a decoder that takes overlong forms"},
        {"Utf8OverlongOfThreeBytes", "\xe0\x80\xaf.sav", "/.sav, to a decoder that takes overlong forms"},
        {"Utf8LeadAfterLead", "\xc3\xc3.sav", "a file no other call could name again"},
        {"Utf8Surrogate", "\xed\xa0\x80.sav", "a name UTF-16 cannot hold"},
        {"Utf8CutShort", "saves/\xe3\x81", "a file no other call could name again"},
        {"Utf8PastUnicode", "\xf4\x90\x80\x80.sav", "a name UTF-16 cannot hold"},
        // Within the rules, but a component longer than the file system
        // takes, after a folder the write has made: it must go again.
        {"ComponentTooLongAfterANewFolder", "a/" + std::string(256, 'c') + "/b",
         "a folder a left behind, that keeps a later file a from being written"},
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
        EXPECT_GT((home_.cloud_folder() / fs::u8path(name)).native().size(), 260u);
    }
    ASSERT_TRUE(storage_->FileWrite(name.c_str(), data.data(), static_cast<std::int32_t>(data.size())));
    EXPECT_EQ(read_file(home_.cloud_folder() / fs::u8path(name)), data);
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
        {"LooksShortenedInAFolder", "saves/LONGNA~1.SAV"},
        {"ShortFormOfAnother", "SAVE~1"},
        {"InnerSpace", "my save"},
        {"LeadingSpace", " save"},
        {"InnerDots", "x..y"},
        {"SeveralDots", "a.b.c"},
        {"LeadingDot", ".hidden"},
        {"DotsInFolder", "saves.old/slot.bak"},
        {"DeviceLonger", "COM10"},
        {"DeviceShorter", "LPT"},
        {"DeviceInside", "CONSOLE.log"},
        {"DeviceStartsTheName", "CONSOLE.txt"},
        {"DeviceStartsANameInAFolder", "saves/nulled.sav"},
        {"DeviceWithSuffix", "nul_save"},
        {"DeviceBeforeAHyphen", "con-fig"},
        // Only superscripts one to three make a device; a digit after one makes none.
        // The split literal keeps the 0 out of the escape before it.
        {"ComSuperscriptFour", "COM\xE2\x81\xB4"},
        {"ComSuperscriptOneAndADigit",
         "COM\xC2\xB9"
         "0"}, // NOLINT(bugprone-suspicious-missing-comma)
        {"Punctuation", "a-b_c+d=e,f;g[h]i{j}k'l!m@n#o$p%q^r&s(t)u~"},
        {"LastCharacterBeforeDelete", "save~"},
        {"FirstCharacterAfterControl", "save x"},
    };
}

INSTANTIATE_TEST_SUITE_P(Names, AcceptedAtTheLimit, ::testing::ValuesIn(accepted_at_the_limit()),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace brenlow_test

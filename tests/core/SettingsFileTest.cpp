/*
 * Exercises the settings store from the key table up to files on disk. Pure text tests pair
 * serialize with parse: a record is written as one key=value line per field and must come back
 * equal, while broken lines must leave the default record untouched. The file tests then run
 * saveSettings and loadSettings in a temporary folder, arrange obstacles there such as links,
 * folders or garbage, and check the result, the files left behind and the warnings logged. parse
 * stores what it reads without range checks and loadSettings sanitises afterwards, so records
 * compared after a load must already be sane.
 */
#include "core/SettingsFile.h"

#include <gtest/gtest.h>

#include "core/Log.h"
#include "support/TempDir.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;

// Splits at line feeds. A final line feed adds no empty entry, so "a\nb\n" gives two lines, and
// the counts below are counts of real lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

using test::readFile;
using test::writeFile;

// A record in which every field differs from its default (and lies inside its permitted range, so that
// loading keeps it), with values whose decimal forms are not short.
Settings everyFieldChanged() {
    Settings s;
    int n = 0;
    // The visitor takes each field by reference and picks a new value by type, so a new setting of
    // a handled type is covered without editing this function. n is the field's position in the
    // table, starting at 1.
    visitFields(s, [&n](std::string_view key, auto& field) {
        using T = std::decay_t<decltype(field)>;
        ++n;
        if constexpr (std::is_same_v<T, bool>) {
            field = !field;
        } else if constexpr (std::is_same_v<T, int>) {
            // Steps down because a default may sit at the top of its range; 0 steps up to 1
            // instead of turning negative.
            field = field == 0 ? 1 : field - 1;
        } else if constexpr (std::is_same_v<T, float>) {
            // Scaling keeps the value near its default: the tenth field is multiplied by 0.91.
            // Zero cannot be changed by scaling, so it becomes one third, which has no short
            // decimal form.
            field = field == 0.0f ? 1.0f / 3.0f : field * (0.9f + 0.001f * static_cast<float>(n));
        } else if constexpr (std::is_same_v<T, double>) {
            field = 1781234567.123 / 7.0 + n;
        } else if constexpr (std::is_same_v<T, std::string>) {
            // The value holds "=", "#", a blank and a non-ASCII letter, so a reader that split at
            // a later sign or cut off a trailing comment would lose part of it. Including the key
            // makes each string different, which exposes swapped fields.
            field = "https://wert.example/" + std::string(key) + "?ä=1 x#2=3";
        } else if constexpr (std::is_same_v<T, Color3>) {
            field = Color3{1.0f / 3.0f, 2.0f / 3.0f, 1.0f / 7.0f};
        } else {
            // Spreads the elements from -11.5 in steps of 2.3, so ten gains end at 9.2 and a
            // mixed-up order would show.
            for (std::size_t i = 0; i < field.size(); ++i) field[i] = -11.5f + 2.3f * static_cast<float>(i);
        }
    });
    return s;
}

// Both sets drop duplicates: a key used twice shrinks the first, and two keys bound to one member
// shrink the second. A new setting therefore has to raise both counts here and the line counts of
// 129 elsewhere, which are 128 fields plus the header.
TEST(SettingsFileTest, EveryKeyNamesItsOwnMember) {
    Settings s;
    std::set<std::string> keys;
    std::set<const void*> members;
    visitFields(s, [&](std::string_view key, auto& field) {
        keys.emplace(key);
        members.insert(&field);
    });
    EXPECT_EQ(keys.size(), 128u);
    EXPECT_EQ(members.size(), 128u);
}

TEST(SettingsFileTest, DefaultFileHasHeaderAndOneLinePerKeyInFileOrder) {
    const std::string text = serialize(Settings{});
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 129u);
    EXPECT_EQ(lines.front(), "# Velmoria Einstellungen");
    EXPECT_EQ(lines[1], "language=0");
    EXPECT_EQ(lines.back(), "donation_hint_disabled=false");
    for (const char* line : {"background_saver=true", "render_scale=1", "smoothing=0.55",
                             "custom_color_1=0.42,0.66,1", "custom_color_3=1,0.56,0.64",
                             "eq_gains=0,0,0,0,0,0,0,0,0,0", "alarm_station_url=", "remote_port=8765",
                             "light_color=1,0.45,0.1", "wled_fx=-1", "update_last_check=0"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    // Prefixes are passed with their "=" so that a longer key with the same beginning cannot
    // match. A missing prefix gives lines.size(), and since the comparisons below add 1 on one
    // side, two missing keys do not pass as neighbours.
    const auto indexOf = [&lines](std::string_view prefix) {
        return std::find_if(lines.begin(), lines.end(), [prefix](const std::string& l) { return l.starts_with(prefix); }) -
               lines.begin();
    };
    // The file keeps the table's order where the record's declaration order differs.
    EXPECT_EQ(indexOf("show_titles="), indexOf("color_cycle=") + 1);
    EXPECT_EQ(indexOf("title_seconds="), indexOf("show_titles=") + 1);
    EXPECT_EQ(indexOf("cover_transition="), indexOf("clock_seconds=") + 1);
    EXPECT_EQ(indexOf("glow="), indexOf("custom_color_3=") + 1);
}

TEST(SettingsFileTest, EveryFieldSurvivesWritingAndReading) {
    const Settings changed = everyFieldChanged();
    const std::vector<std::string> defaultLines = linesOf(serialize(Settings{}));
    const std::vector<std::string> changedLines = linesOf(serialize(changed));
    ASSERT_EQ(changedLines.size(), defaultLines.size());
    for (std::size_t i = 1; i < changedLines.size(); ++i) EXPECT_NE(changedLines[i], defaultLines[i]);

    // The record is compared as it is and then once more after sanitize, so the round trip is
    // checked for raw values as well as for those that saved files normally hold.
    EXPECT_EQ(parse(serialize(changed)), changed);
    Settings sane = changed;
    sanitize(sane);
    EXPECT_EQ(parse(serialize(sane)), sane);
}

TEST(SettingsFileTest, MissingAndUnknownKeysKeepTheDefaults) {
    Settings expected;
    expected.mode = 7;
    EXPECT_EQ(parse("mode=7"), expected);
    // "modes=9" begins with the known key "mode"; matching by prefix would set mode to 9 instead
    // of leaving it at 7.
    EXPECT_EQ(parse("# Velmoria Einstellungen\nunknown_key=5\nmode=7\nmodes=9\n\n"), expected);
    EXPECT_EQ(parse(""), Settings{});
}

// One line of a file and what it does to a default record.
struct LineCase {
    const char* name;
    std::string text;
    // Edits a default record into the expected result, so a case also fails if its line changes a
    // field that it does not mention.
    std::function<void(Settings&)> expect;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase. It makes failure output show the case name.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class SettingsLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SettingsLineTest, AppliesValidLinesAndIgnoresBrokenOnes) {
    Settings expected;
    GetParam().expect(expected);
    EXPECT_EQ(parse(GetParam().text), expected);
}

const auto kMode7 = [](Settings& s) { s.mode = 7; };
const auto kNothing = [](Settings&) {};

// Lists of numbers are taken whole or not at all: "custom_color_2=1,x,0" must not leave a
// half-changed colour, and the trailing comma after ten gains spoils the line. A bad line also
// does not undo an earlier good one, so "mode=7" followed by "mode=x" stays 7. "band_count=8" is
// stored as 8 because parse does not check ranges; loadSettings later turns the same line into 16.
// Case names become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsLineTest,
    ::testing::Values(
        LineCase{"BlanksAroundSign", "mode = 7", kMode7}, LineCase{"Indented", "  \tmode=7", kMode7},
        LineCase{"CarriageReturn", "mode=7\r\nglow=2\r\n",
                 [](Settings& s) {
                     s.mode = 7;
                     s.glow = 2.0f;
                 }},
        LineCase{"KeyIsCaseSensitive", "Mode=7", kNothing}, LineCase{"NoSign", "mode 7", kNothing},
        LineCase{"EmptyKey", "=7", kNothing}, LineCase{"IntNotANumber", "band_count=abc", kNothing},
        LineCase{"IntPlusSign", "band_count=+5", kNothing}, LineCase{"IntTooLarge", "band_count=5000000000", kNothing},
        LineCase{"IntHex", "band_count=0x20", kNothing}, LineCase{"IntOnlySign", "band_count=-", kNothing},
        LineCase{"IntNegative", "wled_fx=-12", [](Settings& s) { s.wled_fx = -12; }},
        LineCase{"IntOutOfRangeStoredUnsanitised", "band_count=8", [](Settings& s) { s.band_count = 8; }},
        LineCase{"BoolYes", "auto_gain=yes", kNothing}, LineCase{"BoolUpperCase", "auto_gain=FALSE", kNothing},
        LineCase{"BoolZero", "auto_gain=0", [](Settings& s) { s.auto_gain = false; }},
        LineCase{"BoolOne", "muted=1", [](Settings& s) { s.muted = true; }},
        LineCase{"FloatDecimalComma", "volume=0,5", kNothing},
        LineCase{"FloatExponent", "volume=25e-2", [](Settings& s) { s.volume = 0.25f; }},
        LineCase{"FloatNan", "volume=nan", kNothing},
        LineCase{"DoubleBig", "usage_seconds=1e12", [](Settings& s) { s.usage_seconds = 1e12; }},
        LineCase{"ColorRed", "custom_color_1=1,0,0", [](Settings& s) { s.custom_colors[0] = Color3{1, 0, 0}; }},
        LineCase{"ColorBlanksInParts", "light_color= 0.5 ,\t0.25, 1",
                 [](Settings& s) { s.light_color = Color3{0.5f, 0.25f, 1.0f}; }},
        LineCase{"ColorTwoParts", "custom_color_1=1,0", kNothing},
        LineCase{"ColorFourParts", "custom_color_1=1,0,0,0", kNothing},
        LineCase{"ColorBadPart", "custom_color_2=1,x,0", kNothing},
        LineCase{"EqThreeGains", "eq_gains=1,2,3", kNothing},
        LineCase{"EqTrailingComma", "eq_gains=1,2,3,4,5,6,7,8,9,10,", kNothing},
        LineCase{"EqTen", "eq_gains=1,2,3,4,5,6,7,8,9,-10",
                 [](Settings& s) { s.eq_gains = {1, 2, 3, 4, 5, 6, 7, 8, 9, -10}; }},
        LineCase{"StringEmpty", "wled_host=", kNothing},
        LineCase{"StringWithSign", "hue_bridge=a=b", [](Settings& s) { s.hue_bridge = "a=b"; }},
        LineCase{"StringTrimmed", "hue_user=  user \r", [](Settings& s) { s.hue_user = "user"; }},
        LineCase{"Comment", "#mode=7", kNothing}, LineCase{"IndentedComment", "   # mode=7", kNothing},
        LineCase{"LaterValidWins", "mode=7\nmode=9", [](Settings& s) { s.mode = 9; }},
        LineCase{"LaterInvalidKeepsEarlier", "mode=7\nmode=x", kMode7},
        LineCase{"LastLineWithoutLineFeed", "glow=1\nmode=7", kMode7}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// A raw line break would end the value early and let the rest be read as a line of its own. Each
// break character becomes one space, so "\r\n" turns into two, and the file keeps its 129 lines.
TEST(SettingsFileTest, LineBreaksInStringsBecomeSpaces) {
    Settings s;
    s.alarm_station_name = "Radio\nEins\r\nzwei";
    s.remote_room = "raum";
    const std::string text = serialize(s);
    EXPECT_EQ(linesOf(text).size(), 129u);
    // The searched text runs from the line feed before the key to the start of the next key, so
    // nothing extra can hide at either end of the value.
    EXPECT_NE(text.find("\nalarm_station_name=Radio Eins  zwei\nalarm_volume="), std::string::npos);
    EXPECT_EQ(parse(text).alarm_station_name, "Radio Eins  zwei");
}

// Serialising and reading back under a German locale for C and C++ (decimal comma, grouping point).
TEST(SettingsFileTest, NumbersIgnoreTheProcessLocale) {
    // Copied into a string because the buffer returned by setlocale may be overwritten by the next
    // call.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 missing (scripts/setup.sh)";
    const std::locale savedCpp = std::locale::global(std::locale("de_DE.UTF-8"));

    Settings s;
    s.usage_seconds = 1234567.5;
    // With German grouping this would be written as 12.345, and the number above as 1.234.567,5.
    s.window_width = 12345;
    const std::string text = serialize(s);
    const Settings back = parse(text);

    // The C++ locale goes back first: setting a named global locale also changes the C locale, so
    // the setlocale call has to come last. Both are restored before the checks run.
    std::locale::global(savedCpp);
    std::setlocale(LC_ALL, savedC.c_str());
    for (const char* line : {"\nsmoothing=0.55\n", "\nremote_port=8765\n", "\nwindow_width=12345\n",
                             "\nusage_seconds=1234567.5\n", "\ncustom_color_2=0.65,0.48,1\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(back, s);
}

// Saving and loading in a private folder of the test.
class SettingsSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tempDir_.path();
        path_ = dir_ / "settings.ini";
        // The name under which saveSettings builds the new file before moving it into place. Tests
        // put links, old files and folders here, so it has to match the name the saver uses.
        temp_ = dir_ / "settings.ini.tmp";
        logPath_ = dir_ / "velmoria.log";
        log::openFile(logPath_);
    }


    // The warnings logged since the start of the test (each case runs in a process of its own).
    std::string logged() const { return readFile(logPath_); }
    std::size_t warnings() const {
        const std::string text = logged();
        std::size_t count = 0;
        for (std::size_t at = text.find("[warn] "); at != std::string::npos; at = text.find("[warn] ", at + 1)) ++count;
        return count;
    }

    // Uses lstat so that a link is judged itself and not by its target. The mask drops the file
    // type and keeps the permission bits; a missing file gives 0, which matches none of the
    // expected modes.
    static unsigned modeOf(const fs::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return 0;
        return info.st_mode & 07777;
    }

    test::TempDir tempDir_{"velm_settings"};
    fs::path dir_;
    fs::path path_;
    fs::path temp_;
    fs::path logPath_;
};

TEST_F(SettingsSaveTest, SavesPrivatelyAndLoadsBack) {
    // With an empty mask, the 0600 checked below must come from the saver and not from the process
    // settings. The existing file is made 0644 to show that its mode is not inherited. The mask is
    // put back before the first ASSERT, which could leave the test early.
    const mode_t savedMask = ::umask(0);
    writeFile(path_, "mode=3\n");
    ::chmod(path_.c_str(), 0644);
    Settings s = everyFieldChanged();
    // loadSettings sanitises what it reads, so the final comparison holds only for a record that
    // is already sane.
    sanitize(s);
    const bool saved = saveSettings(s, path_);
    ::umask(savedMask);

    ASSERT_TRUE(saved);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_)));
    EXPECT_EQ(modeOf(path_), 0600u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_)));
    EXPECT_EQ(readFile(path_), serialize(s));
    EXPECT_EQ(loadSettings(path_), s);
}

TEST_F(SettingsSaveTest, SavingTwiceGivesIdenticalFiles) {
    Settings s;
    s.remote_key = "geheim";
    ASSERT_TRUE(saveSettings(s, path_));
    const std::string first = readFile(path_);
    ASSERT_TRUE(saveSettings(s, path_));
    EXPECT_EQ(readFile(path_), first);
}

TEST_F(SettingsSaveTest, LinkPlantedAtTheTemporaryPathIsNotFollowed) {
    const fs::path victim = dir_ / "victim.txt";
    writeFile(victim, "unberührt");
    ::chmod(victim.c_str(), 0644);
    // Writing through this link would change the victim's text, and setting the mode through it
    // would turn 0644 into 0600. Moving the link itself into place would make the settings path a
    // link, which the symlink_status check catches.
    fs::create_symlink(victim, temp_);
    const fs::path dangling = dir_ / "not-created.txt";

    Settings s;
    s.hue_user = "geheimer-nutzer";
    ASSERT_TRUE(saveSettings(s, path_));
    EXPECT_EQ(readFile(victim), "unberührt");
    EXPECT_EQ(modeOf(victim), 0644u);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_)));
    EXPECT_EQ(modeOf(path_), 0600u);
    EXPECT_EQ(loadSettings(path_).hue_user, "geheimer-nutzer");

    // Opening a dangling link for creation would create its target. create_symlink throws if the
    // name is taken, so this line also needs the first save to have cleared the temporary path.
    fs::create_symlink(dangling, temp_);
    ASSERT_TRUE(saveSettings(s, path_));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dangling)));
}

TEST_F(SettingsSaveTest, StaleTemporaryFileIsReplaced) {
    // If the old file were reused, its 0666 mode would survive, and without truncation leftover x
    // characters could follow the settings.
    writeFile(temp_, std::string(10000, 'x'));
    ::chmod(temp_.c_str(), 0666);
    ASSERT_TRUE(saveSettings(Settings{}, path_));
    EXPECT_EQ(readFile(path_), serialize(Settings{}));
    EXPECT_EQ(modeOf(path_), 0600u);
}

TEST_F(SettingsSaveTest, FailuresKeepTheOldFile) {
    EXPECT_FALSE(saveSettings(Settings{}, dir_ / "missing" / "settings.ini"));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));

    writeFile(path_, "mode=5\n");
    // A folder with something in it can be removed neither by unlink nor by rmdir, so the saver
    // cannot clear the name.
    fs::create_directories(temp_ / "blocker");  // the temporary file cannot be created
    EXPECT_FALSE(saveSettings(Settings{}, path_));
    EXPECT_EQ(readFile(path_), "mode=5\n");
    fs::remove_all(temp_);

    const fs::path folderTarget = dir_ / "folder.ini";
    fs::create_directories(folderTarget / "inside");  // the replacement fails
    EXPECT_FALSE(saveSettings(Settings{}, folderTarget));
    EXPECT_TRUE(fs::is_directory(folderTarget / "inside"));
}

TEST_F(SettingsSaveTest, EachFailedSaveLogsOneWarningNamingTheFile) {
    const fs::path blockedFolder = dir_ / "config";
    writeFile(blockedFolder, "x");  // the configuration path is a regular file
    struct Case {
        fs::path target;
        std::function<void()> arrange;
    };
    // Covers three stages of failure: the parent is no folder, the temporary file cannot be
    // created, and the final replacement is refused. The log is not reset in between, so the
    // expected count climbs from 1 to 3, and the target path in the message ties each warning to
    // its case.
    const Case cases[] = {
        {blockedFolder / "settings.ini", [] {}},
        {path_, [this] { fs::create_directories(temp_ / "blocker"); }},  // the temporary name is taken
        {dir_ / "folder.ini", [this] { fs::create_directories(dir_ / "folder.ini" / "inside"); }},
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_FALSE(saveSettings(Settings{}, c.target));
        EXPECT_EQ(warnings(), ++expected) << logged();
        EXPECT_NE(logged().find("[warn] Einstellungen konnten nicht gespeichert werden: " + c.target.string() + " ("),
                  std::string::npos) << logged();
    }
    ASSERT_TRUE(saveSettings(Settings{}, dir_ / "fine.ini"));
    EXPECT_EQ(warnings(), expected) << "a save that works is silent";
}

TEST_F(SettingsSaveTest, WhatIsNotARegularFileGivesTheDefaultsAndOneWarning) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // These need a check of the file type before reading. Opening a FIFO without a writer blocks,
    // and reading /dev/zero never reaches an end, so a loader without the check would hang here
    // instead of failing.
    const Case cases[] = {
        {"a folder", [this] { fs::create_directories(path_); }},
        {"a FIFO that nobody writes", [this] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }},
        {"a link to an endless device", [this] { fs::create_symlink("/dev/zero", path_); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path_);
        // Reopening starts an empty log, which the count of exactly one warning per case relies
        // on.
        log::openFile(logPath_);
        c.arrange();
        EXPECT_EQ(loadSettings(path_), Settings{});
        EXPECT_EQ(warnings(), 1u) << logged();
        EXPECT_NE(logged().find("[warn] Einstellungen nicht lesbar ("), std::string::npos) << logged();
        EXPECT_NE(logged().find(path_.string()), std::string::npos) << logged();
        EXPECT_FALSE(fs::exists(dir_ / "settings.ini.bad")) << "only a real file is kept aside";
    }
    fs::remove_all(path_);
    log::openFile(logPath_);
    EXPECT_EQ(loadSettings(path_), Settings{});
    EXPECT_EQ(logged(), "") << "a missing file is the normal first start";
}

TEST_F(SettingsSaveTest, AnUnusableFileIsKeptAsBadAndTheDefaultsApply) {
    std::string garbage;
    // 7919 is odd, so the sequence passes through all 256 byte values before repeating, zero bytes
    // and line feeds included. It starts 13, 252, 235 and is the same on every run.
    for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 256));
    // The first line is a valid setting, yet the defaults must apply: size alone rules the file
    // out.
    const std::string tooLarge = "mode=5\n" + std::string((1 << 20), '#');
    // Each start with an unusable file keeps its copy: the first as settings.ini.bad, then numbered.
    const std::string contents[] = {garbage, tooLarge, "nur Text ohne Einstellung\nnoch=eine\n"};
    const fs::path copies[] = {dir_ / "settings.ini.bad", dir_ / "settings.ini.bad.2", dir_ / "settings.ini.bad.3"};
    for (std::size_t run = 0; run < std::size(contents); ++run) {
        log::openFile(logPath_);
        writeFile(path_, contents[run]);
        EXPECT_EQ(loadSettings(path_), Settings{});
        EXPECT_FALSE(fs::exists(path_));
        EXPECT_EQ(warnings(), 1u) << logged();
        EXPECT_NE(logged().find("aufbewahrt als " + copies[run].string() + "\n"), std::string::npos) << logged();
    }
    // Checked after the last run, so a later copy that overwrote an earlier one would be noticed.
    for (std::size_t run = 0; run < std::size(contents); ++run) EXPECT_EQ(readFile(copies[run]), contents[run]);
    // A file this user may not read (root reads every file, so only other users can check this).
    if (::geteuid() != 0) {
        log::openFile(logPath_);
        writeFile(path_, "mode=5\n");
        ::chmod(path_.c_str(), 0);
        // Moving a file needs rights on its folder, not on the file, so even an unreadable file
        // can be set aside.
        EXPECT_EQ(loadSettings(path_), Settings{});
        EXPECT_TRUE(fs::exists(dir_ / "settings.ini.bad"));
        EXPECT_EQ(warnings(), 1u) << logged();
        EXPECT_NE(logged().find("Einstellungen unbrauchbar (Permission denied), aufbewahrt als "), std::string::npos)
            << logged();
    }
    // A file with some readable lines among broken ones keeps their values, as always.
    log::openFile(logPath_);
    // The line feeds around "mode=5" separate it from the garbage. One recognised setting is
    // enough to keep the file in place and the log silent.
    writeFile(path_, garbage + "\nmode=5\n" + garbage);
    EXPECT_EQ(loadSettings(path_).mode, 5);
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_EQ(logged(), "");
    // Empty files and files of comments are not broken.
    for (const char* content : {"", "\n\n", "# Velmoria Einstellungen\n"}) {
        writeFile(path_, content);
        EXPECT_EQ(loadSettings(path_), Settings{});
        EXPECT_TRUE(fs::exists(path_));
    }
    EXPECT_EQ(logged(), "");
}

// A file that could neither be used nor set aside (every name for a copy is taken, the last by a
// folder) stays as it is for the rest of the run: saves are refused without a further warning.
TEST_F(SettingsSaveTest, AnUnusableFileThatCannotBeSetAsideIsNeverWrittenOver) {
    const std::string garbage = "nur Text ohne Einstellung\n";
    writeFile(path_, garbage);
    // Takes the names settings.ini.bad, then .bad.2 up to .bad.20. The range has to cover each
    // name the loader tries, otherwise the file would be set aside after all.
    for (int copy = 1; copy <= 20; ++copy) {
        fs::create_directories(dir_ / ("settings.ini.bad" + (copy > 1 ? "." + std::to_string(copy) : "")) / "x");
    }
    EXPECT_EQ(loadSettings(path_), Settings{});
    EXPECT_EQ(warnings(), 1u) << logged();
    EXPECT_NE(logged().find("[warn] Einstellungen unbrauchbar (keine Einstellung erkannt) und nicht beiseitezulegen ("),
              std::string::npos) << logged();
    EXPECT_NE(logged().find("die Datei bleibt in diesem Lauf unverändert: " + path_.string() + "\n"), std::string::npos)
        << logged();
    Settings changed;
    changed.mode = 9;
    // The outcome depends on the load above: it marked this path as not to be written, and saving
    // follows that for the rest of the process.
    EXPECT_FALSE(saveSettings(changed, path_));
    // The path contains an extra "." element, so comparing the two paths as plain text would miss
    // the match and overwrite the file.
    EXPECT_FALSE(saveSettings(changed, dir_ / "." / "settings.ini")) << "the same file by another spelling";
    EXPECT_EQ(readFile(path_), garbage);
    EXPECT_EQ(warnings(), 1u) << "said once, at the load: " << logged();
    EXPECT_TRUE(saveSettings(changed, dir_ / "other.ini")) << "other files are written as always";
}

TEST_F(SettingsSaveTest, AnOverlongTextCostsOnlyItsOwnSetting) {
    // A device's answer of a megabyte taken as a setting, saved and read again: the file stays small and
    // every other setting comes back.
    Settings s;
    s.volume = 0.25f;
    s.wled_host = "192.168.1.20";
    s.hue_user = std::string(1 << 20, 'a');
    sanitize(s);
    EXPECT_EQ(s.hue_user, "");
    Settings unsanitised = s;
    // One byte over the limit and deliberately not sanitised, so saving itself has to leave the
    // value out. The reloaded record equals s, where remote_room still has its default.
    unsanitised.remote_room = std::string(kMaxTextSettingBytes + 1, 'r');
    ASSERT_TRUE(saveSettings(unsanitised, path_));
    EXPECT_LT(fs::file_size(path_), 64u << 10);
    EXPECT_EQ(loadSettings(path_), s);

    // A file with such a line, written by hand or by an older version: that one value is ignored.
    std::string text = serialize(s);
    text.insert(text.find("wled_host="), "hue_bridge=" + std::string(kMaxTextSettingBytes + 1, 'b') + "\n");
    writeFile(path_, text);
    EXPECT_EQ(loadSettings(path_), s);
    // The 4097 is kMaxTextSettingBytes + 1 written out, so this text must follow any change of the
    // limit.
    EXPECT_NE(logged().find("[warn] Einstellungen: hue_bridge ist zu lang (4097 Bytes), es gilt der Standardwert"),
              std::string::npos);
    Settings longest = s;
    // Exactly at the limit of 4096 bytes, which is still accepted.
    longest.hue_lights = std::string(kMaxTextSettingBytes, '1');
    ASSERT_TRUE(saveSettings(longest, path_));
    EXPECT_EQ(loadSettings(path_), longest);
}

TEST_F(SettingsSaveTest, LoadingSanitisesAndFallsBackToDefaults) {
    EXPECT_EQ(loadSettings(dir_ / "none.ini"), Settings{});
    writeFile(path_, "band_count=8\nshow_titles=false\nalarm_station_url=ftp://x\n");
    Settings expected;
    // Sanitising raises 8 bands to 16, turns show_titles=false into title_seconds = 0 with
    // show_titles itself at its default, and drops the ftp address.
    expected.band_count = 16;
    expected.title_seconds = 0;
    EXPECT_EQ(loadSettings(path_), expected);
}

}  // namespace
}  // namespace velm

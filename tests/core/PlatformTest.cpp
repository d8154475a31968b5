/*
 * Checks how the locale variables decide for German and how links are handed to xdg-open. For the
 * links a shell script named xdg-open is put first on PATH; it notes its arguments in a file named
 * after its process id. The opener runs on its own after openUrl returns, so the tests poll for
 * that file with a time limit. Changes to the environment are undone by SavedEnvironment, which
 * has to be constructed before the first change.
 */
#include "core/Platform.h"

#include "core/Log.h"

#include <gtest/gtest.h>

#include "core/ChildInheritance.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace velm {
namespace {

namespace fs = std::filesystem;

// Puts the named variables back as they were when the test ends.
class SavedEnvironment {
public:
    explicit SavedEnvironment(std::vector<const char*> names) : names_(std::move(names)) {
        for (const char* name : names_) {
            // A variable that is not set gets no entry, so the destructor leaves it unset instead
            // of making it empty.
            if (const char* value = std::getenv(name)) values_[name] = value;
        }
    }
    ~SavedEnvironment() {
        for (const char* name : names_) ::unsetenv(name);
        for (const auto& [name, value] : values_) ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<const char*> names_;
    std::map<std::string, std::string> values_;
};

TEST(SystemPrefersGerman, FirstNonEmptyLocaleVariableDecidesByItsLanguageCode) {
    // Null stands for an unset variable and "" for one that is set but empty.
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        bool german;
    };
    // LANGUAGE comes first, then LC_ALL, LC_MESSAGES and LANG. LANGUAGE is a list separated by
    // colons whose first non-empty entry decides: "en:de" is not German even with
    // LC_ALL=de_DE.UTF-8, while ":de" is. The language code has to be exactly "de", ended by the
    // end of the text or by a character such as "_", ".", "@" or "-".
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", true},
        {nullptr, nullptr, nullptr, "de", true},
        {nullptr, nullptr, nullptr, "de_AT@euro", true},
        {nullptr, nullptr, nullptr, "de.UTF-8", true},
        {nullptr, nullptr, nullptr, "de-CH", true},
        {nullptr, nullptr, nullptr, "en_DE.UTF-8", false},  // English in Germany
        {nullptr, nullptr, nullptr, "en_US.UTF-8", false},
        {nullptr, nullptr, nullptr, "dsb_DE.UTF-8", false},  // Lower Sorbian, spoken in Germany
        {nullptr, nullptr, nullptr, "d", false},
        {nullptr, nullptr, nullptr, "C", false},
        {nullptr, nullptr, nullptr, "C.UTF-8", false},
        {nullptr, nullptr, nullptr, "POSIX", false},
        {nullptr, nullptr, "de_DE.UTF-8", "en_US.UTF-8", true},
        {nullptr, "en_GB.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", false},
        {nullptr, "de_DE.UTF-8", "en_GB.UTF-8", "en_GB.UTF-8", true},
        {nullptr, "", "", "de_DE.UTF-8", true},  // empty variables do not count
        {"de_DE:en", nullptr, nullptr, "en_US.UTF-8", true},
        {"en:de", "de_DE.UTF-8", nullptr, "de_DE.UTF-8", false},
        {"", nullptr, nullptr, "de_DE.UTF-8", true},
        {":de", nullptr, nullptr, "en_US.UTF-8", true},
    };
    const SavedEnvironment saved({"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"});
    for (const Case& c : cases) {
        const std::pair<const char*, const char*> variables[] = {
            {"LANGUAGE", c.language}, {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        std::string trace;
        // All four variables are set or unset in each row, so none keeps its value from the row
        // before.
        for (const auto& [name, value] : variables) {
            if (value) ::setenv(name, value, 1);
            else ::unsetenv(name);
            trace += std::string(name) + "=" + (value ? value : "-") + " ";
        }
        EXPECT_EQ(platform::systemPrefersGerman(), c.german) << trace;
    }
}

// A stand-in "xdg-open" first on PATH that records its arguments and process id, one file per start.
class OpenUrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = tempDir_.path();
        records = root / "records";
        fs::create_directories(root / "bin");
        fs::create_directories(records);
        const fs::path opener = root / "bin" / "xdg-open";
        // The script writes the argument count and then one argument per line to "<pid>.part" and
        // renames the file when it is done, so a name without ".part" stands for a complete
        // record. It needs mv, which is why PATH keeps /usr/bin and /bin behind the test's own
        // folder.
        std::ofstream(opener) << "#!/bin/sh\n"
                                 "out=\"" << records.string() << "/$$\"\n"
                                 "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$out.part\"\n"
                                 "mv \"$out.part\" \"$out\"\n";
        fs::permissions(opener, fs::perms::owner_all);
        ::setenv("PATH", ((root / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
        log::openFile(root / "velmoria.log");
    }

    std::vector<fs::path> recordFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(records)) {
            if (entry.path().extension() != ".part") files.push_back(entry.path());
        }
        return files;
    }

    // Waits for the one start of the opener to be recorded (the opener runs on its own).
    fs::path waitForRecord() const {
        // 3000 polls of 10 ms limit the wait to about 30 seconds; it ends with the first complete
        // record.
        for (int i = 0; i < kPolls && recordFiles().empty(); ++i) std::this_thread::sleep_for(kPoll);
        const auto files = recordFiles();
        // An empty path stands for no record as well as for more than one.
        return files.size() == 1 ? files.front() : fs::path();
    }

    static constexpr int kPolls = 3000;
    static constexpr auto kPoll = std::chrono::milliseconds(10);
    // As a member this is built before SetUp runs, so it holds the PATH from before the change.
    const SavedEnvironment saved{{"PATH"}};
    test::TempDir tempDir_{"velm_open"};
    fs::path root;
    fs::path records;
};

TEST_F(OpenUrlTest, HttpsLinkReachesTheOpenerAsOneArgumentAndTheChildIsReaped) {
    // The first link holds a blank, ";", "&" and "$(", which would split it or run commands if a
    // shell evaluated it. The second shows that the bare prefix is already accepted.
    for (const std::string url : {"https://127.0.0.1/a b;touch pwned&x=$(id)", "https://"}) {
        SCOPED_TRACE(url);
        // waitForRecord accepts exactly one record, so the one from the link before has to go.
        for (const auto& file : recordFiles()) fs::remove(file);

        ASSERT_TRUE(platform::openUrl(url));
        const fs::path record = waitForRecord();
        ASSERT_FALSE(record.empty()) << "the opener was not started exactly once";
        EXPECT_EQ(test::readFile(record), "1\n" + url + "\n");

        // The record is named after the opener's process id. An ended process keeps its entry in
        // /proc until its parent has waited for it, so the entry's disappearance shows that it was
        // reaped.
        const fs::path process = fs::path("/proc") / record.filename();
        for (int i = 0; i < kPolls && fs::exists(process); ++i) std::this_thread::sleep_for(kPoll);
        EXPECT_FALSE(fs::exists(process)) << "the finished opener was left as a zombie";
    }
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_EQ(test::readFile(root / "velmoria.log"), "");
}

TEST_F(OpenUrlTest, EveryOtherSchemeIsRefusedWithAWarning) {
    const std::string refused[] = {"http://127.0.0.1/", "HTTPS://127.0.0.1/", "file:///etc/passwd", "",
                                   "https:/", " https://127.0.0.1/", "javascript:alert(1)"};
    std::string expectedLog;
    for (const std::string& url : refused) {
        EXPECT_FALSE(platform::openUrl(url)) << url;
        expectedLog += "[warn] URL abgelehnt (nur https erlaubt)\n";
    }
    EXPECT_EQ(test::readFile(root / "velmoria.log"), expectedLog);
    EXPECT_TRUE(recordFiles().empty());
}

TEST_F(OpenUrlTest, MissingOpenerIsAFailedStart) {
    ::setenv("PATH", (root / "records").c_str(), 1);
    // PATH now names only the records folder, which holds no xdg-open. The return value alone
    // reports the failed start; the log stays empty.
    EXPECT_FALSE(platform::openUrl("https://127.0.0.1/"));
    EXPECT_EQ(test::readFile(root / "velmoria.log"), "");
}

// The opener, and the browser it may start, must not get the program's sockets and files nor its
// ignored SIGPIPE.
TEST_F(OpenUrlTest, TheOpenerInheritsNoDescriptorAndNoSignalSettingOfTheProgram) {
    const fs::path opener = root / "bin" / "xdg-open";
    const fs::path record = root / "inherited";
    fs::create_directories(record);
    // Rewriting the existing script keeps the execute permission that SetUp gave it.
    std::ofstream(opener) << "#!/bin/sh\n" << test::recordInheritance(record);
    std::optional<test::Inheritance> inherited;
    {
        // The state is held only around the start, because what a child inherits is settled when
        // it is started.
        const test::InheritableState held(root / "held-open");
        ASSERT_TRUE(platform::openUrl("https://127.0.0.1/"));
    }
    // The assignment inside the condition keeps the first result that has a value and ends the
    // loop with it.
    for (int i = 0; i < kPolls && !(inherited = test::readInheritance(record)); ++i) std::this_thread::sleep_for(kPoll);
    ASSERT_TRUE(inherited) << "the opener did not record what it inherited";
    EXPECT_EQ(inherited->strays(opener), std::vector<std::string>());
    for (const int signal : test::kProgramSignals) EXPECT_FALSE(inherited->ignores(signal)) << strsignal(signal);
    EXPECT_EQ(inherited->blocked, 0u);
}

}  // namespace
}  // namespace velm

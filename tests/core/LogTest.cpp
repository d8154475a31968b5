/*
 * Logs through the log functions into a file of the test's own and compares what is read back from
 * disk. The log's target is shared by the whole process, so each case calls openFile before its
 * first line. The file is read while the log is still open, so a line has to be on disk once its
 * call has returned.
 */
#include "core/Log.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velm {
namespace {

class LogTest : public ::testing::Test {
protected:
    // One file per test: ctest runs the cases of this program in parallel processes.
    std::filesystem::path path = std::filesystem::path(::testing::TempDir()) /
        (std::string("velm_log_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
};

TEST_F(LogTest, LinesCarryTheirLevelPrefixAndReachTheFile) {
    log::openFile(path);
    log::info("Velmoria {} startet{}", "1.7.0", "");
    log::warn("URL abgelehnt (nur https erlaubt)");
    log::error("Fehler {}", 42);
    // The value 3 gets no prefix, so the text stands alone on its line. The empty message after it
    // still yields its prefix, the blank and a newline.
    log::write(static_cast<log::Level>(3), "ohne Präfix");
    log::write(log::Level::Info, "");
    log::info("{{wörtlich}}");
    EXPECT_EQ(test::readFile(path),
              "[info] Velmoria 1.7.0 startet\n"
              "[warn] URL abgelehnt (nur https erlaubt)\n"
              "[fehler] Fehler 42\n"
              "ohne Präfix\n"
              "[info] \n"
              "[info] {wörtlich}\n");
}

TEST_F(LogTest, OpeningAgainTruncatesTheEarlierRun) {
    log::openFile(path);
    log::info("erster Lauf");
    log::openFile(path);
    log::info("zweiter Lauf");
    EXPECT_EQ(test::readFile(path), "[info] zweiter Lauf\n");
}

TEST_F(LogTest, TheFileIsForItsOwnerOnlyWhateverTheUmaskOrAnOlderFile) {
    const auto modeOf = [](const std::filesystem::path& file) {
        struct stat info {};
        // The mask 07777 also catches setuid, setgid and sticky bits. A failed stat gives 0, which
        // cannot pass for 0600.
        return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    // With a mask of 0 the system takes no bits away, so 0600 has to come from the log itself.
    const mode_t savedMask = ::umask(0);
    log::openFile(path);  // created afresh
    log::info("neu");
    EXPECT_EQ(modeOf(path), 0600u);
    ::chmod(path.c_str(), 0666);  // as an older version left it
    // A creation mode has no effect on a file that exists, so reopening has to narrow 0666 to 0600
    // explicitly.
    log::openFile(path);
    log::info("wieder");
    ::umask(savedMask);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(test::readFile(path), "[info] wieder\n");
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
    log::openFile(path);
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) log::info("thread {} line {} {}", t, i, std::string(64, 'x'));
        });
    }
    for (auto& thread : threads) thread.join();

    std::istringstream lines(test::readFile(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_EQ(line.rfind("[info] thread ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 64), std::string(64, 'x')) << line;
    }
    // 4 threads with 200 lines each make 800; a torn line would raise the count and two lines run
    // together would lower it.
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace velm

// Runs the built program without a display: usage errors and the start-up failure when no window
// system can be reached.
#include "app/LaunchOptions.h"

#include <gtest/gtest.h>

#include "app/ProgramRunner.h"
#include "support/TempDir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;

// The folder is declared before the runner, which needs its path when constructed; it is also
// removed after the runner is gone.
class ProgramTest : public ::testing::Test {
protected:
    test::TempDir tempDir{"velm_program"};
    test::ProgramRunner program{tempDir.path()};
};

TEST_F(ProgramTest, HelpAndBadCommandLinesPrintTheUsageAndExitWithTwo) {
    // Asking for help ends like a mistake, with code 2 and the usage on standard output. The other
    // cases are an unknown option, a missing value, a refused value and a file name without an
    // option.
    const std::vector<std::string> cases[] = {
        {"--help"}, {"--demo", "--help"}, {"--unknown"}, {"--frames"}, {"--lang", "EN"}, {"song.mp3"}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front());
        const test::Outcome outcome = program.run(arguments);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.out, usageText() + "\n");
        EXPECT_TRUE(outcome.out.starts_with("Velmoria 1.7.0\n"));
        EXPECT_EQ(outcome.err, "");
    }
    // The runner creates the home folder itself and the cases share it, so one check after the
    // loop covers all of them.
    EXPECT_TRUE(fs::is_empty(program.home())) << "a usage error opens no log and writes no settings";
}

TEST_F(ProgramTest, NoWindowSystemIsAStartUpFailureThatLogsAndExitsWithOne) {
    // Empty values take both variables out of the child's environment, so a desktop on which the
    // tests run is not found.
    program.environment["DISPLAY"] = "";
    program.environment["WAYLAND_DISPLAY"] = "";
    const std::vector<std::string> cases[] = {{}, {"--demo", "--mode", "3", "--wled"}, {"--fresh", "--frames", "5"}};
    for (const auto& arguments : cases) {
        const test::Outcome outcome = program.run(arguments);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.out, "");
        const std::string log = test::readFile(program.configDir() / "velmoria.log");
        EXPECT_TRUE(log.starts_with("[info] Velmoria 1.7.0 startet\n")) << log;
        EXPECT_NE(log.find("[fehler] GLFW konnte nicht initialisiert werden.\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Velmoria beendet"), std::string::npos) << "a failed start is no normal end";
        EXPECT_NE(outcome.err.find("GLFW konnte nicht initialisiert werden."), std::string::npos);
    }
    // Checked after the loop, so it also covers the runs whose options would change settings.
    EXPECT_FALSE(fs::exists(program.configDir() / "settings.ini")) << "a failed start saves nothing";
}

}  // namespace
}  // namespace velm

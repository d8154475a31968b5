// Runs the built program the way a user or script does and checks what it prints and returns.
#include "app/LaunchOptions.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace velm {
namespace {

namespace fs = std::filesystem;

const fs::path kProgram = fs::path(VELM_BINARY_DIR) / "src" / "app" / "velmoria";

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = tempDir_.path();
        fs::create_directories(root / "home");
    }

    // Runs the program with a home of its own and its standard output and error captured in files.
    Outcome run(const std::vector<std::string>& arguments) const {
        std::vector<std::string> environment{"HOME=" + (root / "home").string(),
                                             "XDG_CONFIG_HOME=" + (root / "home" / ".config").string()};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text = *entry;
            if (!text.starts_with("HOME=") && !text.starts_with("XDG_CONFIG_HOME=")) environment.emplace_back(text);
        }
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);

        std::vector<std::string> argumentTexts{kProgram.string()};
        argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : argumentTexts) argv.push_back(argument.data());
        argv.push_back(nullptr);

        const fs::path out = root / "stdout.txt", err = root / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        const int started = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        if (started != 0) return outcome;
        int status = 0;
        ::waitpid(child, &status, 0);
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = test::readFile(out);
        outcome.err = test::readFile(err);
        return outcome;
    }

    test::TempDir tempDir_{"velm_program"};
    fs::path root;
};

TEST_F(ProgramTest, HelpAndBadCommandLinesPrintTheUsageAndExitWithTwo) {
    const std::vector<std::string> cases[] = {
        {"--help"}, {"--demo", "--help"}, {"--unknown"}, {"--frames"}, {"--lang", "EN"}, {"song.mp3"}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front());
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.out, usageText() + "\n");
        EXPECT_TRUE(outcome.out.starts_with("Velmoria 1.7.0\n"));
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(ProgramTest, ValidCommandLinesEndWithZeroAndTouchNothing) {
    const std::vector<std::string> cases[] = {{}, {"--after-update"}, {"--demo", "--mode", "3", "--wled"}};
    for (const auto& arguments : cases) {
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");
    }
    EXPECT_TRUE(fs::is_empty(root / "home"));
}

}  // namespace
}  // namespace velm

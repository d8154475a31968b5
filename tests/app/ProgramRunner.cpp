/*
 * Starts the built program as a child process with posix_spawn and collects its exit code and
 * output. The environment map is merged over the test's own variables, and both output streams go
 * to files under the root folder, which are read back once the child has ended. A later start
 * empties the same two files, so one runner's programs should be finished one after the other.
 * Changes to the public settings take effect only when made before start.
 */
#include "app/ProgramRunner.h"

#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string_view>
#include <thread>

extern char** environ;

namespace velm::test {

std::filesystem::path programPath() {
    return std::filesystem::path(velm::test::binaryDir()) / "src" / "app" / "velmoria";
}

// The home folder is built from rootDir, not from root, which has been moved from by then; this
// relies on rootDir being declared first.
ProgramRunner::ProgramRunner(std::filesystem::path root) : rootDir(std::move(root)), homeDir(rootDir / "home") {
    std::filesystem::create_directories(homeDir);
    environment["HOME"] = homeDir.string();
    environment["XDG_CONFIG_HOME"] = (homeDir / ".config").string();
}

void ProgramRunner::isolate() {
    const std::filesystem::path tmp = rootDir / "tmp";
    std::filesystem::create_directories(tmp);
    environment["TMPDIR"] = tmp.string();
    environment["XDG_RUNTIME_DIR"] = tmp.string();
    environment["PULSE_SERVER"] = "unix:" + (rootDir / "no-pulse").string();
}

Outcome ProgramRunner::run(const std::vector<std::string>& arguments) const {
    return finish(start(arguments), std::chrono::hours(1));  // the test's own timeout is shorter
}

Outcome ProgramRunner::finish(pid_t child, std::chrono::milliseconds limit) const {
    Outcome outcome;
    // Without this return, waitpid(-1) would wait for any child of the test process.
    if (child < 0) return outcome;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t done = 0;
    // waitpid returns 0 while the child still runs. It is asked before the clock, so a program
    // that has already ended is collected even with a limit of 0.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Only a passed deadline leads here. The second waitpid collects the killed child, while done
    // stays 0 and so gives exit code -1.
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    outcome.exitCode = done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = readFile(rootDir / "stdout.txt");
    outcome.err = standardError();
    return outcome;
}

std::string ProgramRunner::standardError() const {
    return readFile(rootDir / "stderr.txt");
}

pid_t ProgramRunner::start(const std::vector<std::string>& arguments) const {
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) {
        // An empty value is skipped here, and the loop below skips the inherited entry of that
        // name, which together removes the variable.
        if (!value.empty()) entries.push_back(name + "=" + value);
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('='));
        if (!environment.contains(std::string(name))) entries.emplace_back(text);
    }
    std::vector<char*> envp;
    // The pointers refer to the strings inside entries, so they are taken only when that vector no
    // longer grows.
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> argumentTexts{programPath().string()};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argumentTexts) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const std::filesystem::path out = rootDir / "stdout.txt";
    const std::filesystem::path err = rootDir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens its output files before it changes folder, so a relative root still refers
    // to the test's folder.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownProcessGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t child = 0;
    // posix_spawn returns an error number and does not set errno, so only 0 means that child holds
    // a pid.
    const int started = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? child : -1;
}

}  // namespace velm::test

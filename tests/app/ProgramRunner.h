// Runs the built program the way a user or script does: with a home and configuration folder of its
// own (never the user's), extra environment variables, and its standard output and error captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velm::test {

struct Outcome {
    int exitCode = -1;  // -1 when the program did not start or did not exit normally
    std::string out;
    std::string err;
};

class ProgramRunner {
public:
    // root: a private folder of the test; the program's home is root/"home".
    explicit ProgramRunner(std::filesystem::path root);

    // Environment variables to set (an empty value removes the variable).
    std::map<std::string, std::string> environment;

    // Starts the program as the leader of a process group of its own (whose id is its pid), so that a
    // test can signal the group as `timeout` and desktops do.
    bool ownProcessGroup = false;

    // The folder the program starts in; empty: the test's own.
    std::filesystem::path workingDir;

    // Gives the program a temporary and runtime folder of its own (root/"tmp") and a sound server
    // address where none listens: the system tap fails and retries, the program runs on.
    void isolate();

    Outcome run(const std::vector<std::string>& arguments) const;

    // Starts the program without waiting for it: the pid, or -1 when it did not start. Its output
    // goes where run puts it; finish collects it.
    pid_t start(const std::vector<std::string>& arguments) const;

    // Waits for a started program; one still running after `limit` is killed (exit code -1).
    Outcome finish(pid_t child, std::chrono::milliseconds limit) const;

    // What the last program wrote to standard error so far.
    std::string standardError() const;

    const std::filesystem::path& home() const { return homeDir; }
    std::filesystem::path configDir() const { return homeDir / ".config" / "Velmoria"; }

private:
    std::filesystem::path rootDir;
    std::filesystem::path homeDir;
};

// The program under test.
std::filesystem::path programPath();

}  // namespace velm::test

// Child processes for tests and benchmarks: the encoders, the sound server and its recorder.
// Arguments go to the program as a vector, never through a shell.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velm::test {

// Starts the program in the background, standard output into `output` (empty: discarded), the rest
// discarded; returns its pid, or 0 when it could not start.
pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& output = {});

// Asks the process to end and waits for it.
void stopProcess(pid_t pid);

// Runs the program to its end; true when it exits with 0.
bool run(const std::vector<std::string>& argv);

}  // namespace velm::test

// Standard error of this process sent into a file for a while, to see what a library prints on its own.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velm::test {

class StderrCapture {
public:
    // Everything written to standard error from now on goes into `file` until text() is called.
    explicit StderrCapture(const std::filesystem::path& file) : path_(file) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return;
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    bool active() const { return saved_ >= 0; }

    // Gives standard error back and returns what was written meanwhile.
    std::string text() {
        restore();
        std::ifstream in(path_);
        std::stringstream written;
        written << in.rdbuf();
        return written.str();
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    std::filesystem::path path_;
    int saved_ = -1;
};

}  // namespace velm::test

// Finds, downloads and installs new versions of the installed program in place: a check verifies the
// signed manifest and compares versions; an installation fetches and checks every file, stages it
// beside its target and swaps all of them in with rollback. One worker thread runs either; the main
// thread reads the published status every frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "update/Manifest.h"
#include "update/Swap.h"
#include "update/UpdatePlan.h"
#include "update/UpdaterSetup.h"

namespace velm::update {

struct UpdateStatus {
    int state = 0;  // 0 idle, 1 checking, 2 up to date, 3 update available, 4 installing, 5 installed, 6 error
    bool manual = false;  // the last check was asked for by the user
    bool installable = false;  // the offered version can be installed in place
    bool installFailed = false;  // in state 6: an installation (not a check) failed
    std::uint64_t checks = 0;  // checks started so far: a view that missed state 1 between two looks still sees one ran
    std::string version;
    std::string date;
    std::string changelog;  // Markdown release notes
    std::string page;  // https page for a manual download
    std::uint64_t totalBytes = 0;  // bytes the installation downloads
    std::uint64_t doneBytes = 0;
    std::string error;  // the message of state 6
};

class Updater {
public:
    Updater();
    explicit Updater(UpdaterSetup setup);
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;
    // Cancels a running download (the installation then fails and removes its staged files; a swap
    // under way is completed) and joins the worker.
    ~Updater();

    // Starts a check unless one or an installation runs or an update was installed.
    void check(bool manual);
    // Starts installing the offered version when it is installable.
    void install();
    UpdateStatus status() const;
    // Checks the installed executable and asks `main` to start it after shutdown (execRelaunch).
    bool relaunch() const;

    // The install folder of the running executable, or the empty path.
    static std::filesystem::path installRoot();
    // Rolls back an interrupted swap and removes staged files and backups of earlier installations.
    static void cleanupLeftovers();

private:
    void runCheck(bool manual);
    void runInstall(const Manifest& manifest);
    void failInstall(const std::string& message, const std::vector<StagedFile>& staged);
    std::string fetchFile(const FileEntry& file, const UpdateStep& step, const std::filesystem::path& target,
                          std::vector<std::uint8_t>& bytes);
    bool isInstallable(const std::filesystem::path& root, const PlatformEntry& platform) const;
    void addBytes(std::uint64_t& counter, std::uint64_t bytes);

    mutable std::mutex mutex_;
    UpdateStatus status_;
    std::optional<Manifest> manifest_;  // the last one that passed a check
    std::string manifestUrl_;
    std::filesystem::path exePath_;
    PublicKey publicKey_{};
    FileLayer* files_ = nullptr;
    std::atomic<bool> cancel_{false};
    std::jthread worker_;
};

}  // namespace velm::update

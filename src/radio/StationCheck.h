// Checks on a background thread, one address after another, whether stream addresses answer with a
// success status, so the station table can mark them as reachable or dead. Only the head of each
// answer is asked for; no stream data is downloaded.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velm {

class StationCheck {
public:
    enum Result : int { Checking = 1, Reachable = 2, Unreachable = 3 };

    // Time limits of one address: connecting, silence (below 1 byte/s), and the whole request, so a
    // server that trickles its head cannot hold the list.
    static constexpr int kConnectSeconds = 6;
    static constexpr int kSilenceSeconds = 6;
    static constexpr int kTotalSeconds = 15;

    StationCheck() = default;
    StationCheck(const StationCheck&) = delete;
    StationCheck& operator=(const StationCheck&) = delete;
    ~StationCheck();

    // Starts a check of these addresses; ignored while a check runs.
    void start(std::vector<std::string> addresses);

    std::mutex mutex;  // guards results
    std::vector<std::pair<std::string, Result>> results;
    std::atomic<bool> running{false};
    std::atomic<bool> cancel{false};

private:
    void run(std::vector<std::string> addresses);

    std::thread worker_;
};

}  // namespace velm

// Load and slow-client runs of the LAN server, bounded and on 127.0.0.1 only. Prints its figures;
// nothing here is asserted.
//   LanServerBench load [seconds]  runs wrk (64, then 256 connections, 2 threads) against a small JSON route
//   LanServerBench slow            clients that send one byte a second, or never read their answer, and
//                                  normal requests timed while 200 such senders and 10 non-readers are attached
//   LanServerBench hostile         only the last of these
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/HttpServer.h"

// Runs the HTTP server inside this process and puts it under load from wrk or from clients that
// stall on purpose. A run mode picks the scenario, and each scenario gets the server's port and
// prints its own figures. Between and during the loads, one ordinary request is timed over a fresh
// connection, which shows whether other clients still get served. Server and stalling clients
// share the process, so the printed memory covers both, while wrk runs as a child and is not
// counted. The server must be started before a scenario and stopped after it has returned.
extern char** environ;

namespace {

using velm::net::HttpServer;
using Clock = std::chrono::steady_clock;

constexpr int kLoadConnections[] = {64, 256};
// Applies to each connection count, so a default load run takes about a minute.
constexpr int kLoadSeconds = 30;
constexpr size_t kBigAnswer = 8 << 20;  // far beyond the socket buffers, so a non-reader blocks the send
constexpr int kSlowRounds = 5;
constexpr int kNonReaderRounds = 3;
constexpr auto kNonReaderIdle = std::chrono::seconds(6);
constexpr int kParallelSlowClients = 4;
constexpr int kAttachedSlowSenders = 200;
constexpr int kAttachedNonReaders = 10;
constexpr int kHostileRounds = 3;
// 40 gaps of 40 ms make 1.6 s; with the 200 ms wait before them, about 1.2 s of the 3 s is left
// for the requests themselves.
constexpr int kTimedRequests = 40;     // per round, all within the slow senders' 3 s
constexpr int kTimedRequestGapMs = 40;
// Compared with the slowest request of all rounds, not with the median.
constexpr double kGoalSeconds = 0.050;

// Any path other than /big gets the small JSON, so the clients' /api/state is not checked here.
// Each /big answer builds its own 8 MiB body, which shows in the memory figures for as long as it
// is held. The function touches no shared state, so calls may overlap.
HttpServer::Response route(const HttpServer::Request& request) {
    HttpServer::Response response;
    if (request.path == "/big") {
        response.contentType = "application/octet-stream";
        response.body.assign(kBigAnswer, 'b');
        return response;
    }
    response.body = R"({"title":"Lied","artist":"Band","playing":true,"position":12.5,"volume":0.8})";
    return response;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The second field of statm counts resident pages, and the page size turns it into KiB: with
// 4096-byte pages the factor is 4, so 2500 pages give 10000 KiB. If the file can't be read the
// result is 0.
long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Returns a connected, blocking socket that the caller has to close, or -1 after closing the
// socket itself. SOCK_CLOEXEC keeps the descriptor out of a spawned child.
int connectLoopback(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Reads until the server closes; returns the bytes read (or -1 when nothing came within the limit).
long readUntilClosed(int fd, int limitMs) {
    long total = 0;
    char buffer[65536];
    const auto start = Clock::now();
    // The limit counts from the start of the call, not from the last byte received. Polling in 100
    // ms slices keeps the overshoot small when the peer stays silent.
    while (seconds(start) * 1000 < limitMs) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) continue;
        const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
        // An orderly close and a reset both end here, so the count may be that of a partial
        // answer, or 0 if nothing arrived.
        if (received <= 0) return total;
        total += received;
    }
    // Reached when the connection is still open at the limit; bytes received until then don't
    // change the result.
    return -1;
}

// One normal request; returns the seconds until its answer was complete, -1 on failure.
double timedRequest(std::uint16_t port) {
    // Started before connecting, so time spent waiting for the server to accept counts as well.
    const auto start = Clock::now();
    const int fd = connectLoopback(port);
    if (fd < 0) return -1;
    const std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole bench.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const long got = readUntilClosed(fd, 30000);
    close(fd);
    // The end of the answer is the server's close. A connection closed without a byte counts as
    // failed, just like one that hits the 30 s limit.
    return got > 0 ? seconds(start) : -1;
}

// Starts wrk as a child with its standard output on a pipe, collects that output and prints it
// when wrk is done. Returns 0 if wrk exited normally with status 0, otherwise 1.
int runWrk(std::uint16_t port, int durationSeconds, int connectionCount) {
    std::printf("\nwrk with %d connections for %d s\n", connectionCount, durationSeconds);
    // Shows the heading before the long wait, even when stdout is buffered into a file.
    std::fflush(stdout);
    const std::string url = fmt::format("http://127.0.0.1:{}/api/state", port);
    const std::string connections = std::to_string(connectionCount);
    const std::string duration = fmt::format("{}s", durationSeconds);
    std::vector<std::string> args = {"wrk", "-t2", "-c" + connections, "-d" + duration, "--latency", url};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until the spawn. The
    // closing nullptr marks the end of the list for the child.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t child = 0;
    const long rssBefore = residentKiB();
    // Reports failure through its return value, not errno, and looks wrk up in PATH.
    const int spawned = posix_spawnp(&child, "wrk", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end: while it stays open, the read loop below would not
    // see the end of the output and would hang.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        std::fprintf(stderr, "wrk konnte nicht gestartet werden\n");
        return 1;
    }
    std::string output;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // Comes after the pipe is drained. Waiting first could block for good, with wrk stuck on a
    // full pipe.
    waitpid(child, &status, 0);
    std::fputs(output.c_str(), stdout);
    std::printf("server resident memory: %ld KiB before, %ld KiB after\n", rssBefore, residentKiB());
    std::printf("next request after the load answered in %.4f s\n", timedRequest(port));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

int runLoad(std::uint16_t port, int durationSeconds) {
    int code = 0;
    // Combining with |= lets the second count run even if the first failed, and keeps that failure
    // in the result.
    for (int connections : kLoadConnections) code |= runWrk(port, durationSeconds, connections);
    return code;
}

// A client that sends its request one byte a second; returns the seconds until the server cut it.
double slowSender(std::uint16_t port, std::string* answerHead) {
    const int fd = connectLoopback(port);
    if (fd < 0) return -1;
    // These are 44 bytes, so a server that didn't cut the client would wait about 44 s for the
    // whole request.
    const std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const auto start = Clock::now();
    std::string answer;
    for (char c : request) {
        if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
        pollfd entry{fd, POLLIN, 0};
        // The poll is both the one-second pause between bytes and the watch for an early answer or
        // close.
        if (poll(&entry, 1, 1000) > 0) {
            char buffer[512];
            const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
            if (received > 0) answer.append(buffer, static_cast<size_t>(received));
            // Once something has arrived, up to 2 s are allowed for the close to follow; if it
            // doesn't, the sending goes on. Only the first piece, up to 512 bytes, is kept, since
            // just the status line is wanted.
            if (received <= 0 || readUntilClosed(fd, 2000) >= 0) break;
        }
    }
    const double cut = seconds(start);
    close(fd);
    // Without a line end, find returns npos and the whole answer is taken; it is empty if the
    // server closed without a word.
    if (answerHead != nullptr) *answerHead = answer.substr(0, answer.find("\r\n"));
    return cut;
}

// Clients attached to the server for one round: slow senders that send their request one byte a
// second (from one thread, so that 200 of them cost no 200 threads) and clients that ask for a large
// answer and never read it.
class HostileClients {
public:
    // A failed connection is stored as -1 and later skipped or left out of the count. The thread
    // starts last because it reads slow_ without a lock, so the list must be complete by then.
    HostileClients(std::uint16_t port, int slowCount, int nonReaderCount) {
        for (int i = 0; i < slowCount; ++i) slow_.push_back(connectLoopback(port));
        const std::string bigRequest = "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (int i = 0; i < nonReaderCount; ++i) {
            nonReaders_.push_back(connectLoopback(port));
            send(nonReaders_.back(), bigRequest.data(), bigRequest.size(), MSG_NOSIGNAL);
        }
        sender_ = std::thread([this] { trickle(); });
    }
    ~HostileClients() {
        // Stop, join, then close: a descriptor closed while the thread still runs could be reused
        // by a new connection, which would then receive stray bytes.
        stop_ = true;
        sender_.join();
        for (int fd : slow_) close(fd);
        for (int fd : nonReaders_) close(fd);
    }
    // Counts the connections that succeeded in the constructor; one the server has cut since then
    // still counts.
    int attached() const {
        return static_cast<int>(std::count_if(slow_.begin(), slow_.end(), [](int fd) { return fd >= 0; }) +
                                std::count_if(nonReaders_.begin(), nonReaders_.end(), [](int fd) { return fd >= 0; }));
    }

private:
    void trickle() {
        const std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (size_t next = 0; !stop_ && next < request.size(); ++next) {
            for (int fd : slow_) {
                // MSG_DONTWAIT keeps one full socket from delaying the others. Errors are ignored,
                // so clients already cut just fail again.
                if (fd >= 0) send(fd, &request[next], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            // One second in ten slices, so that the destructor waits about 100 ms for the thread
            // rather than a full second.
            for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::vector<int> slow_;
    std::vector<int> nonReaders_;
    std::atomic<bool> stop_{false};
    std::thread sender_;
};

// Takes a copy, so sorting leaves the caller's order alone. With 120 values, 0.5 picks index 60,
// 0.99 picks 118, and 1.0 gives 120, which is clamped to 119, the largest. An empty list gives -1.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return values[index];
}

int runHostile(std::uint16_t port) {
    std::printf("\n4. normal requests while %d slow senders and %d non-readers (%zu MiB answers) are attached\n",
                kAttachedSlowSenders, kAttachedNonReaders, kBigAnswer >> 20);
    std::vector<double> all;
    int failed = 0;
    for (int round = 0; round < kHostileRounds; ++round) {
        // Lives for one round; its destructor detaches the clients before the next round attaches
        // new ones.
        HostileClients hostile(port, kAttachedSlowSenders, kAttachedNonReaders);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<double> times;
        for (int i = 0; i < kTimedRequests; ++i) {
            const double time = timedRequest(port);
            // Failures are counted apart, so the percentiles describe answered requests.
            if (time < 0) {
                ++failed;
            } else {
                times.push_back(time);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kTimedRequestGapMs));
        }
        all.insert(all.end(), times.begin(), times.end());
        std::printf("  round %d: %d clients attached; %zu requests answered: median %.2f ms, max %.2f ms; memory %ld KiB\n",
                    round + 1, hostile.attached(), times.size(), percentile(times, 0.5) * 1000,
                    percentile(times, 1.0) * 1000, residentKiB());
    }
    const double worst = percentile(all, 1.0);
    // One failed request is enough for MISSED, and so is an empty list, where worst is -1. The
    // verdict doesn't reach the exit code.
    std::printf("  all rounds: %zu answered, %d failed; median %.2f ms, p99 %.2f ms, max %.2f ms (goal: within %.0f ms) %s\n",
                all.size(), failed, percentile(all, 0.5) * 1000, percentile(all, 0.99) * 1000, worst * 1000,
                kGoalSeconds * 1000, failed == 0 && worst >= 0 && worst <= kGoalSeconds ? "met" : "MISSED");
    return 0;
}

int runSlow(std::uint16_t port) {
    std::printf("resident memory at start: %ld KiB\n", residentKiB());

    std::printf("\n1. clients that send one byte a second (one at a time)\n");
    for (int round = 0; round < kSlowRounds; ++round) {
        std::string head;
        const double cut = slowSender(port, &head);
        std::printf("  client %d cut after %.2f s with \"%s\"; next request answered in %.4f s; memory %ld KiB\n",
                    round + 1, cut, head.c_str(), timedRequest(port), residentKiB());
    }

    std::printf("\n2. %d such clients at once\n", kParallelSlowClients);
    std::vector<std::thread> clients;
    // Sized before the threads start, so each one writes its own element without a lock and
    // nothing is reallocated; the values are read after the joins.
    std::vector<double> cuts(kParallelSlowClients);
    const auto batchStart = Clock::now();
    for (int i = 0; i < kParallelSlowClients; ++i) {
        clients.emplace_back([&cuts, i, port] { cuts[static_cast<size_t>(i)] = slowSender(port, nullptr); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double waited = timedRequest(port);
    for (std::thread& client : clients) client.join();
    for (int i = 0; i < kParallelSlowClients; ++i) std::printf("  client %d cut after %.2f s\n", i + 1, cuts[static_cast<size_t>(i)]);
    std::printf("  a normal request sent meanwhile was answered after %.4f s; batch over after %.2f s; memory %ld KiB\n",
                waited, seconds(batchStart), residentKiB());

    std::printf("\n3. clients that ask for %zu MiB and never read\n", kBigAnswer >> 20);
    for (int round = 0; round < kNonReaderRounds; ++round) {
        const int stuck = connectLoopback(port);
        const std::string request = "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        send(stuck, request.data(), request.size(), MSG_NOSIGNAL);
        // Gives the server time to fill the socket buffers and block on the large answer before
        // the normal request is timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double waited = timedRequest(port);
        std::this_thread::sleep_for(kNonReaderIdle);  // past the server's 5 s for taking an answer
        // Counts header bytes too. A value below 8388608 means the answer was cut short; -1 means
        // the server had not closed after 10 more seconds.
        const long partial = readUntilClosed(stuck, 10000);
        close(stuck);
        std::printf("  next request answered after %.4f s; the stuck client, reading after %lld s, got %ld of %zu bytes "
                    "before it was cut; memory %ld KiB\n",
                    waited, static_cast<long long>(kNonReaderIdle.count()), partial, kBigAnswer, residentKiB());
    }
    return runHostile(port);
}

}  // namespace

// Any mode other than slow or hostile runs the load. Port 0 lets the system choose a free port,
// which is then read from server.port. Seconds that don't parse become 0 and are raised to 1.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "load";
    HttpServer server;
    if (!server.start(0, route)) return 1;
    const int code = mode == "slow"      ? runSlow(server.port)
                     : mode == "hostile" ? runHostile(server.port)
                                         : runLoad(server.port, argc > 2 ? std::max(1, std::atoi(argv[2])) : kLoadSeconds);
    server.stop();
    return code;
}

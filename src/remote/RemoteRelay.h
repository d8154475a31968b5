// The phone remote through the publisher's internet relay: a worker polls the relay endpoint,
// uploads the sealed state and the sealed replies, and lets the phone API answer the phones'
// sealed requests. The relay only stores and forwards boxes it can neither read nor alter.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/HttpServer.h"
#include "core/Json.h"
#include "remote/AnsweredIds.h"
#include "remote/RelaySeal.h"

namespace velm {

class RemoteControl;

class RemoteRelay {
public:
    struct Config {
        std::string url;
        std::string room;
        std::string appToken;
        std::string phoneToken;
        relay::Key key{};
    };

    enum Status { kOff = 0, kConnecting = 1, kConnected = 2, kError = 3 };

    // Bounds of what one relay answer may make the worker do and keep.
    static constexpr std::size_t kMaxRequestsPerAnswer = 64;
    static constexpr std::size_t kMaxIdBytes = 128;
    // The longest request a phone's page sends: a wish naming a file by its whole path (up to 4,096
    // bytes, percent-encoded up to three times that) with a guest name, the token and the head.
    static constexpr std::size_t kMaxRequestBytes = 16 * 1024;
    // One element of "requests" with such a request sealed and encoded, its id, the phone's name and
    // the punctuation.
    static constexpr std::size_t kMaxRequestElementBytes = (kMaxRequestBytes + relay::kBoxOverhead + 2) / 3 * 4 + 512;
    // An answer carrying the most requests the worker takes from one, each as long as a phone sends:
    // about 1.4 MB. Anything longer is no answer of the relay.
    static constexpr std::size_t kMaxAnswerBytes = kMaxRequestsPerAnswer * kMaxRequestElementBytes + 1024;
    // What such an answer holds as JSON: four values per request and a few around them, with room for
    // members a relay may add; a body of tiny values ("[0,0,…]") is refused after these.
    static constexpr json::Limits kAnswerLimits{.maxValues = 1024};
    static constexpr std::size_t kMaxQueuedReplyBytes = 16 * 1024 * 1024;
    static constexpr std::size_t kMaxUploadChars = 1499999;
    static constexpr std::size_t kMaxReplyBytes = 1400000;
    static constexpr double kReplyLifetime = 60;
    static constexpr std::size_t kMaxPhoneNameBytes = 32;
    static constexpr int kMaxPhones = 1000;
    // Characters of the mark that each run of the worker shows phones in the state ("run").
    static constexpr std::size_t kRunMarkLength = 22;

    explicit RemoteRelay(RemoteControl* remote);
    RemoteRelay(const RemoteRelay&) = delete;
    RemoteRelay& operator=(const RemoteRelay&) = delete;
    ~RemoteRelay();

    // Main thread, every frame: starts, restarts or stops the worker when something changed.
    void configure(bool enabled, const Config& config);
    static std::string defaultUrl();
    // The phone link: the endpoint's folder, then the room, phone token and key in the fragment,
    // which browsers never send to a server.
    static std::string link(const Config& config);

    int currentStatus() const;
    std::string currentError() const;

    RemoteControl* remote;
    std::thread worker;
    std::atomic<bool> stop{false};
    std::mutex waitMutex;
    std::condition_variable wake;
    bool enabled = false;
    Config config;
    mutable std::mutex statusMutex;
    int status = kOff;
    std::string error;
    // Seconds of a monotonic clock; tests put in their own before configure.
    std::function<double()> clock;
    // Where the answered request ids of the room are kept (set before the first configure); empty:
    // in memory only, for one run of the worker.
    std::filesystem::path answeredFile;

    struct QueuedReply {
        std::string id;
        std::string data;  // base64url of the sealed reply
        double queued = 0;
    };

    // The worker's state for one run of it.
    struct Session {
        std::string sentState;
        double sentAt = -1e9;
        double lastActivity = -1e9;
        std::deque<QueuedReply> replies;
        std::size_t queuedBytes = 0;
        // Ids already answered in this room, so that a replayed request runs only once.
        AnsweredIds answered;
        // This run's mark: phones learn it from the sealed state and send it back with their commands
        // in the query key "run", which proves a command was made after this run began. It counts
        // only while the answered ids are incomplete; empty: no command proves that.
        std::string runMark;
        // An answer that was no JSON has been logged since the last one that was.
        bool unusableLogged = false;
    };

    struct Outcome {
        bool json = false;      // the answer was JSON
        int phones = 0;         // the relay's phone count
        bool answered = false;  // at least one request was answered
    };

    // Reads one poll answer of the relay: answers its requests into the session's reply queue.
    Outcome readAnswer(const Config& config, Session& session, std::string_view answer, double now);


private:
    void run(Config config, std::filesystem::path answeredIdsFile);
    std::string pollBody(const Config& config, Session& state, double now, std::deque<QueuedReply>& taken);
    bool answerRequest(const Config& config, Session& state, const json::Value& element, double now);
    void queueReply(Session& state, QueuedReply reply);
    // Seals the phone API's response to request `id` and queues it.
    void queueAnswer(const Config& config, Session& state, const std::string& id,
                     const net::HttpServer::Response& response, double time);
    void setStatus(int next, const std::string& text);
    // Waits until the clock has moved on by seconds or stop is set.
    void pause(double seconds);
    double now() const;
};

}  // namespace velm

/*
 * Lets phones use the phone API through a relay: a worker thread polls the relay over HTTP, opens
 * the sealed requests in each answer, has RemoteControl handle them and sends the sealed replies
 * with a later poll. configure starts and stops the worker, and joins the old one before changing
 * any settings. The worker runs on its own copy of the configuration and keeps its queue, answered
 * ids and last sent state in a Session local to run, so these need no lock. The status has its own
 * mutex because other threads may ask for it.
 */
#include "remote/RemoteRelay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <sodium.h>

#include "core/Http.h"
#include "core/HttpServer.h"
#include "core/Json.h"
#include "core/Log.h"
#include "remote/PhoneApi.h"
#include "remote/RemoteControl.h"

namespace velm {

namespace {

// Seconds between polls: the short pause applies until kActiveWindow has passed since the last
// answered request or counted phone.
constexpr double kActivePause = 0.7;
constexpr double kIdlePause = 2.0;
constexpr double kErrorPause = 10.0;
constexpr double kStateRefresh = 10.0;
constexpr double kActiveWindow = 60.0;
// The longest single wait inside a pause, so that a test clock moved forward is noticed soon.
constexpr double kWaitSlice = 0.25;

// These strings are the associated data of the boxes. A box opens only for the room, direction and
// request id it was sealed for, so a reply to one request cannot pass as the reply to another.
std::string stateData(const std::string& room) { return room + "|state"; }
std::string requestData(const std::string& room, const std::string& id) { return room + "|req|" + id; }
std::string replyData(const std::string& room, const std::string& id) { return room + "|rep|" + id; }

bool sameConfig(const RemoteRelay::Config& a, const RemoteRelay::Config& b) {
    return a.url == b.url && a.room == b.room && a.appToken == b.appToken && a.phoneToken == b.phoneToken &&
           a.key == b.key;
}

// The relay's phone count: a number in 0..1000, truncated; anything else counts as none.
int phoneCount(const json::Value& answer) {
    const json::Value* phones = answer.find("phones");
    // Infinity and NaN count as 0. Clamping before the cast matters, as converting a double
    // outside int's range is undefined; 3.9 gives 3 and -2 gives 0.
    if (!phones || phones->type != json::Type::Number || !std::isfinite(phones->number)) return 0;
    const double clamped = std::clamp(phones->number, 0.0, static_cast<double>(RemoteRelay::kMaxPhones));
    return static_cast<int>(clamped);
}

// The name the relay gives a phone is not sealed, so it may carry anything: only printable ASCII
// goes into the remote address, at most 32 bytes of it.
std::string phoneName(const json::Value& element) {
    const json::Value* phone = element.find("phone");
    if (!phone || phone->type != json::Type::String) return "?";
    std::string name;
    for (const char ch : phone->text) {
        if (name.size() == RemoteRelay::kMaxPhoneNameBytes) break;
        // Bytes from 0x80 up fail one of the two comparisons whether char is signed or not, so a
        // multi-byte character disappears whole.
        if (ch >= 0x20 && ch <= 0x7E) name.push_back(ch);
    }
    return name.empty() ? "?" : name;
}

// Whether the request was surely made after this run of the worker began: it carries the run's mark.
bool madeInThisRun(const net::HttpServer::Request& request, const std::string& runMark) {
    // sodium_memcmp reads the same number of bytes from both sides, so the lengths must be found
    // equal first. Its time does not depend on where the bytes differ.
    const auto sent = request.query.find("run");
    return !runMark.empty() && sent != request.query.end() && sent->second.size() == runMark.size() &&
           sodium_memcmp(sent->second.data(), runMark.data(), runMark.size()) == 0;
}

// Status, bare content type, line feed, body; too large for the relay: a bodiless 404.
std::string replyText(const net::HttpServer::Response& response) {
    // Without a ';' find returns npos and substr keeps the whole content type.
    std::string text = std::to_string(response.status) + " " +
                       response.contentType.substr(0, response.contentType.find(';')) + "\n";
    if (text.size() + response.body.size() > RemoteRelay::kMaxReplyBytes) return "404 text/plain\n";
    text += response.body;
    return text;
}

}  // namespace

RemoteRelay::RemoteRelay(RemoteControl* remote_) : remote(remote_) {}

// Joins a running worker, since destroying a joinable std::thread terminates the program. The
// RemoteControl must live until then.
RemoteRelay::~RemoteRelay() { configure(false, Config{}); }

double RemoteRelay::now() const {
    if (clock) return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void RemoteRelay::configure(bool enabled_, const Config& config_) {
    // While off, a changed configuration is not even stored; while on, equal settings leave the
    // running session alone.
    if (enabled_ == enabled && (!enabled_ || sameConfig(config_, config))) return;
    if (worker.joinable()) {
        {
            // Setting stop under the mutex keeps the notification from falling between pause's
            // check of stop and its wait, where it would be lost.
            std::lock_guard lock(waitMutex);
            stop.store(true);
            wake.notify_all();
        }
        // The lock is released by now: a worker waking in pause must take waitMutex again before
        // it can end.
        worker.join();
    }
    enabled = enabled_;
    config = config_;
    // These resets come after the join because the old worker writes both values itself and could
    // overwrite them.
    remote->relayPhones.store(0);
    remote->setRelayRunMark("");
    if (!enabled) {
        setStatus(kOff, "");
        return;
    }
    // Must precede the new thread, which would otherwise see the old stop and end at once.
    stop.store(false);
    setStatus(kConnecting, "");
    worker = std::thread([this, copy = config, file = answeredFile] { run(copy, file); });
}

std::string RemoteRelay::defaultUrl() {
    const char* env = std::getenv("VELMORIA_RELAY_URL");
    if (env && *env) return env;
    return VELM_RELAY_URL;
}

// Replaces the last part of the relay's path, so "x/y/api" becomes "x/y/", and puts the room,
// token and key behind '#'. A browser does not send that fragment when it requests the page. The
// 32-byte key takes 43 characters.
std::string RemoteRelay::link(const Config& config) {
    const std::size_t slash = config.url.rfind('/');
    const std::string base = slash == std::string::npos ? config.url : config.url.substr(0, slash + 1);
    return base + "#r=" + config.room + "&t=" + config.phoneToken + "&k=" +
           relay::base64url(config.key.data(), config.key.size());
}

int RemoteRelay::currentStatus() const {
    std::lock_guard lock(statusMutex);
    return status;
}

std::string RemoteRelay::currentError() const {
    std::lock_guard lock(statusMutex);
    return error;
}

void RemoteRelay::setStatus(int next, const std::string& text) {
    std::lock_guard lock(statusMutex);
    status = next;
    error = text;
}

// The deadline follows now(), which may be a test clock, while each wait runs in real time. The
// loop checks the deadline after every wake-up, so a spurious one does not shorten the pause.
void RemoteRelay::pause(double seconds) {
    const double deadline = now() + seconds;
    std::unique_lock lock(waitMutex);
    while (!stop.load()) {
        const double remaining = deadline - now();
        if (remaining <= 0) break;
        wake.wait_for(lock, std::chrono::duration<double>(std::min(remaining, kWaitSlice)));
    }
}

// Builds the JSON for one poll and moves the replies it includes into `taken`, so that run can put
// them back if the poll fails. The state is marked as sent here, before delivery is known; run
// undoes that on failure.
std::string RemoteRelay::pollBody(const Config& config_, Session& state, double time,
                                  std::deque<QueuedReply>& taken) {
    std::string body = "{";
    const std::string current = remote->stateJson();
    // An unchanged state is sent again only after kStateRefresh seconds.
    if (current != state.sentState || time - state.sentAt > kStateRefresh) {
        const std::string box = relay::seal(config_.key, stateData(config_.room), current, relay::randomNonce());
        body += "\"state\":\"" + relay::base64url(box) + "\",";
        state.sentState = current;
        state.sentAt = time;
    }
    // Replies nobody has fetched for a minute are of no use to a phone any more.
    while (!state.replies.empty() && time - state.replies.front().queued > kReplyLifetime) {
        // Replies stand in order of their queue time, so checking the front is enough.
        state.queuedBytes -= state.replies.front().data.size();
        state.replies.pop_front();
    }
    body += "\"replies\":[";
    std::size_t chars = 0;
    while (!state.replies.empty()) {
        QueuedReply& next = state.replies.front();
        // The first reply goes out whatever its size; held back by the limit, it would block the
        // queue for all behind it.
        if (!taken.empty() && chars + next.data.size() > kMaxUploadChars) break;
        chars += next.data.size();
        if (!taken.empty()) body += ",";
        body += "{\"id\":";
        remote::appendJson(body, next.id);
        body += ",\"data\":\"" + next.data + "\"}";
        // The size must be subtracted before the move, which may empty the string.
        state.queuedBytes -= next.data.size();
        taken.push_back(std::move(next));
        state.replies.pop_front();
    }
    body += "]}";
    return body;
}

// Over the byte limit the oldest replies are dropped, but the newest stays even if it exceeds the
// limit alone.
void RemoteRelay::queueReply(Session& state, QueuedReply reply) {
    state.queuedBytes += reply.data.size();
    state.replies.push_back(std::move(reply));
    while (state.queuedBytes > kMaxQueuedReplyBytes && state.replies.size() > 1) {
        state.queuedBytes -= state.replies.front().data.size();
        state.replies.pop_front();
    }
}

// Returns whether a reply was queued. Requests that are malformed, already answered or do not
// authenticate are skipped without one.
bool RemoteRelay::answerRequest(const Config& config_, Session& state, const json::Value& element, double time) {
    const std::string id(element.stringOr("id", ""));
    if (id.empty() || id.size() > kMaxIdBytes || state.answered.contains(id)) return false;
    const std::optional<std::string> box = relay::base64urlDecode(element.stringOr("data", ""));
    if (!box) return false;
    // The id is part of the authenticated data, so a captured request sent under a new id does not
    // open. This is why remembering ids is enough to stop repeats.
    const std::optional<std::string> plain = relay::open(config_.key, requestData(config_.room, id), *box);
    if (!plain) return false;
    net::HttpServer::Request request;
    if (!net::HttpServer::parseRequest(*plain, request)) return false;
    // While ids of this room are lost, a command may be one of them, captured and sent again; only
    // one made after this run began can be told apart. Reading requests change nothing and run.
    if (!state.answered.complete() && request.method != "GET" && !madeInThisRun(request, state.runMark)) {
        // The id is not noted here, as nothing was carried out.
        net::HttpServer::Response refused;
        refused.status = 409;
        refused.body = "{}";
        queueAnswer(config_, state, id, refused, time);
        return true;
    }
    // Noted before it runs: a request that cannot be noted for good is not carried out at all, since
    // after a restart it could be carried out again.
    if (!state.answered.add(id)) return false;
    // Opening the box showed that the sender has the room's key, so the current access token is
    // filled in, replacing any `k` in the request.
    request.query["k"] = remote->accessToken();
    // The "relay:" prefix makes RemoteControl::activeClients leave this client out, as relayPhones
    // already counts it.
    request.remote = "relay:" + phoneName(element);
    queueAnswer(config_, state, id, remote->handle(request), time);
    return true;
}

void RemoteRelay::queueAnswer(const Config& config_, Session& state, const std::string& id,
                              const net::HttpServer::Response& response, double time) {
    const std::string sealed =
        relay::seal(config_.key, replyData(config_.room, id), replyText(response), relay::randomNonce());
    queueReply(state, QueuedReply{id, relay::base64url(sealed), time});
}

RemoteRelay::Outcome RemoteRelay::readAnswer(const Config& config_, Session& session, std::string_view answer,
                                             double time) {
    Outcome outcome;
    const std::optional<json::Value> parsed = json::parse(answer, kAnswerLimits);
    if (!parsed) {
        // A relay that keeps sending such answers is logged once, not on every poll.
        if (!session.unusableLogged) json::logUnusableAnswer("Fernsteuerung übers Internet", answer);
        session.unusableLogged = true;
        return outcome;
    }
    session.unusableLogged = false;
    outcome.json = true;
    outcome.phones = phoneCount(*parsed);
    const json::Value* requests = parsed->find("requests");
    if (!requests || requests->type != json::Type::Array) return outcome;
    const std::size_t count = std::min(requests->items.size(), kMaxRequestsPerAnswer);
    // Stop is checked between requests, so shutting down does not wait for the whole batch. The
    // call stands left of || because the first answered request would otherwise short-circuit the
    // later ones away.
    for (std::size_t i = 0; i < count && !stop.load(); ++i)
        outcome.answered = answerRequest(config_, session, requests->items[i], time) || outcome.answered;
    return outcome;
}

void RemoteRelay::run(Config config_, std::filesystem::path answeredIdsFile) {
    Session state;
    state.answered.open(answeredIdsFile, config_.room);
    state.runMark = relay::randomId(kRunMarkLength);
    // Set before the first poll, so that the first state sent can already carry the mark.
    remote->setRelayRunMark(state.runMark);
    int shownStatus = kConnecting;
    while (!stop.load()) {
        const double time = now();
        std::deque<QueuedReply> taken;
        http::Request request;
        request.url = config_.url + "?a=app";
        request.method = "POST";
        request.body = pollBody(config_, state, time, taken);
        request.headers = {{"Content-Type", "application/json"},
                           {"X-Room", config_.room},
                           {"X-App-Token", config_.appToken},
                           {"X-Phone-Token", config_.phoneToken}};
        request.connectTimeout = 10;
        request.lowSpeedTime = 20;
        int httpStatus = 0;
        std::string answer;
        std::string failure = http::send(request, httpStatus, answer, kMaxAnswerBytes, stop);
        // A stop during the transfer leaves the answer unread, so none of its requests is carried
        // out.
        if (stop.load()) return;

        int phones = 0;
        bool answered = false;
        if (failure.empty() && httpStatus != 200) failure = "HTTP " + std::to_string(httpStatus);
        if (!failure.empty()) {
            // Warns only when the error state begins, not on each failed poll.
            if (shownStatus != kError) log::warn("Fernsteuerung übers Internet: {}", failure);
            shownStatus = kError;
            setStatus(kError, failure);
            // pollBody has already marked the state as sent; a time far in the past makes the next
            // poll send it again.
            state.sentAt = -1e9;
            // The replies go out again with the next poll, in their order.
            for (auto reply = taken.rbegin(); reply != taken.rend(); ++reply) {
                // Walking backwards with push_front restores the order: with A, B taken and C
                // waiting, B and then A go in front, giving A, B, C.
                state.queuedBytes += reply->data.size();
                state.replies.push_front(std::move(*reply));
            }
        } else {
            const Outcome outcome = readAnswer(config_, state, answer, time);
            // A 200 answer that is no usable JSON leaves the status as it was, so after an error
            // the long pause stays.
            if (outcome.json) {
                if (shownStatus != kConnected) log::info("Fernsteuerung übers Internet: verbunden");
                shownStatus = kConnected;
                setStatus(kConnected, "");
            }
            phones = outcome.phones;
            answered = outcome.answered;
        }
        // After a failed poll this stores 0, so phones from an earlier answer are no longer
        // counted.
        remote->relayPhones.store(phones);
        if (answered || phones > 0) state.lastActivity = time;

        // With replies waiting and no error there is no pause: the next poll carries them at once.
        // After an error even restored replies wait for kErrorPause.
        if (shownStatus == kError)
            pause(kErrorPause);
        else if (state.replies.empty())
            pause(time - state.lastActivity < kActiveWindow ? kActivePause : kIdlePause);
    }
}

}  // namespace velm

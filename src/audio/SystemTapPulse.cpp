// PulseAudio layer of the system-sound tap (PipeWire's pulse server serves it too): records the
// monitor source of the default sink, never a microphone, as float stereo at the sink's own rate.
#include "audio/SystemTap.h"

#include <pulse/pulseaudio.h>

#include <array>
#include <string>

#include "core/Log.h"

namespace velm {
namespace {

// Longest wait of one loop round, and so about the longest a stop request goes unnoticed.
constexpr int kPollMicroseconds = 50'000;
constexpr int kRetryPolls = 20;        // 1 s between attempts
constexpr int kSetupTimeoutPolls = 100;  // a server that answers nothing for 5 s counts as failed
constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kFragmentMs = 10;

// The values index both kStepNames and the step table in capturePass, so all three must keep the
// same order.
enum Step { kConnect, kServerInfo, kSinkInfo, kStream, kStepCount };
constexpr std::array<const char*, kStepCount> kStepNames = {"Verbindung", "Server-Info", "Sink-Info", "Stream"};

// What one pass asks the server and gets back; callbacks run on the worker thread inside the loop.
struct Session {
    CaptureShared* shared = nullptr;
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool answered = false;    // the running query finished
    std::string defaultSink;  // answer of the server-info query
    std::string monitor;      // answers of the sink-info query
    std::string description;
    std::uint32_t rate = 0;
    std::string builtFor;  // default sink the running capture records
    bool defaultChanged = false;
    bool queryRunning = false;
    std::string failure;  // reason of the failed step

    explicit Session(CaptureShared& target) : shared(&target) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // Tears down in reverse order of construction, because the stream uses the context and the
    // context uses the loop. The callbacks go first so that none runs on a session being
    // destroyed. A pass that failed early leaves some pointers null, hence the checks.
    ~Session() {
        if (stream != nullptr) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context != nullptr) {
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop != nullptr) pa_mainloop_free(loop);
    }

    // One round of the loop: waits up to 50 ms for an event, then runs the callbacks that are due.
    // Queries are answered in here on the worker thread, so the session fields need no lock.
    void iterate() {
        if (pa_mainloop_prepare(loop, kPollMicroseconds) < 0) return;
        if (pa_mainloop_poll(loop) < 0) return;
        pa_mainloop_dispatch(loop);
    }

    std::string contextError() const { return pa_strerror(pa_context_errno(context)); }
};

// Iterates the loop until done() holds; false on stop, timeout or a broken connection.
template <typename Done>
bool waitFor(Session& session, const std::stop_token& stop, Done done) {
    // Counts rounds, not time: a round ends early when an event arrives, so 100 rounds take at
    // most about 5 s.
    for (int polls = 0; polls < kSetupTimeoutPolls; ++polls) {
        if (done()) return true;
        if (stop.stop_requested()) return false;
        // A refused or lost connection ends the wait here with its reason instead of running into
        // the timeout.
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(session.context))) {
            session.failure = session.contextError();
            return false;
        }
        session.iterate();
    }
    if (done()) return true;
    session.failure = "Zeitüberschreitung";
    return false;
}

// Takes over the caller's reference to the operation and waits for its callback to set answered. A
// null operation means the request could not be sent.
bool runQuery(Session& session, const std::stop_token& stop, pa_operation* operation) {
    if (operation == nullptr) {
        session.failure = session.contextError();
        return false;
    }
    session.answered = false;
    const bool ok = waitFor(session, stop, [&] { return session.answered; });
    // After a timeout or stop the answer could still arrive; cancelling keeps its callback from
    // running.
    if (!ok) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return ok;
}

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* session = static_cast<Session*>(userdata);
    // The info is valid only during the callback, so the name is copied. A failed query and a
    // missing default sink both become an empty name, which findDefaultSink turns into a failure.
    session->defaultSink = info != nullptr && info->default_sink_name != nullptr ? info->default_sink_name : "";
    session->answered = true;
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* session = static_cast<Session*>(userdata);
    // The callback comes once with the sink and once more to end the list; a negative eol reports
    // an error. Both end the wait, and after an error monitor is still empty, which readSink
    // rejects.
    if (eol != 0) {
        session->answered = true;
        return;
    }
    if (info == nullptr) return;
    session->monitor = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
    session->description = info->description != nullptr ? info->description : "";
    session->rate = info->sample_spec.rate;
}

// The capture callback, on the worker thread: hands every fragment to the rings as it is.
void onRead(pa_stream* stream, std::size_t, void* userdata) {
    auto* shared = static_cast<CaptureShared*>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes means the buffer is empty, and then there is no fragment to drop.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        // Null data with a size is a hole in the recording: nothing is pushed, but it must be
        // dropped or the loop would see it again.
        if (data != nullptr) {
            pushInterleaved(*shared, static_cast<const float*>(data), bytes / (sizeof(float) * kChannels), kChannels);
        }
        pa_stream_drop(stream);
    }
}

void onDefaultSinkCheck(pa_context*, const pa_server_info* info, void* userdata) {
    auto* session = static_cast<Session*>(userdata);
    session->queryRunning = false;
    const std::string sink = info != nullptr && info->default_sink_name != nullptr ? info->default_sink_name : "";
    // Other server changes leave the name equal and the capture running. A failed query gives an
    // empty name, which differs and causes a rebuild.
    if (sink != session->builtFor) session->defaultChanged = true;
}

// Server change events include a new default sink; ask which one it is now.
void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t, void* userdata) {
    auto* session = static_cast<Session*>(userdata);
    // The type also carries the kind of change in other bits, hence the mask.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility != PA_SUBSCRIPTION_EVENT_SERVER || session->queryRunning) return;
    pa_operation* operation = pa_context_get_server_info(context, onDefaultSinkCheck, session);
    if (operation == nullptr) return;
    session->queryRunning = true;
    pa_operation_unref(operation);
}

bool connect(Session& session, const std::stop_token& stop) {
    session.loop = pa_mainloop_new();
    if (session.loop == nullptr) {
        session.failure = "kein Mainloop";
        return false;
    }
    session.context = pa_context_new(pa_mainloop_get_api(session.loop), "Velmoria");
    if (session.context == nullptr) {
        session.failure = "kein Kontext";
        return false;
    }
    // Connects to the default server and does not start one if none runs. The call only begins the
    // connection, so the wait below follows it to ready.
    if (pa_context_connect(session.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        session.failure = session.contextError();
        return false;
    }
    return waitFor(session, stop, [&] { return pa_context_get_state(session.context) == PA_CONTEXT_READY; });
}

bool findDefaultSink(Session& session, const std::stop_token& stop) {
    if (!runQuery(session, stop, pa_context_get_server_info(session.context, onServerInfo, &session))) return false;
    if (!session.defaultSink.empty()) return true;
    session.failure = "kein Standard-Ausgabegerät";
    return false;
}

bool readSink(Session& session, const std::stop_token& stop) {
    session.monitor.clear();
    const char* name = session.defaultSink.c_str();
    if (!runQuery(session, stop, pa_context_get_sink_info_by_name(session.context, name, onSinkInfo, &session))) {
        return false;
    }
    if (!session.monitor.empty() && session.rate > 0) return true;
    session.failure = "Gerät ohne Monitor";
    return false;
}

bool startStream(Session& session, const std::stop_token& stop) {
    // Recording at the sink's rate spares a resampling step; readSink must have filled in the rate
    // before.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, session.rate, static_cast<std::uint8_t>(kChannels)};
    session.stream = pa_stream_new(session.context, "System-Sound", &spec, nullptr);
    if (session.stream == nullptr) {
        session.failure = session.contextError();
        return false;
    }
    pa_stream_set_read_callback(session.stream, onRead, session.shared);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // Dividing before multiplying by the frame size keeps whole frames: 48000 Hz gives 480 frames
    // and 3840 bytes, 11025 Hz gives 110 frames and 880 bytes.
    attr.fragsize = static_cast<std::uint32_t>(session.rate * kFragmentMs / 1000 * sizeof(float) * kChannels);
    // Never follow the stream to another device: a new default output rebuilds the capture instead.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    // The monitor is named explicitly, since a null name would record the default source, which
    // may be a microphone.
    if (pa_stream_connect_record(session.stream, session.monitor.c_str(), &attr, flags) < 0) {
        session.failure = session.contextError();
        return false;
    }
    // A failed stream also ends the wait, so that its reason is kept without a timeout; the state
    // is therefore tested once more afterwards.
    return waitFor(session, stop, [&] {
        const pa_stream_state_t state = pa_stream_get_state(session.stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            session.failure = session.contextError();
            return true;
        }
        return state == PA_STREAM_READY;
    }) && pa_stream_get_state(session.stream) == PA_STREAM_READY;
}

// Runs one capture until stop, a lost server or stream, or a new default sink.
void watch(Session& session, const std::stop_token& stop) {
    // Must be set before events arrive, because onDefaultSinkCheck compares against it.
    session.builtFor = session.defaultSink;
    pa_context_set_subscribe_callback(session.context, onEvent, &session);
    pa_operation* subscribe = pa_context_subscribe(session.context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr);
    if (subscribe != nullptr) pa_operation_unref(subscribe);
    while (!stop.stop_requested() && !session.defaultChanged &&
           pa_context_get_state(session.context) == PA_CONTEXT_READY &&
           pa_stream_get_state(session.stream) == PA_STREAM_READY) {
        session.iterate();
    }
}

// Logs each step's warning once per run of failed attempts, not once a second.
class FailureLog {
public:
    void stepFailed(Step step, const std::string& reason) {
        if (warned[step]) return;
        warned[step] = true;
        log::warn("PulseAudio-Mitschnitt: {} fehlgeschlagen ({})", kStepNames[step], reason);
    }
    void attemptFailed() {
        if (!failing) log::warn("System-Sound (PulseAudio) nicht verfügbar – neuer Versuch läuft");
        failing = true;
    }
    // Rearms the warnings, so the next run of failures is logged again.
    void succeeded() {
        failing = false;
        warned.fill(false);
    }

private:
    std::array<bool, kStepCount> warned{};
    bool failing = false;
};

// One pass: build, run until something changes, tear down. True when the capture ran.
bool capturePass(CaptureShared& shared, const std::stop_token& stop, FailureLog& failures) {
    // Its destructor tears down whatever was built, on every return below.
    Session session(shared);
    const std::array<bool (*)(Session&, const std::stop_token&), kStepCount> steps = {connect, findDefaultSink,
                                                                                        readSink, startStream};
    for (int step = 0; step < kStepCount; ++step) {
        if (steps[step](session, stop)) continue;
        // A stop during a step counts as no failure, so the worker neither warns nor reports a
        // failed status.
        if (stop.stop_requested()) return true;
        failures.stepFailed(static_cast<Step>(step), session.failure);
        return false;
    }
    // Rate and name are set before the status reports a running capture.
    shared.sampleRate = session.rate;
    shared.setSourceName(session.description.empty() ? "Standard-Ausgabe" : session.description);
    shared.status = kStatusRunning;
    failures.succeeded();
    log::info("PulseAudio-Mitschnitt läuft ({} Hz)", session.rate);
    watch(session, stop);
    return true;
}

void sleepPolls(const std::stop_token& stop, int polls) {
    // Sleeping in 50 ms slices lets a stop request cut the 1 s pause short.
    for (int i = 0; i < polls && !stop.stop_requested(); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(kPollMicroseconds));
    }
}

}  // namespace

void systemCaptureWorker(std::stop_token stop, CaptureShared& shared) {
    FailureLog failures;
    while (!stop.stop_requested()) {
        // A capture that ended is rebuilt at once, which keeps the gap at an output switch short;
        // only a failed attempt pauses.
        if (capturePass(shared, stop, failures)) continue;
        failures.attemptFailed();
        // Stays failed through the retries until a pass gets its stream running.
        shared.status = kStatusFailed;
        sleepPolls(stop, kRetryPolls);
    }
}

std::unique_ptr<AudioSource> createSystemCapture() { return std::make_unique<AudioSource>(systemCaptureWorker); }

}  // namespace velm

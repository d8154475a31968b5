/*
 * Turns the settings and each frame's analysis into WLED traffic and Hue targets. configure has to
 * run before update: it limits the settings, opens and closes the UDP senders and raises the
 * request flags that update works off. update picks the palette, then follows one of three paths
 * by mode: rendered strip pixels, ambilight pixels, or the controller's own effects. The last path
 * leaves a JSON body in pendingState_, which pumpWled posts. HTTP exchanges run in task slots, and
 * later frames collect their results.
 */
#include "light/RoomLight.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "core/Log.h"
#include "core/Socket.h"
#include "light/WledPackets.h"

namespace velm {
namespace {

constexpr float kColourStep = 0.04f;        // a palette change below this per channel is not sent
constexpr float kColourInterval = 1.0f;     // colour changes reach the controller at most once a second

// Meant for the palette last sent, not the previous frame's: a slow drift adds up until one
// channel is more than 0.04 away, about 10 of 255 byte steps.
bool coloursDiffer(const LightPalette& a, const LightPalette& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i].r - b[i].r) > kColourStep || std::fabs(a[i].g - b[i].g) > kColourStep ||
            std::fabs(a[i].b - b[i].b) > kColourStep) {
            return true;
        }
    }
    return false;
}

}  // namespace

RoomLight::RoomLight() = default;

RoomLight::~RoomLight() {
    // A discovery that trickles its answer would hold the destructor for its whole time limit.
    cancelDiscovery();
}

// A steady clock, so that setting the system time cannot shift the times given to the address
// watch.
double RoomLight::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs every frame, mostly with unchanged settings. After the plain copies, each block therefore
// acts only on a difference from the remembered state.
void RoomLight::configure(const Settings& s) {
    ledCount_ = std::clamp(s.wled_leds, 0, wled::kMaxLeds);
    mode_ = std::clamp(s.wled_mode, 0, 2);
    // The limit keeps the cast inside Spectrum..Auto: a stored 12 becomes 8, Auto.
    style_.effect = static_cast<StripEffect>(std::clamp(s.wled_effect, 0, 8));
    style_.direction = std::clamp(s.wled_direction, 0, 3);
    style_.speed = s.wled_speed;
    style_.trail = s.wled_trail;
    style_.brightness = s.light_brightness;
    style_.dropFlash = s.wled_drop_flash;
    layout_.shape = std::clamp(s.wled_shape, 0, 2);
    layout_.sides = {s.wled_side_left, s.wled_side_top, s.wled_side_right, s.wled_side_bottom};
    layout_.start = std::clamp(s.wled_start, 0, 3);
    layout_.clockwise = s.wled_clockwise;
    layout_.reverse = s.wled_reverse;
    ambientBeat_ = s.wled_ambient_beat;
    colourSource_ = s.light_colors;
    fixedColour_ = s.light_color;
    brightness_ = s.light_brightness;
    effectPerTitle_ = s.wled_fx_auto;
    coloursToController_ = s.wled_fx_colors;

    const bool wanted = s.light_wled && !s.wled_host.empty() && ledCount_ > 0;
    if (s.wled_host != wledHost_ || wanted != wledWanted_) {
        // Stored before retarget, which reads wledHost_ for the new watch.
        wledHost_ = s.wled_host;
        wledWanted_ = wanted;
        retarget(wanted);
    }
    // Tried again each frame until the address is resolved and the realtime socket is open.
    if (wledWanted_ && !wledActive_) activateWhenResolved();

    if (wledActive_) {
        // Comparing the socket's state with the mode makes a failed open try again on the next
        // call, and closes the socket once when mode 2 is left.
        if (syncOpen_ != (mode_ == 2)) {
            if (mode_ == 2) {
                // The address is an IPv4 literal by now: opening does not wait on a resolver.
                syncOpen_ = sync_.open(address_.address(), wled::kSyncPort);
                if (syncOpen_) {
                    // A newly opened sync socket asks for the setup again. The -1 equals no
                    // brightness byte (1..255), so a state body follows as soon as the setup is
                    // ready.
                    setupWanted_ = true;
                    stateWanted_ = true;
                    lastSentBrightness_ = -1;
                }
            } else {
                syncOpen_ = false;
                net::closeSocket(sync_.socket);
            }
        }
    } else if (syncOpen_) {
        syncOpen_ = false;
        net::closeSocket(sync_.socket);
    }

    // A changed setting replaces the effect chosen per title. Remembering the value seen keeps the
    // same setting from undoing later per-title choices every frame.
    if (s.wled_fx != effectSettingSeen_) {
        effectSettingSeen_ = nativeEffect_ = s.wled_fx;
        stateWanted_ = true;
    }
    hue_.configure(s);
}

// A new WLED address or a change of the wanted state: everything of the old target is dropped.
void RoomLight::retarget(bool wanted) {
    wledActive_ = false;
    net::closeSocket(realtime_.socket);
    address_.watch(wanted ? wledHost_ : std::string(), now());
    nativeEffects_.clear();
    nativeStatus_.clear();
    // With this false, configure opens the sync socket for the new address in mode 2 and thereby
    // requests its setup.
    syncOpen_ = false;
    net::closeSocket(sync_.socket);
}

// The event is only logged; whether to go on depends on the address alone. The realtime sender is
// opened in native mode too, because wledActive_ is the gate for every mode.
void RoomLight::activateWhenResolved() {
    const AddressWatch::Event event = address_.poll(now());
    if (event == AddressWatch::Event::Unreachable) log::warn("WLED: {} nicht erreichbar", wledHost_);
    if (address_.address().empty()) return;
    wledActive_ = realtime_.open(address_.address(), wled::kRealtimePort);
    if (!wledActive_) return;
    if (ledCountTask_.empty()) {
        ledCountTask_.start([host = address_.address()] { return wled::queryLedCount(host); });
    }
}

std::optional<int> RoomLight::takeLedCount() {
    const std::optional<int> count = ledCountTask_.take();
    // A failed query arrives as 0 and is dropped like an equal count. With 60 LEDs set, a report
    // of 144 returns 144; ledCount_ itself changes only in configure.
    if (!count || *count <= 0 || *count == ledCount_) return std::nullopt;
    log::info("WLED: {} LEDs (vorher {})", *count, ledCount_);
    return count;
}

// A fixed colour becomes a dark, a plain and a light stop: a channel of 0.5 gives 0.275, 0.5 and
// 0.6. Source 1 without a cover, and other values, use the picture's colours.
LightPalette RoomLight::paletteFor(const Input& input) const {
    if (colourSource_ == 2) {
        const Color3 c = fixedColour_;
        return {Color3{0.55f * c.r, 0.55f * c.g, 0.55f * c.b}, c,
                Color3{std::min(0.8f * c.r + 0.2f, 1.0f), std::min(0.8f * c.g + 0.2f, 1.0f),
                       std::min(0.8f * c.b + 0.2f, 1.0f)}};
    }
    if (colourSource_ == 1 && input.coverColors != nullptr) return *input.coverColors;
    return input.vizColors;
}

void RoomLight::update(const Input& input) {
    const LightPalette palette = paletteFor(input);
    const AudioFrame& frame = *input.audio;
    if (wledActive_) {
        if (mode_ == 0) {
            sendRealtime(show_.strip(frame, palette, ledCount_, style_, input.dt), input.dt);
        } else if (mode_ == 1) {
            // Without a picture the empty image lets the LEDs fade to black instead of freezing.
            static const AmbientImage kNoImage;
            const AmbientImage& image = input.ambient != nullptr ? *input.ambient : kNoImage;
            // The trail setting acts as the calm of the smoothing here.
            sendRealtime(show_.ambient(image, frame, ledCount_, layout_, brightness_, style_.trail,
                                       ambientBeat_ ? 1.0f : 0.0f, input.dt),
                         input.dt);
        } else if (syncOpen_) {
            updateNative(input, palette);
        }
    }
    // Outside the mode branches, so a finished POST is collected and a pending body still goes out
    // after a change of mode.
    pumpWled();
    if (hue_.active()) hue_.computeTargets(frame, palette, input.time, brightness_);
}

// Sends at most once per 25 ms; the frames between are rendered but not sent, so the effects keep
// moving. The timer restarts at zero without the remainder: at 60 frames per second every second
// frame sends, about 30 times a second.
void RoomLight::sendRealtime(const std::vector<Rgb8>& leds, float dt) {
    realtimeTimer_ += dt;
    if (realtimeTimer_ < kRealtimeInterval) return;
    realtimeTimer_ = 0;
    const std::size_t count = wled::realtimePackets(leds, packets_);
    for (std::size_t i = 0; i < count; ++i) realtime_.send(packets_[i]);
}

// beatSeen_ collects beats of the frames between two packets and is cleared only after sending, so
// a beat of a single frame is not lost. The counter is one byte and wraps from 255 to 0.
void RoomLight::sendSync(const AudioFrame& frame) {
    wled::SyncValues values;
    values.level = frame.level;
    values.smoothedLevel = smoothedLevel_;
    values.beatSeen = beatSeen_;
    values.counter = packetCounter_;
    values.bands = frame.bands;
    const auto packet = wled::syncPacket(values);
    ++packetCounter_;
    sync_.send(packet);
    beatSeen_ = false;
}

// Sync packets go out whatever the setup's state. State bodies wait for it: setupWanted_ starts
// the task, its result sets nativeStatus_, and only "ready" lets the lower half run.
void RoomLight::updateNative(const Input& input, const LightPalette& palette) {
    const AudioFrame& frame = *input.audio;
    // Smoothing that does not depend on the frame rate: at dt 1/60 it covers 1 - exp(-0.1), about
    // 9.5 % of the distance.
    smoothedLevel_ += (frame.level - smoothedLevel_) * (1.0f - std::exp(-6.0f * input.dt));
    if (frame.beat) beatSeen_ = true;
    syncTimer_ += input.dt;
    if (syncTimer_ >= kSyncInterval) {
        syncTimer_ = 0;
        sendSync(frame);
    }

    if (std::optional<SetupResult> result = setupTask_.take()) {
        nativeStatus_ = result->status;
        // An empty list keeps the earlier one, so a failed list request does not empty the menu.
        if (!result->effects.empty()) nativeEffects_ = std::move(result->effects);
        stateWanted_ = true;
    }
    // Comes after the take above, because a new setup waits for an empty slot.
    if (setupWanted_ && setupTask_.empty()) {
        setupWanted_ = false;
        nativeStatus_ = "setup";
        setupTask_.start([host = address_.address()] { return wled::nativeSetup(host); });
    }
    if (nativeStatus_ != "ready") return;

    chooseNativeEffect(input.title);
    // No effect chosen yet: the first by name is used. With an empty list the id stays -1 and the
    // body names no effect.
    if (nativeEffect_ < 0 && !nativeEffects_.empty()) {
        nativeEffect_ = nativeEffects_.front().id;
        stateWanted_ = true;
    }
    stateTimer_ += input.dt;
    // The one-second limit holds for colours alone. A new effect or brightness goes out at once,
    // takes the current palette along and restarts the second.
    if (coloursToController_ && stateTimer_ >= kColourInterval && coloursDiffer(palette, lastSentColours_)) {
        stateWanted_ = true;
    }
    // Compared as bytes, so 0.8 and 0.801, both 204, cause no new body.
    const int brightness = wled::brightnessByte(brightness_);
    if (brightness != lastSentBrightness_) stateWanted_ = true;
    if (!stateWanted_) return;
    stateWanted_ = false;
    stateTimer_ = 0;
    lastSentBrightness_ = brightness;
    if (coloursToController_) lastSentColours_ = palette;
    // Replaces a body that has not been posted yet: the newest state wins.
    pendingState_ = wled::stateBody(brightness_, nativeEffect_, coloursToController_ ? &palette : nullptr);
}

// A new title picks another effect of the list, never the one running; the first title after an
// empty one keeps it.
void RoomLight::chooseNativeEffect(std::string_view title) {
    if (title == lastTitle_) return;
    const bool hadTitle = !lastTitle_.empty();
    // Stored before the option is tested, so switching it on during a song changes nothing until
    // the next title.
    lastTitle_ = title;
    if (!effectPerTitle_ || !hadTitle || nativeEffects_.size() < 2) return;
    std::size_t i = static_cast<std::size_t>(std::rand()) % nativeEffects_.size();
    // Stepping to the neighbour needs at least two entries. With three entries and the last one
    // running, a draw of 2 becomes 0.
    if (nativeEffects_[i].id == nativeEffect_) i = (i + 1) % nativeEffects_.size();
    nativeEffect_ = nativeEffects_[i].id;
    stateWanted_ = true;
}

// One POST at a time: while one runs, pendingState_ stays here and may still be replaced.
void RoomLight::pumpWled() {
    if (!stateTask_.empty()) {
        if (!stateTask_.finished()) return;
        stateTask_.take();  // the outcome changes nothing: the next change composes a new body
    }
    if (pendingState_.empty() || address_.address().empty()) return;
    stateTask_.start([host = address_.address(), body = std::move(pendingState_)] { return wled::postState(host, body); });
    // A moved-from string has no guaranteed content, and the test above relies on it being empty.
    pendingState_.clear();
}

void RoomLight::detectWled(const std::string& host) {
    infoTask_.start([host] {
        auto info = wled::queryInfo(host);
        // The result carries the address asked, so the receiver can tell which one it belongs to.
        info.host = host;
        return info;
    });
}

std::optional<RoomLight::WledInfo> RoomLight::takeWledInfo() { return infoTask_.take(); }

std::vector<RoomLight::WledEffect> RoomLight::parseWledEffects(std::string_view effects, std::string_view fxdata) {
    return wled::parseEffects(effects, fxdata);
}

// Only raises the flag and does not wait; the task ends by itself when it sees it.
void RoomLight::cancelDiscovery() {
    if (discoveryCancel_) *discoveryCancel_ = true;
}

void RoomLight::findHueBridges() { startHueDiscovery(hue::kDiscoveryUrl, hue::kDiscoveryTotalSeconds); }

void RoomLight::startHueDiscovery(const std::string& url, int totalSeconds) {
    cancelDiscovery();
    // A new flag for each discovery: clearing the old one would revive the search just cancelled.
    discoveryCancel_ = std::make_shared<std::atomic<bool>>(false);
    hueTask_.start([url, totalSeconds, cancel = discoveryCancel_] {
        auto result = hue::discover(url, *cancel, totalSeconds);
        // Search, pairing and lamp list share one slot; this mark tells the receiver which of them
        // answered.
        result.task = hue::HueTask::search;
        return result;
    });
}

void RoomLight::pairHue(const std::string& bridge) {
    // Starting a task only sets a running discovery aside, so it is told to stop here.
    cancelDiscovery();
    hueTask_.start([bridge] {
        auto result = hue::pair(bridge);
        result.task = hue::HueTask::pair;
        result.bridge = bridge;
        return result;
    });
}

void RoomLight::listHueLights(const std::string& bridge, const std::string& user) {
    cancelDiscovery();
    hueTask_.start([bridge, user] {
        auto result = hue::listLights(bridge, user);
        result.task = hue::HueTask::lights;
        result.bridge = bridge;
        return result;
    });
}

std::optional<RoomLight::HueResult> RoomLight::takeHueResult() { return hueTask_.take(); }

}  // namespace velm

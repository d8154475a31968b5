// The room-light driver: every frame, after the picture, it turns the analysis into light for a WLED
// strip (own effects or the ambilight as realtime UDP pixels, or the controller's own effects fed by
// audio-sync packets and steered through its JSON API) and for Hue lamps. Main thread only; every
// network exchange runs on a task or thread of its own, so the frame loop never waits on a device.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/AudioFrame.h"
#include "core/Settings.h"
#include "core/UdpSender.h"
#include "light/AddressWatch.h"
#include "light/HueBridge.h"
#include "light/HueLink.h"
#include "light/LightShow.h"
#include "light/TaskSlot.h"
#include "light/WledDevice.h"
#include "render/AmbientCapture.h"

namespace velm {

class RoomLight {
public:
    using WledInfo = wled::WledInfo;
    using WledEffect = wled::WledEffect;
    using SetupResult = wled::SetupResult;
    using HueLight = hue::HueLight;
    using HueResult = hue::HueResult;
    using HueTarget = hue::HueTarget;
    using HueTask = hue::HueTask;

    struct Input {
        const AudioFrame* audio = nullptr;            // this frame's analysis, never null
        LightPalette vizColors{};                          // the colours the picture is drawn with
        const LightPalette* coverColors = nullptr;         // the now-playing cover's colours, or null
        const AmbientImage* ambient = nullptr;        // the picture read back, or null
        std::string_view title;                       // the now-playing title
        float dt = 0;                                 // seconds since the last frame
        float time = 0;                               // seconds of the frame loop's clock
    };

    RoomLight();
    RoomLight(const RoomLight&) = delete;
    RoomLight& operator=(const RoomLight&) = delete;
    ~RoomLight();  // stops the Hue threads, cancels a discovery and waits for running tasks

    // Every frame, first: takes over the light settings and acts on changes of the WLED target, the
    // mode, the effect setting and the Hue settings.
    void configure(const Settings& settings);
    // A new LED count once the controller has reported one that differs from the driver's.
    std::optional<int> takeLedCount();
    // Every frame after configure and takeLedCount: the palette, the WLED output of the mode, the
    // state pump, the Hue targets.
    void update(const Input& input);
    // Native mode's part of update: audio-sync packets, the native setup, state bodies for the pump.
    void updateNative(const Input& input, const LightPalette& palette);
    // Sends the newest pending state body once the previous state POST has ended.
    void pumpWled();

    // Settings page: device info of a typed address, taken without blocking.
    void detectWled(const std::string& host);
    std::optional<WledInfo> takeWledInfo();
    static std::vector<WledEffect> parseWledEffects(std::string_view effects, std::string_view fxdata);

    // Settings page: the Hue tasks, one result slot shared by the three.
    void findHueBridges();
    void pairHue(const std::string& bridge);
    void listHueLights(const std::string& bridge, const std::string& user);
    std::optional<HueResult> takeHueResult();
    // Whether a detection or a Hue task still runs; asked without waiting.
    bool wledDetecting() const { return !infoTask_.empty() && !infoTask_.finished(); }
    bool hueBusy() const { return !hueTask_.empty() && !hueTask_.finished(); }

    // Read between frames by the application and the settings page.
    bool wledActive() const { return wledActive_; }
    int wledMode() const { return mode_; }
    int ledCount() const { return ledCount_; }
    const std::string& nativeStatus() const { return nativeStatus_; }
    const std::vector<WledEffect>& nativeEffects() const { return nativeEffects_; }
    int nativeEffect() const { return nativeEffect_; }
    bool hueActive() const { return hue_.active(); }

private:
    friend struct RoomLightProbe;  // tests reach the discovery stand-in and the inner state

    static constexpr float kRealtimeInterval = 0.025f;
    static constexpr float kSyncInterval = 0.02f;

    LightPalette paletteFor(const Input& input) const;
    void retarget(bool wanted);
    void activateWhenResolved();
    void sendRealtime(const std::vector<Rgb8>& leds, float dt);
    void sendSync(const AudioFrame& frame);
    void chooseNativeEffect(std::string_view title);
    void startHueDiscovery(const std::string& url, int totalSeconds);
    void cancelDiscovery();
    double now() const;

    LightShow show_;
    net::UdpSender realtime_;
    net::UdpSender sync_;
    AddressWatch address_;                // the WLED host and its resolved IPv4 address
    std::string wledHost_;                // the WLED address the senders belong to (as set)
    bool wledWanted_ = false;
    int ledCount_ = 0;
    bool wledActive_ = false;             // the realtime sender is open
    int mode_ = 0;
    StripStyle style_{};
    StripLayout layout_{};
    bool ambientBeat_ = true;
    int colourSource_ = 0;                // 0 picture, 1 cover, 2 fixed
    Color3 fixedColour_{1.0f, 0.45f, 0.1f};
    float brightness_ = 0.8f;
    float realtimeTimer_ = 0;
    std::vector<std::vector<std::uint8_t>> packets_;  // reused realtime packets
    bool syncOpen_ = false;
    float syncTimer_ = 0;
    float smoothedLevel_ = 0;
    bool beatSeen_ = false;
    std::uint8_t packetCounter_ = 0;
    bool setupWanted_ = false;
    int effectSettingSeen_ = -1;
    int nativeEffect_ = -1;
    bool effectPerTitle_ = true;
    bool coloursToController_ = true;
    std::string lastTitle_;
    LightPalette lastSentColours_{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
    float stateTimer_ = 0;
    int lastSentBrightness_ = -1;
    bool stateWanted_ = false;
    std::string nativeStatus_;
    std::vector<WledEffect> nativeEffects_;
    std::string pendingState_;

    TaskSlot<WledInfo> infoTask_;
    TaskSlot<int> ledCountTask_;
    TaskSlot<SetupResult> setupTask_;
    TaskSlot<bool> stateTask_;
    TaskSlot<HueResult> hueTask_;
    std::shared_ptr<std::atomic<bool>> discoveryCancel_;  // of the newest discovery
    HueLink hue_;
};

}  // namespace velm

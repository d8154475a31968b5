/*
 * Opens a capture device through miniaudio and feeds its samples into the object's own ring. The
 * constructor sets up context, device and start in that order, stops at the first step that fails
 * and leaves the outcome in shared.status. After the start, miniaudio's thread delivers blocks to
 * onMicData until the destructor shuts the device down.
 */
#include "audio/MicCapture.h"

#include <miniaudio.h>

#include "audio/AlsaMessages.h"
#include "core/Log.h"

namespace velm {

struct MicCapture::Device {
    ma_context context{};
    bool contextReady = false;
    ma_device device{};
    bool deviceReady = false;
};

namespace {

constexpr ma_backend kBackends[] = {ma_backend_wasapi, ma_backend_dsound,     ma_backend_winmm, ma_backend_coreaudio,
                                    ma_backend_pulseaudio, ma_backend_alsa, ma_backend_jack};

// miniaudio's capture thread: the single writer of the mono ring. No allocation, no lock.
void onMicData(ma_device* device, void* /*output*/, const void* input, ma_uint32 frameCount) {
    if (input == nullptr) return;
    auto* mic = static_cast<MicCapture*>(device->pUserData);
    mic->shared.mono.write(static_cast<const float*>(input), frameCount);
}

}  // namespace

MicCapture::MicCapture(std::uint32_t sampleRate, bool warnOnFailure)
    : rate(sampleRate), device(std::make_unique<Device>()) {
    shared.sampleRate = sampleRate;
    const auto fail = [&](const char* text) {
        if (warnOnFailure) log::warn("{}", text);
        shared.status = kStatusFailed;
    };
    silenceAlsaMessages();  // the probe is repeated while no microphone exists
    device->contextReady =
        ma_context_init(kBackends, sizeof(kBackends) / sizeof(kBackends[0]), nullptr, &device->context) == MA_SUCCESS;
    if (device->contextReady) {
        ma_device_config config = ma_device_config_init(ma_device_type_capture);
        // One float channel makes frameCount equal to the number of floats, which the cast and the
        // write in onMicData rely on.
        config.capture.format = ma_format_f32;
        config.capture.channels = 1;
        config.sampleRate = sampleRate;
        config.dataCallback = onMicData;
        config.pUserData = this;
        device->deviceReady = ma_device_init(&device->context, &config, &device->device) == MA_SUCCESS;
    }
    if (!device->deviceReady) {
        fail("Kein Mikrofon verfügbar");
        return;
    }
    // A device that opens but does not start keeps deviceReady set, so the destructor still
    // releases it.
    if (ma_device_start(&device->device) != MA_SUCCESS) {
        fail("Mikrofon lässt sich nicht starten (Zugriff gesperrt?)");
        return;
    }
    log::info("Mikrofon: {} ({} Hz)", device->device.capture.name, sampleRate);
    shared.setSourceName(device->device.capture.name);
    shared.status = kStatusRunning;
}

MicCapture::~MicCapture() {
    // The device goes before the context it was created in; its uninit also ends the callbacks
    // that write to shared.
    if (device->deviceReady) ma_device_uninit(&device->device);
    if (device->contextReady) ma_context_uninit(&device->context);
}

}  // namespace velm

/*
 * Turns LED colours and audio values into byte buffers ready to send; nothing here opens a socket
 * or keeps state between calls. realtimePackets picks the packet form by LED count and rewrites
 * the caller's vectors in place, so the returned count, not the size of the outer vector, says
 * what to send. syncPacket fills a zeroed array at fixed offsets and maps the log-spaced bands to
 * 16 channels through bandIndexOf. That mapping inverts the formula behind the packet's peak
 * frequency, so both must keep the same two constants.
 */
#include "light/WledPackets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velm::wled {
namespace {

constexpr std::uint8_t kProtocolDrgb = 2;
constexpr std::uint8_t kProtocolDnrgb = 4;
constexpr std::uint8_t kTimeoutSeconds = 2;  // the controller leaves realtime mode after this
constexpr double kLowestHz = 30.0;
constexpr double kBandSpan = 533.3333;       // 16000 Hz / 30 Hz
// Edges of the module's 16 frequency channels; channel k runs from edge k to edge k + 1.
constexpr std::array<double, 17> kChannelEdges{43, 86, 129, 216, 301, 430, 560, 818, 1120,
                                               1421, 1895, 2412, 3015, 3704, 4479, 7106, 9259};

// Shifts put the lowest byte first whatever the host's byte order: 1.0f, bits 0x3F800000, becomes
// 00 00 80 3F.
void putFloat(std::uint8_t* at, float value) {
    static_assert(sizeof(float) == 4);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// Copies three bytes per LED straight from memory, so Rgb8 must stay a three-byte type with its
// members in wire order.
void appendLeds(std::vector<std::uint8_t>& packet, std::span<const Rgb8> leds) {
    const std::size_t head = packet.size();
    packet.resize(head + leds.size() * 3);
    std::memcpy(packet.data() + head, leds.data(), leds.size() * 3);
}

}  // namespace

std::size_t realtimePackets(std::span<const Rgb8> leds, std::vector<std::vector<std::uint8_t>>& packets) {
    const std::size_t n = leds.size();
    if (n == 0) return 0;
    if (n <= kDrgbMaxLeds) {
        if (packets.empty()) packets.emplace_back();
        std::vector<std::uint8_t>& packet = packets[0];
        packet.assign({kProtocolDrgb, kTimeoutSeconds});
        appendLeds(packet, leds);
        return 1;
    }
    // Rounds up: 491 LEDs give 979 / 489 = 2 packets, the second with 2 LEDs.
    const std::size_t count = (n + kDnrgbLeds - 1) / kDnrgbLeds;
    // Grows only; shrinking would free buffers that a later, longer strip could reuse.
    if (packets.size() < count) packets.resize(count);
    for (std::size_t p = 0; p < count; ++p) {
        const std::size_t start = p * kDnrgbLeds;
        std::vector<std::uint8_t>& packet = packets[p];
        // The start index goes high byte first: 489 is sent as 1, 233.
        packet.assign({kProtocolDnrgb, kTimeoutSeconds, static_cast<std::uint8_t>(start >> 8),
                       static_cast<std::uint8_t>(start & 0xFF)});
        appendLeds(packet, leds.subspan(start, std::min(kDnrgbLeds, n - start)));
    }
    return count;
}

int bandIndexOf(double hz, int bandCount) {
    if (bandCount <= 0) return 0;
    // Adding 0.5 before the truncation rounds to the nearest band: with 64 bands, 43 Hz gives 3.61
    // + 0.5, so band 4. Frequencies below 30 Hz come out low and are limited to band 0.
    const double index = std::log(hz / kLowestHz) / std::log(kBandSpan) * (bandCount - 1) + 0.5;
    return static_cast<int>(std::clamp(std::trunc(index), 0.0, static_cast<double>(bandCount - 1)));
}

std::array<std::uint8_t, kSyncPacketBytes> syncPacket(const SyncValues& values) {
    std::array<std::uint8_t, kSyncPacketBytes> packet{};
    std::memcpy(packet.data(), "00002", 5);  // byte 5 stays 0: the version header's terminator
    putFloat(&packet[8], clamp01(values.level) * 255.0f);
    putFloat(&packet[12], clamp01(values.smoothedLevel) * 255.0f);
    packet[16] = values.beatSeen ? 1 : 0;
    packet[17] = values.counter;

    const std::span<const float> bands = values.bands;
    const int count = static_cast<int>(bands.size());
    if (count > 0) {
        for (std::size_t k = 0; k < 16; ++k) {
            const int low = bandIndexOf(kChannelEdges[k], count);
            // Both ends are inclusive, so neighbouring channels share their edge band and a narrow
            // channel still reads one. With 64 bands, channel 0 takes the peak of bands 4 to 11.
            const int high = std::max(bandIndexOf(kChannelEdges[k + 1], count), low);
            float peak = 0.0f;
            for (int j = low; j <= high; ++j) peak = std::max(peak, bands[static_cast<std::size_t>(j)]);
            packet[18 + k] = static_cast<std::uint8_t>(clamp01(peak) * 255.0f + 0.5f);
        }
    }
    // Bytes 34..35 stay 0: no zero-crossing count.
    std::size_t loudest = 0;
    for (std::size_t j = 1; j < bands.size(); ++j) {
        if (bands[j] > bands[loudest]) loudest = j;
    }
    const float magnitude = bands.empty() ? 0.0f : bands[loudest] * 1024.0f;
    double frequency = 1.0;
    if (!bands.empty() && bands[loudest] > 0.0f) {
        // The larger divisor avoids 0 / 0 with a single band. Band 32 of 64 gives about 728 Hz;
        // the top band's 16000 Hz is cut to 11025, and silence keeps 1 Hz.
        const double exponent = static_cast<double>(loudest) / std::max(count - 1, 1);
        frequency = std::clamp(kLowestHz * std::pow(kBandSpan, exponent), 1.0, 11025.0);
    }
    putFloat(&packet[36], magnitude);
    putFloat(&packet[40], static_cast<float>(frequency));
    return packet;
}

}  // namespace velm::wled

// The UDP packets a WLED controller takes from the program: realtime pixels (DRGB and DNRGB, port
// 21324) and the 44-byte audio-sync packet of its AudioReactive module (version 2, port 11988).
// Pure functions; buffers are reused, so steady use allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "light/LightShow.h"

namespace velm::wled {

inline constexpr std::uint16_t kRealtimePort = 21324;
inline constexpr std::uint16_t kSyncPort = 11988;
inline constexpr std::size_t kDrgbMaxLeds = 490;     // one DRGB packet up to this many LEDs
inline constexpr std::size_t kDnrgbLeds = 489;       // LEDs per DNRGB packet
inline constexpr std::size_t kSyncPacketBytes = 44;

// Fills packets with the realtime packets for leds (one DRGB, or DNRGB packets from 0, 489, 978, ...)
// and returns how many of its entries are used; entries beyond that keep their storage.
std::size_t realtimePackets(std::span<const Rgb8> leds, std::vector<std::vector<std::uint8_t>>& packets);

struct SyncValues {
    float level = 0;               // the frame's level 0..1
    float smoothedLevel = 0;       // 0..1
    bool beatSeen = false;         // a beat since the last packet
    std::uint8_t counter = 0;      // packet counter before its increment
    std::span<const float> bands;  // log-spaced bands 30 Hz .. 16 kHz, lowest first
};

std::array<std::uint8_t, kSyncPacketBytes> syncPacket(const SyncValues& values);

// The band index (0..bandCount-1) that covers frequency hz.
int bandIndexOf(double hz, int bandCount);

}  // namespace velm::wled

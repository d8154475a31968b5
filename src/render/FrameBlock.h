// The per-frame uniform block every shader reads at uniform-buffer binding 0 (std140, 256 bytes), the
// C++ twin of the block in shaders/common.glsl. Filled zeroed on the CPU and uploaded whole each frame.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace velm {

struct FrameBlock {
    using Vec4 = std::array<float, 4>;
    using IVec4 = std::array<std::int32_t, 4>;

    Vec4 uResolution{};  // scene width, height, 1/width, 1/height
    Vec4 uTime{};        // time, particle travel, beat pulse, level
    Vec4 uEnergy{};      // bass, mid, treble, glow setting
    Vec4 uColorA{};      // palette colour A
    Vec4 uColorB{};      // palette colour B
    Vec4 uColorC{};      // palette colour C; w = colour cycling on
    IVec4 uCounts{};     // bands, waveform samples, mirror bars, star particles
    Vec4 uExtra{};       // history accumulator, newest history row, history rows, spin
    Vec4 uView{};        // yaw, pitch, zoom
    Vec4 uFx{};          // drop flash, intensity
    Vec4 uVoice{};       // voice level, syllable pulse, pitch, presence
    Vec4 uVoiceColor{};  // voice colour; w = voice phase
    Vec4 uStereo{};      // left and right needle
    Vec4 uDyn{};         // build-up, calm, impact, outro
    Vec4 uDyn2{};        // pre-drop, relative energy, treble onsets, impact now
    Vec4 uCoverInfo{};   // cover visibility, cover aspect, backdrop strength, mode builds the cover in
};

static_assert(sizeof(FrameBlock) == 256, "FrameBlock must match the std140 block of common.glsl");
static_assert(offsetof(FrameBlock, uCounts) == 96 && offsetof(FrameBlock, uCoverInfo) == 240);

// Names of the block's fields in declaration order (for checking a linked program's layout).
inline constexpr std::array<const char*, 16> kFrameBlockFields = {
    "uResolution", "uTime", "uEnergy", "uColorA", "uColorB", "uColorC", "uCounts", "uExtra",
    "uView", "uFx", "uVoice", "uVoiceColor", "uStereo", "uDyn", "uDyn2", "uCoverInfo"};

// Rows of the spectrum history texture and its columns.
inline constexpr int kHistoryRows = 96;
inline constexpr int kHistoryColumns = 128;

}  // namespace velm

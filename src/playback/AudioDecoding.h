// Whole-file or windowed decoding to 32-bit float for the offline readers (track-edge analysis,
// loudness measuring, video export). Blocking; runs on the caller's thread; re-entrant.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace velm {

// Formats a decoder may report: rates of 8 to 384 kHz, 1 to 8 channels. Anything else comes from a
// damaged or crafted header, and the readers behind the decoders (loudness, track edges) would trust it.
inline constexpr uint32_t kMinDecodeRate = 8000;
inline constexpr uint32_t kMaxDecodeRate = 384000;
inline constexpr uint32_t kMaxDecodeChannels = 8;
constexpr bool decodableFormat(uint64_t rate, uint64_t channels) {
    return rate >= kMinDecodeRate && rate <= kMaxDecodeRate && channels >= 1 && channels <= kMaxDecodeChannels;
}

using DecodeFormatCallback = std::function<void(unsigned rate, unsigned channels)>;
// Receives interleaved frames in a reused buffer; returns false to stop decoding.
using DecodeChunkCallback = std::function<bool(const float* frames, size_t count)>;

// Decodes from startSeconds (<= 0: the beginning) for lengthSeconds (<= 0: to the end) in chunks of at
// most 4096 frames. requestedRate/requestedChannels (0 = the file's own) apply to the miniaudio path;
// AAC, M4A and MP4 always come at their own format. rate and channels are set, and onFormat (may be
// empty) is called, once the format is known. Returns false when the file cannot be decoded, reports
// a format outside decodableFormat, or onChunk stopped the decode. NaN and infinite samples come as 0.
// `cancel` (may be null) stops the decode, also while the AAC path waits for its file.
bool decodeAudioFile(const std::filesystem::path& path, uint32_t& rate, uint32_t& channels,
                     const DecodeFormatCallback& onFormat, const DecodeChunkCallback& onChunk,
                     double startSeconds, double lengthSeconds, uint32_t requestedRate,
                     uint32_t requestedChannels, const std::atomic<bool>* cancel = nullptr);

}  // namespace velm

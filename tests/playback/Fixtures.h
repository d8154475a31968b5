// Test audio made at run time: a known tone encoded by the command-line tools in every played format,
// and sample-exact WAV files written in code for the player's switch tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace velm::test {

// The tone of every fixture: one second, channel 0 at kToneHz, channel 1 at kToneHz2, amplitude kToneAmp.
inline constexpr double kToneHz = 1000.0;
inline constexpr double kToneHz2 = 1500.0;
inline constexpr double kToneAmp = 0.5;

// Encodes the tone at rate and channel count into `format` ("wav", "flac", "ogg", "opus", "mp3",
// "m4a", "mp4" with a video track, "aac" raw ADTS). Returns the file, or an empty path on failure.
std::filesystem::path makeTone(const TempDir& folder, const std::string& format, uint32_t rate,
                               uint32_t channels);

// Encodes a 16-bit WAV file into `format` (the formats of makeTone) beside it, named <stem>.<format>.
// Returns the file, or an empty path on failure.
std::filesystem::path encodeWav(const std::filesystem::path& wav, const std::string& format);

// The file as FFmpeg decodes it (interleaved float at its own rate and channel count): the reference
// for sample positions, with encoder delay, padding and edit lists applied as players do.
std::vector<float> decodeWithFfmpeg(const std::filesystem::path& path);

// A file of raw 32-bit floats in this machine's byte order (f32le here), as samples; a partial last
// sample is left out.
std::vector<float> readFloats(const std::filesystem::path& path);

// A whole file's bytes, and bytes written as a whole file.
std::vector<uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// Stores a little-endian 32-bit value at `at`.
void putLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

// The length fields of an Ogg Vorbis comment header.
enum class VorbisCommentField { VendorLength, CommentCount };
// Copies `ogg` to `out` with `field` of its comment header set to `value` and the page's checksum
// renewed, so that readers take the crafted header. False when `ogg` has no comment header.
bool writeCraftedVorbis(const std::filesystem::path& ogg, VorbisCommentField field, uint32_t value,
                        const std::filesystem::path& out);

// Writes 32-bit float interleaved frames as a WAV file.
bool writeWav(const std::filesystem::path& path, const std::vector<float>& frames, uint32_t rate,
              uint32_t channels);
// The same as 16-bit integer samples (what every encoder takes).
bool writeWav16(const std::filesystem::path& path, const std::vector<float>& frames, uint32_t rate,
                uint32_t channels);

// Least-squares amplitude of a sine at `hz` in channel `channel` of interleaved frames, and the RMS of
// what the fitted sine does not explain.
struct ToneFit {
    double amplitude = 0;
    double residual = 0;
};
ToneFit fitTone(const std::vector<float>& frames, uint32_t channels, uint32_t channel, double hz, double rate,
                size_t skipFrames);

}  // namespace velm::test

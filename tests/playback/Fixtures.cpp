/*
 * Produces audio files for tests, reads files back as samples or bytes, and measures how closely a
 * signal matches a sine. A tone starts as a WAV file from sox, which encodeWav passes to the
 * encoder for the wanted format; decodeWithFfmpeg turns a file back into interleaved floats that
 * fitTone can measure. Signals given as samples go straight to WAV through miniaudio. Crafted
 * Vorbis files come from patching one length field in the bytes of a valid file and then renewing
 * the checksum of its page.
 */
#include "playback/Fixtures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

#include <miniaudio.h>

#include "playback/Process.h"

namespace velm::test {

std::filesystem::path makeTone(const TempDir& folder, const std::string& format, uint32_t rate,
                               uint32_t channels) {
    const std::string stem = "tone-" + std::to_string(rate) + "-" + std::to_string(channels);
    const std::filesystem::path wav = folder / (stem + ".wav");
    // The name carries rate and channel count, as in tone-48000-2.wav, so calls for several
    // formats in one folder share a single source. The encoding itself runs again on each call.
    if (!std::filesystem::exists(wav)) {
        std::vector<std::string> sox = {"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels),
                                        "-b", "16", wav.string(), "synth", "1", "sine", "1000"};
        // sox gives a further waveform and frequency to the next channel, so the two channels can
        // be told apart after decoding. A mono file gets the first tone alone.
        if (channels > 1) sox.insert(sox.end(), {"sine", "1500"});
        // Effects run in order: the full-scale sine is generated first, then halved to the
        // amplitude kToneAmp.
        sox.insert(sox.end(), {"vol", "0.5"});
        if (!run(sox)) return {};
    }
    return format == "wav" ? wav : encodeWav(wav, format);
}

namespace {

// oggenc takes its stream's serial number from the clock and its process id, so two encodes a second
// apart can meet on the same one; links of a chained file then share it and the chain is invalid.
// Every encode of a test program gets a number of its own instead.
unsigned nextVorbisSerial() {
    // Atomic, so encodes started from different threads also get different numbers.
    static std::atomic<unsigned> next{1};
    return next++;
}

}  // namespace

std::filesystem::path encodeWav(const std::filesystem::path& wav, const std::string& format) {
    std::filesystem::path out = wav;
    out.replace_extension(format);
    const std::string in = wav.string();
    const std::string o = out.string();
    // Stays false for a format that no branch knows, which then yields the empty path just as a
    // failed tool does.
    bool ok = false;
    if (format == "flac") ok = run({"flac", "-s", "-f", "-o", o, in});
    if (format == "ogg") ok = run({"oggenc", "-Q", "--serial", std::to_string(nextVorbisSerial()), "-o", o, in});
    if (format == "opus") ok = run({"opusenc", "--quiet", in, o});
    if (format == "mp3") ok = run({"lame", "--quiet", "-b", "192", in, o});
    // Both run the same command; ffmpeg picks the container from the file extension, MP4 for m4a
    // and raw ADTS for aac.
    if (format == "m4a" || format == "aac") {
        // Without noise substitution the decoded signal is deterministic, so seeks can be compared exactly.
        ok = run({"ffmpeg", "-v", "error", "-y", "-i", in, "-c:a", "aac", "-aac_pns", "0", "-b:a", "160k", o});
    }
    if (format == "mp4") {
        // The first input is a generated black picture of one second and the second is the WAV
        // file, hence video from input 0 and audio from input 1.
        ok = run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=64x64:r=10:d=1", "-i", in,
                  "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "aac", "-aac_pns", "0", "-b:a", "160k", o});
    }
    return ok ? out : std::filesystem::path{};
}

namespace {

// The count is in frames, not samples: 96000 stereo floats are 48000 frames.
bool writeWavAs(const std::filesystem::path& path, const void* frames, size_t count, ma_format format,
                uint32_t rate, uint32_t channels) {
    ma_encoder_config config = ma_encoder_config_init(ma_encoding_format_wav, format, channels, rate);
    ma_encoder encoder;
    if (ma_encoder_init_file(path.c_str(), &config, &encoder) != MA_SUCCESS) return false;
    ma_uint64 written = 0;
    const ma_result result = ma_encoder_write_pcm_frames(&encoder, frames, count, &written);
    // Closing the encoder completes the sizes in the WAV header, so it has to happen even after a
    // failed write.
    ma_encoder_uninit(&encoder);
    return result == MA_SUCCESS && written == count;
}

}  // namespace

bool writeWav(const std::filesystem::path& path, const std::vector<float>& frames, uint32_t rate,
              uint32_t channels) {
    return writeWavAs(path, frames.data(), frames.size() / channels, ma_format_f32, rate, channels);
}

bool writeWav16(const std::filesystem::path& path, const std::vector<float>& frames, uint32_t rate,
                uint32_t channels) {
    std::vector<int16_t> samples(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        // Clamping comes first because a larger value would not fit 16 bits: 1.5 is stored as
        // 32767, 0.5 as 16384 and -1.0 as -32767.
        samples[i] = static_cast<int16_t>(std::lround(std::clamp(frames[i], -1.0f, 1.0f) * 32767.0f));
    }
    return writeWavAs(path, samples.data(), frames.size() / channels, ma_format_s16, rate, channels);
}

std::vector<float> readFloats(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened gives no bytes and so no samples.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream is closed at the end of this statement, so the file can be read as soon
    // as the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The lowest byte goes first: 0x01020304 is stored as 04 03 02 01. The vector is not grown, so
// four bytes must exist from the given position.
void putLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

namespace {

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    // The top byte is widened before the shift because 0x80 or more would otherwise move into the
    // sign bit of an int.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// Recomputes the checksum of the Ogg page holding byte `at`, so the reader takes the patched page.
void resealOggPage(std::vector<uint8_t>& bytes, size_t at) {
    size_t page = 0;
    // Walks from page to page, since a page's length is known only from its own header: 27 fixed
    // bytes, the segment count in byte 26, then one size per segment. One segment of 30 bytes
    // makes 27 + 1 + 30 = 58, so the next page starts at 58. For byte 70 the walk keeps that page
    // if the one after it starts beyond 70.
    for (size_t next = 0; next <= at && next + 27 < bytes.size();) {
        page = next;
        size_t body = 0;
        for (size_t i = 0; i < bytes[next + 26]; ++i) body += bytes[next + 27 + i];
        next += 27 + bytes[next + 26] + body;
    }
    size_t length = 27 + bytes[page + 26];
    for (size_t i = 0; i < bytes[page + 26]; ++i) length += bytes[page + 27 + i];
    // The checksum covers its own field as zero, so the old value must be cleared before the sum
    // is taken.
    putLe32(bytes, page + 22, 0);
    uint32_t crc = 0;
    for (size_t i = page; i < page + length; ++i) {
        // Ogg's CRC feeds the highest bit first, starts at zero and has no final inversion, so the
        // common zlib CRC-32 would not match.
        crc ^= static_cast<uint32_t>(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    putLe32(bytes, page + 22, crc);
}

}  // namespace

bool writeCraftedVorbis(const std::filesystem::path& ogg, VorbisCommentField field, uint32_t value,
                        const std::filesystem::path& out) {
    std::vector<uint8_t> bytes = readBytes(ogg);
    const std::string magic = "\x03vorbis";
    const auto found = std::search(bytes.begin(), bytes.end(), magic.begin(), magic.end());
    if (found == bytes.end()) return false;
    const size_t vendorLength = static_cast<size_t>(found - bytes.begin()) + magic.size();
    // The comment count follows the vendor text, so its place depends on the stored vendor length.
    // With the length field at 107 and 20 bytes of text, the count is at 107 + 4 + 20 = 131.
    const size_t at =
        field == VorbisCommentField::VendorLength ? vendorLength : vendorLength + 4 + le32(bytes, vendorLength);
    if (at + 4 > bytes.size()) return false;
    putLe32(bytes, at, value);
    // Must follow the patch, as the checksum has to cover the new value.
    resealOggPage(bytes, at);
    writeBytes(out, bytes);
    return true;
}

std::vector<float> decodeWithFfmpeg(const std::filesystem::path& path) {
    std::filesystem::path raw = path;
    // Appended rather than replacing the extension, so decodes of tone.ogg and tone.mp3 do not
    // overwrite each other.
    raw += ".ffmpeg.f32";
    if (!run({"ffmpeg", "-v", "error", "-y", "-i", path.string(), "-map", "0:a:0", "-f", "f32le", "-c:a",
              "pcm_f32le", raw.string()})) {
        return {};
    }
    return readFloats(raw);
}

// Fits a sine and a cosine of the given frequency together, so the phase of the signal need not be
// known. The skipped frames are left out at both ends, which keeps encoder edges out of the
// measurement.
ToneFit fitTone(const std::vector<float>& frames, uint32_t channels, uint32_t channel, double hz, double rate,
                size_t skipFrames) {
    const size_t count = frames.size() / channels;
    // With 48000 frames and 24000 skipped at each end nothing remains, and the zero result avoids
    // a division by zero.
    if (count <= 2 * skipFrames) return {};
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0, xx = 0;
    for (size_t i = skipFrames; i < count - skipFrames; ++i) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const double s = std::sin(phase), c = std::cos(phase), x = frames[i * channels + channel];
        ss += s * s; cc += c * c; sc += s * c; xs += x * s; xc += x * c; xx += x * x;
    }
    // Solves the two normal equations for the sine part a and the cosine part b. Over whole
    // periods sc is near zero and ss and cc are near n / 2, so a comes close to 2 * xs / n.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    const double n = static_cast<double>(count - 2 * skipFrames);
    const double explained = a * xs + b * xc;
    // Rounding can push the unexplained energy of a near-perfect fit slightly below zero, where
    // the root would be NaN. A clean tone of 0.5 gives an amplitude of 0.5 and a residual near
    // zero.
    return {std::sqrt(a * a + b * b), std::sqrt(std::max(0.0, xx - explained) / n)};
}

}  // namespace velm::test

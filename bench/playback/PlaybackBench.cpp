// Decodes the same minutes of audio in each played format with Velmoria and with the ffmpeg program,
// reports both in times real time and their ratio, then the equalizer's cost per 512-frame block.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "playback/AudioDecoding.h"
#include "playback/Equalizer.h"
#include "playback/Process.h"

namespace {

using velm::test::run;
using Clock = std::chrono::steady_clock;
// Both decoders get the same number of tries through best, so neither side of the ratio has more
// chances at a fast run.
constexpr int kRepeats = 3;
constexpr uint32_t kRate = 44100;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Best of a few runs, in seconds.
template <typename F>
double best(F&& f) {
    // Starts above any real run time, so the first successful run replaces it.
    double fastest = 1e30;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = Clock::now();
        // One failed run ends the measurement at once. The -1 cannot be a duration, and
        // benchDecoding tests for it with <= 0.
        if (!f()) return -1;
        fastest = std::min(fastest, seconds(Clock::now() - start));
    }
    return fastest;
}

struct Format {
    const char* name;
    const char* extension;
    // Empty for WAV, which needs no encoder: the source file itself is then decoded.
    std::vector<std::string> encoder;  // {in} and {out} are replaced
};

// Takes the arguments by value, so the template in the format table stays as it was. Only an
// argument that is exactly {in} or {out} is replaced, not one that merely contains it.
std::vector<std::string> fill(std::vector<std::string> args, const std::string& in, const std::string& out) {
    for (std::string& a : args) {
        if (a == "{in}") a = in;
        if (a == "{out}") a = out;
    }
    return args;
}

// Makes one WAV source and encodes each format from it, so all rows decode the same material. A
// failed source ends the whole table; a failed encoder or decoder costs only its own row.
void benchDecoding(const std::filesystem::path& dir, int minutes) {
    const std::string wav = (dir / "source.wav").string();
    // Music-like material: a chord over pink noise, so the lossy coders have real work to do.
    if (!run({"sox", "-n", "-r", std::to_string(kRate), "-c", "2", "-b", "16", wav, "synth",
              std::to_string(minutes * 60), "pinknoise", "sine", "220", "sine", "330", "sine", "440", "remix",
              "1,2v0.3", "1,3v0.3,4v0.3", "vol", "0.5"})) {
        fmt::print(stderr, "sox could not make the source\n");
        return;
    }
    const std::vector<Format> formats = {
        {"WAV", "wav", {}},
        {"FLAC", "flac", {"flac", "-s", "-f", "-o", "{out}", "{in}"}},
        {"MP3", "mp3", {"lame", "--quiet", "-b", "192", "{in}", "{out}"}},
        {"Ogg Vorbis", "ogg", {"oggenc", "-Q", "-q", "5", "-o", "{out}", "{in}"}},
        {"Opus", "opus", {"opusenc", "--quiet", "--bitrate", "128", "{in}", "{out}"}},
        {"M4A (AAC)", "m4a", {"ffmpeg", "-v", "error", "-y", "-i", "{in}", "-c:a", "aac", "-b:a", "192k", "{out}"}},
        {"MP4 (AAC)", "mp4", {"ffmpeg", "-v", "error", "-y", "-i", "{in}", "-c:a", "aac", "-b:a", "192k", "{out}"}},
    };
    const double audioSeconds = minutes * 60.0;
    fmt::print("Decoding {} min of stereo audio at {} Hz to 32-bit float (best of {}):\n", minutes, kRate, kRepeats);
    fmt::print("{:<12} {:>14} {:>14} {:>18}\n", "format", "Velmoria x RT", "ffmpeg x RT", "Velmoria/ffmpeg");
    for (const Format& f : formats) {
        // The extension matters beyond the name: the M4A and MP4 rows have the same encoder
        // arguments, and ffmpeg picks the container from the output file's ending.
        const std::string file = f.encoder.empty() ? wav : (dir / (std::string("source.") + f.extension)).string();
        if (!f.encoder.empty() && !run(fill(f.encoder, wav, file))) {
            fmt::print("{:<12} encoder failed\n", f.name);
            continue;
        }
        // Summed over all repeats and never reset. A NaN or infinity read into it stays
        // non-finite, so the isfinite test below notices it after the last run.
        double checksum = 0;
        double decodedSeconds = 0;
        const double ours = best([&] {
            uint32_t rate = 0, channels = 0;
            // Starts at zero in each run, so decodedSeconds describes the last run and not the sum
            // of the three.
            size_t total = 0;
            const bool ok = velm::decodeAudioFile(
                file, rate, channels, nullptr,
                [&](const float* frames, size_t count) {
                    // The last sample of the interleaved block: 512 stereo frames give index 1023.
                    // Reading it also makes the decoded data count for something.
                    checksum += frames[count * channels - 1];
                    total += count;
                    return true;
                },
                0, 0, 0, 0);
            decodedSeconds = rate > 0 ? static_cast<double>(total) / rate : 0;
            return ok;
        });
        // Wall time of the whole program, start-up included, held to one thread and with its
        // output thrown away.
        const double theirs = best([&] {
            return run({"ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-i", file, "-f", "f32le", "-y",
                        "/dev/null"});
        });
        if (ours <= 0 || theirs <= 0) {
            fmt::print("{:<12} decoding failed\n", f.name);
            continue;
        }
        // Seconds of audio per second of work: 3 minutes decoded in 0.5 s is 180 / 0.5 = 360x.
        const double oursRt = audioSeconds / ours;
        const double theirsRt = audioSeconds / theirs;
        // Lossy formats may gain or lose a little padding, so 180.05 s of a 180 s source still
        // passes, while 179.8 s is marked in the row.
        const bool complete = std::fabs(decodedSeconds - audioSeconds) < 0.1 && std::isfinite(checksum);
        fmt::print("{:<12} {:>13.0f}x {:>13.0f}x {:>18.2f}{}\n", f.name, oursRt, theirsRt, oursRt / theirsRt,
                   complete ? "" : fmt::format("  (decoded {:.1f} s only)", decodedSeconds));
    }
}

void benchEqualizer() {
    constexpr size_t kFrames = 512;
    constexpr size_t kChannels = 2;
    constexpr uint32_t kEqRate = 48000;
    constexpr int kBlocks = 20000;
    std::vector<float> block(kFrames * kChannels);
    for (size_t i = 0; i < kFrames; ++i) {
        const float v = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * i / kEqRate);
        // Frames are interleaved, left at i * 2 and right at i * 2 + 1, and both channels carry
        // the same tone.
        block[i * 2] = block[i * 2 + 1] = v;
    }
    struct Case {
        const char* name;
        std::array<float, 10> gains;
        bool enabled;
    };
    const Case cases[] = {
        {"flat (bypass)", {}, true},
        {"one band", {0, 0, 0, 0, 0, 6, 0, 0, 0, 0}, true},
        {"all ten bands", {6, 4, 2, -2, -4, 3, 5, -6, 8, 10}, true},
    };
    fmt::print("\nEqualizer, stereo 512-frame blocks at {} Hz (a block lasts {:.2f} ms):\n", kEqRate,
               1000.0 * kFrames / kEqRate);
    for (const Case& c : cases) {
        // A new equalizer for each case, so no settings or filter state carry over from the case
        // before.
        velm::Equalizer eq;
        eq.setGains(c.gains, c.enabled);
        std::vector<float> work = block;
        eq.process(work.data(), kFrames, kChannels, kEqRate);  // the redesign is not part of the steady cost
        const auto start = Clock::now();
        for (int i = 0; i < kBlocks; ++i) {
            eq.process(work.data(), kFrames, kChannels, kEqRate);
            // process works in place, so each call filters the output of the one before and the
            // gains add up. Copying the tone back every 64 blocks limits that; the copy is part of
            // the measured time.
            if (i % 64 == 0) work = block;
        }
        const double perBlock = seconds(Clock::now() - start) / kBlocks;
        // A block lasts 512 / 48000 s = 10.67 ms, so 10.67 us of work would print as 0.1 %.
        fmt::print("  {:<14} {:>8.2f} us per block ({:.3f} % of the block's time)\n", c.name, perBlock * 1e6,
                   100.0 * perBlock / (static_cast<double>(kFrames) / kEqRate));
    }
    velm::Equalizer eq;
    const auto start = Clock::now();
    constexpr int kDesigns = 2000;
    for (int i = 0; i < kDesigns; ++i) {
        // The last gain runs through 0 to 9 and back to 0, so each call differs from the one
        // before and no two neighbouring settings are equal.
        eq.setGains({6, 4, 2, -2, -4, 3, 5, -6, 8, static_cast<float>(i % 10)}, true);
        // With zero frames there is no audio to filter, which leaves the cost of taking over the
        // new settings.
        eq.process(block.data(), 0, kChannels, kEqRate);
    }
    fmt::print("  {:<14} {:>8.2f} us per redesign (after a settings change)\n", "redesign",
               seconds(Clock::now() - start) / kDesigns * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0 from atoi and is raised to 1 minute, as are negative
    // values.
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("velm-playback-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    benchDecoding(dir, minutes);
    benchEqualizer();
    std::filesystem::remove_all(dir);
    return 0;
}

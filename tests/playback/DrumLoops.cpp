/*
 * Builds test audio with known beat times by mixing decoded drum samples and synthesised sounds
 * into one mono buffer, and makes beatless sounds the same way. For a loop, the kit's samples are
 * loaded first, then each step of each line is turned into a time and a gain and added to a Track;
 * noise and the final level follow once all hits are in. Beat times and hit times come from the
 * same time function, so the reference beats match the audio by construction. One seeded generator
 * is passed through all the random draws of a call, so their order is part of the result: an extra
 * draw changes everything drawn after it.
 */
#include "playback/DrumLoops.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <random>

#include "playback/AudioDecoding.h"
#include "playback/Process.h"
#include "support/PinkFilter.h"

namespace velm::test {
namespace {

namespace fs = std::filesystem;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kFirstBeat = 0.4;
// With a drift of 0.01 the largest lead is 0.01 * 30 / (2 * pi) = 0.048 s, which is where the 48
// ms come from; the lead grows in proportion to the drift.
constexpr double kDriftPeriod = 30.0;  // seconds of one slow swing of the tempo: a straight grid fits a 40-s window within 48 ms

// Velocity layers of each voice, softest first.
using Layers = std::vector<const char*>;
struct KitFiles {
    const char* folder;
    std::map<Voice, Layers> voices;
};

// The order within a list decides which file counts as soft or hard, not the number in its name.
// playDrumLoop maps a gain to an index, so a new file has to be put in at its loudness.
KitFiles kitFiles(DrumKit kit) {
    switch (kit) {
    case DrumKit::Acoustic:
        return {"The Black Pearl 1.0",
                {{Voice::Kick, {"PearlKick-Softest.wav", "PearlKick-Soft.wav", "PearlKick-Med.wav", "PearlKick-Hard.wav",
                                "PearlKick-Hardest.wav"}},
                 {Voice::Snare, {"PearlSnare-Softest.wav", "PearlSnare-Soft.wav", "PearlSnare-Med.wav",
                                 "PearlSnare-Hard.wav", "PearlSnare-Hardest.wav"}},
                 {Voice::Rim, {"PearlSideStick-Soft.wav", "PearlSideStick-Med.wav", "PearlSideStick-Hard.wav"}},
                 {Voice::Clap, {"HandClap.wav"}},
                 {Voice::Hat, {"SabianHatClosed-Softest.wav", "SabianHatClosed-Soft.wav", "SabianHatClosed-Med.wav",
                               "SabianHatClosed-Hard.wav", "SabianHatClosed-Hardest.wav"}},
                 {Voice::OpenHat, {"SabianHatOpen-Soft.wav", "SabianHatOpen-Med.wav", "SabianHatOpen-Hard.wav"}},
                 {Voice::Ride, {"PaisteRide-Soft.wav", "PaisteRide-Med.wav", "PaisteRide-Hard.wav"}}}};
    case DrumKit::Electronic:
        return {"ElectricEmpireKit",
                {{Voice::Kick, {"EE_Kick_Lite_1.flac", "EE_Kick_Low_1.flac", "EE_Kick_Hard_1.flac"}},
                 {Voice::Snare, {"EE_Snare_2.flac", "EE_Snare_1.flac"}},
                 {Voice::Rim, {"EE_Click.flac"}},
                 {Voice::Clap, {"EE_Clap.flac", "EE_Clap_Hard.flac"}},
                 {Voice::Hat, {"EE_Hat_Cl_Bs.flac", "EE_Hat_Cl_Dirty.flac"}},
                 {Voice::OpenHat, {"EE_Hat_Op_Dirty.flac"}},
                 {Voice::Ride, {"EE_Hat_Ring_1.flac", "EE_Hat_Ring_2.flac"}}}};
    case DrumKit::OtherAcoustic:
        return {"Millo_MultiLayered3",
                {{Voice::Kick, {"bd_01.flac", "bd_02.flac", "bd_03.flac", "bd_04.flac"}},
                 {Voice::Snare, {"sd_01.flac", "sd_02.flac", "sd_03.flac", "sd_04.flac", "sd_05.flac", "sd_06.flac"}},
                 {Voice::Rim, {"rs_01.flac", "rs_02.flac", "rs_03.flac"}},
                 {Voice::Clap, {"sr_01.flac", "sr_02.flac"}},
                 {Voice::Hat, {"hh_01.flac", "hh_02.flac", "hh_03.flac", "hh_04.flac"}},
                 {Voice::OpenHat, {"ho_01.flac", "ho_02.flac", "ho_03.flac"}},
                 {Voice::Ride, {"rc_01.flac", "rc_02.flac", "rc_03.flac"}}}};
    case DrumKit::OtherElectronic:
        return {"HardElectro1",
                {{Voice::Kick, {"HardHse_K_03_B.flac", "PowR_BD_1.flac", "HardHse_K_02.flac"}},
                 {Voice::Snare, {"PowR_SN_1.flac"}},
                 {Voice::Rim, {"FX_Chh_01.flac"}},
                 {Voice::Clap, {"Clap_1.flac", "Amp_Clap_1.flac"}},
                 {Voice::Hat, {"CHH_1.flac", "Hard_CHH_01.flac", "Hard_CHH_02.flac"}},
                 {Voice::OpenHat, {"Hard_Hse_OHH_1.flac"}},
                 {Voice::Ride, {"PowR_HH_1.flac", "PowR_HH_2.flac"}}}};
    // This kit has no clap, nor do FourthAcoustic and ThirdElectronic; loadKit fills the gap from
    // percussionFiles when a loop asks for one.
    case DrumKit::ThirdAcoustic:
        return {"ForzeeStereo",
                {{Voice::Kick, {"Kick-0.wav", "Kick-1.wav", "Kick-2.wav", "Kick-3.wav", "Kick-4.wav"}},
                 {Voice::Snare, {"Snare-0.wav", "Snare-1.wav", "Snare-2.wav", "Snare-3.wav", "Snare-4.wav"}},
                 {Voice::Rim, {"RimClick-0.wav", "RimClick-1.wav", "RimClick-3.wav"}},
                 {Voice::Hat, {"HiHatClosed-0.wav", "HiHatClosed-1.wav", "HiHatClosed-2.wav", "HiHatClosed-3.wav",
                               "HiHatClosed-4.wav"}},
                 {Voice::OpenHat, {"HiHatOpen-0.wav", "HiHatOpen-1.wav", "HiHatOpen-2.wav", "HiHatOpen-3.wav"}},
                 {Voice::Ride, {"RideBow-0.wav", "RideBow-1.wav", "RideBow-2.wav", "RideBow-3.wav"}}}};
    case DrumKit::FourthAcoustic:
        return {"ColomboAcousticDrumkit",
                {{Voice::Kick, {"bassdrum-4mics-br-stereo-soft2.flac", "bassdrum-4mics-br-stereo-normal3.flac",
                                "bassdrum-4mics-br-stereo-soft4.flac"}},
                 {Voice::Snare, {"snare-opaque-normal-mic-normal_shot2.flac", "snare-opaque-normal-mic-normal_shot3.flac",
                                 "snare-opaque-2mics_normal-shot1.flac"}},
                 {Voice::Rim, {"stick-rim-9.flac"}},
                 {Voice::Hat, {"hihat-closed-6.flac", "hihat-closed-1.flac", "hihat-closed-4.flac"}},
                 {Voice::OpenHat, {"hihat-open-5.flac", "hihat-open-1.flac"}},
                 {Voice::Ride, {"crash20i__ride4.flac", "crash16i__ride2.flac"}}}};
    case DrumKit::ThirdElectronic:
        return {"VariBreaks",
                {{Voice::Kick, {"VP Kick 1.flac", "VP Kick 3.flac", "VP Kick 2.flac"}},
                 {Voice::Snare, {"VP Snare 2.flac", "VP Snare 3.flac", "VP Snare 1.flac"}},
                 {Voice::Rim, {"VP Click.flac"}},
                 {Voice::Hat, {"VP Hat 3 Cl.flac", "VP Hat 2 Cl.flac", "VP Hat 1 Cl.flac"}},
                 {Voice::OpenHat, {"VP Hat 1 Op.flac"}},
                 {Voice::Ride, {"VP Hat 1 Pd.flac"}}}};
    }
    // Reached only by a value outside the enumeration. The folder is then null, but loadVoices
    // reads it only inside its loop over the voices, which has nothing to visit.
    return {};
}

// Hand percussion for the voices a kit lacks.
KitFiles percussionFiles() {
    return {"Gimme A Hand 1.0",
            {{Voice::Clap, {"HandClap-Softest.wav", "HandClap-Soft.wav", "HandClap-Med.wav", "HandClap-Hard.wav",
                            "HandClap-Hardest.wav"}},
             {Voice::Bell, {"Cowbell-Softest.wav", "Cowbell-Soft.wav", "Cowbell-Med.wav", "Cowbell-Hard.wav",
                            "Cowbell-Hardest.wav"}},
             {Voice::Shaker, {"Maraca-Softest.wav", "Maraca-Soft.wav", "Maraca-Med.wav", "Maraca-Hard.wav",
                              "Maraca-Hardest.wav"}}}};
}

// Decodes to one channel at the rate of the track, since Track mixes frame by frame without
// converting. An empty result means failure, including a decoder that reports a rate other than
// the one asked for.
std::vector<float> decodeMono(const fs::path& path, std::uint32_t rate) {
    std::vector<float> samples;
    std::uint32_t fileRate = 0, channels = 0;
    const auto onChunk = [&](const float* frames, std::size_t count) {
        samples.insert(samples.end(), frames, frames + count);
        return true;
    };
    if (!decodeAudioFile(path, fileRate, channels, {}, onChunk, 0, 0, rate, 1) || fileRate != rate) return {};
    return samples;
}

using Sample = std::vector<float>;
using LoadedKit = std::map<Voice, std::vector<Sample>>;

// The voices of `files` that `loaded` does not have yet; false when a file cannot be read.
bool loadVoices(const KitFiles& files, const fs::path& folder, std::uint32_t rate, LoadedKit& loaded) {
    for (const auto& [voice, layers] : files.voices) {
        // Voices loaded earlier win, so a kit's own clap is kept when the percussion files are
        // loaded after it.
        if (loaded.count(voice)) continue;
        for (const char* name : layers) {
            Sample s = decodeMono(folder / files.folder / name, rate);
            // One unreadable layer fails the whole load and may leave the map half filled; loadKit
            // then throws the map away.
            if (s.empty()) return false;
            // Each layer at its own level: the kit's velocity layers are what makes a ghost note soft.
            loaded[voice].push_back(std::move(s));
        }
    }
    return true;
}

std::optional<LoadedKit> loadKit(DrumKit kit, std::uint32_t rate, const std::vector<LoopLine>& lines) {
    const auto folder = drumKitFolder();
    if (!folder) return std::nullopt;
    LoadedKit loaded;
    if (!loadVoices(kitFiles(kit), *folder, rate, loaded)) return std::nullopt;
    // The percussion folder is read only when a line uses one of these voices, so other loops work
    // without it. Bass, Sub808 and Brush are synthesised and LowHat reuses the Hat layers, so they
    // need no files of their own.
    const bool lacking = std::any_of(lines.begin(), lines.end(), [&](const LoopLine& line) {
        return line.voice == Voice::Clap || line.voice == Voice::Bell || line.voice == Voice::Shaker;
    });
    if (lacking && !loadVoices(percussionFiles(), *folder, rate, loaded)) return std::nullopt;
    return loaded;
}

class Track {
public:
    // The length is fixed here. Sounds that run past the end are cut off, and the part of a sound
    // before time zero is dropped.
    Track(double seconds, std::uint32_t rate) : rate_(rate), samples_(std::size_t(seconds * rate), 0.0f) {}

    // Mixes a sample in, read at `speed` with linear interpolation. At 0.5, 1000 frames last 2000
    // and sound an octave lower; output frame 3 reads position 1.5, the mean of s[1] and s[2].
    void add(const Sample& s, double at, double gain, double speed = 1.0) {
        const auto first = std::ptrdiff_t(std::lround(at * rate_));
        const auto length = std::ptrdiff_t(double(s.size()) / speed);
        for (std::ptrdiff_t i = 0; i < length; ++i) {
            const std::ptrdiff_t j = first + i;
            // Timing jitter can move a hit before the start; its remaining frames still land in
            // the right place.
            if (j < 0) continue;
            if (j >= std::ptrdiff_t(samples_.size())) break;
            const double x = double(i) * speed;
            const auto k = std::size_t(x);
            const double f = x - double(k);
            // Past the last frame the interpolation runs towards zero instead of reading beyond
            // the sample.
            const double v = s[k] * (1 - f) + (k + 1 < s.size() ? s[k + 1] : 0.0f) * f;
            samples_[std::size_t(j)] += float(gain * v);
        }
    }
    // The template parameter hides the enum Voice in here: it is the type of a callable that takes
    // seconds since the onset and returns a sample value. It is called once per written frame in
    // rising order, which callables with state, such as those of sub808 and brush, depend on.
    template <typename Voice>
    void synth(double at, double length, Voice voice) {
        const auto first = std::ptrdiff_t(std::lround(at * rate_));
        for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(length * rate_); ++i) {
            if (first + i < 0) continue;
            if (first + i >= std::ptrdiff_t(samples_.size())) break;
            samples_[std::size_t(first + i)] += float(voice(double(i) / rate_));
        }
    }
    double rms() const {
        double power = 0;
        for (float s : samples_) power += double(s) * double(s);
        return std::sqrt(power / double(std::max<std::size_t>(samples_.size(), 1)));
    }
    // Fills a separate buffer first, because the scale that gives the requested RMS is known only
    // once the power of the whole noise has been measured. This advances `random` by an amount
    // that depends on the track's length.
    void pinkNoise(double rms, std::mt19937& random) {
        std::uniform_real_distribution<double> white(-1.0, 1.0);
        std::vector<double> pink(samples_.size());
        PinkFilter filter;
        double power = 0;
        for (double& p : pink) {
            p = filter.next(white(random));
            power += p * p;
        }
        const double scale = rms / std::sqrt(power / double(std::max<std::size_t>(pink.size(), 1)));
        for (std::size_t i = 0; i < samples_.size(); ++i) samples_[i] += float(pink[i] * scale);
    }
    void normalise(double peak) {
        float top = 0;
        for (float s : samples_) top = std::max(top, std::fabs(s));
        // A silent track has no peak to scale to and stays as it is, which avoids a division by
        // zero.
        if (top > 0) {
            for (float& s : samples_) s *= float(peak / top);
        }
    }
    std::uint32_t rate() const { return rate_; }
    std::vector<float>& samples() { return samples_; }

private:
    std::uint32_t rate_;
    std::vector<float> samples_;
};

// Any character not listed gives 0, so a typo in a pattern is a rest, just like '.'.
double velocity(char c) { return c == 'X' ? 1.0 : c == 'x' ? 0.75 : c == 'o' ? 0.3 : 0.0; }

// A bass note of a few harmonics that sounds for `length` seconds.
void bassNote(Track& track, double at, double length, double hz, double amp) {
    // The extra 0.03 s leaves room for the release, which has fallen to exp(-4.5), about 1 %, when
    // the note is cut, so there is no loud click. The harmonics weigh 1, 0.4, 0.2 and so on
    // downwards.
    track.synth(at, length + 0.03, [=](double t) {
        double v = 0;
        for (int k = 1; k <= 6; ++k) v += std::sin(kTwoPi * hz * k * t) / (k * k * 0.5 + 0.5);
        const double release = t > length ? std::exp(-(t - length) * 150.0) : 1.0;
        return amp * std::min(1.0, t / 0.003) * (0.5 + 0.5 * std::exp(-t * 6.0)) * release * v;
    });
}

// An 808 bass drum: a sine falling from 120 Hz to 45 Hz with a long tail.
void sub808(Track& track, double at, double amp) {
    // The phase is summed frame by frame because the pitch changes: sin(2 * pi * f(t) * t) would
    // sweep at the wrong frequencies. It therefore needs the track's own rate.
    double phase = 0;
    const double rate = track.rate();
    track.synth(at, 0.9, [&](double t) {
        phase += kTwoPi * (45.0 + 75.0 * std::exp(-t * 35.0)) / rate;
        return amp * std::min(1.0, t / 0.002) * std::exp(-t * 4.5) * std::sin(phase);
    });
}

// A brush on a snare: a short swish of bright noise that swells for a few milliseconds and fades.
void brush(Track& track, double at, double amp, std::mt19937& random) {
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    double previous = 0;
    track.synth(at, 0.25, [&](double t) {
        const double noise = white(random);
        // Subtracting 0.7 of the previous value leaves a gain of 0.3 at the lowest frequencies and
        // 1.7 at the highest.
        const double bright = noise - 0.7 * previous;  // tilted towards the highs
        previous = noise;
        return amp * std::min(1.0, t / 0.012) * std::exp(-t * 18.0) * bright;
    });
}

// A quiet held chord under the loop, as most music has.
void bed(Track& track, double seconds) {
    track.synth(0, seconds, [](double t) {
        double v = 0;
        for (const double hz : {110.0, 164.8, 220.0, 277.2}) v += std::sin(kTwoPi * hz * t);
        // Four sines at 0.012 peak at no more than 0.048, far below a drum hit with its gain of up
        // to 0.5.
        return 0.012 * v;
    });
}

}  // namespace

// Only one kit's folder is looked for, as a sign that the package is there. A different kit may
// still be missing, which shows up later when loadVoices fails. The error code overload keeps a
// failed lookup from throwing.
std::optional<std::string> drumKitFolder() {
    const fs::path folder = "/usr/share/hydrogen/data/drumkits";
    std::error_code error;
    if (!fs::is_directory(folder / "The Black Pearl 1.0", error)) return std::nullopt;
    return folder.string();
}

// Name, rate, tempo and steadiness are filled in before the kit is loaded, so a failed load
// returns them with empty samples and no beats.
BeatMaterial playDrumLoop(const DrumLoop& loop, double seconds, std::uint32_t rate) {
    BeatMaterial m;
    m.name = loop.name;
    m.rate = rate;
    m.bpm = loop.bpm;
    m.steady = loop.drift == 0;
    const std::optional<LoadedKit> kit = loadKit(loop.kit, rate, loop.lines);
    if (!kit) return m;
    Track track(seconds, rate);
    bed(track, seconds);
    std::mt19937 random(loop.seed);
    std::normal_distribution<double> jitter(0.0, loop.humaniseMs / 1000.0);
    // Humanising only ever makes a hit softer, by up to 15 %, so the gain never exceeds 1.
    std::uniform_real_distribution<double> loudness(0.85, 1.0);
    const double beat = 60.0 / loop.bpm;
    const double sway = loop.drift * kDriftPeriod / kTwoPi;  // seconds of the drift's largest lead
    // Played time of a position in beats: a steady beat bent by the slow drift.
    const auto timeOf = [&](double beats) {
        // The slope of this curve is beat * (1 - drift * cos(...)), so the tempo starts at its
        // fastest. At 120 BPM and a drift of 0.01 the first beats last about 0.495 s (121.2 BPM),
        // and 15 s later about 0.505 s. The drift must stay below 1, or time would run backwards
        // and the loops that stop at `seconds` would stop too early.
        return kFirstBeat + beats * beat - sway * std::sin(kTwoPi * beats * beat / kDriftPeriod);
    };
    for (double b = 0; timeOf(b) < seconds; b += 1) m.beats.push_back(timeOf(b));
    const double basses[] = {55.0, 55.0, 43.65, 49.0};
    for (long step = 0;; ++step) {
        const double swing = (step % 2 == 1) ? loop.swing : 0.0;
        // With four steps per beat and a swing of 0.33, step 1 falls at 1.33 / 4 = 0.3325 beats
        // instead of 0.25, while even steps stay on the grid. A swing below 1 keeps the steps in
        // order, which the break below needs.
        const double position = (double(step) + swing) / loop.stepsPerBeat;
        const double at = timeOf(position);
        if (at >= seconds) break;
        // Counts four beats to a bar whatever the length of the lines, and serves only to pick the
        // bass note: at four steps per beat, step 16 starts bar 1.
        const long bar = step / (4L * loop.stepsPerBeat);
        for (const LoopLine& line : loop.lines) {
            const std::size_t length = std::strlen(line.hits);
            // Each line repeats at its own length, so a 16-step hat can run under a 32-step kick.
            // The pattern must not be empty, since its length is the divisor.
            const double v = velocity(line.hits[std::size_t(step) % length]);
            if (v <= 0) continue;
            // Drawn per line, so hits on the same step spread apart as they do with a player.
            // Rests draw nothing, so adding one hit to a pattern changes the jitter of all later
            // hits.
            const double when = at + (loop.humaniseMs > 0 ? jitter(random) : 0.0);
            const double gain = v * (loop.humaniseMs > 0 ? loudness(random) : 1.0);
            const double stepTime = beat / loop.stepsPerBeat;
            switch (line.voice) {
            case Voice::Bass:
                bassNote(track, when, 1.6 * stepTime, basses[bar % 4], 0.3 * gain);
                break;
            case Voice::Sub808:
                sub808(track, when, 0.6 * gain);
                break;
            case Voice::Brush:
                brush(track, when, 0.25 * gain, random);
                break;
            case Voice::LowHat: {
                // There are no recordings of this voice: the closed hat is played at 0.45 of its
                // speed, which makes it lower and about 2.2 times as long.
                const auto& layers = kit->at(Voice::Hat);
                track.add(layers[std::min(layers.size() - 1, std::size_t(gain * double(layers.size())))], when,
                          0.5 * gain, 0.45);
                break;
            }
            default: {
                const auto& layers = kit->at(line.voice);
                // With five layers, gains of 0.3, 0.75 and 1.0 give 1.5, 3.75 and 5, so layers 1,
                // 3 and 4; the minimum keeps a full accent inside the list.
                const std::size_t layer = std::min(layers.size() - 1, std::size_t(gain * double(layers.size())));
                // The chosen layer already carries much of the dynamics, so the gain is
                // compressed: a ghost note at 0.3 is scaled by 0.58 and not by 0.3.
                track.add(layers[layer], when, 0.5 * (0.4 + 0.6 * gain));
                break;
            }
            }
        }
    }
    // The ratio refers to the RMS of the finished loop, so this has to follow the last hit.
    // Drawing the noise last also leaves the hits the same with and without it. Normalising
    // afterwards scales both together and keeps their ratio.
    if (loop.noiseRatio > 0) track.pinkNoise(loop.noiseRatio * track.rms(), random);
    track.normalise(0.8);
    m.samples = std::move(track.samples());
    return m;
}

namespace {

// Speech read at a speed that the seed picks (the first seed at 155 words a minute).
std::vector<float> speech(double seconds, std::uint32_t rate, unsigned seed) {
    // Process id and counter together keep test processes and threads that run at the same time
    // from writing to the same file.
    static std::atomic<int> counter{0};
    const fs::path file =
        fs::temp_directory_path() / ("velm-speech-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".wav");
    const char* text =
        "Guten Abend und willkommen zu den Nachrichten. Die Regierung hat heute neue Pläne für den Ausbau der "
        "Bahnstrecken vorgestellt. Nach Angaben des Ministeriums sollen in den kommenden zehn Jahren mehr als "
        "tausend Kilometer Gleise erneuert werden. Kritiker bemängeln jedoch, dass die Finanzierung noch offen "
        "sei. Das Wetter: Morgen im Norden wechselnd bewölkt, im Süden zeitweise Regen, Höchstwerte zwischen "
        "zwölf und achtzehn Grad. In der Nacht klart es vielerorts auf.";
    std::vector<float> one;
    // The speed runs from 85 to 155 in steps of 7 and repeats every 11 seeds: seed 1 gives 155 +
    // 70 - 70 = 155, seed 2 gives 85, seed 3 gives 92.
    if (run({"espeak-ng", "-v", "de", "-s", std::to_string(155 + 7 * ((seed + 9) % 11) - 70), "-w", file.string(), text})) one = decodeMono(file, rate);
    std::error_code error;
    fs::remove(file, error);
    // Also keeps the loop below from running forever, as an empty reading would never make the
    // output grow.
    if (one.empty()) return {};
    std::vector<float> out;
    const auto total = std::size_t(seconds * rate);
    while (out.size() < total) {
        const std::size_t take = std::min(one.size(), total - out.size());
        out.insert(out.end(), one.begin(), one.begin() + std::ptrdiff_t(take));
    }
    return out;
}

}  // namespace

// Tempo, beats and steadiness keep their defaults, which mean no beat. Speech returns early at the
// level it was read; the other kinds are mixed in the track and normalised to the same peak.
BeatMaterial makeBeatless(Beatless kind, double seconds, std::uint32_t rate, unsigned seed) {
    BeatMaterial m;
    m.rate = rate;
    Track track(seconds, rate);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    switch (kind) {
    case Beatless::Speech: {
        m.name = "speech";
        m.samples = speech(seconds, rate, seed);
        return m;
    }
    case Beatless::Rain: {
        m.name = "rain";
        // A steady hiss and drops at random times, each a short ping and a click.
        track.pinkNoise(0.02, random);
        // Exponential gaps at 40 per second give drops about 25 ms apart on average with no
        // regular spacing.
        std::exponential_distribution<double> gap(40.0);
        for (double t = gap(random); t < seconds; t += gap(random)) {
            const double hz = 1500.0 + 3000.0 * uniform(random);
            // The cube makes most drops quiet: a draw of 0.5 gives 0.045, while the loudest reach
            // 0.22.
            const double amp = 0.02 + 0.2 * std::pow(uniform(random), 3.0);
            const double decay = 60.0 + 120.0 * uniform(random);
            const double noise = uniform(random) * 2 - 1;
            track.synth(t, 0.05, [=](double s) {
                // The pitch rises slightly, to 1.2 times `hz` after 0.05 s. The click is one
                // constant value per drop, held for its first millisecond.
                return amp * std::exp(-s * decay) * (std::sin(kTwoPi * hz * s * (1 + 2 * s)) + (s < 0.001 ? noise : 0.0));
            });
        }
        break;
    }
    case Beatless::Pad: {
        m.name = "pad with swells";
        // Slowly swelling chords that change at odd times, detuned voices beating against each other.
        const double chords[][3] = {{220.0, 261.6, 329.6}, {174.6, 220.0, 261.6}, {196.0, 246.9, 293.7}};
        double at = 0;
        for (int c = 0; at < seconds; ++c) {
            const double length = 5.0 + 4.0 * uniform(random);
            const auto& chord = chords[c % 3];
            // Each chord sounds 2 s into the next one. Its squared sine envelope starts and ends
            // at zero, so chord changes have no sharp onset that could pass for a beat.
            track.synth(at, length + 2.0, [=](double t) {
                const double swell = std::sin(std::numbers::pi * std::min(1.0, t / (length + 2.0)));
                double v = 0;
                for (const double hz : chord) {
                    // The factor 1.004 sets 220 Hz against 220.88 Hz, a slow beating of 0.88 Hz
                    // that differs for each note of the chord.
                    v += std::sin(kTwoPi * hz * t) + std::sin(kTwoPi * hz * 1.004 * t) + 0.3 * std::sin(kTwoPi * 2 * hz * t);
                }
                return 0.05 * swell * swell * v;
            });
            at += length;
        }
        break;
    }
    case Beatless::Plucks: {
        m.name = "free-time plucks";
        const double scale[] = {196.0, 220.0, 246.9, 293.7, 329.6, 392.0, 440.0};
        std::exponential_distribution<double> gap(1.6);
        // Gaps are at least 0.12 s and average about 0.75 s, irregular enough to suggest no tempo.
        for (double t = 0.2; t < seconds; t += 0.12 + gap(random)) {
            // The modulo keeps the index valid should the draw round up to 1.0.
            const double hz = scale[std::size_t(uniform(random) * 7) % 7];
            const double amp = 0.1 + 0.15 * uniform(random);
            track.synth(t, 1.5, [=](double s) {
                double v = 0;
                // Higher harmonics start weaker and die away faster, as on a plucked string.
                for (int k = 1; k <= 5; ++k) v += std::sin(kTwoPi * hz * k * s) * std::exp(-s * 3.0 * k) / k;
                return amp * std::min(1.0, s / 0.002) * v;
            });
        }
        break;
    }
    }
    track.normalise(0.6);
    m.samples = std::move(track.samples());
    return m;
}

}  // namespace velm::test

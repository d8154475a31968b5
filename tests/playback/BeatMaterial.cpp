/*
 * Synthesizes mono test signals together with the beat times and tempo they were built from: drum
 * rhythms, a tempo ramp and sounds without a beat. One Mixer holds the buffer for a call, and the
 * chosen style adds its voices to it. Rhythms written as text go through play, which turns
 * characters into voice calls and notes the beats. Order matters: the noise voices draw from one
 * random generator, a level measured with rms covers only what was added before, and the samples
 * are moved out last.
 */
#include "playback/BeatMaterial.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "support/PinkFilter.h"

namespace velm::test {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Writes instruments into a mono buffer; every instrument adds to what is there.
class Mixer {
public:
    // The fixed seed makes the noise repeatable: the same style, length and rate give the same
    // samples on every run. An added or reordered noise voice shifts the random values of all that
    // follow it.
    Mixer(double seconds, std::uint32_t rate)
        : rate_(rate), samples_(static_cast<std::size_t>(seconds * rate), 0.0f), random_(11) {}

    std::vector<float>& samples() { return samples_; }

    // A decaying sine swept down from 150 Hz to `low` Hz; `decay` per second.
    void kick(double at, double amp, double low = 50.0, double decay = 18.0) {
        double phase = 0;
        // The phase is summed sample by sample because the frequency changes: sin(2 pi f(t) t)
        // with a falling f would sweep wrongly. This relies on add calling the voice once per
        // sample, in order.
        add(at, 0.5, [&](double t) {
            phase += kTwoPi * (low + 100.0 * std::exp(-t * 40.0)) / rate_;
            return amp * attack(t) * std::exp(-t * decay) * std::sin(phase);
        });
    }
    // Broadband noise with a 190 Hz body.
    void snare(double at, double amp) {
        add(at, 0.25, [&](double t) {
            return amp * attack(t) * (0.6 * white() * std::exp(-t * 25.0) +
                                      0.4 * std::sin(kTwoPi * 190.0 * t) * std::exp(-t * 30.0));
        });
    }
    void clap(double at, double amp) {
        add(at, 0.2, [&](double t) { return amp * attack(t) * white() * std::exp(-t * 30.0); });
    }
    // Noise through two first differences: mostly above a few kHz, like a hi-hat.
    void hat(double at, double amp) {
        double x1 = 0, d1 = 0;
        add(at, 0.06, [&](double t) {
            // x1 and d1 carry the previous noise value and the previous difference from sample to
            // sample, so they live outside the voice and start at zero for each hit.
            const double x = white();
            const double d = x - x1;
            const double dd = d - d1;
            x1 = x;
            d1 = d;
            return amp * 0.5 * dd * std::exp(-t * 90.0);
        });
    }
    // A note of a few harmonics with a quick attack and a held body.
    void note(double at, double length, double hz, double amp, int harmonics = 4) {
        // The extra 0.05 s leaves room for the release: exp(-0.05 * 80) is about 0.018, so the
        // note has nearly faded when it is cut.
        add(at, length + 0.05, [&](double t) {
            double v = 0;
            for (int k = 1; k <= harmonics; ++k) v += std::sin(kTwoPi * hz * k * t) / k;
            const double release = t > length ? std::exp(-(t - length) * 80.0) : 1.0;
            return amp * attack(t) * (0.6 + 0.4 * std::exp(-t * 8.0)) * release * v;
        });
    }
    // A sine held over the whole buffer.
    void tone(double hz, double amp) {
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            samples_[i] += float(amp * std::sin(kTwoPi * hz * double(i) / rate_));
        }
    }
    // Pink noise of the given RMS.
    void pinkNoise(double rms) {
        std::vector<double> pink(samples_.size());
        test::PinkFilter filter;
        double power = 0;
        // The level of the filtered noise is known only after the whole run, so it is generated
        // and measured first, then scaled to the wanted RMS and added.
        for (double& p : pink) {
            p = filter.next(white());
            power += p * p;
        }
        // max keeps an empty buffer from dividing by zero.
        const double scale = rms / std::sqrt(power / double(std::max<std::size_t>(pink.size(), 1)));
        for (std::size_t i = 0; i < samples_.size(); ++i) samples_[i] += float(pink[i] * scale);
    }
    // The noise floor of a real recording, about -80 dBFS.
    void floor() {
        for (float& s : samples_) s += float(1e-4 * white());
    }
    double rms() const {
        double power = 0;
        for (float s : samples_) power += double(s) * double(s);
        return std::sqrt(power / double(std::max<std::size_t>(samples_.size(), 1)));
    }

private:
    // Rises from 0 to 1 within 2 ms (96 samples at 48000 Hz), so that a voice doesn't start with a
    // jump.
    static double attack(double t) { return std::min(1.0, t / 0.002); }
    double white() { return uniform_(random_); }

    // Runs a voice from the sample nearest to `at`, handing it the seconds since its own start.
    // `at` must not be negative, since it becomes an unsigned index. Whatever lies beyond the end
    // of the buffer is dropped, so callers may place hits close to the end or past it.
    template <typename Voice>
    void add(double at, double length, Voice voice) {
        const auto first = static_cast<std::size_t>(std::lround(at * rate_));
        const auto count = static_cast<std::size_t>(length * rate_);
        for (std::size_t i = 0; i < count && first + i < samples_.size(); ++i) {
            samples_[first + i] += float(voice(double(i) / rate_));
        }
    }

    std::uint32_t rate_;
    std::vector<float> samples_;
    std::mt19937 random_;
    std::uniform_real_distribution<double> uniform_{-1.0, 1.0};
};

// One bar of a drum pattern as a line per instrument, one character per sixteenth ('x' loud,
// 'o' soft, '.' nothing); `steps` sixteenths per bar.
struct Pattern {
    // Each line needs at least `steps` characters, because play indexes them without looking for
    // the end of the string.
    double bpm;
    int steps;
    const char* kick;
    const char* snare;
    const char* hat;
    const char* bass;   // bass notes an eighth long
    const char* stab;   // chord stabs an eighth long
    bool clap = false;  // the snare line is a clap
};

double strength(char c) { return c == 'x' ? 1.0 : c == 'o' ? 0.35 : 0.0; }

// Plays the pattern over and over until `seconds`, appending every beat time to `beats`. The tempo
// must be positive, or the loop would not reach its end.
void play(Mixer& mix, const Pattern& p, double firstBeat, double seconds, std::vector<double>& beats) {
    const double sixteenth = 60.0 / p.bpm / 4.0;
    for (int step = 0;; ++step) {
        // Computed from the step number, not summed up, so rounding errors don't pile up over a
        // long file. At 120 bpm a sixteenth is 0.125 s, so step 8 falls 1 s after the first beat.
        const double t = firstBeat + step * sixteenth;
        if (t >= seconds) break;
        const int i = step % p.steps;
        // Four sixteenths make a beat, whether or not an instrument sounds there. A 12-step bar
        // thus has three beats.
        if (step % 4 == 0) beats.push_back(t);
        if (const double s = strength(p.kick[i]); s > 0) mix.kick(t, 0.7 * s);
        if (const double s = strength(p.snare[i]); s > 0) p.clap ? mix.clap(t, 0.4 * s) : mix.snare(t, 0.5 * s);
        if (const double s = strength(p.hat[i]); s > 0) mix.hat(t, 0.25 * s);
        if (const double s = strength(p.bass[i]); s > 0) mix.note(t, 2 * sixteenth, 55.0, 0.25 * s);
        if (const double s = strength(p.stab[i]); s > 0) {
            for (const double hz : {220.0, 277.2, 329.6}) mix.note(t, 2 * sixteenth, hz, 0.08 * s, 3);
        }
    }
}

// A quiet held chord under the beat, as most music has.
void bed(Mixer& mix) {
    // These are notes of A major, as are the 55 Hz bass and the stabs, so the bed stays in tune
    // with them.
    for (const double hz : {110.0, 164.8, 220.0, 277.2}) mix.tone(hz, 0.015);
}

}  // namespace

std::vector<BeatStyle> allBeatStyles() {
    std::vector<BeatStyle> styles;
    // Relies on Silence being the last enumerator and on the values running from 0 without gaps; a
    // style placed after it would be left out.
    for (int s = 0; s <= int(BeatStyle::Silence); ++s) styles.push_back(BeatStyle(s));
    return styles;
}

BeatMaterial makeBeatMaterial(BeatStyle style, double seconds, std::uint32_t rate) {
    BeatMaterial m;
    m.rate = rate;
    Mixer mix(seconds, rate);
    constexpr double kFirstBeat = 0.3;
    // Sixteen dots also serve the 12-step waltz, which reads just the first twelve.
    const char* none = "................";
    const auto pattern = [&](const char* name, const Pattern& p) {
        m.name = name;
        m.bpm = p.bpm;
        m.steady = true;
        bed(mix);
        play(mix, p, kFirstBeat, seconds, m.beats);
    };
    switch (style) {
    case BeatStyle::FourOnTheFloor:
        pattern("four-on-the-floor", {124, 16, "x...x...x...x...", "....x.......x...", "..x...x...x...x.", none, none, true});
        break;
    case BeatStyle::OffbeatBass:
        pattern("off-beat bass", {126, 16, "x...x...x...x...", none, "oooooooooooooooo", "..x...x...x...x.", none});
        break;
    case BeatStyle::Rock:
        pattern("rock", {112, 16, "x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x.", "x.......x.x.....", none});
        break;
    case BeatStyle::Pop:
        pattern("pop", {100, 16, "x.....x.x.......", "....x.......x...", "x.x.x.x.x.x.x.x.", none, "x.....x.....x..."});
        break;
    case BeatStyle::BoomBap:
        pattern("boom-bap", {90, 16, "x......x.x......", "....x.......x...", "x.x.x.x.x.x.x.x.", "x......x.x......", none});
        break;
    case BeatStyle::Breakbeat:
        pattern("breakbeat", {100, 16, "x.x.......xx....", "....x..o.o..x..o", "x.x.x.x.x.x.x.x.", none, none});
        break;
    case BeatStyle::HalfTimeTrap: {
        m.name = "half-time trap";
        m.bpm = 140;
        m.steady = true;
        bed(mix);
        // The kick line stays empty because play uses the short default kick; the long ones are
        // added below.
        const Pattern p{140, 16, none, "........x.......", "xoxoxoxoxoxoxoxo", none, none};
        play(mix, p, kFirstBeat, seconds, m.beats);
        // 808 kicks with long low tails: on 1, then off the beat on 2-and and 3-and.
        const double sixteenth = 60.0 / p.bpm / 4.0;
        for (double bar = kFirstBeat; bar < seconds; bar += 16 * sixteenth) {
            // At 140 bpm the kicks fall about 0, 0.643 and 1.071 s into the bar.
            for (const int step : {0, 6, 10}) mix.kick(bar + step * sixteenth, 0.7, 45.0, 6.0);
        }
        break;
    }
    case BeatStyle::Waltz:
        pattern("waltz", {135, 12, "x...........", none, "x...x...x...", "x...........", "....x...x..."});
        break;
    case BeatStyle::BreakNoKick:
        pattern("break without kicks", {120, 16, none, "....x..o.o..x...", "x.x.x.x.x.x.x.x.", none, none});
        break;
    case BeatStyle::Ramp: {
        m.name = "ramp 118-128";
        m.bpm = 118;
        bed(mix);
        // The tempo rises linearly over the whole file; a beat falls at every whole beat count.
        double count = 0;
        const double step = 1.0 / rate;
        for (double t = kFirstBeat; t < seconds; t += step) {
            // The number of beats so far is also the count at which the next one is due, so the
            // first falls exactly on kFirstBeat.
            if (count >= double(m.beats.size())) {
                m.beats.push_back(t);
                const double bpm = 118.0 + 10.0 * t / seconds;
                const double beat = 60.0 / bpm;
                mix.kick(t, 0.7);
                mix.hat(t + beat / 2, 0.25);
                // The size already includes this beat, so claps land on the second, fourth and so
                // on.
                if (m.beats.size() % 2 == 0) mix.clap(t, 0.4);
            }
            // Adds the beats that pass during one sample, which integrates the tempo: halfway
            // through the file it is 123 bpm, or 2.05 beats per second.
            count += (118.0 + 10.0 * t / seconds) / 60.0 * step;
        }
        break;
    }
    case BeatStyle::UnderPinkNoise: {
        pattern("rock under pink noise", {120, 16, "x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x.", none, none});
        // rms is evaluated before any noise is added, so it measures the music alone; noise at
        // twice that level gives the 6 dB.
        mix.pinkNoise(2.0 * mix.rms());  // -6 dB signal to noise
        break;
    }
    case BeatStyle::Sine:
        m.name = "sine";
        mix.tone(440.0, 0.5);
        break;
    case BeatStyle::Chord:
        m.name = "chord";
        for (const double hz : {220.0, 277.2, 329.6, 440.0}) mix.tone(hz, 0.15);
        break;
    case BeatStyle::Drone: {
        m.name = "drone";
        // A bright 55 Hz tone and its fifth whose upper harmonics swell slowly.
        std::vector<float>& s = mix.samples();
        for (std::size_t i = 0; i < s.size(); ++i) {
            const double t = double(i) / rate;
            double v = 0;
            for (int k = 1; k <= 24; ++k) {
                // Each harmonic swells over about 7.7 s, shifted by 0.7 radians from its
                // neighbour, so they don't all peak together and form a pulse.
                const double swell = 0.5 + 0.5 * std::sin(kTwoPi * 0.13 * t + 0.7 * k);
                v += (std::sin(kTwoPi * 55.0 * k * t) + 0.5 * std::sin(kTwoPi * 82.4 * k * t)) * swell / k;
            }
            s[i] += float(0.12 * v);
        }
        break;
    }
    case BeatStyle::PinkNoise:
        m.name = "pink noise";
        mix.pinkNoise(0.15);
        break;
    case BeatStyle::Silence:
        m.name = "silence";
        break;
    }
    // Silence stays at exact zeros; every other style gets the floor, so its gaps are not
    // digitally silent.
    if (style != BeatStyle::Silence) mix.floor();
    m.samples = std::move(mix.samples());
    return m;
}

}  // namespace velm::test

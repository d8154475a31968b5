// The auto-DJ's beat grid on music with known beats:
//   velm_beat_grid_bench [repeats] [--held-out] [--held-out-again] [--unseen] [--held-out-4] [--held-out-5]
//                        [--held-out-6] [--held-out-7] [--held-out-8] [--held-out-9] [--held-out-10]
//                        [--held-out-11] [--held-out-12] [--held-out-13] [--held-out-14] [--held-out-15]
//                        [--sixteenths] [--variants] [--only PART-OF-A-NAME]
// Three tables: the synthesised styles of tests/playback/BeatMaterial.h; played loops of recorded drum
// kits (tests/playback/DrumLoops.h: styles and tempi beyond those, 6/8, swing and shuffle, bars with
// an empty downbeat, hats in the backbeat's band, humanised hits, a slow drift, a beat under noise)
// with speech, rain, a pad and free-time plucks as pieces without a beat; and, with --held-out, other
// kits, tempi, styles and seeds that were not looked at while the tracker was first designed (they were
// looked at once and then used as well); with --held-out-again, a second such set for the end; with
// --unseen, a third such set with kits, styles and seeds none of the others has; with --held-out-4, a
// fourth (new jack swing, afrobeat, a kick against a louder off-beat 808); with --held-out-5, a fifth
// (new jack swing, the kick against an 808, funk, afrobeat, swung hip-hop); with --held-out-6, a
// sixth (new jack swing, the kick against an 808, and the styles that hold in new shapes and tempi);
// with --held-out-7, a seventh (the same classes again at other tempi, in other kits and with new seeds);
// with --held-out-8, an eighth (the same classes again, half-time trap with rolling hats, new seeds);
// with --held-out-9, a ninth (the same classes again, kick pairs around the beat, trap with kicks
// around the backbeat, new seeds); with --held-out-10, a tenth (the same classes again, half-time trap
// in an acoustic kit, new seeds); with --held-out-11, an eleventh (the same classes again, funk with
// even velocities and kicks on the off-beats, new seeds); with --held-out-12, a twelfth (styles under
// noise not heard there before: drum and bass, reggaeton, a waltz, 6/8, funk with sixteenth hats; the
// same shapes clean; dense loops; new seeds); with --held-out-13, a thirteenth (plain rock and pop,
// funk with sixteenth hats under a soft backbeat, new jack swing, the styles that hold in new kits and
// tempi, new seeds); with --held-out-14, a fourteenth (kicks on the beat against a syncopated snare,
// rim or clap, a kick against an 808, a DJ intro, rock with a kick on an off-beat, new jack swing, funk
// and reggaeton under noise, the styles that hold in new kits and tempi, new seeds); with
// --held-out-15, a fifteenth (funk and new jack swing with kicks off the beat under a faint backbeat,
// clean and under noise, two-step garage, a breakbeat, rock and pop with a kick on an off-beat, the
// styles that hold in new kits and tempi, new seeds); with --sixteenths, probes written while the
// grid's choice between pairs of sixteenths was designed (design material: kicks on the sixteenths
// around a clap, kick pairs);
// with --variants, every played loop of those tables faster or slower, by another kit, with another seed.
// Each 80-s file is analysed like a track edge in 40-s windows from 0, 20 and 40 s. For every window
// it prints the tempo, the confidence, F (grid beats matched one-to-one with true beats within
// +-70 ms: 2 matches / (grid beats + true beats)) at the level that fits best (the notated beat "1",
// every other beat "1/2", or beats and their midpoints "2"), how many grid beats lie on a true beat
// and how many on an off-beat (the middle between two true beats), and the mean offset of the
// matched beats. Two "plan" rows per beat file give planTransition's plans (6-s crossfade, beat
// matching on) with a partner of the notated tempo whose grid is exact: from the file's last 45 s to
// the partner, and from the partner to the file's first 40 s; whether each is beat-locked, and where
// the fade start (outgoing) or the file's start (incoming) falls in the beat (0 = on a true beat,
// 0.5 = half a beat off).
// Goals: every steady beat file F >= 0.95 in every window, or confidence < 0.3 where the tracker
// cannot tell (never F < 0.5 with confidence >= 0.3); no plan locked off the beat; confidence
// >= 0.3 in every window of a beat under noise, < 0.3 on every piece without a beat; offsets within
// +-5 ms. The closing lines count what misses them.
// Last, the time of one 45-s window (best of `repeats`, default 5) on two files; run it once with
// the library before a change (LD_LIBRARY_PATH) to compare.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "playback/AutoDj.h"
#include "playback/BeatMaterial.h"
#include "playback/DrumLoops.h"
#include "playback/Fixtures.h"
#include "playback/TrackEdgeAnalysis.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using velm::test::BeatMaterial;
using velm::test::BeatStyle;
using velm::test::Beatless;
using velm::test::DrumKit;
using velm::test::DrumLoop;
using velm::test::Voice;

constexpr double kSeconds = 80.0;
constexpr double kWindow = 40.0;
constexpr double kTolerance = 0.070;
constexpr double kGate = 0.3;          // the auto-DJ's confidence gate
constexpr double kCrossfade = 6.0;

// What a file is for: a beat to find, a beat under noise that must stay above the gate, no beat, or
// a beat whose tempo changes (scored, but not counted against the goals).
enum class Kind { Beat, BeatUnderNoise, NoBeat, Changing };

struct File {
    BeatMaterial m;
    Kind kind;
};

struct Score {
    int truth = 0;
    int grid = 0;
    int onBeat = 0;
    int offBeat = 0;
    double offset = 0;  // mean, seconds
    const char* level = "1";
    double f() const { return truth + grid == 0 ? 0.0 : 2.0 * onBeat / double(truth + grid); }
};

struct Misses {
    int wrongLocks = 0;   // F < 0.5 with confidence >= the gate
    int weakLocks = 0;    // F < 0.95 with confidence >= the gate
    int offBeatPlans = 0;
    int noiseBelow = 0;
    int beatlessAbove = 0;
    int windows = 0;
};

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Nearest time of sorted `times` to `t` (signed, that time minus t), or a huge distance when there is none.
double nearest(const std::vector<double>& times, double t) {
    const auto after = std::lower_bound(times.begin(), times.end(), t);
    double best = 1e9;
    if (after != times.end()) best = *after - t;
    if (after != times.begin() && std::fabs(*(after - 1) - t) < std::fabs(best)) best = *(after - 1) - t;
    return best;
}

// The grid of `edge` against the beats `beats` (file time) in the window from `start`.
Score scoreAgainst(const std::vector<double>& beats, const velm::TrackEdge& edge, double start) {
    Score s;
    std::vector<double> truth, offBeats;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        const double t = beats[i] - start;
        if (t >= 0 && t < kWindow) truth.push_back(t);
        if (i + 1 < beats.size()) offBeats.push_back((beats[i] + beats[i + 1]) / 2 - start);
    }
    s.truth = int(truth.size());
    if (edge.bpm <= 0) return s;
    // A grid spaced a beat apart matches each true beat at most once within +-70 ms.
    std::vector<char> used(truth.size(), 0);
    for (double t = edge.beatOffset; t < kWindow; t += 60.0 / edge.bpm) {
        ++s.grid;
        const double toBeat = nearest(truth, t);
        if (std::fabs(toBeat) <= kTolerance) {
            const auto i = std::size_t(std::lower_bound(truth.begin(), truth.end(), t + toBeat - 1e-9) - truth.begin());
            if (i < used.size() && !used[i]) {
                used[i] = 1;
                ++s.onBeat;
                s.offset -= toBeat;
            }
        } else if (std::fabs(nearest(offBeats, t)) <= kTolerance) {
            ++s.offBeat;
        }
    }
    if (s.onBeat > 0) s.offset /= s.onBeat;
    return s;
}

// Against the level of the grid's tempo: the notated beats, every other beat (either half) or the
// beats with their midpoints.
Score score(const BeatMaterial& m, const velm::TrackEdge& edge, double start) {
    const double ratio = m.bpm > 0 ? edge.bpm / m.bpm : 1.0;
    if (std::fabs(std::log2(ratio)) < 0.5) return scoreAgainst(m.beats, edge, start);
    std::vector<double> even, odd, doubled;
    for (std::size_t i = 0; i < m.beats.size(); ++i) {
        (i % 2 ? odd : even).push_back(m.beats[i]);
        doubled.push_back(m.beats[i]);
        if (i + 1 < m.beats.size()) doubled.push_back((m.beats[i] + m.beats[i + 1]) / 2);
    }
    if (ratio > 1) {
        Score s = scoreAgainst(doubled, edge, start);
        s.level = "2";
        return s;
    }
    Score a = scoreAgainst(even, edge, start), b = scoreAgainst(odd, edge, start);
    Score& best = a.f() >= b.f() ? a : b;
    best.level = "1/2";
    return best;
}

// Where `t` falls in the beat of `beats` (continued at their first spacing before the first): 0 on a
// beat, 0.5 half a beat off; and its distance in seconds.
std::pair<double, double> phaseInBeat(const std::vector<double>& beats, double t) {
    if (beats.size() < 2) return {0.0, 1e9};
    double before, after;
    const auto next = std::lower_bound(beats.begin(), beats.end(), t);
    if (next == beats.end()) return {0.0, 1e9};
    if (next == beats.begin()) {
        const double spacing = beats[1] - beats[0];
        after = beats[0] - std::floor((beats[0] - t) / spacing) * spacing;
        before = after - spacing;
    } else {
        before = *(next - 1);
        after = *next;
    }
    const double phase = (t - before) / (after - before);
    return {std::min(phase, 1 - phase), std::min(t - before, after - t)};
}

void printHeader(const char* title) {
    fmt::print("\n{}\n{:<26} {:>6} {:>8} {:>5} {:>6} {:>4} {:>5} {:>5} {:>8}\n", title, "file", "window", "BPM",
               "conf", "F", "lvl", "on", "off", "offset");
}

std::string gOnly;

void analyse(const File& file, const fs::path& folder, Misses& misses) {
    const BeatMaterial& m = file.m;
    if (!gOnly.empty() && m.name.find(gOnly) == std::string::npos) return;
    const fs::path path = folder / "file.wav";
    if (m.samples.empty() || !velm::test::writeWav16(path, m.samples, m.rate, 1)) {
        fmt::print("{:<26} could not be made\n", m.name);
        return;
    }
    for (const double start : {0.0, 20.0, 40.0}) {
        const velm::TrackEdge edge = velm::analyzeTrackEdge(path, start, kWindow);
        ++misses.windows;
        const bool locks = edge.confidence >= kGate;
        if (file.kind == Kind::NoBeat) {
            misses.beatlessAbove += locks;
            fmt::print("{:<26} {:>4.0f} s {:>8.2f} {:>5.2f} {:>6} {:>4} {:>5} {:>5} {:>8}{}\n", m.name, start, edge.bpm,
                       edge.confidence, "-", "-", "-", "-", "-", locks ? "  << locks" : "");
            continue;
        }
        const Score s = score(m, edge, start);
        const char* mark = "";
        if (file.kind != Kind::Changing && locks && s.f() < 0.95) {
            ++misses.weakLocks;
            mark = "  << locks";
            if (s.f() < 0.5) {
                ++misses.wrongLocks;
                mark = "  << WRONG LOCK";
            }
        }
        if (file.kind == Kind::BeatUnderNoise && !locks) {
            ++misses.noiseBelow;
            mark = "  << below the gate";
        }
        fmt::print("{:<26} {:>4.0f} s {:>8.2f} {:>5.2f} {:>6.3f} {:>4} {:>5} {:>5} {:>+6.1f}ms{}\n", m.name, start,
                   edge.bpm, edge.confidence, s.f(), s.level, s.onBeat, s.offBeat, 1000.0 * s.offset, mark);
    }
    if (file.kind == Kind::NoBeat) return;
    // The partner: a track of the notated tempo whose grid is exactly right, once after the file and
    // once before it.
    const double duration = double(m.samples.size()) / m.rate;
    const double beat = 60.0 / m.bpm;
    const velm::TrackEdge end = velm::analyzeTrackEdge(path, duration - 45.0, 45.0);
    const velm::TrackEdge begin = velm::analyzeTrackEdge(path, 0, kWindow);
    const velm::TrackEdge partnerAfter{m.bpm, std::fmod(m.beats.front(), beat), 1.0, 0.0, kWindow, 0.0, true};
    const double partnerStart = 35.0;
    const velm::TrackEdge partnerBefore{m.bpm, beat - std::fmod(partnerStart, beat), 1.0, 0.0, 45.0, partnerStart, true};
    const velm::TransitionPlan out = velm::planTransition(end, duration, partnerAfter, kCrossfade, true);
    const velm::TransitionPlan in = velm::planTransition(partnerBefore, partnerStart + 45.0, begin, kCrossfade, true);
    const auto row = [&](const char* label, const velm::TransitionPlan& plan, double at) {
        if (!plan.beatLocked) {
            fmt::print("{:<26} {:>6} {}: plain crossfade\n", m.name, "plan", label);
            return;
        }
        const auto [phase, error] = phaseInBeat(m.beats, at);
        const bool off = error > kTolerance;
        if (off && file.kind != Kind::Changing) ++misses.offBeatPlans;
        fmt::print("{:<26} {:>6} {}: beat-locked, at {:.2f} of a beat ({:+.0f} ms){}\n", m.name, "plan", label, phase,
                   1000 * error, off ? "  << OFF THE BEAT" : "");
    };
    row("fade start", out, out.start);
    row("incoming start", in, in.nextOffset);
}

std::vector<File> synthesised() {
    std::vector<File> files;
    int rate = 0;
    for (const BeatStyle style : velm::test::allBeatStyles()) {
        BeatMaterial m = velm::test::makeBeatMaterial(style, kSeconds, (rate++ % 2) ? 44100 : 48000);
        const Kind kind = m.beats.empty()                        ? Kind::NoBeat
                          : !m.steady                            ? Kind::Changing
                          : style == BeatStyle::UnderPinkNoise   ? Kind::BeatUnderNoise
                                                                 : Kind::Beat;
        files.push_back({std::move(m), kind});
    }
    return files;
}

// With --variants every loop is played 6 % faster (2 % slower above 160 BPM), by the other kit of its
// kind and with another seed: a set of variants nobody has looked at.
bool gVariants = false;

File loop(DrumLoop spec, std::uint32_t rate, Kind kind = Kind::Beat) {
    if (gVariants) {
        spec.name += " (variant)";
        spec.bpm *= spec.bpm > 160 ? 0.98 : 1.06;
        spec.seed += 100;
        const DrumKit others[] = {DrumKit::OtherAcoustic,  DrumKit::OtherElectronic, DrumKit::Acoustic,
                                  DrumKit::Electronic,     DrumKit::FourthAcoustic,  DrumKit::ThirdAcoustic,
                                  DrumKit::OtherElectronic};
        spec.kit = others[int(spec.kit)];
        rate = rate == 44100 ? 48000 : 44100;
    }
    return {velm::test::playDrumLoop(spec, kSeconds, rate), kind};
}

constexpr const char* kEighthHats = "x.x.x.x.x.x.x.x.";
constexpr const char* kOffBeats = "..x...x...x...x.";
constexpr const char* kFour = "X...X...X...X...";
constexpr const char* kBackbeat = "....X.......X...";

std::vector<File> played() {
    const DrumKit acoustic = DrumKit::Acoustic, electronic = DrumKit::Electronic;
    std::vector<File> files;
    files.push_back(loop({"dj intro 124", 124, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, electronic}, 44100));
    files.push_back(loop({"dj intro acoustic 128", 128, 4,
                          {{Voice::Kick, kFour}, {Voice::OpenHat, kOffBeats}, {Voice::Bass, kOffBeats}}, acoustic, 0, 4},
                         48000));
    files.push_back(loop({"funk 104", 104, 4,
                          {{Voice::Kick, "X.x.......x..x.."}, {Voice::Snare, "....X..o.o..X..o"},
                           {Voice::Hat, "XoxoXoxoXoxoXoxo"}}, acoustic, 0, 5},
                         44100));
    files.push_back(loop({"funk 104 low hats", 104, 4,
                          {{Voice::Kick, "X.x.......x..x.."}, {Voice::Snare, "....X..o.o..X..o"},
                           {Voice::LowHat, "XoxoXoxoXoxoXoxo"}}, acoustic, 0, 5},
                         48000));
    files.push_back(loop({"funk 104 electronic", 104, 4,
                          {{Voice::Kick, "X.x.......x..x.."}, {Voice::Snare, "....X..o.o..X..o"},
                           {Voice::Hat, "XoxoXoxoXoxoXoxo"}}, electronic, 0, 5},
                         44100));
    files.push_back(loop({"drum and bass break 174", 174, 4,
                          {{Voice::Kick, "X.X.......X....."}, {Voice::Snare, "....X..o.o..X..o"},
                           {Voice::Ride, "xoxoxoxoxoxoxoxo"}}, acoustic, 0, 4},
                         44100));
    files.push_back(loop({"drum and bass 174", 174, 4,
                          {{Voice::Kick, "X.........x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats},
                           {Voice::Sub808, "X.........x....."}}, electronic},
                         48000));
    files.push_back(loop({"6/8 at 72", 72, 3,
                          {{Voice::Kick, "X....."}, {Voice::Snare, "...X.."}, {Voice::Hat, "xooxoo"},
                           {Voice::Bass, "X....."}}, acoustic, 0, 4},
                         44100));
    files.push_back(loop({"shuffle 96", 96, 3,
                          {{Voice::Kick, "X.....X....."}, {Voice::Snare, "...X.....X.."}, {Voice::Hat, "x.ox.ox.ox.o"},
                           {Voice::Bass, "X.x...X.x..."}}, acoustic, 0, 5},
                         48000));
    files.push_back(loop({"swing ride 150", 150, 3,
                          {{Voice::Ride, "X..x.xX..x.x"}, {Voice::Hat, "...x.....x.."}, {Voice::Kick, "o..o..o..o.."}},
                          acoustic, 0, 6},
                         44100));
    files.push_back(loop({"one drop 76", 76, 4,
                          {{Voice::Kick, "........X......."}, {Voice::Rim, "........X......."},
                           {Voice::Hat, "x.o.x.o.x.o.x.o."}, {Voice::Bass, "X.....x.....x..."}}, acoustic, 0.25, 4},
                         48000));
    files.push_back(loop({"dubstep 140", 140, 4,
                          {{Voice::Kick, "X..............."}, {Voice::Snare, "........X......."},
                           {Voice::Hat, "x.x.x.x.x.x.x.x."}, {Voice::Sub808, "X.....x........."}}, electronic},
                         44100));
    files.push_back(loop({"dembow 100", 100, 4,
                          {{Voice::Kick, kFour}, {Voice::Snare, "...x..x....x..x."}, {Voice::Hat, kEighthHats}},
                          electronic},
                         48000));
    files.push_back(loop({"house 124", 124, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "oooooooooooooooo"}, {Voice::Bass, "..x...x...x...x."}}, electronic},
                         44100));
    files.push_back(loop({"low hats 100", 100, 4,
                          {{Voice::Kick, "X.......X......."}, {Voice::Snare, kBackbeat}, {Voice::LowHat, "xoxoxoxoxoxoxoxo"}},
                          acoustic, 0, 4},
                         48000));
    files.push_back(loop({"empty downbeats 116", 116, 4,
                          {{Voice::Kick, "X.......X.x...............x.x..."},
                           {Voice::Snare, "....X.......X.......X.......X..."},
                           {Voice::Hat, "x.x.x.x.x.x.x.x.....x.x.x.x.x.x."}}, acoustic, 0, 4},
                         44100));
    files.push_back(loop({"boom-bap swing 86", 86, 4,
                          {{Voice::Kick, "X......x.x......"}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Bass, "X......x.x......"}}, acoustic, 0.3, 6},
                         48000));
    files.push_back(loop({"fast rock 168", 168, 4,
                          {{Voice::Kick, "X.......X.x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          acoustic, 0, 4},
                         44100));
    DrumLoop drift{"played drift 112", 112, 4,
                   {{Voice::Kick, "X.......X.x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats},
                    {Voice::Bass, "X.......X.x....."}}, acoustic, 0, 8, 0.01};
    files.push_back(loop(drift, 48000));
    files.push_back(loop({"rock under pink noise", 120, 4,
                          {{Voice::Kick, "X.......X.x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          acoustic, 0, 0, 0, 2.0},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"house under pink noise", 124, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::OpenHat, kOffBeats}}, electronic, 0, 0,
                          0, 2.0},
                         48000, Kind::BeatUnderNoise));
    for (const Beatless kind : {Beatless::Speech, Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 44100), Kind::NoBeat});
    }
    return files;
}

// Kept out of sight while the tracker was designed: other kits, tempi, styles and seeds.
std::vector<File> heldOut() {
    const DrumKit acoustic = DrumKit::OtherAcoustic, electronic = DrumKit::OtherElectronic;
    std::vector<File> files;
    files.push_back(loop({"dj intro 132", 132, 4,
                          {{Voice::Kick, kFour}, {Voice::OpenHat, kOffBeats}, {Voice::Bass, "..x...x...x...xx"}},
                          electronic, 0, 0, 0, 0, 11},
                         48000));
    files.push_back(loop({"funk 96", 96, 4,
                          {{Voice::Kick, "X..x..x...x....."}, {Voice::Snare, "....X.o.o..oX.o."},
                           {Voice::Hat, "XoxoXoxoXoxoXoxo"}, {Voice::Bass, "X..x..x...x....."}}, acoustic, 0, 6, 0, 0, 12},
                         44100));
    files.push_back(loop({"drum and bass 170", 170, 4,
                          {{Voice::Kick, "X.x.......x....."}, {Voice::Snare, "....X..o....X..."}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          electronic, 0, 0, 0, 0, 13},
                         48000));
    files.push_back(loop({"12/8 blues 60", 60, 3,
                          {{Voice::Kick, "X.....X....."}, {Voice::Snare, "...X.....X.."}, {Voice::Ride, "xoxxoxxoxxox"}},
                          acoustic, 0, 7, 0, 0, 14},
                         44100));
    files.push_back(loop({"6/8 at 66", 66, 3,
                          {{Voice::Kick, "X.....X..x.."}, {Voice::Rim, "...X.....X.."}, {Voice::Hat, "xoxxox"}},
                          acoustic, 0, 5, 0, 0, 15},
                         48000));
    files.push_back(loop({"played drift funk 100", 100, 4,
                          {{Voice::Kick, "X.x.......x..x.."}, {Voice::Snare, "....X..o.o..X..o"},
                           {Voice::Hat, "xoxoxoxoxoxoxoxo"}}, acoustic, 0, 9, 0.012, 0, 16},
                         44100));
    files.push_back(loop({"dj intro under noise", 126, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, electronic, 0, 0, 0,
                          2.0, 17},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"rockers 80", 80, 4,
                          {{Voice::Kick, kFour}, {Voice::Rim, "........X......."}, {Voice::Hat, "..x...x...x...x."},
                           {Voice::Bass, "X.x...x.X.x...x."}}, acoustic, 0.2, 5, 0, 0, 18},
                         44100));
    files.push_back(loop({"breakbeat 136", 136, 4,
                          {{Voice::Kick, "X.X.......XX...."}, {Voice::Snare, "....X..o.o..X..o"}, {Voice::Ride, kEighthHats}},
                          acoustic, 0, 4, 0, 0, 19},
                         48000));
    files.push_back(loop({"two-step garage 132", 132, 4,
                          {{Voice::Kick, "X.........X....."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "..x..xx...x..xx."}},
                          electronic, 0.25, 0, 0, 0, 20},
                         44100));
    files.push_back(loop({"afrobeat 110", 110, 4,
                          {{Voice::Kick, "X.....x...X..x.."}, {Voice::Snare, "....x.......x..x"}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "x.xxx.xxx.xxx.xx"}}, acoustic, 0, 6, 0, 0, 21},
                         48000));
    files.push_back(loop({"techno 138", 138, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, "..X...X...X...X."}, {Voice::Ride, "xoxoxoxoxoxoxoxo"}},
                          electronic, 0, 0, 0, 0, 22},
                         44100));
    for (const Beatless kind : {Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 48000, 7), Kind::NoBeat});
    }
    return files;
}

// A second held-out set, written before the first was first looked at and the tracker changed
// after it: other tempi, styles and seeds again.
std::vector<File> heldOutAgain() {
    std::vector<File> files;
    files.push_back(loop({"disco 118", 118, 4,
                          {{Voice::Kick, kFour}, {Voice::OpenHat, kOffBeats}, {Voice::Clap, kBackbeat},
                           {Voice::Bass, "x.X.x.X.x.X.x.X."}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 31},
                         44100));
    files.push_back(loop({"reggaeton 92", 92, 4,
                          {{Voice::Kick, kFour}, {Voice::Snare, "...x..x....x..x."}, {Voice::Hat, "x.x.x.x.x.x.x.x."}},
                          DrumKit::Electronic, 0, 0, 0, 0, 32},
                         48000));
    files.push_back(loop({"hip-hop 94 swung", 94, 4,
                          {{Voice::Kick, "X.....x...x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Bass, "X.....x...x....."}}, DrumKit::OtherAcoustic, 0.25, 7, 0, 0, 33},
                         44100));
    files.push_back(loop({"jungle 165", 165, 4,
                          {{Voice::Kick, "X.........X....."}, {Voice::Snare, "....X..o.o..X..."}, {Voice::Ride, "xoxoxoxoxoxoxoxo"},
                           {Voice::Sub808, "X.........X....."}}, DrumKit::Acoustic, 0, 3, 0, 0, 34},
                         48000));
    files.push_back(loop({"country shuffle 110", 110, 3,
                          {{Voice::Kick, "X.....X....."}, {Voice::Snare, "...X.....X.."}, {Voice::Hat, "x.xx.xx.xx.x"},
                           {Voice::Bass, "X.....X....."}}, DrumKit::OtherAcoustic, 0, 5, 0, 0, 35},
                         44100));
    files.push_back(loop({"6/8 at 80", 80, 3,
                          {{Voice::Kick, "X....."}, {Voice::Snare, "...X.."}, {Voice::Hat, "xxxxxx"}},
                          DrumKit::OtherAcoustic, 0, 4, 0, 0, 36},
                         48000));
    files.push_back(loop({"kick and bass 128", 128, 4, {{Voice::Kick, kFour}, {Voice::Bass, kOffBeats}},
                          DrumKit::OtherElectronic, 0, 0, 0, 0, 37},
                         44100));
    files.push_back(loop({"played drift rock 96", 96, 4,
                          {{Voice::Kick, "X.......X.x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::OtherAcoustic, 0, 10, 0.01, 0, 38},
                         48000));
    files.push_back(loop({"funk under pink noise", 100, 4,
                          {{Voice::Kick, "X.x.......x..x.."}, {Voice::Snare, "....X..o.o..X..o"}, {Voice::Hat, "XoxoXoxoXoxoXoxo"}},
                          DrumKit::Acoustic, 0, 4, 0, 2.0, 39},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"half-time 150", 150, 4,
                          {{Voice::Kick, "X.........X....."}, {Voice::Snare, "........X......."}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::Electronic, 0, 0, 0, 0, 40},
                         48000));
    files.push_back(loop({"oom-pah 120", 120, 4,
                          {{Voice::Kick, "X...X...X...X..."}, {Voice::Snare, "..x...x...x...x."}, {Voice::Bass, "X.......X......."}},
                          DrumKit::OtherAcoustic, 0, 5, 0, 0, 41},
                         44100));
    files.push_back(loop({"bossa 130", 130, 4,
                          {{Voice::Kick, "X..xX..xX..xX..x"}, {Voice::Rim, "x..x..x...x..x.."}, {Voice::Hat, kEighthHats}},
                          DrumKit::Acoustic, 0, 5, 0, 0, 42},
                         48000));
    for (const Beatless kind : {Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 44100, 23), Kind::NoBeat});
    }
    return files;
}

// A third held-out set, written before the tracker's third round was designed and looked at only at
// its end: three kits nobody had used (two acoustic, one electronic), hand percussion and brushes,
// styles none of the other tables has (reggaeton, two-step garage, half-time, a 3/4 ballad with
// brushes, a march, afrobeat with a bell, ska, new jack swing, slow trap), the DJ intro's kick against
// a louder off-beat bass in new kits, funk, drum and bass, 6/8 and a drift at other tempi, beats under
// noise and pieces without a beat from new seeds.
std::vector<File> unseen() {
    const DrumKit forzee = DrumKit::ThirdAcoustic, colombo = DrumKit::FourthAcoustic, vari = DrumKit::ThirdElectronic;
    std::vector<File> files;
    files.push_back(loop({"reggaeton 96", 96, 4,
                          {{Voice::Kick, kFour}, {Voice::Snare, "...x..x....x..x."}, {Voice::Shaker, kEighthHats},
                           {Voice::Sub808, "X.......X......."}}, vari, 0, 0, 0, 0, 51},
                         48000));
    files.push_back(loop({"two-step 134", 134, 4,
                          {{Voice::Kick, "X.........X..x.."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "x.xxx.xxx.xxx.xx"},
                           {Voice::Bass, "X.........X....."}}, forzee, 0.3, 4, 0, 0, 52},
                         44100));
    files.push_back(loop({"half-time 144", 144, 4,
                          {{Voice::Kick, "X.....x.........X.....x...x....."},
                           {Voice::Snare, "........X...............X......."}, {Voice::Hat, kEighthHats}},
                          colombo, 0, 5, 0, 0, 53},
                         48000));
    files.push_back(loop({"3/4 ballad brushes 84", 84, 4,
                          {{Voice::Kick, "X..........."}, {Voice::Brush, "xooxXooxXoox"}, {Voice::Bass, "X...x...x..."}},
                          colombo, 0.25, 9, 0, 0, 54},
                         44100));
    files.push_back(loop({"march 112", 112, 4,
                          {{Voice::Kick, "X.......X......."}, {Voice::Snare, "X.xxX.x.X.xxX.xx"},
                           {Voice::Ride, "x.......x......."}}, forzee, 0, 4, 0, 0, 55},
                         48000));
    files.push_back(loop({"afrobeat bell 116", 116, 4,
                          {{Voice::Kick, "X...x.....x.x..."}, {Voice::Snare, "....x..x.x..x..."},
                           {Voice::Bell, "x.x.xx.x.x.xx.x."}, {Voice::Shaker, "xoxoxoxoxoxoxoxo"},
                           {Voice::OpenHat, kOffBeats}}, colombo, 0, 7, 0, 0, 56},
                         44100));
    files.push_back(loop({"dj intro 122", 122, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, vari, 0, 0, 0, 0, 57},
                         48000));
    files.push_back(loop({"dj intro acoustic 120", 120, 4,
                          {{Voice::Kick, kFour}, {Voice::Shaker, kOffBeats}, {Voice::Bass, kOffBeats}}, forzee, 0, 3, 0,
                          0, 58},
                         44100));
    files.push_back(loop({"kick and bass 130", 130, 4, {{Voice::Kick, kFour}, {Voice::Bass, "..x...x...x...xx"}},
                          colombo, 0, 0, 0, 0, 59},
                         48000));
    files.push_back(loop({"funk 108", 108, 4,
                          {{Voice::Kick, "X.x.......x..x.."}, {Voice::Snare, "....X..o.o..X..o"}, {Voice::Hat, "XoxoXoxoXoxoXoxo"},
                           {Voice::Bass, "X.x.......x..x.."}}, forzee, 0, 5, 0, 0, 60},
                         44100));
    files.push_back(loop({"drum and bass 178", 178, 4,
                          {{Voice::Kick, "X.........X....."}, {Voice::Snare, "....X.......X..."}, {Voice::Hat, kEighthHats},
                           {Voice::Sub808, "X.........x....."}}, vari, 0, 0, 0, 0, 61},
                         48000));
    files.push_back(loop({"6/8 at 76", 76, 3,
                          {{Voice::Kick, "X....."}, {Voice::Rim, "...X.."}, {Voice::Shaker, "xooxoo"}, {Voice::Bass, "X..x.."}},
                          forzee, 0, 6, 0, 0, 62},
                         44100));
    files.push_back(loop({"ska 152", 152, 4,
                          {{Voice::Kick, "X.......X......."}, {Voice::Snare, kBackbeat}, {Voice::Rim, kOffBeats},
                           {Voice::Bass, "X...x...X...x..."}}, colombo, 0, 5, 0, 0, 63},
                         48000));
    files.push_back(loop({"new jack swing 104", 104, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          vari, 0.3, 0, 0, 0, 64},
                         44100));
    files.push_back(loop({"slow trap 72", 72, 4,
                          {{Voice::Kick, "X......x..x....."}, {Voice::Clap, "........X......."},
                           {Voice::Hat, "xxxxxxxxxxxxxxxx"}, {Voice::Sub808, "X......x..x....."}}, vari, 0, 0, 0, 0, 65},
                         48000));
    files.push_back(loop({"played drift 104", 104, 4,
                          {{Voice::Kick, "X.......X.x....."}, {Voice::Snare, kBackbeat}, {Voice::Ride, kEighthHats}},
                          colombo, 0, 8, 0.01, 0, 66},
                         44100));
    files.push_back(loop({"disco under pink noise", 116, 4,
                          {{Voice::Kick, kFour}, {Voice::Snare, kBackbeat}, {Voice::OpenHat, kOffBeats}}, forzee, 0, 0, 0,
                          2.0, 67},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"kick and bass under noise", 128, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, vari, 0, 0, 0, 2.0, 68},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"afrobeat under pink noise", 110, 4,
                          {{Voice::Kick, "X...x.....x.x..."}, {Voice::Snare, "....x..x.x..x..."},
                           {Voice::Bell, "x.x.xx.x.x.xx.x."}}, colombo, 0, 4, 0, 2.0, 69},
                         48000, Kind::BeatUnderNoise));
    for (const Beatless kind : {Beatless::Speech, Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 48000, 61), Kind::NoBeat});
    }
    return files;
}

// A fourth held-out set, written before the tracker's fourth round was designed and looked at only at
// its end: new jack swing and afrobeat at other tempi and kits, an acoustic kick on the beat against a
// louder 808 bass drum on every off-beat under even sixteenth hats (in three kits, once under noise),
// the DJ intro, funk, drum and bass, 6/8, one-drop and a drift at other tempi and seeds, beats under
// noise in other styles, and pieces without a beat from new seeds.
std::vector<File> heldOutFour() {
    std::vector<File> files;
    files.push_back(loop({"new jack swing 98", 98, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherAcoustic, 0.3, 4, 0, 0, 71},
                         48000));
    files.push_back(loop({"new jack swing 110", 110, 4,
                          {{Voice::Kick, "X..x..x...X..x.."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Bass, "X..x..x...X....."}}, DrumKit::Electronic, 0.28, 0, 0, 0, 72},
                         44100));
    files.push_back(loop({"afrobeat 100", 100, 4,
                          {{Voice::Kick, "X...x.....x.x..."}, {Voice::Snare, "....x..x.x..x..."},
                           {Voice::Bell, "x.x.xx.x.x.xx.x."}, {Voice::Shaker, "xoxoxoxoxoxoxoxo"}}, DrumKit::ThirdAcoustic, 0,
                          6, 0, 0, 73},
                         48000));
    files.push_back(loop({"afrobeat 122", 122, 4,
                          {{Voice::Kick, "X.....x...X..x.."}, {Voice::Snare, "....x.......x..x"}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "x.xxx.xxx.xxx.xx"}, {Voice::Bass, "X.....x...X....."}}, DrumKit::Acoustic, 0, 5, 0,
                          0, 74},
                         44100));
    files.push_back(loop({"kick against 808 121", 121, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::Acoustic, 0, 3, 0, 0, 75},
                         48000));
    files.push_back(loop({"kick against 808 106", 106, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::FourthAcoustic, 0, 4, 0, 0, 76},
                         44100));
    files.push_back(loop({"kick against 808 135", 135, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Shaker, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherAcoustic, 0, 2, 0, 0, 77},
                         48000));
    files.push_back(loop({"dj intro 136", 136, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, DrumKit::ThirdElectronic,
                          0, 0, 0, 0, 78},
                         44100));
    files.push_back(loop({"funk 112 low hats", 112, 4,
                          {{Voice::Kick, "X.x.......x..x.."}, {Voice::Snare, "....X..o.o..X..o"},
                           {Voice::LowHat, "XoxoXoxoXoxoXoxo"}, {Voice::Bass, "..x...x.x.x...x."}}, DrumKit::FourthAcoustic, 0,
                          5, 0, 0, 79},
                         48000));
    files.push_back(loop({"drum and bass 168", 168, 4,
                          {{Voice::Kick, "X.........x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats},
                           {Voice::Sub808, "X.........x....."}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 80},
                         44100));
    files.push_back(loop({"6/8 at 88", 88, 3,
                          {{Voice::Kick, "X....."}, {Voice::Snare, "...X.."}, {Voice::Ride, "xooxoo"}, {Voice::Bass, "X....."}},
                          DrumKit::ThirdAcoustic, 0, 5, 0, 0, 81},
                         48000));
    files.push_back(loop({"one drop 70", 70, 4,
                          {{Voice::Kick, "........X......."}, {Voice::Rim, "........X......."},
                           {Voice::Hat, "x.o.x.o.x.o.x.o."}, {Voice::Bass, "X.....x.X.x....."}}, DrumKit::FourthAcoustic, 0.2,
                          5, 0, 0, 82},
                         44100));
    files.push_back(loop({"played drift 124", 124, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, kOffBeats}}, DrumKit::OtherAcoustic, 0, 8, 0.01, 0, 83},
                         48000));
    files.push_back(loop({"new jack swing under noise", 102, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::ThirdElectronic, 0.3, 0, 0, 2.0, 84},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"afrobeat under noise 118", 118, 4,
                          {{Voice::Kick, "X.....x...X..x.."}, {Voice::Snare, "....x.......x..x"}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "x.xxx.xxx.xxx.xx"}}, DrumKit::ThirdAcoustic, 0, 4, 0, 2.0, 85},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"kick against 808 under noise", 126, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::Acoustic, 0, 0, 0, 2.0, 86},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"rock under noise 96", 96, 4,
                          {{Voice::Kick, "X.......X.x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::FourthAcoustic, 0, 3, 0, 2.0, 87},
                         48000, Kind::BeatUnderNoise));
    for (const Beatless kind : {Beatless::Speech, Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 44100, 91), Kind::NoBeat});
    }
    return files;
}

// A fifth held-out set, written before the tracker's fifth round was designed and looked at only at
// its end: new jack swing at other tempi, seeds and kits (swung and straight, with a bass line, one
// under noise), an acoustic kick on the beat against a louder 808 on every off-beat in other kits and
// tempi (twice under noise), funk and afrobeat at other tempi, hip-hop with a swung hat, and pieces
// without a beat from new seeds.
std::vector<File> heldOutFive() {
    std::vector<File> files;
    files.push_back(loop({"new jack swing 96", 96, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::Acoustic, 0.3, 4, 0, 0, 101},
                         44100));
    files.push_back(loop({"new jack swing 108", 108, 4,
                          {{Voice::Kick, "X..x..x...X..x.."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::OtherElectronic, 0.25, 0, 0, 0, 102},
                         48000));
    files.push_back(loop({"new jack swing 114", 114, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "X..x..x...X....."}}, DrumKit::FourthAcoustic, 0.3, 3, 0, 0, 103},
                         44100));
    files.push_back(loop({"new jack swing straight 100", 100, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::ThirdAcoustic, 0, 5, 0, 0, 104},
                         48000));
    files.push_back(loop({"kick against 808 116", 116, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::ThirdAcoustic, 0, 4, 0, 0, 105},
                         44100));
    files.push_back(loop({"kick against 808 128", 128, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Shaker, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::FourthAcoustic, 0, 2, 0, 0, 106},
                         48000));
    files.push_back(loop({"funk 98", 98, 4,
                          {{Voice::Kick, "X.x.......x..x.."}, {Voice::Snare, "....X..o.o..X..o"}, {Voice::Hat, "XoxoXoxoXoxoXoxo"},
                           {Voice::Bass, "X.x.......x..x.."}}, DrumKit::OtherAcoustic, 0, 5, 0, 0, 107},
                         44100));
    files.push_back(loop({"funk 118", 118, 4,
                          {{Voice::Kick, "X.x...x...x..x.."}, {Voice::Snare, "....X.......X..o"}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::ThirdAcoustic, 0, 4, 0, 0, 108},
                         48000));
    files.push_back(loop({"afrobeat 106", 106, 4,
                          {{Voice::Kick, "X...x.....x.x..."}, {Voice::Snare, "....x..x.x..x..."},
                           {Voice::Bell, "x.x.xx.x.x.xx.x."}, {Voice::Shaker, "xoxoxoxoxoxoxoxo"}}, DrumKit::FourthAcoustic, 0,
                          6, 0, 0, 109},
                         44100));
    files.push_back(loop({"afrobeat 126", 126, 4,
                          {{Voice::Kick, "X.....x...X..x.."}, {Voice::Snare, "....x.......x..x"}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "x.xxx.xxx.xxx.xx"}}, DrumKit::OtherAcoustic, 0, 5, 0, 0, 110},
                         48000));
    files.push_back(loop({"hip-hop swung hat 90", 90, 4,
                          {{Voice::Kick, "X......x..X....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::Acoustic, 0.33, 6, 0, 0, 111},
                         44100));
    files.push_back(loop({"hip-hop swung hat 86", 86, 4,
                          {{Voice::Kick, "X.....x...x..x.."}, {Voice::Clap, kBackbeat}, {Voice::Hat, kEighthHats},
                           {Voice::Sub808, "X.....x...x....."}}, DrumKit::ThirdElectronic, 0.3, 0, 0, 0, 112},
                         48000));
    files.push_back(loop({"new jack swing under noise 112", 112, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherAcoustic, 0.3, 3, 0, 2.0, 113},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"kick against 808 under noise 118", 118, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::OtherAcoustic, 0, 3, 0, 2.0, 114},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"kick against 808 under noise 132", 132, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::FourthAcoustic, 0, 0, 0, 2.0, 115},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"funk under noise 102", 102, 4,
                          {{Voice::Kick, "X.x.......x..x.."}, {Voice::Snare, "....X..o.o..X..o"}, {Voice::Hat, "XoxoXoxoXoxoXoxo"}},
                          DrumKit::Acoustic, 0, 4, 0, 2.0, 116},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"afrobeat under noise 104", 104, 4,
                          {{Voice::Kick, "X...x.....x.x..."}, {Voice::Snare, "....x..x.x..x..."},
                           {Voice::Bell, "x.x.xx.x.x.xx.x."}}, DrumKit::ThirdAcoustic, 0, 5, 0, 2.0, 117},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"hip-hop swung hat under noise 94", 94, 4,
                          {{Voice::Kick, "X......x..X....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::FourthAcoustic, 0.33, 5, 0, 2.0, 118},
                         48000, Kind::BeatUnderNoise));
    for (const Beatless kind : {Beatless::Speech, Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 48000, 121), Kind::NoBeat});
    }
    return files;
}

// A sixth held-out set, written before the tracker's sixth round was designed and looked at only at
// its end: new jack swing at other tempi, seeds and kits (swung and straight, with a snare or a clap,
// with and without a bass line, one under noise), an acoustic kick on the beat against a louder 808
// on every off-beat in other kits and tempi (twice under noise), and in shapes and at tempi not used
// before for their style a plain rock beat, house, a DJ intro, dembow, a waltz, 6/8, half-time trap,
// drum and bass, a one-drop, funk and a drift; house, drum and bass and rock under noise; and pieces
// without a beat from a new seed.
std::vector<File> heldOutSix() {
    std::vector<File> files;
    files.push_back(loop({"new jack swing 106", 106, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::Electronic, 0.25, 0, 0, 0, 231},
                         44100));
    files.push_back(loop({"new jack swing 116", 116, 4,
                          {{Voice::Kick, "X..x..x.X.x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "X..x..x.X.x....."}}, DrumKit::ThirdAcoustic, 0.33, 4, 0, 0, 232},
                         48000));
    files.push_back(loop({"new jack swing straight 92", 92, 4,
                          {{Voice::Kick, "X..x..x...X..x.."}, {Voice::Clap, kBackbeat}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, "X..x..x...X....."}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 233},
                         44100));
    files.push_back(loop({"new jack swing under noise 97", 97, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::Acoustic, 0.28, 3, 0, 2.0, 234},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"kick against 808 112", 112, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Shaker, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::ThirdAcoustic, 0, 3, 0, 0, 235},
                         44100));
    files.push_back(loop({"kick against 808 124", 124, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::Acoustic, 0, 2, 0, 0, 236},
                         48000));
    files.push_back(loop({"kick against 808 under noise 110", 110, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherAcoustic, 0, 0, 0, 2.0, 237},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"kick against 808 under noise 130", 130, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Shaker, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::FourthAcoustic, 0, 3, 0, 2.0, 238},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"rock 132", 132, 4,
                          {{Voice::Kick, "X.....x.X......."}, {Voice::Snare, kBackbeat}, {Voice::Ride, kEighthHats},
                           {Voice::Bass, "X.....x.X......."}}, DrumKit::OtherAcoustic, 0, 4, 0, 0, 239},
                         44100));
    files.push_back(loop({"house 127", 127, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::OpenHat, kOffBeats},
                           {Voice::Shaker, "xoxoxoxoxoxoxoxo"}, {Voice::Bass, "..x...x...x...x."}}, DrumKit::OtherElectronic, 0,
                          0, 0, 0, 240},
                         48000));
    files.push_back(loop({"dj intro 118", 118, 4,
                          {{Voice::Kick, kFour}, {Voice::Ride, kOffBeats}, {Voice::Bass, kOffBeats}}, DrumKit::Electronic, 0, 0,
                          0, 0, 241},
                         44100));
    files.push_back(loop({"dembow 90", 90, 4,
                          {{Voice::Kick, kFour}, {Voice::Snare, "...x..x....x..x."}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Bass, "X..x..x.X..x..x."}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 242},
                         48000));
    files.push_back(loop({"waltz 102", 102, 4,
                          {{Voice::Kick, "X..........."}, {Voice::Rim, "....x...x..."}, {Voice::Hat, "x.x.x.x.x.x."},
                           {Voice::Bass, "X..........."}}, DrumKit::FourthAcoustic, 0, 5, 0, 0, 243},
                         44100));
    files.push_back(loop({"6/8 at 84", 84, 3,
                          {{Voice::Kick, "X.....X..x.."}, {Voice::Snare, "...X.....X.."}, {Voice::Hat, "x.ox.o"},
                           {Voice::Bass, "X.....X....."}}, DrumKit::ThirdAcoustic, 0, 5, 0, 0, 244},
                         48000));
    files.push_back(loop({"half-time trap 134", 134, 4,
                          {{Voice::Kick, "X......x.x......"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X......x.x......"}}, DrumKit::ThirdElectronic, 0, 0, 0, 0, 245},
                         44100));
    files.push_back(loop({"drum and bass 172", 172, 4,
                          {{Voice::Kick, "X.........X..x.."}, {Voice::Snare, kBackbeat}, {Voice::Ride, kEighthHats},
                           {Voice::Sub808, "X.........X....."}}, DrumKit::ThirdElectronic, 0, 0, 0, 0, 246},
                         48000));
    files.push_back(loop({"one drop 74", 74, 4,
                          {{Voice::Kick, "........X......."}, {Voice::Rim, "........X......."}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, "x...X.x.....x..."}}, DrumKit::Acoustic, 0.22, 4, 0, 0, 247},
                         44100));
    files.push_back(loop({"funk 94", 94, 4,
                          {{Voice::Kick, "X..x..x...x.x..."}, {Voice::Snare, "....X..o.o..X.o."}, {Voice::Hat, "XoxoXoxoXoxoXoxo"},
                           {Voice::Bass, "X..x..x...x.x..."}}, DrumKit::FourthAcoustic, 0, 5, 0, 0, 248},
                         48000));
    files.push_back(loop({"played drift 118", 118, 4,
                          {{Voice::Kick, "X..x....X......."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Bass, "X..x....X......."}}, DrumKit::OtherAcoustic, 0, 8, 0.01, 0, 249},
                         44100));
    files.push_back(loop({"house under noise 121", 121, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "oooooooooooooooo"}}, DrumKit::ThirdElectronic, 0, 0, 0, 2.0, 250},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"drum and bass under noise 176", 176, 4,
                          {{Voice::Kick, "X.........X....."}, {Voice::Snare, "....X.......X..o"}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::Electronic, 0, 0, 0, 2.0, 251},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"rock under noise 108", 108, 4,
                          {{Voice::Kick, "X.......X.x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, "X.......X.x....."}}, DrumKit::FourthAcoustic, 0, 3, 0, 2.0, 252},
                         48000, Kind::BeatUnderNoise));
    for (const Beatless kind : {Beatless::Speech, Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 44100, 261), Kind::NoBeat});
    }
    return files;
}

// A seventh held-out set, written before the tracker's seventh round was designed and looked at only
// at its end: new jack swing at other tempi, seeds and kits (swung and straight, with a snare or a
// clap, with and without a bass line, one under noise), an acoustic kick on the beat against a louder
// 808 on every off-beat in other kits and tempi (twice under noise), and in shapes and at tempi not
// used before for their style a plain rock beat, house, a DJ intro, dembow, a fast waltz, 6/8,
// half-time trap, drum and bass, a one-drop, funk and a drift; dembow, funk and a DJ intro under
// noise; and pieces without a beat from a new seed.
std::vector<File> heldOutSeven() {
    std::vector<File> files;
    files.push_back(loop({"new jack swing 101", 101, 4,
                          {{Voice::Kick, "X..x..x...X...x."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::OtherAcoustic, 0.25, 4, 0, 0, 401},
                         44100));
    files.push_back(loop({"new jack swing 118", 118, 4,
                          {{Voice::Kick, "X..x..x...X..x.."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "X..x..x...X..x.."}}, DrumKit::ThirdElectronic, 0.33, 0, 0, 0, 402},
                         48000));
    files.push_back(loop({"new jack swing straight 94", 94, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Bass, "X..x..x...X....."}}, DrumKit::FourthAcoustic, 0, 3, 0, 0, 403},
                         44100));
    files.push_back(loop({"new jack swing under noise 109", 109, 4,
                          {{Voice::Kick, "X..x..x...X..x.."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::OtherElectronic, 0.3, 0, 0, 2.0, 404},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"kick against 808 100", 100, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Shaker, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::Acoustic, 0, 3, 0, 0, 405},
                         44100));
    files.push_back(loop({"kick against 808 122", 122, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::FourthAcoustic, 0, 2, 0, 0, 406},
                         48000));
    files.push_back(loop({"kick against 808 under noise 104", 104, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Shaker, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::ThirdAcoustic, 0, 3, 0, 2.0, 407},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"kick against 808 under noise 138", 138, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::OtherAcoustic, 0, 0, 0, 2.0, 408},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"rock 88", 88, 4,
                          {{Voice::Kick, "X.x.....X......."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, "X.x.....X......."}}, DrumKit::Acoustic, 0, 5, 0, 0, 409},
                         44100));
    files.push_back(loop({"house 126", 126, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "xoxoxoxoxoxoxoxo"}, {Voice::Bass, "..x...x...x..xx."}}, DrumKit::Electronic, 0, 0,
                          0, 0, 410},
                         48000));
    files.push_back(loop({"dj intro 130", 130, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, DrumKit::ThirdElectronic,
                          0, 0, 0, 0, 411},
                         44100));
    files.push_back(loop({"dembow 94", 94, 4,
                          {{Voice::Kick, kFour}, {Voice::Snare, "...x..x....x..x."}, {Voice::Shaker, kEighthHats},
                           {Voice::Sub808, "X.......X......."}}, DrumKit::Electronic, 0, 0, 0, 0, 412},
                         48000));
    files.push_back(loop({"waltz 138", 138, 4,
                          {{Voice::Kick, "X..........."}, {Voice::Snare, "....x...x..."}, {Voice::Ride, "x.x.x.x.x.x."},
                           {Voice::Bass, "X.......x..."}}, DrumKit::OtherAcoustic, 0, 4, 0, 0, 413},
                         44100));
    files.push_back(loop({"6/8 at 70", 70, 3,
                          {{Voice::Kick, "X.....X.x..."}, {Voice::Snare, "...X.....X.."}, {Voice::Hat, "xoxxox"},
                           {Voice::Bass, "X.....X....."}}, DrumKit::FourthAcoustic, 0, 5, 0, 0, 414},
                         48000));
    files.push_back(loop({"half-time trap 140", 140, 4,
                          {{Voice::Kick, "X.......x.x....."}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X.......x.x....."}}, DrumKit::ThirdElectronic, 0, 0, 0, 0, 415},
                         44100));
    files.push_back(loop({"drum and bass 175", 175, 4,
                          {{Voice::Kick, "X.........X....."}, {Voice::Snare, "....X.......X..."}, {Voice::Hat, kEighthHats},
                           {Voice::Sub808, "X.........X....."}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 416},
                         48000));
    files.push_back(loop({"one drop 78", 78, 4,
                          {{Voice::Kick, "........X......."}, {Voice::Rim, "........X......."}, {Voice::Hat, "x.x.x.x.x.x.x.x."},
                           {Voice::Bass, "X...x...X.x....."}}, DrumKit::ThirdAcoustic, 0.2, 4, 0, 0, 417},
                         44100));
    files.push_back(loop({"funk 106", 106, 4,
                          {{Voice::Kick, "X.x...x...x..x.."}, {Voice::Snare, "....X.o..o..X.o."}, {Voice::Hat, "XoxoXoxoXoxoXoxo"}},
                          DrumKit::OtherAcoustic, 0, 5, 0, 0, 418},
                         48000));
    files.push_back(loop({"played drift 92", 92, 4,
                          {{Voice::Kick, "X.......X..x...."}, {Voice::Snare, kBackbeat}, {Voice::Ride, kEighthHats},
                           {Voice::Bass, "X.......X..x...."}}, DrumKit::FourthAcoustic, 0, 8, 0.01, 0, 419},
                         44100));
    files.push_back(loop({"dembow under noise 98", 98, 4,
                          {{Voice::Kick, kFour}, {Voice::Snare, "...x..x....x..x."}, {Voice::Hat, kEighthHats}},
                          DrumKit::OtherElectronic, 0, 0, 0, 2.0, 420},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"funk under noise 110", 110, 4,
                          {{Voice::Kick, "X.x.......x..x.."}, {Voice::Snare, "....X..o.o..X..o"}, {Voice::Hat, "XoxoXoxoXoxoXoxo"}},
                          DrumKit::ThirdAcoustic, 0, 4, 0, 2.0, 421},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"dj intro under noise 134", 134, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, DrumKit::Electronic, 0, 0,
                          0, 2.0, 422},
                         48000, Kind::BeatUnderNoise));
    for (const Beatless kind : {Beatless::Speech, Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 48000, 441), Kind::NoBeat});
    }
    return files;
}

// An eighth held-out set, written before the tracker's eighth round was designed and looked at only at
// its end: new jack swing in every kit between this set and its variants (swung 0.2-0.33 and straight,
// with a snare or a clap, accented or even sixteenth hats or open hats, with and without a bass line,
// one under noise), half-time trap with rolling hats in thirty-seconds, a DJ intro and a kick-and-bass
// loop under noise, an acoustic kick on the beat against a louder 808 on every off-beat (once under
// noise), and in shapes and at tempi not used before for their style a plain rock beat, house, a DJ
// intro, reggaeton, a slow waltz, 6/8, drum and bass, a one-drop, funk and a drift; rock, drum and bass
// and house under noise; and pieces without a beat from a new seed.
std::vector<File> heldOutEight() {
    std::vector<File> files;
    files.push_back(loop({"new jack swing 103", 103, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "XxxxXxxxXxxxXxxx"}},
                          DrumKit::Acoustic, 0.25, 4, 0, 0, 601},
                         44100));
    files.push_back(loop({"new jack swing 111", 111, 4,
                          {{Voice::Kick, "X..x..x...X..x.."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::OpenHat, kOffBeats}, {Voice::Bass, "X..x..x...X..x.."}}, DrumKit::OtherElectronic, 0.33,
                          0, 0, 0, 602},
                         48000));
    files.push_back(loop({"new jack swing straight 107", 107, 4,
                          {{Voice::Kick, "X..x..x.X.x....."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "X..x..x.X.x....."}}, DrumKit::ThirdAcoustic, 0, 3, 0, 0, 603},
                         44100));
    files.push_back(loop({"new jack swing 120", 120, 4,
                          {{Voice::Kick, "X..x..x...X...x."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::ThirdElectronic, 0.2, 0, 0, 0, 604},
                         48000));
    files.push_back(loop({"new jack swing 95", 95, 4,
                          {{Voice::Kick, "X..x..x...X..x.."}, {Voice::Clap, kBackbeat}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "x.xxx.xxx.xxx.xx"}}, DrumKit::Electronic, 0.28, 0, 0, 0, 605},
                         44100));
    files.push_back(loop({"new jack swing under noise 99", 99, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "XoxoXoxoXoxoXoxo"},
                           {Voice::Bass, "X..x..x...X....."}}, DrumKit::FourthAcoustic, 0.3, 3, 0, 2.0, 606},
                         48000, Kind::BeatUnderNoise));
    // Thirty-second steps: the hats roll through the fourth beat.
    files.push_back(loop({"half-time trap 146", 146, 8,
                          {{Voice::Kick, "X.............x.....x.....x....."},
                           {Voice::Clap, "................X..............."},
                           {Voice::Hat, "x.x.x.x.x.x.x.x.x.x.x.x.xxxxxxx."},
                           {Voice::Sub808, "X.............x.....x.....x....."}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 607},
                         44100));
    files.push_back(loop({"dj intro under noise 138", 138, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, DrumKit::ThirdElectronic,
                          0, 0, 0, 2.0, 608},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"kick and bass under noise 124", 124, 4, {{Voice::Kick, kFour}, {Voice::Bass, kOffBeats}},
                          DrumKit::Acoustic, 0, 2, 0, 2.0, 609},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"kick against 808 114", 114, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Ride, kEighthHats}},
                          DrumKit::ThirdAcoustic, 0, 3, 0, 0, 610},
                         48000));
    files.push_back(loop({"kick against 808 under noise 120", 120, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::Acoustic, 0, 2, 0, 2.0, 611},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"rock 124", 124, 4,
                          {{Voice::Kick, "X.......X.x.x..."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::OtherAcoustic, 0, 4, 0, 0, 612},
                         48000));
    files.push_back(loop({"house 129", 129, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::OpenHat, kOffBeats},
                           {Voice::Shaker, "xoxoxoxoxoxoxoxo"}, {Voice::Bass, "..x...x...x...x."}}, DrumKit::OtherElectronic, 0,
                          0, 0, 0, 613},
                         44100));
    files.push_back(loop({"dj intro acoustic 127", 127, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, DrumKit::OtherAcoustic, 0,
                          2, 0, 0, 614},
                         48000));
    files.push_back(loop({"reggaeton 102", 102, 4,
                          {{Voice::Kick, kFour}, {Voice::Rim, "...x..x....x..x."}, {Voice::Hat, kEighthHats},
                           {Voice::Sub808, "X.......X......."}}, DrumKit::ThirdElectronic, 0, 0, 0, 0, 615},
                         44100));
    files.push_back(loop({"waltz 90", 90, 4,
                          {{Voice::Kick, "X..........."}, {Voice::Snare, "....x...x..."}, {Voice::Hat, "x.x.x.x.x.x."},
                           {Voice::Bass, "X.......x..."}}, DrumKit::Acoustic, 0, 4, 0, 0, 616},
                         48000));
    files.push_back(loop({"6/8 at 78", 78, 3,
                          {{Voice::Kick, "X....xX....."}, {Voice::Rim, "...X.....X.."}, {Voice::Hat, "x.xx.x"},
                           {Voice::Bass, "X.....X....."}}, DrumKit::ThirdElectronic, 0, 4, 0, 0, 617},
                         44100));
    files.push_back(loop({"drum and bass 173", 173, 4,
                          {{Voice::Kick, "X.........x..x.."}, {Voice::Snare, "....X.......X..."}, {Voice::Ride, kEighthHats},
                           {Voice::Sub808, "X.........x....."}}, DrumKit::ThirdAcoustic, 0, 3, 0, 0, 618},
                         48000));
    files.push_back(loop({"one drop 72", 72, 4,
                          {{Voice::Kick, "........X......."}, {Voice::Rim, "........X......."}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Bass, "X.....x.....x.x."}}, DrumKit::OtherAcoustic, 0.25, 4, 0, 0, 619},
                         44100));
    files.push_back(loop({"funk 114", 114, 4,
                          {{Voice::Kick, "X.x...x.....x..x"}, {Voice::Snare, "....X..o.o..X..o"}, {Voice::Hat, "XoxoXoxoXoxoXoxo"}},
                          DrumKit::FourthAcoustic, 0, 5, 0, 0, 620},
                         48000));
    files.push_back(loop({"played drift 108", 108, 4,
                          {{Voice::Kick, "X.....x.X......."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Bass, "X.....x.X......."}}, DrumKit::ThirdAcoustic, 0, 7, 0.01, 0, 621},
                         44100));
    files.push_back(loop({"rock under noise 114", 114, 4,
                          {{Voice::Kick, "X.......X.x.x..."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, "X.......X.x.x..."}}, DrumKit::ThirdAcoustic, 0, 3, 0, 2.0, 622},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"drum and bass under noise 171", 171, 4,
                          {{Voice::Kick, "X.........x..x.."}, {Voice::Snare, "....X.......X..."}, {Voice::Hat, kEighthHats}},
                          DrumKit::OtherElectronic, 0, 0, 0, 2.0, 623},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"house under noise 117", 117, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "xxxxxxxxxxxxxxxx"}}, DrumKit::Electronic, 0, 0, 0, 2.0, 624},
                         48000, Kind::BeatUnderNoise));
    for (const Beatless kind : {Beatless::Speech, Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 44100, 641), Kind::NoBeat});
    }
    return files;
}

// A ninth held-out set, written before the tracker's ninth round was designed and looked at only at
// its end: new jack swing in every kit between this set and its variants (swung 0.21-0.32 and
// straight, with a snare or a clap, accented or even sixteenth hats or open hats, with and without a
// bass line, one under noise), half-time trap with kicks on the sixteenths around the clap on 3 and
// rolling hats, a DJ intro and a kick-and-bass loop under noise, an acoustic kick on the beat against
// a louder 808 on every off-beat (once under noise), kick pairs a sixteenth apart around the beat in
// three kits, trap with kicks on the sixteenths around a clap on 2 and 4, and in shapes and at tempi
// not used before for their style a plain rock beat, house, a DJ intro, reggaeton, a waltz, 6/8, drum
// and bass, a one-drop, funk and a drift; rock, reggaeton and drum and bass under noise; and pieces
// without a beat from a new seed.
std::vector<File> heldOutNine() {
    std::vector<File> files;
    files.push_back(loop({"new jack swing 105", 105, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "XxoxXxoxXxoxXxox"}},
                          DrumKit::ThirdAcoustic, 0.24, 4, 0, 0, 1001},
                         48000));
    files.push_back(loop({"new jack swing 113", 113, 4,
                          {{Voice::Kick, "X..x..x...X..x.."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "X..x..x...X..x.."}}, DrumKit::OtherAcoustic, 0.32, 3, 0, 0, 1002},
                         44100));
    files.push_back(loop({"new jack swing straight 102", 102, 4,
                          {{Voice::Kick, "X..x..x.X..x...."}, {Voice::Clap, kBackbeat}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "x.x.x.x.x.x.x.x."}, {Voice::Bass, "X..x..x.X..x...."}}, DrumKit::ThirdElectronic,
                          0, 0, 0, 0, 1003},
                         48000));
    files.push_back(loop({"new jack swing under noise 117", 117, 4,
                          {{Voice::Kick, "X..x..x...X...x."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "XoxoXoxoXoxoXoxo"}},
                          DrumKit::Electronic, 0.21, 0, 0, 2.0, 1004},
                         44100, Kind::BeatUnderNoise));
    // Thirty-second steps: kicks a sixteenth either side of the clap on 3, hats rolling into 3 and 1.
    files.push_back(loop({"half-time trap 137", 137, 8,
                          {{Voice::Kick, "X.............x...x.........x..."},
                           {Voice::Clap, "................X..............."},
                           {Voice::Hat, "x.x.x.x.x.x.xxxxx.x.x.x.x.xxxxxx"},
                           {Voice::Sub808, "X.............x...x.........x..."}}, DrumKit::Electronic, 0, 0, 0, 0, 1005},
                         48000));
    files.push_back(loop({"dj intro under noise 125", 125, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, DrumKit::FourthAcoustic,
                          0, 2, 0, 2.0, 1006},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"kick and bass under noise 119", 119, 4, {{Voice::Kick, kFour}, {Voice::Bass, kOffBeats}},
                          DrumKit::OtherElectronic, 0, 0, 0, 2.0, 1007},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"kick against 808 109", 109, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Shaker, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherAcoustic, 0, 3, 0, 0, 1008},
                         44100));
    files.push_back(loop({"kick against 808 under noise 127", 127, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Ride, kEighthHats}},
                          DrumKit::ThirdAcoustic, 0, 2, 0, 2.0, 1009},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"kick pairs 128", 128, 4,
                          {{Voice::Kick, "X......xX......x"}, {Voice::Clap, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::Electronic, 0, 0, 0, 0, 1010},
                         44100));
    files.push_back(loop({"kick pairs 139", 139, 4,
                          {{Voice::Kick, "Xx......Xx......"}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::FourthAcoustic, 0, 3, 0, 0, 1011},
                         48000));
    files.push_back(loop({"kick pairs 147", 147, 4,
                          {{Voice::Kick, "X......xX......x"}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Bass, "X......xX......x"}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 1012},
                         44100));
    files.push_back(loop({"trap clap on 2 and 4 142", 142, 4,
                          {{Voice::Kick, "X..x.x.....x.x.."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X..x.x.....x.x.."}}, DrumKit::ThirdElectronic, 0, 0, 0, 0, 1013},
                         48000));
    files.push_back(loop({"rock under noise 100", 100, 4,
                          {{Voice::Kick, "X.....x.X......."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, "X.....x.X......."}}, DrumKit::Acoustic, 0, 4, 0, 2.0, 1014},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"house 122", 122, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "x.xxx.xxx.xxx.xx"}, {Voice::Bass, "..x...x...x...x."}}, DrumKit::ThirdElectronic, 0,
                          0, 0, 0, 1015},
                         48000));
    files.push_back(loop({"dj intro 116", 116, 4,
                          {{Voice::Kick, kFour}, {Voice::OpenHat, kOffBeats}, {Voice::Bass, kOffBeats}},
                          DrumKit::OtherElectronic, 0, 0, 0, 0, 1016},
                         44100));
    files.push_back(loop({"reggaeton under noise 88", 88, 4,
                          {{Voice::Kick, kFour}, {Voice::Rim, "...x..x....x..x."}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, "X.......X......."}}, DrumKit::Acoustic, 0, 2, 0, 2.0, 1017},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"waltz 114", 114, 4,
                          {{Voice::Kick, "X..........."}, {Voice::Snare, "....x...x..."}, {Voice::Hat, "x.x.x.x.x.x."},
                           {Voice::Bass, "X...x...x..."}}, DrumKit::ThirdAcoustic, 0, 4, 0, 0, 1018},
                         44100));
    files.push_back(loop({"6/8 at 82", 82, 3,
                          {{Voice::Kick, "X.....X..x.."}, {Voice::Snare, "...X.....X.."}, {Voice::Hat, "xxxxxx"},
                           {Voice::Bass, "X.....X....."}}, DrumKit::Electronic, 0, 0, 0, 0, 1019},
                         48000));
    files.push_back(loop({"drum and bass under noise 173.5", 173.5, 4,
                          {{Voice::Kick, "X.........X.x..."}, {Voice::Snare, "....X.......X..."}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Sub808, "X.........X....."}}, DrumKit::FourthAcoustic, 0, 3, 0, 2.0, 1020},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"one drop 66", 66, 4,
                          {{Voice::Kick, "........X......."}, {Voice::Rim, "........X......."}, {Voice::Hat, "x.x.x.x.x.x.x.x."},
                           {Voice::Bass, "X.......x.x.x..."}}, DrumKit::ThirdElectronic, 0.25, 0, 0, 0, 1021},
                         48000));
    files.push_back(loop({"funk 92", 92, 4,
                          {{Voice::Kick, "X..x..x...x...x."}, {Voice::Snare, "....X..o.o..X..o"}, {Voice::Hat, "XoxoXoxoXoxoXoxo"}},
                          DrumKit::OtherElectronic, 0, 0, 0, 0, 1022},
                         44100));
    files.push_back(loop({"played drift 86", 86, 4,
                          {{Voice::Kick, "X.........x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "X.........x....."}}, DrumKit::Electronic, 0, 6, 0.01, 0, 1023},
                         48000));
    for (const Beatless kind : {Beatless::Speech, Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 48000, 1041), Kind::NoBeat});
    }
    return files;
}

// A tenth held-out set, written before the tracker's tenth round was designed and looked at only at
// its end: new jack swing in every kit between this set and its variants (swung 0.22-0.3 and
// straight, with a snare or a clap, accented or even sixteenth hats or open hats, with and without a
// bass line, one under noise), half-time trap in an acoustic kit with kicks on the sixteenths around
// the clap on 3 and rolling hats, a DJ intro and a kick-and-bass loop under noise, an acoustic kick on
// the beat against a louder 808 on every off-beat (once under noise), kick pairs a sixteenth apart
// around the beat in three kits, trap with kicks on the sixteenths around a clap on 2 and 4, and in
// shapes and at tempi not used before for their style a plain rock beat, house, a DJ intro, dembow, a
// waltz, 6/8, drum and bass, a one-drop, funk and a drift; dembow, the waltz and house under noise;
// and pieces without a beat from a new seed.
std::vector<File> heldOutTen() {
    std::vector<File> files;
    files.push_back(loop({"new jack swing 115", 115, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "XxxxXxxxXxxxXxxx"}},
                          DrumKit::FourthAcoustic, 0.22, 3, 0, 0, 1201},
                         44100));
    files.push_back(loop({"new jack swing 119", 119, 4,
                          {{Voice::Kick, "X..x..x...X..x.."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::OpenHat, kOffBeats}, {Voice::Bass, "X..x..x...X..x.."}}, DrumKit::OtherElectronic, 0.3,
                          0, 0, 0, 1202},
                         48000));
    files.push_back(loop({"new jack swing straight 93", 93, 4,
                          {{Voice::Kick, "X..x..x.X.x....."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "x.xxx.xxx.xxx.xx"},
                           {Voice::OpenHat, kOffBeats}}, DrumKit::OtherAcoustic, 0, 4, 0, 0, 1203},
                         44100));
    files.push_back(loop({"new jack swing under noise 91", 91, 4,
                          {{Voice::Kick, "X..x..x...X...x."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "XoxoXoxoXoxoXoxo"},
                           {Voice::Bass, "X..x..x...X...x."}}, DrumKit::ThirdElectronic, 0.27, 0, 0, 2.0, 1204},
                         48000, Kind::BeatUnderNoise));
    // Thirty-second steps: kicks a sixteenth either side of the clap on 3, hats rolling into 3 and 1.
    files.push_back(loop({"half-time trap 143", 143, 8,
                          {{Voice::Kick, "X.........x...x...x...x........."},
                           {Voice::Clap, "................X..............."},
                           {Voice::Hat, "x.x.x.x.x.x.xxxxx.x.x.x.x.x.xxxx"},
                           {Voice::Sub808, "X.........x...x...x...x........."}}, DrumKit::FourthAcoustic, 0, 2, 0, 0, 1205},
                         44100));
    files.push_back(loop({"dj intro under noise 131", 131, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, DrumKit::OtherAcoustic,
                          0, 2, 0, 2.0, 1206},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"kick and bass under noise 133", 133, 4, {{Voice::Kick, kFour}, {Voice::Bass, kOffBeats}},
                          DrumKit::ThirdElectronic, 0, 0, 0, 2.0, 1207},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"kick against 808 119", 119, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::ThirdAcoustic, 0, 3, 0, 0, 1208},
                         48000));
    files.push_back(loop({"kick against 808 under noise 113", 113, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Shaker, kEighthHats}},
                          DrumKit::Acoustic, 0, 2, 0, 2.0, 1209},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"kick pairs 126", 126, 4,
                          {{Voice::Kick, "X......xX......x"}, {Voice::Clap, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::OtherAcoustic, 0, 3, 0, 0, 1210},
                         48000));
    files.push_back(loop({"kick pairs 134", 134, 4,
                          {{Voice::Kick, "Xx......Xx......"}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Bass, "Xx......Xx......"}}, DrumKit::ThirdElectronic, 0, 0, 0, 0, 1211},
                         44100));
    files.push_back(loop({"kick pairs 144", 144, 4,
                          {{Voice::Kick, "Xx.....xXx......"}, {Voice::Clap, kBackbeat}, {Voice::Hat, "x.xxx.xxx.xxx.xx"}},
                          DrumKit::Electronic, 0, 0, 0, 0, 1212},
                         48000));
    files.push_back(loop({"trap clap on 2 and 4 151", 151, 4,
                          {{Voice::Kick, "X....x....xx.x.."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "x.x.xxx.x.x.xxxx"},
                           {Voice::Sub808, "X....x....xx.x.."}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 1213},
                         44100));
    files.push_back(loop({"rock 106", 106, 4,
                          {{Voice::Kick, "X.x.....X......."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::FourthAcoustic, 0, 4, 0, 0, 1214},
                         48000));
    files.push_back(loop({"house under noise 125", 125, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "xx.xxx.xxx.xxx.x"}}, DrumKit::Electronic, 0, 0, 0, 2.0, 1215},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"dj intro acoustic 123", 123, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, DrumKit::Acoustic, 0,
                          2, 0, 0, 1216},
                         48000));
    files.push_back(loop({"dembow under noise 97", 97, 4,
                          {{Voice::Kick, kFour}, {Voice::Rim, "...x..x....x..x."}, {Voice::Hat, kEighthHats},
                           {Voice::Sub808, "X.......X......."}}, DrumKit::OtherElectronic, 0, 0, 0, 2.0, 1217},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"waltz under noise 108", 108, 4,
                          {{Voice::Kick, "X..........."}, {Voice::Snare, "....x...x..."}, {Voice::Hat, "x.x.x.x.x.x."},
                           {Voice::Bass, "X...x...x..."}}, DrumKit::FourthAcoustic, 0, 4, 0, 2.0, 1218},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"6/8 at 86", 86, 3,
                          {{Voice::Kick, "X....xX....."}, {Voice::Snare, "...X.....X.."}, {Voice::Ride, "xxxxxx"},
                           {Voice::Bass, "X..X..X..X.."}}, DrumKit::ThirdAcoustic, 0, 4, 0, 0, 1219},
                         44100));
    files.push_back(loop({"drum and bass 171.5", 171.5, 4,
                          {{Voice::Kick, "X.........x.x..."}, {Voice::Snare, "....X..o....X..."}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Sub808, "X.........x....."}}, DrumKit::OtherAcoustic, 0, 3, 0, 0, 1220},
                         48000));
    files.push_back(loop({"one drop 68", 68, 4,
                          {{Voice::Kick, "........X......."}, {Voice::Rim, "........X......."}, {Voice::Hat, "x.x.x.x.x.x.x.x."},
                           {Voice::Bass, "X...x...X.....x."}}, DrumKit::Electronic, 0.3, 0, 0, 0, 1221},
                         44100));
    files.push_back(loop({"funk 116", 116, 4,
                          {{Voice::Kick, "X.x...x...xx...x"}, {Voice::Snare, "....X..o.o..X..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::Acoustic, 0, 5, 0, 0, 1222},
                         48000));
    files.push_back(loop({"played drift 112", 112, 4,
                          {{Voice::Kick, "X.......X.x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, "X.......X.x....."}}, DrumKit::ThirdAcoustic, 0, 6, 0.01, 0, 1223},
                         44100));
    for (const Beatless kind : {Beatless::Speech, Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 44100, 1241), Kind::NoBeat});
    }
    return files;
}

// An eleventh held-out set, written before the tracker's eleventh round was designed and looked at
// only at its end: funk with even velocities whose kicks fall on one beat and three off-beats under a
// soft rim-shot or a clap backbeat, new jack swing in every kit between this set and its variants
// (swung 0.2-0.33 and straight, with a snare or a clap, accented or even sixteenth hats or open hats,
// with and without a bass line, one under noise), half-time trap in another acoustic kit with kicks
// on the sixteenths around the clap on 3 and rolling hats, a DJ intro and a kick-and-bass loop under
// noise, an acoustic kick on the beat against a louder 808 on every off-beat (once under noise), kick
// pairs a sixteenth apart around the beat in three kits, trap with kicks on the sixteenths around a
// clap on 2 and 4, and in shapes and at tempi not used before for their style a plain rock beat,
// house, a DJ intro, reggaeton, a waltz, 6/8, drum and bass, a one-drop and a drift; house, 6/8 and
// the one-drop under noise; and pieces without a beat from a new seed.
std::vector<File> heldOutEleven() {
    std::vector<File> files;
    files.push_back(loop({"funk even rim 101", 101, 4,
                          {{Voice::Kick, "x.x...x...x....."}, {Voice::Rim, "....o.......o..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherAcoustic, 0, 3, 0, 0, 1401},
                         44100));
    files.push_back(loop({"funk even clap 109", 109, 4,
                          {{Voice::Kick, "x.....x...x...x."}, {Voice::Clap, "....x.......x..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "x.....x...x...x."}}, DrumKit::ThirdElectronic, 0, 0, 0, 0, 1402},
                         48000));
    files.push_back(loop({"new jack swing 107", 107, 4,
                          {{Voice::Kick, "X..x..x...X....."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "XxxxXxxxXxxxXxxx"},
                           {Voice::Bass, "X..x..x...X....."}}, DrumKit::Acoustic, 0.2, 3, 0, 0, 1403},
                         44100));
    files.push_back(loop({"new jack swing 121", 121, 4,
                          {{Voice::Kick, "X..x..x...X..x.."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::OpenHat, kOffBeats}}, DrumKit::ThirdAcoustic, 0.33, 4, 0, 0, 1404},
                         48000));
    files.push_back(loop({"new jack swing straight 89", 89, 4,
                          {{Voice::Kick, "X..x..x.X..x...."}, {Voice::Snare, kBackbeat}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "x.x.x.x.x.x.x.x."}, {Voice::Bass, "X..x..x.X..x...."}}, DrumKit::Electronic, 0, 0, 0,
                          0, 1405},
                         44100));
    files.push_back(loop({"new jack swing under noise 100", 100, 4,
                          {{Voice::Kick, "X..x..x...X...x."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "XoxoXoxoXoxoXoxo"},
                           {Voice::Bass, "X..x..x...X...x."}}, DrumKit::ThirdElectronic, 0.28, 0, 0, 2.0, 1406},
                         48000, Kind::BeatUnderNoise));
    // Thirty-second steps: kicks a sixteenth either side of the clap on 3, hats rolling into 3 and 1.
    files.push_back(loop({"half-time trap 141", 141, 8,
                          {{Voice::Kick, "X.....x.......x...x.......x....."},
                           {Voice::Clap, "................X..............."},
                           {Voice::Hat, "x.x.x.x.x.x.xxxxx.x.x.x.x.xxxxxx"},
                           {Voice::Sub808, "X.....x.......x...x.......x....."}}, DrumKit::OtherAcoustic, 0, 2, 0, 0, 1407},
                         44100));
    files.push_back(loop({"dj intro under noise 129", 129, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, DrumKit::ThirdAcoustic,
                          0, 2, 0, 2.0, 1408},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"kick and bass under noise 135", 135, 4, {{Voice::Kick, kFour}, {Voice::Bass, kOffBeats}},
                          DrumKit::Electronic, 0, 0, 0, 2.0, 1409},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"kick against 808 117", 117, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Hat, "x.xxx.xxx.xxx.xx"}},
                          DrumKit::FourthAcoustic, 0, 3, 0, 0, 1410},
                         48000));
    files.push_back(loop({"kick against 808 under noise 111", 111, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Shaker, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::OtherAcoustic, 0, 2, 0, 2.0, 1411},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"kick pairs 125", 125, 4,
                          {{Voice::Kick, "X......xX......x"}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::ThirdAcoustic, 0, 3, 0, 0, 1412},
                         48000));
    files.push_back(loop({"kick pairs 137", 137, 4,
                          {{Voice::Kick, "Xx......Xx......"}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "Xx......Xx......"}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 1413},
                         44100));
    files.push_back(loop({"kick pairs 149", 149, 4,
                          {{Voice::Kick, "X......xX......x"}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::Acoustic, 0, 2, 0, 0, 1414},
                         48000));
    files.push_back(loop({"trap clap on 2 and 4 145", 145, 4,
                          {{Voice::Kick, "X..x.x.x...x.x.."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xxxxx.x.xxxxx.xx"},
                           {Voice::Sub808, "X..x.x.x...x.x.."}}, DrumKit::Electronic, 0, 0, 0, 0, 1415},
                         44100));
    files.push_back(loop({"rock 98", 98, 4,
                          {{Voice::Kick, "X.....X.X......."}, {Voice::Snare, kBackbeat}, {Voice::Ride, kEighthHats}},
                          DrumKit::FourthAcoustic, 0, 4, 0, 0, 1416},
                         48000));
    files.push_back(loop({"house under noise 128", 128, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::OpenHat, kOffBeats},
                           {Voice::Shaker, "xoxxxoxxxoxxxoxx"}}, DrumKit::OtherElectronic, 0, 0, 0, 2.0, 1417},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"dj intro 119", 119, 4,
                          {{Voice::Kick, kFour}, {Voice::OpenHat, kOffBeats}, {Voice::Bass, kOffBeats}},
                          DrumKit::ThirdElectronic, 0, 0, 0, 0, 1418},
                         48000));
    files.push_back(loop({"reggaeton 95", 95, 4,
                          {{Voice::Kick, kFour}, {Voice::Rim, "...x..x....x..x."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "X..x..x.X..x..x."}}, DrumKit::Acoustic, 0, 3, 0, 0, 1419},
                         44100));
    files.push_back(loop({"waltz 96", 96, 4,
                          {{Voice::Kick, "X..........."}, {Voice::Clap, "....x...x..."}, {Voice::Hat, "x.x.x.x.x.x."},
                           {Voice::Bass, "X.......x..."}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 1420},
                         48000));
    files.push_back(loop({"6/8 under noise at 74", 74, 3,
                          {{Voice::Kick, "X.....X....."}, {Voice::Snare, "...X.....X.."}, {Voice::Hat, "xooxoo"},
                           {Voice::Bass, "X.....X..X.."}}, DrumKit::FourthAcoustic, 0, 4, 0, 2.0, 1421},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"drum and bass 174.5", 174.5, 4,
                          {{Voice::Kick, "X.........x....."}, {Voice::Snare, "....X.......X..o"}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X.........x....."}}, DrumKit::ThirdElectronic, 0, 0, 0, 0, 1422},
                         48000));
    files.push_back(loop({"one drop under noise 73", 73, 4,
                          {{Voice::Kick, "........X......."}, {Voice::Rim, "........X......."}, {Voice::Hat, "x.o.x.o.x.o.x.o."},
                           {Voice::Bass, "X.....x.X...x..."}}, DrumKit::OtherAcoustic, 0.25, 3, 0, 2.0, 1423},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"played drift 114", 114, 4,
                          {{Voice::Kick, "X.....x...X....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, "X.....x...X....."}}, DrumKit::ThirdAcoustic, 0, 6, 0.01, 0, 1424},
                         48000));
    for (const Beatless kind : {Beatless::Speech, Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 48000, 1441), Kind::NoBeat});
    }
    return files;
}

std::vector<File> heldOutTwelve() {
    std::vector<File> files;
    // Under pink noise at -6 dB: styles and tempi not heard under noise before.
    files.push_back(loop({"drum and bass under noise 177", 177, 4,
                          {{Voice::Kick, "X.........x....."}, {Voice::Snare, "....X.......X..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X.........x....."}}, DrumKit::FourthAcoustic, 0, 2, 0, 2.0, 1601},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"reggaeton under noise 87.5", 87.5, 4,
                          {{Voice::Kick, kFour}, {Voice::Snare, "...x..x....x..x."}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, "X..x..x.X..x..x."}}, DrumKit::OtherElectronic, 0, 0, 0, 2.0, 1602},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"afrobeat under noise 103.5", 103.5, 4,
                          {{Voice::Kick, "X.....x.X......."}, {Voice::Snare, "....x.......x.x."}, {Voice::Bell, "x.x.xx.x.x.xx.x."},
                           {Voice::Shaker, "xoxxxoxxxoxxxoxx"}}, DrumKit::ThirdAcoustic, 0, 4, 0, 2.0, 1603},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"house off-beat open hat under noise 123.5", 123.5, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "xxxxxxxxxxxxxxxx"}}, DrumKit::Electronic, 0, 0, 0, 2.0, 1604},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"rock under noise 148", 148, 4,
                          {{Voice::Kick, "X.......X.X....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::Acoustic, 0, 4, 0, 2.0, 1605},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"funk sixteenth hats under noise 99.5", 99.5, 4,
                          {{Voice::Kick, "X.x.......x...x."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherAcoustic, 0, 3, 0, 2.0, 1606},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"hip-hop swung hats under noise 85", 85, 4,
                          {{Voice::Kick, "X.....x...x.x..."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Bass, "X.....x...x....."}}, DrumKit::ThirdElectronic, 0.25, 0, 0, 2.0, 1607},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"half-time trap under noise 153", 153, 4,
                          {{Voice::Kick, "X.....x..x......"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X.....x..x......"}}, DrumKit::OtherElectronic, 0, 0, 0, 2.0, 1608},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"waltz under noise 79", 79, 4,
                          {{Voice::Kick, "X..........."}, {Voice::Snare, "....x...x..."}, {Voice::Hat, "x.x.x.x.x.x."},
                           {Voice::Bass, "X.......x..."}}, DrumKit::Acoustic, 0, 3, 0, 2.0, 1609},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"6/8 under noise at 67", 67, 3,
                          {{Voice::Kick, "X.....X....."}, {Voice::Snare, "...X.....X.."}, {Voice::Hat, "xooxoo"},
                           {Voice::Bass, "X.....X..X.."}}, DrumKit::OtherAcoustic, 0, 4, 0, 2.0, 1610},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"dj intro under noise 125.5", 125.5, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, DrumKit::ThirdAcoustic,
                          0, 2, 0, 2.0, 1611},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"kick and bass under noise 121.5", 121.5, 4, {{Voice::Kick, kFour}, {Voice::Bass, kOffBeats}},
                          DrumKit::ThirdElectronic, 0, 0, 0, 2.0, 1612},
                         44100, Kind::BeatUnderNoise));
    // The same shapes clean, at other tempi and in other kits.
    files.push_back(loop({"drum and bass 169", 169, 4,
                          {{Voice::Kick, "X.........x....."}, {Voice::Snare, "....X.......X..o"}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "X.........x....."}}, DrumKit::OtherAcoustic, 0, 3, 0, 0, 1613},
                         48000));
    files.push_back(loop({"reggaeton 99.5", 99.5, 4,
                          {{Voice::Kick, kFour}, {Voice::Rim, "...x..x....x..x."}, {Voice::Hat, kEighthHats},
                           {Voice::Sub808, "X..x..x.X..x..x."}}, DrumKit::ThirdAcoustic, 0, 3, 0, 0, 1614},
                         44100));
    files.push_back(loop({"funk sixteenth hats 113.5", 113.5, 4,
                          {{Voice::Kick, "X.x.......x...x."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "X.x.......x...x."}}, DrumKit::Electronic, 0, 0, 0, 0, 1615},
                         48000));
    files.push_back(loop({"hip-hop swung hats 81", 81, 4,
                          {{Voice::Kick, "X.....x...x.x..."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::FourthAcoustic, 0.3, 5, 0, 0, 1616},
                         44100));
    files.push_back(loop({"waltz 157", 157, 4,
                          {{Voice::Kick, "X..........."}, {Voice::Clap, "....x...x..."}, {Voice::Hat, "x.x.x.x.x.x."}},
                          DrumKit::ThirdElectronic, 0, 0, 0, 0, 1617},
                         48000));
    files.push_back(loop({"dj intro 133.5", 133.5, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, DrumKit::FourthAcoustic,
                          0, 3, 0, 0, 1618},
                         44100));
    files.push_back(loop({"new jack swing 105.5", 105.5, 4,
                          {{Voice::Kick, "X..x..x...X..x.."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "XxxxXxxxXxxxXxxx"},
                           {Voice::Bass, "X..x..x...X..x.."}}, DrumKit::OtherElectronic, 0.3, 0, 0, 0, 1619},
                         48000));
    // Dense clean loops: every sixteenth filled above a held bass line or an open hat on every off-beat.
    files.push_back(loop({"dense shaker and held bass 127.5", 127.5, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::Shaker, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "X...X...X...X..."}}, DrumKit::OtherAcoustic, 0, 2, 0, 0, 1620},
                         44100));
    files.push_back(loop({"dense hats and off-beat open hat 118.5", 118.5, 4,
                          {{Voice::Kick, kFour}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::OpenHat, kOffBeats}}, DrumKit::ThirdElectronic, 0, 0, 0, 0, 1621},
                         48000));
    for (const Beatless kind : {Beatless::Speech, Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 44100, 1641), Kind::NoBeat});
    }
    return files;
}

// Plain rock and pop beats in the acoustic kits (soft snares, humanised hits, a ride for the hats),
// funk with sixteenth hats and kicks mostly on the off-beats under a rim shot, a clap or a quiet
// snare, new jack swing in three kits, and at tempi and in kits not used before for their style drum
// and bass, a DJ intro, boom-bap, half-time trap, a one-drop, 6/8 and afrobeat; a rock and a funk beat
// under noise; and pieces without a beat from a new seed.
std::vector<File> heldOutThirteen() {
    std::vector<File> files;
    files.push_back(loop({"pop soft snare 84", 84, 4,
                          {{Voice::Kick, "X.......X......."}, {Voice::Snare, "....o.......o..."}, {Voice::Hat, kEighthHats}},
                          DrumKit::Acoustic, 0, 0, 0, 0, 1801},
                         44100));
    files.push_back(loop({"rock humanised 93", 93, 4,
                          {{Voice::Kick, "X.....x.X......."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherAcoustic, 0, 8, 0, 0, 1802},
                         48000));
    files.push_back(loop({"rock ride 117", 117, 4,
                          {{Voice::Kick, "X.......X.x....."}, {Voice::Snare, kBackbeat}, {Voice::Ride, kEighthHats}},
                          DrumKit::ThirdAcoustic, 0, 3, 0, 0, 1803},
                         44100));
    files.push_back(loop({"pop soft snare 127", 127, 4,
                          {{Voice::Kick, "X.......X......."}, {Voice::Snare, "....o.......o..."}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::FourthAcoustic, 0, 4, 0, 0, 1804},
                         48000));
    files.push_back(loop({"rock sixteenth hats 109", 109, 4,
                          {{Voice::Kick, "X.......X.....x."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "XxxxXxxxXxxxXxxx"}},
                          DrumKit::Acoustic, 0, 6, 0, 0, 1805},
                         48000));
    files.push_back(loop({"pop ride humanised 131", 131, 4,
                          {{Voice::Kick, "X.....x.X......."}, {Voice::Snare, kBackbeat}, {Voice::Ride, kEighthHats}},
                          DrumKit::OtherAcoustic, 0, 7, 0, 0, 1806},
                         44100));
    files.push_back(loop({"funk rim 97", 97, 4,
                          {{Voice::Kick, "x.x...x...x..x.."}, {Voice::Rim, "....o.......o..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::FourthAcoustic, 0, 3, 0, 0, 1807},
                         44100));
    files.push_back(loop({"funk clap 111", 111, 4,
                          {{Voice::Kick, "x..x..x...x...x."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "x..x..x...x...x."}}, DrumKit::Electronic, 0, 0, 0, 0, 1808},
                         48000));
    files.push_back(loop({"funk quiet snare 115", 115, 4,
                          {{Voice::Kick, "x.x....x..x....."}, {Voice::Snare, "....o.......o..."}, {Voice::Hat, "XxxxXxxxXxxxXxxx"}},
                          DrumKit::ThirdAcoustic, 0, 4, 0, 0, 1809},
                         44100));
    files.push_back(loop({"funk quiet snare 90", 90, 4,
                          {{Voice::Kick, "x.x...x..x.x...."}, {Voice::Snare, "....o..o....o..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherElectronic, 0, 0, 0, 0, 1810},
                         48000));
    files.push_back(loop({"new jack swing 88", 88, 4,
                          {{Voice::Kick, "X..x..x...X..x.."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "X..x..x...X..x.."}}, DrumKit::OtherAcoustic, 0.3, 2, 0, 0, 1811},
                         44100));
    files.push_back(loop({"new jack swing 117.5", 117.5, 4,
                          {{Voice::Kick, "X..x..x.X..x...."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "XxxxXxxxXxxxXxxx"}},
                          DrumKit::OtherElectronic, 0.25, 0, 0, 0, 1812},
                         48000));
    files.push_back(loop({"new jack swing 102.5", 102.5, 4,
                          {{Voice::Kick, "X..x..x...x..x.."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Bass, "X..x..x...x..x.."}}, DrumKit::FourthAcoustic, 0.33, 3, 0, 0, 1813},
                         44100));
    files.push_back(loop({"drum and bass 166", 166, 4,
                          {{Voice::Kick, "X.........x....."}, {Voice::Snare, "....X.......X..."}, {Voice::Ride, kEighthHats},
                           {Voice::Bass, "X.........x....."}}, DrumKit::Electronic, 0, 0, 0, 0, 1814},
                         48000));
    files.push_back(loop({"dj intro acoustic 121", 121, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, DrumKit::FourthAcoustic,
                          0, 2, 0, 0, 1815},
                         44100));
    files.push_back(loop({"boom-bap 91", 91, 4,
                          {{Voice::Kick, "X......xX.x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, "X......xX.x....."}}, DrumKit::Acoustic, 0.15, 5, 0, 0, 1816},
                         48000));
    files.push_back(loop({"half-time trap 147", 147, 4,
                          {{Voice::Kick, "X......x..x....."}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X......x..x....."}}, DrumKit::ThirdElectronic, 0, 0, 0, 0, 1817},
                         44100));
    files.push_back(loop({"one drop 75", 75, 4,
                          {{Voice::Kick, "........X......."}, {Voice::Rim, "........X......."}, {Voice::Hat, "x.x.x.x.x.x.x.x."},
                           {Voice::Bass, "X.....x.X.x....."}}, DrumKit::Electronic, 0.2, 0, 0, 0, 1818},
                         48000));
    files.push_back(loop({"6/8 at 64", 64, 3,
                          {{Voice::Kick, "X....."}, {Voice::Snare, "...X.."}, {Voice::Hat, "xooxoo"}, {Voice::Bass, "X....."}},
                          DrumKit::OtherElectronic, 0, 0, 0, 0, 1819},
                         44100));
    files.push_back(loop({"afrobeat 113", 113, 4,
                          {{Voice::Kick, "X...x.x...X..x.."}, {Voice::Snare, "....x.......x..x"}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "x.xxx.xxx.xxx.xx"}}, DrumKit::OtherAcoustic, 0, 4, 0, 0, 1820},
                         48000));
    files.push_back(loop({"rock under noise 103", 103, 4,
                          {{Voice::Kick, "X.......X.x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::ThirdAcoustic, 0, 3, 0, 2.0, 1821},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"funk under noise 106.5", 106.5, 4,
                          {{Voice::Kick, "x.x...x...x..x.."}, {Voice::Snare, "....o.......o..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherElectronic, 0, 0, 0, 2.0, 1822},
                         48000, Kind::BeatUnderNoise));
    for (const Beatless kind : {Beatless::Speech, Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 48000, 1841), Kind::NoBeat});
    }
    return files;
}

// Kicks on every beat against a syncopated snare, rim or clap: reggaeton and dembow with the rim or
// snare on the "and" of some beats, house and techno with a clap or snare that also hits off-beats,
// four-on-the-floor with an off-beat open hat and a syncopated clap or snare; a kick against a louder
// 808 on every off-beat, with and without claps on 2 and 4; a DJ intro and rock with a kick on the
// "and" of 2 or 4 in acoustic kits; new jack swing, funk and reggaeton under noise; at tempi and in
// kits not used before for their style drum and bass, boom-bap, half-time trap, a one-drop, a waltz
// and afrobeat; and pieces without a beat from a new seed.
std::vector<File> heldOutFourteen() {
    std::vector<File> files;
    files.push_back(loop({"reggaeton rim 89", 89, 4,
                          {{Voice::Kick, kFour}, {Voice::Rim, "...x..x....x..x."}, {Voice::Hat, kEighthHats}},
                          DrumKit::OtherAcoustic, 0, 3, 0, 0, 2001},
                         44100));
    files.push_back(loop({"dembow snare 103", 103, 4,
                          {{Voice::Kick, kFour}, {Voice::Snare, "...x..x....x..x."}, {Voice::Hat, "xoxoxoxoxoxoxoxo"},
                           {Voice::Bass, "X.......X......."}}, DrumKit::ThirdElectronic, 0, 0, 0, 0, 2002},
                         48000));
    files.push_back(loop({"dembow rim 87", 87, 4,
                          {{Voice::Kick, kFour}, {Voice::Rim, "...x..x....x..x."}, {Voice::Hat, kEighthHats}},
                          DrumKit::FourthAcoustic, 0, 3, 0, 0, 2003},
                         44100));
    files.push_back(loop({"reggaeton off-beat rim 101", 101, 4,
                          {{Voice::Kick, kFour}, {Voice::Rim, "...x..x...x...x."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::Acoustic, 0, 2, 0, 0, 2004},
                         48000));
    files.push_back(loop({"house syncopated clap 131", 131, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, "....X.....x.X..."}, {Voice::Hat, "oooooooooooooooo"},
                           {Voice::Bass, kOffBeats}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 2005},
                         44100));
    files.push_back(loop({"techno off-beat snare 133", 133, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::Snare, "......x.......x."},
                           {Voice::Hat, kOffBeats}}, DrumKit::Electronic, 0, 0, 0, 0, 2006},
                         48000));
    files.push_back(loop({"open hat syncopated clap 126", 126, 4,
                          {{Voice::Kick, kFour}, {Voice::OpenHat, kOffBeats}, {Voice::Clap, "....X..x...x.X.."},
                           {Voice::Hat, "xxxxxxxxxxxxxxxx"}}, DrumKit::ThirdElectronic, 0, 0, 0, 0, 2007},
                         44100));
    files.push_back(loop({"open hat syncopated snare 118", 118, 4,
                          {{Voice::Kick, kFour}, {Voice::OpenHat, kOffBeats}, {Voice::Snare, "....x..x.x..x..."}},
                          DrumKit::ThirdAcoustic, 0, 4, 0, 0, 2008},
                         48000));
    files.push_back(loop({"kick against 808 103", 103, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::FourthAcoustic, 0, 3, 0, 0, 2009},
                         44100));
    files.push_back(loop({"kick against 808 with claps 125", 125, 4,
                          {{Voice::Kick, kFour}, {Voice::Sub808, kOffBeats}, {Voice::Clap, kBackbeat},
                           {Voice::Hat, "xoxoxoxoxoxoxoxo"}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 2010},
                         48000));
    files.push_back(loop({"dj intro acoustic 125", 125, 4,
                          {{Voice::Kick, kFour}, {Voice::Hat, kOffBeats}, {Voice::Bass, kOffBeats}}, DrumKit::ThirdAcoustic,
                          0, 2, 0, 0, 2011},
                         44100));
    files.push_back(loop({"rock kick on the and of 2 101", 101, 4,
                          {{Voice::Kick, "X.....x.X......."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::Acoustic, 0, 4, 0, 0, 2012},
                         48000));
    files.push_back(loop({"rock kick on the and of 4 112", 112, 4,
                          {{Voice::Kick, "X.......X.....x."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::OtherAcoustic, 0, 5, 0, 0, 2013},
                         44100));
    files.push_back(loop({"new jack swing under noise 93", 93, 4,
                          {{Voice::Kick, "X..x..x...X..x.."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "X..x..x...X..x.."}}, DrumKit::OtherElectronic, 0.3, 0, 0, 2.0, 2014},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"funk under noise 95", 95, 4,
                          {{Voice::Kick, "x.x...x...x..x.."}, {Voice::Snare, "....o.......o..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::FourthAcoustic, 0, 3, 0, 2.0, 2015},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"reggaeton under noise 91", 91, 4,
                          {{Voice::Kick, kFour}, {Voice::Snare, "...x..x....x..x."}, {Voice::Hat, kEighthHats}},
                          DrumKit::Electronic, 0, 0, 0, 2.0, 2016},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"drum and bass 167", 167, 4,
                          {{Voice::Kick, "X.........x....."}, {Voice::Snare, "....X.......X..."}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, "X.........x....."}}, DrumKit::ThirdElectronic, 0, 0, 0, 0, 2017},
                         44100));
    files.push_back(loop({"boom-bap 88", 88, 4,
                          {{Voice::Kick, "X......xX.x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, "X......xX.x....."}}, DrumKit::FourthAcoustic, 0.15, 5, 0, 0, 2018},
                         48000));
    files.push_back(loop({"half-time trap 133", 133, 4,
                          {{Voice::Kick, "X......x..x....."}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X......x..x....."}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 2019},
                         44100));
    files.push_back(loop({"one drop 71", 71, 4,
                          {{Voice::Kick, "........X......."}, {Voice::Rim, "........X......."}, {Voice::Hat, "x.x.x.x.x.x.x.x."},
                           {Voice::Bass, "X.....x.X.x....."}}, DrumKit::ThirdAcoustic, 0.2, 3, 0, 0, 2020},
                         48000));
    files.push_back(loop({"waltz 126", 126, 4,
                          {{Voice::Kick, "X..........."}, {Voice::Snare, "....x...x..."}, {Voice::Hat, "x.x.x.x.x.x."},
                           {Voice::Bass, "X.......x..."}}, DrumKit::Electronic, 0, 0, 0, 0, 2021},
                         44100));
    files.push_back(loop({"afrobeat 119", 119, 4,
                          {{Voice::Kick, "X...x.x...X..x.."}, {Voice::Snare, "....x.......x..x"}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "x.xxx.xxx.xxx.xx"}}, DrumKit::Acoustic, 0, 4, 0, 0, 2022},
                         48000));
    for (const Beatless kind : {Beatless::Speech, Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 44100, 2041), Kind::NoBeat});
    }
    return files;
}

// Funk and new jack swing whose kicks fall mostly on the off-beats under a faint backbeat (a soft rim
// shot, a quiet snare or clap, ghost notes) among sixteenth hats, straight and swung, clean and under
// noise; two-step garage and a breakbeat with a clear snare on 2 and 4 and syncopated kicks; rock and
// pop in acoustic kits with an extra kick on an off-beat; at tempi and in kits not used before for
// their style reggaeton, drum and bass, house, boom-bap, half-time trap, 6/8 and afrobeat; and pieces
// without a beat from a new seed.
std::vector<File> heldOutFifteen() {
    std::vector<File> files;
    files.push_back(loop({"funk rim 86", 86, 4,
                          {{Voice::Kick, "..x...x...x....x"}, {Voice::Rim, "....o.......o..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::ThirdElectronic, 0, 0, 0, 0, 2201},
                         44100));
    files.push_back(loop({"funk ghost snare 99", 99, 4,
                          {{Voice::Kick, "x.....x...x...x."}, {Voice::Snare, "....o..o.o..o..o"}, {Voice::Hat, "XxxxXxxxXxxxXxxx"}},
                          DrumKit::Acoustic, 0, 4, 0, 0, 2202},
                         48000));
    files.push_back(loop({"funk clap 107", 107, 4,
                          {{Voice::Kick, "..x..x....x...x."}, {Voice::Clap, "....o.......o..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "..x..x....x...x."}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 2203},
                         44100));
    files.push_back(loop({"funk swung rim 119", 119, 4,
                          {{Voice::Kick, "x.x.......x.x..."}, {Voice::Rim, "....o.......o..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::FourthAcoustic, 0.25, 3, 0, 0, 2204},
                         48000));
    files.push_back(loop({"new jack swing 86", 86, 4,
                          {{Voice::Kick, "..x..x....x..x.."}, {Voice::Snare, "....o.......o..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "..x..x....x..x.."}}, DrumKit::OtherAcoustic, 0.33, 2, 0, 0, 2205},
                         44100));
    files.push_back(loop({"new jack swing 123", 123, 4,
                          {{Voice::Kick, "X..x..x...x...x."}, {Voice::Clap, "....o.......o..."}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::Electronic, 0.3, 0, 0, 0, 2206},
                         48000));
    files.push_back(loop({"new jack swing straight 90", 90, 4,
                          {{Voice::Kick, "x..x..x...x..x.."}, {Voice::Rim, "....o.......o..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::ThirdAcoustic, 0, 4, 0, 0, 2207},
                         44100));
    files.push_back(loop({"new jack swing 111.5", 111.5, 4,
                          {{Voice::Kick, "..x...x...x..x.x"}, {Voice::Snare, "....o..o....o..."}, {Voice::Hat, "XxxxXxxxXxxxXxxx"},
                           {Voice::Sub808, "..x...x...x..x.x"}}, DrumKit::ThirdElectronic, 0.25, 0, 0, 0, 2208},
                         48000));
    files.push_back(loop({"funk under noise 89", 89, 4,
                          {{Voice::Kick, "..x...x...x..x.."}, {Voice::Snare, "....o.......o..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::Acoustic, 0, 3, 0, 2.0, 2209},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"new jack swing under noise 121", 121, 4,
                          {{Voice::Kick, "X..x..x...x..x.."}, {Voice::Clap, "....o.......o..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "X..x..x...x..x.."}}, DrumKit::OtherElectronic, 0.3, 0, 0, 2.0, 2210},
                         48000, Kind::BeatUnderNoise));
    files.push_back(loop({"funk swung under noise 103", 103, 4,
                          {{Voice::Kick, "x.....x...x...x."}, {Voice::Rim, "....o.......o..."}, {Voice::Hat, "XxxxXxxxXxxxXxxx"}},
                          DrumKit::FourthAcoustic, 0.2, 3, 0, 2.0, 2211},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"two-step garage 137", 137, 4,
                          {{Voice::Kick, "X......x..x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, "x.xxx.xxx.xxx.xx"}},
                          DrumKit::Electronic, 0.2, 0, 0, 0, 2212},
                         48000));
    files.push_back(loop({"breakbeat 131", 131, 4,
                          {{Voice::Kick, "X.x....x..x....."}, {Voice::Snare, "....X..o.o..X..o"}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherAcoustic, 0, 3, 0, 0, 2213},
                         44100));
    files.push_back(loop({"rock kick on the a of 1 97", 97, 4,
                          {{Voice::Kick, "X..x....X.x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::ThirdAcoustic, 0, 4, 0, 0, 2214},
                         48000));
    files.push_back(loop({"pop ride kick on the and of 2 134", 134, 4,
                          {{Voice::Kick, "X.....x.X......."}, {Voice::Snare, kBackbeat}, {Voice::Ride, "xoxoxoxoxoxoxoxo"}},
                          DrumKit::Acoustic, 0, 5, 0, 0, 2215},
                         44100));
    files.push_back(loop({"reggaeton 105", 105, 4,
                          {{Voice::Kick, kFour}, {Voice::Snare, "...x..x....x..x."}, {Voice::Hat, kEighthHats},
                           {Voice::Sub808, "X.......X......."}}, DrumKit::OtherElectronic, 0, 0, 0, 0, 2216},
                         48000));
    files.push_back(loop({"drum and bass 179", 179, 4,
                          {{Voice::Kick, "X.........x....."}, {Voice::Snare, "....X.......X..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Bass, "X.........x....."}}, DrumKit::OtherAcoustic, 0, 3, 0, 0, 2217},
                         44100));
    files.push_back(loop({"house 120", 120, 4,
                          {{Voice::Kick, kFour}, {Voice::Clap, kBackbeat}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "oooooooooooooooo"}, {Voice::Bass, kOffBeats}}, DrumKit::ThirdAcoustic, 0, 2, 0, 0, 2218},
                         48000));
    files.push_back(loop({"boom-bap 93", 93, 4,
                          {{Voice::Kick, "X......xX.x....."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats},
                           {Voice::Bass, "X......xX.x....."}}, DrumKit::ThirdElectronic, 0.15, 0, 0, 0, 2219},
                         44100));
    files.push_back(loop({"half-time trap 148", 148, 4,
                          {{Voice::Kick, "X......x..x....."}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X......x..x....."}}, DrumKit::FourthAcoustic, 0, 2, 0, 0, 2220},
                         48000));
    files.push_back(loop({"6/8 at 62", 62, 3,
                          {{Voice::Kick, "X....."}, {Voice::Snare, "...X.."}, {Voice::Hat, "xooxoo"}, {Voice::Bass, "X....."}},
                          DrumKit::Electronic, 0, 0, 0, 0, 2221},
                         44100));
    files.push_back(loop({"afrobeat 108", 108, 4,
                          {{Voice::Kick, "X...x.x...X..x.."}, {Voice::Snare, "....x.......x..x"}, {Voice::OpenHat, kOffBeats},
                           {Voice::Hat, "x.xxx.xxx.xxx.xx"}}, DrumKit::Acoustic, 0, 4, 0, 0, 2222},
                         48000));
    for (const Beatless kind : {Beatless::Speech, Beatless::Rain, Beatless::Pad, Beatless::Plucks}) {
        files.push_back({velm::test::makeBeatless(kind, kSeconds, 48000, 2241), Kind::NoBeat});
    }
    return files;
}

void printMisses(const char* table, const Misses& m) {
    fmt::print("{}: {} windows; F < 0.5 with confidence >= 0.3: {}; F < 0.95 with confidence >= 0.3: {}; plans off the "
               "beat: {}; noisy windows below the gate: {}; beat-less windows above it: {}\n",
               table, m.windows, m.wrongLocks, m.weakLocks, m.offBeatPlans, m.noiseBelow, m.beatlessAbove);
}

// Probes written while the grid's choice between the pairs of sixteenths was designed (design
// material, not held out): kicks on the sixteenths around a half-time clap or a backbeat, kick pairs
// a sixteenth apart around the beat, and styles whose snare sits on the sixteenths by design.
std::vector<File> sixteenthProbes() {
    std::vector<File> files;
    files.push_back(loop({"half-time trap 128", 128, 4,
                          {{Voice::Kick, "X......x.x......"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X......x.x......"}},
                          DrumKit::Electronic, 0, 0, 0, 0, 901},
                         44100));
    files.push_back(loop({"half-time trap 150", 150, 4,
                          {{Voice::Kick, "X......x.x......"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherElectronic, 0, 0, 0, 0, 902},
                         48000));
    files.push_back(loop({"half-time trap 138", 138, 4,
                          {{Voice::Kick, "X.....x..x......"}, {Voice::Snare, "........X......."}, {Voice::Hat, kEighthHats},
                           {Voice::Sub808, "X.....x..x......"}},
                          DrumKit::ThirdAcoustic, 0, 3, 0, 0, 903},
                         44100));
    files.push_back(loop({"half-time trap with kick pairs 142", 142, 4,
                          {{Voice::Kick, "X......xX......x"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::Acoustic, 0, 2, 0, 0, 904},
                         48000));
    files.push_back(loop({"trap clap on 2 and 4 136", 136, 4,
                          {{Voice::Kick, "X.....x..x.....x"}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X.....x..x.....x"}},
                          DrumKit::ThirdElectronic, 0, 0, 0, 0, 905},
                         44100));
    files.push_back(loop({"rock with sixteenth kicks 118", 118, 4,
                          {{Voice::Kick, "X......x..X...x."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::FourthAcoustic, 0, 4, 0, 0, 906},
                         48000));
    files.push_back(loop({"half-time trap under noise 132", 132, 4,
                          {{Voice::Kick, "X......x.x......"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X......x.x......"}},
                          DrumKit::OtherElectronic, 0, 0, 0, 2.0, 907},
                         44100, Kind::BeatUnderNoise));
    files.push_back(loop({"two-step 132", 132, 4,
                          {{Voice::Kick, "X.........X..x.."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kOffBeats}},
                          DrumKit::Electronic, 0.2, 3, 0, 0, 908},
                         44100));
    files.push_back(loop({"dembow 96", 96, 4,
                          {{Voice::Kick, kFour}, {Voice::Snare, "...x..x....x..x."}, {Voice::Hat, kEighthHats}},
                          DrumKit::OtherAcoustic, 0, 3, 0, 0, 909},
                         48000));
    files.push_back(loop({"breakbeat with ghost notes 128", 128, 4,
                          {{Voice::Kick, "X.X.......X..x.."}, {Voice::Snare, "....X..x.x..X..x"}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::Acoustic, 0, 4, 0, 0, 910},
                         44100));
    files.push_back(loop({"half-time trap 131", 131, 4,
                          {{Voice::Kick, "X......x.x......"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X......x.x......"}},
                          DrumKit::ThirdElectronic, 0, 0, 0, 0, 911},
                         44100));
    files.push_back(loop({"half-time trap 139", 139, 4,
                          {{Voice::Kick, "X......x.x......"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X......x.x......"}},
                          DrumKit::ThirdElectronic, 0, 2, 0, 0, 912},
                         48000));
    files.push_back(loop({"half-time trap 136", 136, 4,
                          {{Voice::Kick, "X......x.x......"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
                           {Voice::Sub808, "X......x.x......"}},
                          DrumKit::Electronic, 0, 0, 0, 0, 913},
                         48000));
    files.push_back(loop({"half-time trap 126", 126, 4,
                          {{Voice::Kick, "X......x.x......"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherElectronic, 0, 0, 0, 0, 914},
                         44100));
    files.push_back(loop({"kick pairs 130", 130, 4,
                          {{Voice::Kick, "X......xX......x"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::ThirdAcoustic, 0, 2, 0, 0, 921},
                         44100));
    files.push_back(loop({"kick pairs 146", 146, 4,
                          {{Voice::Kick, "X......xX......x"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherElectronic, 0, 0, 0, 0, 922},
                         48000));
    files.push_back(loop({"kick pairs 136", 136, 4,
                          {{Voice::Kick, "X......xX......x"}, {Voice::Snare, "........X......."}, {Voice::Hat, kEighthHats}},
                          DrumKit::FourthAcoustic, 0, 3, 0, 0, 923},
                         44100));
    files.push_back(loop({"kick pairs 100", 100, 4,
                          {{Voice::Kick, "X..xX......x...."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::Acoustic, 0, 3, 0, 0, 924},
                         48000));
    files.push_back(loop({"kick pairs 142", 142, 4,
                          {{Voice::Kick, "X......xX......x"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::Electronic, 0, 0, 0, 0, 925},
                         44100));
    files.push_back(loop({"kick pairs 142 acoustic", 142, 4,
                          {{Voice::Kick, "X......xX......x"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::Acoustic, 0, 0, 0, 0, 926},
                         44100));
    files.push_back(loop({"kick pairs around 2 and 4 138", 138, 4,
                          {{Voice::Kick, "X..x.x.....x.x.."}, {Voice::Clap, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::OtherElectronic, 0, 0, 0, 0, 931},
                         44100));
    files.push_back(loop({"kick pairs around 2 and 4 126", 126, 4,
                          {{Voice::Kick, "X..x.x.....x.x.."}, {Voice::Snare, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::Acoustic, 0, 3, 0, 0, 932},
                         48000));
    files.push_back(loop({"kick pairs 152", 152, 4,
                          {{Voice::Kick, "X......xX......x"}, {Voice::Snare, kBackbeat}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
                          DrumKit::ThirdElectronic, 0, 0, 0, 0, 933},
                         48000));
    files.push_back(loop({"kick pairs 120", 120, 4,
                          {{Voice::Kick, "X......xX......x"}, {Voice::Clap, kBackbeat}, {Voice::Hat, kEighthHats}},
                          DrumKit::OtherAcoustic, 0, 3, 0, 0, 934},
                         44100));
    return files;
}

// The sets a flag adds to the two that always run, in the order they are analysed and summed up.
struct OptionalSet {
    const char* flag;
    const char* header;
    const char* summary;
    std::vector<File> (*files)();
};

const OptionalSet kOptionalSets[] = {
    {"--held-out", "Held out: other kits, tempi, styles and seeds", "held out", heldOut},
    {"--held-out-again", "Held out again: tempi, styles and seeds kept out of sight until the end", "held out again",
     heldOutAgain},
    {"--unseen", "Unseen: new kits, styles, tempi and seeds, looked at once at the end of a round", "unseen", unseen},
    {"--held-out-4", "Held out, fourth: new jack swing, afrobeat, a kick against an 808, kept out of sight until the end",
     "held out fourth", heldOutFour},
    {"--held-out-5",
     "Held out, fifth: new jack swing, a kick against an 808, funk, afrobeat, swung hip-hop, kept out of sight until "
     "the end",
     "held out fifth", heldOutFive},
    {"--held-out-6",
     "Held out, sixth: new jack swing, a kick against an 808, the styles that hold in new shapes and tempi, kept out "
     "of sight until the end",
     "held out sixth", heldOutSix},
    {"--held-out-7",
     "Held out, seventh: new jack swing, a kick against an 808, the styles that hold in new shapes and tempi, kept "
     "out of sight until the end",
     "held out seventh", heldOutSeven},
    {"--held-out-8",
     "Held out, eighth: new jack swing, half-time trap, a kick against an 808, the styles that hold in new shapes and "
     "tempi, kept out of sight until the end",
     "held out eighth", heldOutEight},
    {"--held-out-9",
     "Held out, ninth: new jack swing, half-time trap, a kick against an 808, kick pairs, the styles that hold in new "
     "shapes and tempi, kept out of sight until the end",
     "held out ninth", heldOutNine},
    {"--held-out-10",
     "Held out, tenth: new jack swing, half-time trap, a kick against an 808, kick pairs, the styles that hold in new "
     "shapes and tempi, kept out of sight until the end",
     "held out tenth", heldOutTen},
    {"--held-out-11",
     "Held out, eleventh: funk with even velocities, new jack swing, half-time trap, a kick against an 808, kick "
     "pairs, the styles that hold in new shapes and tempi, kept out of sight until the end",
     "held out eleventh", heldOutEleven},
    {"--held-out-12",
     "Held out, twelfth: drum and bass, reggaeton, a waltz, 6/8, funk and more under noise, the same shapes clean, "
     "dense loops, kept out of sight until the end",
     "held out twelfth", heldOutTwelve},
    {"--held-out-13",
     "Held out, thirteenth: rock and pop, funk with sixteenth hats and a soft backbeat, new jack swing, the styles "
     "that hold in new kits and tempi, kept out of sight until the end",
     "held out thirteenth", heldOutThirteen},
    {"--held-out-14",
     "Held out, fourteenth: kicks on the beat against a syncopated snare, rim or clap, a kick against an 808, a DJ "
     "intro, rock with a kick on an off-beat, new jack swing, funk and reggaeton under noise, the styles that hold in "
     "new kits and tempi, kept out of sight until the end",
     "held out fourteenth", heldOutFourteen},
    {"--held-out-15",
     "Held out, fifteenth: funk and new jack swing with kicks off the beat under a faint backbeat, clean and under "
     "noise, two-step garage, a breakbeat, rock and pop with a kick on an off-beat, the styles that hold in new kits "
     "and tempi, kept out of sight until the end",
     "held out fifteenth", heldOutFifteen},
    {"--sixteenths", "Sixteenths: probes of the grid's choice between pairs of sixteenths (design material)",
     "sixteenths", sixteenthProbes},
};
constexpr std::size_t kOptionalSetCount = std::size(kOptionalSets);

}  // namespace

int main(int argc, char** argv) {
    int repeats = 5;
    bool chosen[kOptionalSetCount] = {};
    std::string only;  // a part of the names of the files to analyse (for a quick look)
    for (int i = 1; i < argc; ++i) {
        const auto set = std::find_if(std::begin(kOptionalSets), std::end(kOptionalSets),
                                      [&](const OptionalSet& s) { return std::strcmp(argv[i], s.flag) == 0; });
        if (set != std::end(kOptionalSets)) {
            chosen[set - std::begin(kOptionalSets)] = true;
        } else if (std::strcmp(argv[i], "--variants") == 0) {
            gVariants = true;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            repeats = std::max(1, std::atoi(argv[i]));
        }
    }
    gOnly = only;
    const fs::path folder = fs::temp_directory_path() / fmt::format("velm_beat_grid_bench_{}", ::getpid());
    fs::create_directories(folder);
    if (!velm::test::drumKitFolder()) fmt::print("hydrogen-drumkits is not installed: no played loops\n");

    std::vector<std::pair<fs::path, std::string>> timed;
    Misses synthesisedMisses;
    printHeader("Synthesised styles");
    for (const File& file : synthesised()) {
        analyse(file, folder, synthesisedMisses);
        const BeatMaterial& m = file.m;
        if (m.name == "four-on-the-floor" || m.name == "half-time trap") {
            const fs::path kept = folder / (m.name + ".wav");
            velm::test::writeWav16(kept, m.samples, m.rate, 1);
            timed.emplace_back(kept, m.name);
        }
    }
    Misses playedMisses;
    printHeader("Played loops of recorded kits, and pieces without a beat");
    for (const File& file : played()) analyse(file, folder, playedMisses);
    Misses optionalMisses[kOptionalSetCount];
    for (std::size_t k = 0; k < kOptionalSetCount; ++k) {
        if (!chosen[k]) continue;
        printHeader(kOptionalSets[k].header);
        for (const File& file : kOptionalSets[k].files()) analyse(file, folder, optionalMisses[k]);
    }
    fmt::print("\n");
    printMisses("synthesised", synthesisedMisses);
    printMisses("played", playedMisses);
    for (std::size_t k = 0; k < kOptionalSetCount; ++k) {
        if (chosen[k]) printMisses(kOptionalSets[k].summary, optionalMisses[k]);
    }

    // Wall time and the thread's CPU time (steadier on a shared machine; the analysis runs on the
    // calling thread).
    for (const auto& [file, name] : timed) {
        double fastest = 1e30, fastestCpu = 1e30;
        for (int i = 0; i < repeats; ++i) {
            const auto begin = Clock::now();
            const double cpuBegin = threadCpuSeconds();
            velm::analyzeTrackEdge(file, kSeconds - 45.0, 45.0);
            fastestCpu = std::min(fastestCpu, threadCpuSeconds() - cpuBegin);
            fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - begin).count());
        }
        fmt::print("45-s window of {}: {:.3f} s wall, {:.3f} s CPU (best of {})\n", name, fastest, fastestCpu, repeats);
    }
    fs::remove_all(folder);
    return 0;
}

// Beat tracking on click tracks made by sox at run time, the sound bounds of a window, and the
// transition plans the auto-DJ makes from two track edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "playback/AutoDj.h"
#include "playback/BeatMaterial.h"
#include "playback/DrumLoops.h"
#include "playback/Process.h"
#include "playback/TrackEdgeAnalysis.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A mono click track: `silence` seconds of nothing, then one short noise burst with a bass thump per
// beat for `beats` beats.
fs::path makeClicks(const TempDir& folder, double bpm, int rate, int beats, double silence = 0) {
    const fs::path path = folder / ("clicks-" + std::to_string(int(bpm * 10)) + "-" + std::to_string(rate) + "-" +
                                    std::to_string(beats) + "-" + std::to_string(int(silence * 10)) + ".wav");
    const double beat = 60.0 / bpm;
    std::vector<std::string> argv = {"sox", "-n", "-r", std::to_string(rate), "-b", "16", "-c", "1", path.string(),
                                     "synth", "0.03", "pinknoise", "synth", "0.03", "sine", "mix", "80",
                                     "fade", "0", "0.03", "0.025", "vol", "0.8",
                                     "pad", "0", std::to_string(beat - 0.03), "repeat", std::to_string(beats - 1)};
    if (silence > 0) argv.insert(argv.end(), {"pad", std::to_string(silence), "0"});
    EXPECT_TRUE(test::run(argv)) << path;
    return path;
}

TEST(TrackBeats, FindsTheTempoOfClickTracksAtBothRates) {
    TempDir folder;
    for (const int rate : {44100, 48000}) {
        for (const double bpm : {90.0, 120.0, 128.0, 170.0}) {
            SCOPED_TRACE(std::to_string(bpm) + " BPM at " + std::to_string(rate) + " Hz");
            const fs::path clicks = makeClicks(folder, bpm, rate, int(bpm / 2));  // 30 s
            const TrackEdge edge = analyzeTrackEdge(clicks, 0, 0);
            ASSERT_TRUE(edge.valid);
            // A strictly periodic track has the same autocorrelation at twice the beat lag, and the tempo
            // preference around 120 BPM then gives 85 BPM a hair more weight than 170: the half tempo,
            // whose beats still fall on every other click.
            const double found = bpm > 160 && edge.bpm < 100 ? 2 * edge.bpm : edge.bpm;
            EXPECT_NEAR(found, bpm, 1.0);
            EXPECT_GE(edge.confidence, 0.3);
            // The clicks start at 0, so the grid's first beat lies on a click.
            const double click = 60.0 / bpm;
            const double phase = std::fmod(edge.beatOffset, click);
            const double offGrid = std::min(phase, click - phase);
            EXPECT_LT(offGrid, 0.03) << edge.beatOffset;
        }
    }
}

// Distance from the grid's first beat to the nearest true beat, in seconds.
double gridError(const BeatInfo& info, const test::BeatMaterial& music) {
    double error = 1e9;
    for (const double beat : music.beats) error = std::min(error, std::fabs(beat - info.beatOffset));
    return error;
}

TEST(TrackBeats, SyncopatedKicksDoNotPullTheGridOntoTheOffBeat) {
    // As many kicks off the beat as on it; the snare keeps to the beat.
    for (const test::BeatStyle style : {test::BeatStyle::Breakbeat, test::BeatStyle::HalfTimeTrap}) {
        const test::BeatMaterial music = test::makeBeatMaterial(style, 30, 44100);
        SCOPED_TRACE(music.name);
        const BeatInfo info = trackBeats(music.samples, music.rate);
        EXPECT_NEAR(info.bpm, music.bpm, 0.2);
        EXPECT_LT(gridError(info, music), 0.02) << info.beatOffset;  // half a beat is 0.2 to 0.3 s
        EXPECT_GE(info.confidence, 0.3);
    }
}

TEST(TrackBeats, ConfidenceFollowsHowRegularlyOnsetsRecur) {
    struct Case {
        test::BeatStyle style;
        bool beat;
    };
    // Held tones repeat their faint frame-to-frame wobble exactly; a beat under louder noise is still a beat.
    for (const Case& c : {Case{test::BeatStyle::Drone, false}, Case{test::BeatStyle::Sine, false},
                          Case{test::BeatStyle::UnderPinkNoise, true}}) {
        const test::BeatMaterial music = test::makeBeatMaterial(c.style, 30, 48000);
        SCOPED_TRACE(music.name);
        const BeatInfo info = trackBeats(music.samples, music.rate);
        if (c.beat) {
            EXPECT_GE(info.confidence, 0.3);
            EXPECT_LT(gridError(info, music), 0.02) << info.beatOffset;
        } else {
            EXPECT_LT(info.confidence, 0.3);
        }
    }
}

// Share of the grid's beats within 70 ms of a beat of the music, its half or its double tempo,
// whichever tempo the grid has; 0 when the grid has none of them.
double onBeatShare(const BeatInfo& info, const test::BeatMaterial& music, double from, double seconds) {
    const double ratio = info.bpm / music.bpm;
    std::vector<double> beats;
    for (std::size_t i = 0; i < music.beats.size(); ++i) {
        beats.push_back(music.beats[i] - from);
        if (std::fabs(ratio - 2) < 0.04 && i + 1 < music.beats.size()) {
            beats.push_back((music.beats[i] + music.beats[i + 1]) / 2 - from);
        }
    }
    if (std::fabs(ratio - 1) > 0.02 && std::fabs(ratio - 0.5) > 0.01 && std::fabs(ratio - 2) > 0.04) return 0;
    int grid = 0, hits = 0;
    for (double t = info.beatOffset; t < seconds; t += 60.0 / info.bpm, ++grid) {
        const bool hit = std::any_of(beats.begin(), beats.end(), [&](double b) { return std::fabs(b - t) <= 0.07; });
        hits += hit;
    }
    return grid > 0 ? double(hits) / grid : 0.0;
}

using test::DrumKit;
using test::Voice;

struct PlayedCase {
    test::DrumLoop loop;
    double from;  // seconds into the loop where the analysed 40 s begin
};

// Played loops of recorded kits whose grid once lay half a beat or an eighth off, or at a beat of
// two against one of three, with full confidence: each must now be on the beat and sure of it.
TEST(TrackBeats, PlayedLoopsLockOnTheirBeats) {
    ASSERT_TRUE(test::drumKitFolder()) << "hydrogen-drumkits is not installed (scripts/setup.sh)";
    const PlayedCase cases[] = {
        // Kick on every beat, bass note and hat on every off-beat, no snare: a DJ intro.
        {{"off-beat bass and hats", 124, 4,
          {{Voice::Kick, "X...X...X...X..."}, {Voice::Hat, "..x...x...x...x."}, {Voice::Bass, "..x...x...x...x."}},
          DrumKit::Electronic},
         0},
        // The same in the other electronic kit, whose kick is quieter below 150 Hz than the off-beat
        // bass note and whose hats looked accented in a bar of three where three beats last nearly
        // whole frames: once half a beat off, or unsure.
        {{"kick against a louder off-beat bass", 131.4, 4,
          {{Voice::Kick, "X...X...X...X..."}, {Voice::Hat, "..x...x...x...x."}, {Voice::Bass, "..x...x...x...x."}},
          DrumKit::OtherElectronic},
         0},
        {{"kick against a louder off-beat bass, slower", 118, 4,
          {{Voice::Kick, "X...X...X...X..."}, {Voice::Hat, "..x...x...x...x."}, {Voice::Bass, "..x...x...x...x."}},
          DrumKit::OtherElectronic},
         20},
        // Funk: kicks on 1, 1-and, 3-and and a sixteenth, backbeat with ghost notes, sixteenth hats.
        {{"funk with sixteenth hats", 104, 4,
          {{Voice::Kick, "X.x.......x..x.."}, {Voice::Snare, "....X..o.o..X..o"}, {Voice::Hat, "XoxoXoxoXoxoXoxo"}},
          DrumKit::Electronic, 0, 5},
         20},
        // Drum and bass: the kick on 1 and its eighth, the kick on 3-and.
        {{"drum and bass", 174, 4,
          {{Voice::Kick, "X.X.......X....."}, {Voice::Snare, "....X..o.o..X..o"}, {Voice::Ride, "xoxoxoxoxoxoxoxo"}},
          DrumKit::Acoustic, 0, 4},
         0},
        // Drum and bass with an 808 under the kicks on 1 and 3-and and a faint backbeat among eighth
        // hats: kicks on either side of the beat agree with the backbeat and keep telling the side.
        {{"drum and bass with an 808", 168, 4,
          {{Voice::Kick, "X.........x....."}, {Voice::Snare, "....X.......X..."}, {Voice::Hat, "x.x.x.x.x.x.x.x."},
           {Voice::Sub808, "X.........x....."}},
          DrumKit::OtherElectronic, 0, 0, 0, 0, 80},
         0},
        // Half-time trap: kicks on the sixteenths either side of the clap on 3 carry more of the drums'
        // onsets on the second and fourth sixteenths, which once took the grid a sixteenth off.
        {{"half-time trap with kicks around the clap", 139, 4,
          {{Voice::Kick, "X......x.x......"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
           {Voice::Sub808, "X......x.x......"}},
          DrumKit::ThirdElectronic, 0, 2, 0, 0, 912},
         20},
        // Kick pairs a sixteenth apart around the clap's beat: the first kick's ringing masks the second
        // one's onset, and the grid once lay a sixteenth early, read at the tempo or at half of it.
        {{"kick pairs around the clap", 146, 4,
          {{Voice::Kick, "X......xX......x"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
          DrumKit::OtherElectronic, 0, 0, 0, 0, 922},
         0},
        {{"kick pairs around the clap, half time", 142, 4,
          {{Voice::Kick, "X......xX......x"}, {Voice::Clap, "........X......."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
          DrumKit::Electronic, 0, 0, 0, 0, 925},
         0},
        // Trap with kicks on the sixteenths either side of the claps on 2 and 4: the kicks carry more of
        // the drums' onsets on the second and fourth sixteenths, and the grid once lay a sixteenth off
        // there, read at the tempo or, with the side of the half-length beat lost, at half of it.
        {{"kicks around the claps on 2 and 4", 142, 4,
          {{Voice::Kick, "X..x.x.....x.x.."}, {Voice::Clap, "....X.......X..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
           {Voice::Sub808, "X..x.x.....x.x.."}},
          DrumKit::ThirdElectronic, 0, 0, 0, 0, 1013},
         0},
        {{"kicks around the claps on 2 and 4, half time", 146.3, 4,
          {{Voice::Kick, "X..x.x.....x.x.."}, {Voice::Clap, "....X.......X..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
          DrumKit::Electronic, 0, 0, 0, 0, 1031},
         0},
        // A rock beat with a kick on the "and" of 2: the kick's click made the only accents of the quiet
        // off-beats' upper band, where a kick or snare on every beat fills it, and once took the grid
        // half a beat off against the drums.
        {{"rock with a kick on the and of 2", 98, 4,
          {{Voice::Kick, "X.....X.X......."}, {Voice::Snare, "....X.......X..."}, {Voice::Ride, "x.x.x.x.x.x.x.x."}},
          DrumKit::FourthAcoustic, 0, 4, 0, 0, 1416},
         0},
        // Reggaeton: a kick on every beat against a rim shot and an 808 off the beat. The rim's accents
        // once outvoted the kicks and took the grid half a beat off.
        {{"reggaeton with an 808 off the beat", 105.5, 4,
          {{Voice::Kick, "X...X...X...X..."}, {Voice::Rim, "...x..x....x..x."}, {Voice::Hat, "x.x.x.x.x.x.x.x."},
           {Voice::Sub808, "X..x..x.X..x..x."}},
          DrumKit::FourthAcoustic, 0, 3, 0, 0, 1714},
         0},
        {{"reggaeton with a bass off the beat", 100.7, 4,
          {{Voice::Kick, "X...X...X...X..."}, {Voice::Rim, "...x..x....x..x."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
           {Voice::Bass, "X..x..x.X..x..x."}},
          DrumKit::OtherAcoustic, 0, 3, 0, 0, 1519},
         0},
        // 6/8 at 72 dotted quarters: the eighths' quarter (108) once won through the tempo preference.
        {{"6/8", 72, 3,
          {{Voice::Kick, "X....."}, {Voice::Snare, "...X.."}, {Voice::Hat, "xooxoo"}, {Voice::Bass, "X....."}},
          DrumKit::Acoustic, 0, 4},
         0},
    };
    for (const PlayedCase& c : cases) {
        const test::BeatMaterial music = test::playDrumLoop(c.loop, c.from + 40, 44100);
        SCOPED_TRACE(music.name);
        ASSERT_FALSE(music.samples.empty());
        const auto first = std::ptrdiff_t(c.from * music.rate);
        const std::vector<float> window(music.samples.begin() + first, music.samples.end());
        const BeatInfo info = trackBeats(window, music.rate);
        EXPECT_GE(onBeatShare(info, music, c.from, 40), 0.95) << info.bpm << " BPM from " << info.beatOffset;
        EXPECT_GE(info.confidence, 0.3);
    }
}

// A tempo that drifts by 1 % either way is followed by one straight grid on the beats, or the grid
// is not trusted; played beats under pink noise 6 dB louder are trusted and on the beat; two drums
// as strong on either side of the beat, speech and rain are not trusted.
TEST(TrackBeats, ConfidenceOnPlayedTimingNoiseAndSoundsWithoutABeat) {
    ASSERT_TRUE(test::drumKitFolder()) << "hydrogen-drumkits is not installed (scripts/setup.sh)";
    struct Case {
        test::DrumLoop loop;
        std::uint32_t rate;
        bool sure;                   // trusted and on the beat, else on the beat or not trusted
        std::vector<double> starts;  // of the analysed 40 s
    };
    const test::DrumLoop drifting{"drift", 112, 4,
                                  {{Voice::Kick, "X.......X.x....."}, {Voice::Snare, "....X.......X..."},
                                   {Voice::Hat, "x.x.x.x.x.x.x.x."}, {Voice::Bass, "X.......X.x....."}},
                                  DrumKit::Acoustic, 0, 8, 0.01};
    test::DrumLoop noisy = drifting;
    noisy.name = "under noise";
    noisy.bpm = 120;
    noisy.humaniseMs = 0;
    noisy.drift = 0;
    noisy.noiseRatio = 2.0;
    const Case cases[] = {
        {drifting, 48000, false, {0, 20, 40}},
        {noisy, 44100, true, {0, 20, 40}},
        // Funk drifting by 1.2 %: a grid 1 % too fast met it exactly over half the window and half a
        // beat off over the rest, and was trusted.
        {{"drifting funk", 106, 4,
          {{Voice::Kick, "X.x.......x..x.."}, {Voice::Snare, "....X..o.o..X..o"}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
          DrumKit::Acoustic, 0, 9, 0.012, 0, 116},
         48000, false, {0}},
        // Funk whose kicks fall on three off-beats of the bar under a faint backbeat among sixteenth hats:
        // the kicks' side was once taken for the beat and trusted, although the beats carry more of the
        // backbeat's band and its accents.
        {{"funk with off-beat kicks under a soft rim shot", 101, 4,
          {{Voice::Kick, "x.x...x...x....."}, {Voice::Rim, "....o.......o..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
          DrumKit::OtherAcoustic, 0, 3, 0, 0, 1401},
         44100, false, {0, 20}},
        {{"funk with off-beat kicks and accented hats", 92, 4,
          {{Voice::Kick, "X..x..x...x...x."}, {Voice::Snare, "....X..o.o..X..o"}, {Voice::Hat, "XoxoXoxoXoxoXoxo"}},
          DrumKit::OtherElectronic, 0, 0, 0, 0, 1022},
         44100, false, {0, 20}},
        // Under the noise only the drums' low thumps still show the beat: once not trusted.
        {{"kick and off-beat bass under noise", 126, 4,
          {{Voice::Kick, "X...X...X...X..."}, {Voice::Hat, "..x...x...x...x."}, {Voice::Bass, "..x...x...x...x."}},
          DrumKit::OtherElectronic, 0, 0, 0, 2.0, 17},
         48000, true, {0, 40}},
        // Drum and bass and reggaeton under noise that rises in nearly every frame: the onsets above the
        // drums' low band showed the noise's own tempo near 120 BPM, and the beat was not trusted.
        {{"drum and bass under noise", 176, 4,
          {{Voice::Kick, "X.........X....."}, {Voice::Snare, "....X.......X..o"}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
          DrumKit::Electronic, 0, 0, 0, 2.0, 251},
         44100, true, {0, 20}},
        {{"reggaeton under noise", 88, 4,
          {{Voice::Kick, "X...X...X...X..."}, {Voice::Rim, "...x..x....x..x."}, {Voice::Hat, "x.x.x.x.x.x.x.x."},
           {Voice::Bass, "X.......X......."}},
          DrumKit::Acoustic, 0, 2, 0, 2.0, 1017},
         48000, true, {0, 20}},
        // Funk under noise whose kicks and hats recur every three sixteenths about as much as every
        // beat: once read at 4:3 of its tempo and trusted.
        {{"funk under noise", 100, 4,
          {{Voice::Kick, "X.x.......x..x.."}, {Voice::Snare, "....X..o.o..X..o"}, {Voice::Hat, "XoxoXoxoXoxoXoxo"}},
          DrumKit::Acoustic, 0, 4, 0, 2.0, 41},
         44100, false, {20}},
        // An acoustic bass drum on every beat against a louder 808 on every off-beat, even sixteenth
        // hats, no backbeat: nothing tells which drum is on the beat; once locked on the 808's side.
        {{"kick against a louder off-beat 808", 128, 4,
          {{Voice::Kick, "X...X...X...X..."}, {Voice::Sub808, "..x...x...x...x."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"}},
          DrumKit::OtherAcoustic, 0, 3, 0, 0, 310},
         44100, false, {0}},
        // The same under noise: the noise buries the acoustic drum more than the 808's narrow thump, so
        // the 808 seemed the stronger drum by far, and its side was trusted as the beat.
        {{"kick against a louder off-beat 808 under noise", 118, 4,
          {{Voice::Kick, "X...X...X...X..."}, {Voice::Sub808, "..x...x...x...x."}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
          DrumKit::OtherAcoustic, 0, 3, 0, 2.0, 114},
         48000, false, {0, 20}},
        // New jack swing whose kicks fall on one beat of the bar and on two of its off-beats, a clap
        // on the backbeat: the kicks pulled the grid onto the off-beats and it was trusted.
        {{"new jack swing", 108, 4,
          {{Voice::Kick, "X..x..x...X..x.."}, {Voice::Clap, "....X.......X..."}, {Voice::Hat, "xoxoxoxoxoxoxoxo"}},
          DrumKit::OtherElectronic, 0.25, 0, 0, 0, 102},
         48000, false, {0}},
        // New jack swing with hats on every swung sixteenth, too fast for a beat of half the length:
        // the grid on the second and fourth sixteenths was trusted.
        {{"swung new jack swing", 120.84, 4,
          {{Voice::Kick, "X..x..x...X....."}, {Voice::Clap, "....X.......X..."}, {Voice::Hat, "xxxxxxxxxxxxxxxx"},
           {Voice::Bass, "X..x..x...X....."}},
          DrumKit::ThirdAcoustic, 0.3, 3, 0, 0, 203},
         48000, false, {20}},
        // Trap whose kicks fall a sixteenth before and after the claps on 2 and 4, read at half the tempo:
        // the grid on the first of each pair of kicks was trusted a sixteenth early.
        {{"trap with kicks around the claps", 146, 4,
          {{Voice::Kick, "X....x....xx.x.."}, {Voice::Clap, "....X.......X..."}, {Voice::Hat, "x.x.xxx.x.x.xxxx"},
           {Voice::Sub808, "X....x....xx.x.."}},
          DrumKit::ThirdElectronic, 0, 0, 0, 0, 951},
         44100, false, {0}},
    };
    for (const Case& c : cases) {
        const test::BeatMaterial music = test::playDrumLoop(c.loop, c.starts.back() + 40, c.rate);
        ASSERT_FALSE(music.samples.empty());
        for (const double from : c.starts) {
            SCOPED_TRACE(c.loop.name + " from " + std::to_string(from) + " s");
            const std::vector<float> window(music.samples.begin() + std::ptrdiff_t(from * music.rate),
                                            music.samples.end());
            const BeatInfo info = trackBeats(window, music.rate);
            const double share = onBeatShare(info, music, from, 40);
            if (c.sure) {
                EXPECT_GE(info.confidence, 0.3);
                EXPECT_GE(share, 0.95) << info.bpm << " BPM from " << info.beatOffset;
            } else {
                EXPECT_TRUE(info.confidence < 0.3 || share >= 0.95) << info.confidence << " " << share;
            }
        }
    }
    for (const test::Beatless kind : {test::Beatless::Speech, test::Beatless::Rain}) {
        const test::BeatMaterial piece = test::makeBeatless(kind, 40, 44100);
        SCOPED_TRACE(piece.name);
        ASSERT_FALSE(piece.samples.empty());
        EXPECT_LT(trackBeats(piece.samples, piece.rate).confidence, 0.3);
    }
}

TEST(TrackBeats, SoundBoundsAndWindowsTooShortForATempo) {
    TempDir folder;
    // Two seconds of silence before the clicks of a window starting 1 s into the file.
    const fs::path late = makeClicks(folder, 120, 48000, 40, 2.0);
    const TrackEdge edge = analyzeTrackEdge(late, 1.0, 15.0);
    ASSERT_TRUE(edge.valid);
    EXPECT_DOUBLE_EQ(edge.windowStart, 1.0);
    EXPECT_NEAR(edge.firstSound, 1.0, 0.02);
    EXPECT_NEAR(edge.lastSound, 14.53, 0.03);  // the click at 15.5 s of the file, 30 ms long

    // Three seconds: sound bounds, but too short for four beats of the slowest tempo.
    const TrackEdge threeSeconds = analyzeTrackEdge(makeClicks(folder, 120, 44100, 6), 0, 0);
    EXPECT_TRUE(threeSeconds.valid);
    EXPECT_EQ(threeSeconds.bpm, 0.0);
    EXPECT_EQ(threeSeconds.confidence, 0.0);
    // Four seconds are enough.
    const TrackEdge fourSeconds = analyzeTrackEdge(makeClicks(folder, 120, 44100, 8), 0, 0);
    EXPECT_NEAR(fourSeconds.bpm, 120.0, 3.0);

    // Silence, too few samples, no rate and an unreadable file: all zeros.
    const std::vector<float> silence(48000 * 5, 0.0f);
    const std::vector<float> loud(4095, 0.5f);
    std::vector<float> onlyTheLastFrame(48000, 0.0f);
    std::fill(onlyTheLastFrame.end() - 1024, onlyTheLastFrame.end(), 0.5f);
    for (const BeatInfo& info : {trackBeats(silence, 48000), trackBeats(loud, 48000), trackBeats(silence, 0),
                                 trackBeats(onlyTheLastFrame, 48000)}) {
        EXPECT_EQ(info.bpm, 0.0);
        EXPECT_EQ(info.firstSound, 0.0);
        EXPECT_EQ(info.lastSound, 0.0);
    }
    const fs::path broken = folder / "broken.flac";
    std::ofstream(broken) << "not audio";
    const TrackEdge none = analyzeTrackEdge(broken, 5.0, 10.0);
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.windowStart, 0.0);
}

TrackEdge edgeOf(double bpm, double confidence, double windowStart, double beatOffset, double firstSound,
                 double lastSound) {
    return TrackEdge{bpm, beatOffset, confidence, firstSound, lastSound, windowStart, lastSound > 0};
}

TEST(PlanTransition, CasesOfCrossfadeAndBeatMatching) {
    struct Case {
        const char* name;
        TrackEdge current;
        double duration;
        TrackEdge next;
        double crossfade;
        bool beatMatch;
        TransitionPlan expected;
    };
    const TrackEdge none;
    const Case cases[] = {
        {"sound bounds of both edges", edgeOf(0, 0, 155, 0, 0, 43.2), 200, edgeOf(0, 0, 0, 0, 0.5, 40), 6, false,
         {192.25, 6, 0.48, false}},
        {"fade cut to half the track", none, 20, none, 15, false, {10, 10, 0, false}},
        {"fade never above 15 s", none, 300, none, 20, false, {285, 15, 0, false}},
        {"negative crossfade is a cut", none, 100, none, -1, false, {100, 0, 0, false}},
        {"tempi 4.8 % apart stay plain", edgeOf(120, 0.8, 155, 0.1, 0, 45), 200, edgeOf(126, 0.6, 0, 0.2, 0, 40), 6,
         true, {194, 6, 0, false}},
        {"weak tempo stays plain", edgeOf(120, 0.2, 155, 0.1, 0, 45), 200, edgeOf(120, 0.6, 0, 0.2, 0, 40), 6, true,
         {194, 6, 0, false}},
        {"without beat matching", edgeOf(120, 0.8, 155, 0.1, 0, 45), 200, edgeOf(123, 0.6, 0, 0.2, 0, 40), 6, false,
         {194, 6, 0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TransitionPlan plan = planTransition(c.current, c.duration, c.next, c.crossfade, c.beatMatch);
        EXPECT_NEAR(plan.start, c.expected.start, 1e-9);
        EXPECT_NEAR(plan.fade, c.expected.fade, 1e-9);
        EXPECT_NEAR(plan.nextOffset, c.expected.nextOffset, 1e-9);
        EXPECT_EQ(plan.beatLocked, c.expected.beatLocked);
    }
}

TEST(PlanTransition, BeatMatchingPlacesTheFadeOnBothGrids) {
    // 120 against 123 BPM: whole bars of the outgoing tempo, starting on its grid.
    const TrackEdge current = edgeOf(120, 0.8, 155, 0.1, 0, 45);
    const TrackEdge next = edgeOf(123, 0.6, 0, 1.2, 0.5, 40);
    const TransitionPlan plan = planTransition(current, 200, next, 6, true);
    EXPECT_TRUE(plan.beatLocked);
    EXPECT_NEAR(plan.fade, 6.0, 1e-9);  // round(6 / 0.5 / 4) = 3 bars of 2 s
    // The last grid beat (155.1 + k * 0.5) at or before 200 - 6.
    EXPECT_NEAR(plan.start, 193.6, 1e-9);
    // The earliest beat of the incoming grid at or after its sound (0.48 s): 1.2 - 60 / 123.
    EXPECT_NEAR(plan.nextOffset, 1.2 - 60.0 / 123.0, 1e-9);

    // A crossfade of 1 s at 120 BPM becomes one bar; at slow tempi a bar may pass 15 s.
    EXPECT_NEAR(planTransition(current, 200, next, 1, true).fade, 2.0, 1e-9);
    const TrackEdge slowA = edgeOf(70, 0.9, 0, 0, 0, 300), slowB = edgeOf(70, 0.9, 0, 0, 0, 40);
    EXPECT_NEAR(planTransition(slowA, 300, slowB, 15, true).fade, 4 * 4 * 60.0 / 70.0, 1e-9);
    // No grid beat early enough: the plain plan.
    const TrackEdge lateGrid = edgeOf(120, 0.8, 0, 9.9, 0, 10);
    EXPECT_FALSE(planTransition(lateGrid, 10, next, 2, true).beatLocked);
}

}  // namespace
}  // namespace velm

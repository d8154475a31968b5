// Follows the larger shape of a song from frame to frame: onsets, energy within the range heard so
// far, build-up, the breath before a drop, impacts, outro, calm and the current section.
#pragma once

#include <span>
#include <vector>

namespace velm {

// Section kinds of MusicState::section.
inline constexpr int kSectionCalm = 0;
inline constexpr int kSectionGroove = 1;
inline constexpr int kSectionBuildUp = 2;
inline constexpr int kSectionImpact = 3;
inline constexpr int kSectionPeak = 4;
inline constexpr int kSectionOutro = 5;

struct MusicState {
    float onsets = 0;          // onset strength over all bands, 0..1
    float bassOnsets = 0;      // onsets of the lowest quarter of the bands
    float trebleOnsets = 0;    // onsets of the upper third
    float fastEnergy = 0;      // fast level within the track's range (0.5 until known)
    float relativeEnergy = 0;  // medium level within the range
    float slowEnergy = 0;      // slow level within the range
    float trend = 0;           // -1..1, level falling or rising
    float buildUp = 0;         // 0..1
    float preDrop = 0;         // level dipping while a build-up is high
    float impact = 0;          // set at a hit, decays with 0.55 s
    float outro = 0;           // fade-out amount
    float calm = 1;            // calmness
    float impactNow = 0;       // strength of a hit in this very update, else 0
    int section = kSectionCalm;
    int previousSection = kSectionCalm;
    float sectionTime = 0;  // seconds since the last section change
    bool active = false;    // sound is present
};

class MusicDynamics {
public:
    // bands: normalised band values 0..1 (-100..-30 dB); drop: the analyser's drop of this frame;
    // hasSignal: the loudest band reached -70 dB. The reference stays valid until the next update.
    // Allocates only when the band count changes.
    const MusicState& update(std::span<const float> bands, bool drop, bool hasSignal, float dt);

    // Exponential follower with separate rise and fall time constants.
    struct Follower {
        float rise = 0;
        float fall = 0;
        float value = 0;
        void step(float x, float dt);
    };

private:
    struct BandStats {
        float bass = 0;
        float mean = 0;
        float flux = 0;        // all-band flux per band
        float bassFlux = 0;    // per band
        float trebleFlux = 0;  // per band
        float centroid = 0;    // sum of band position (0..1) times value
    };
    BandStats measureBands(std::span<const float> bands);
    void updateOnsets(const BandStats& stats, float dt);
    void updatePriming(const BandStats& stats, bool hasSignal, float dt);
    void updateRange(float medium, float dt);
    float position(float x) const;
    void updateBuildUp(float dt);
    void updateImpact(bool drop, float dt);
    void updateSection(float dt);
    int sectionCandidate() const;

    MusicState state;
    std::vector<float> previous;   // band values of the previous update
    bool primed = false;
    float warmUp = 0;              // seconds of sound while not primed
    float sincePriming = 0;
    float rangeLow = 0;
    float rangeHigh = 0;
    bool rangeKnown = false;
    float accumulator = 0;         // build-up
    float impactValue = 0;
    float coolDown = 0;            // seconds until the next hit may count
    int pendingKind = 0;
    bool pending = false;
    float pendingTime = 0;
    float fluxAverage = 0;
    float bassFluxAverage = 0;
    float trebleFluxAverage = 0;
    float positionShort = 0.5f;    // range position of the 0.1/0.5 level
    float positionLong = 0.5f;     // range position of the 2.5/3.5 level

    Follower fast{0.02f, 0.12f};
    Follower medium{0.9f, 2.2f};
    Follower slow{9, 18};
    Follower levelShort{0.1f, 0.5f};
    Follower levelLong{2.5f, 3.5f};
    Follower bassFast{0.1f, 0.5f};
    Follower bassSlow{2.5f, 3.5f};
    Follower onsets{0.01f, 0.12f};
    Follower bassOnsets{0.01f, 0.1f};
    Follower trebleOnsets{0.01f, 0.08f};
    Follower onsetEnergy{1.5f, 2.5f};
    Follower onsetEnergySlow{12, 12};
    Follower brightness{0.15f, 0.3f, 0.3f};
    Follower brightnessSlow{4, 4, 0.3f};
    Follower mediumTrend{1.2f, 1.2f};
    Follower trend{0.5f, 0.5f};
    Follower calm{1.5f, 1, 1};
    Follower outro{0.8f, 2.5f};
    Follower preDrop{0.05f, 0.25f};
};

}  // namespace velm

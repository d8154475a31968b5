// Voxel flight state: grid size by density, restarts, flight speed, the four-wave cap, wave life,
// field-of-view and elevation limits and the capped frame time; no GL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "scenes/SceneStateTest.h"
#include "scenes/VoxelFlight.h"

namespace velm {
namespace {

using test::TestFrame;

// Runs the flight on made-up frames and checks both what update returns, a block of counts and
// parameters for that frame, and what it keeps in its fields: speed, waves and camera. The helper
// fills in a 16:9 view and density 0 unless told otherwise. The first update, a new grid size or
// the restart flag starts the flight afresh and drops the waves. Waves age and speed eases from
// one update to the next, so the number and order of calls matter in these tests.
VoxelFlight::FrameInput inputOf(TestFrame& frame, float dt, float density = 0) {
    VoxelFlight::FrameInput in;
    in.audio = frame.get();
    in.dt = dt;
    in.density = density;
    in.aspect = 16.0f / 9.0f;
    return in;
}

TEST(VoxelFlight, GridSizeFollowsTheDensityInFourSteps) {
    struct Case {
        float density;
        int n;
    };
    // Each threshold belongs to the larger grid: 0.24 stays at 128 and 0.25 gives 160. Densities
    // outside 0 to 1 take the nearest end. NaN must land on 128, since every ordered comparison
    // with it is false and converting it to an integer is undefined.
    for (const Case& c : {Case{0, 128}, Case{0.24f, 128}, Case{0.25f, 160}, Case{0.5f, 192}, Case{0.74f, 192},
                          Case{0.75f, 224}, Case{1, 224}, Case{2, 224}, Case{-1, 128},
                          Case{std::numeric_limits<float>::quiet_NaN(), 128}}) {
        EXPECT_EQ(VoxelFlight::gridFor(c.density), c.n) << c.density;
    }
}

TEST(VoxelFlight, AGridChangeRestartsAndDropsTheWaves) {
    VoxelFlight flight;
    TestFrame beat;
    beat.frame.beat = true;
    SimBlock block = flight.update(inputOf(beat, 0.02f, 0.74f));
    EXPECT_EQ(block.counts[0], 4 * 192 * 192 + 8192);
    // Restart and wave are reported in the same frame, so the waves have to be cleared before the
    // beat adds its own; the other order would lose it.
    EXPECT_EQ(block.counts[2], 1);
    EXPECT_EQ(block.counts[1], 1) << "a wave of this frame's beat";
    block = flight.update(inputOf(beat, 0.02f, 0.74f));
    EXPECT_EQ(block.counts[2], 0);
    EXPECT_EQ(block.counts[1], 2);
    TestFrame quiet;
    // Going from 0.74 to 0.75 crosses from 192 to 224. The frame has no beat, so a wave count of 0
    // means that both older waves are gone.
    block = flight.update(inputOf(quiet, 0.02f, 0.75f));
    EXPECT_EQ(block.counts[0], 4 * 224 * 224 + 8192);
    EXPECT_EQ(block.counts[2], 1);
    EXPECT_EQ(block.counts[1], 0);
    EXPECT_FLOAT_EQ(block.params2[1], 224.0f);
    // 24 split over 224 cells is about 0.107.
    EXPECT_FLOAT_EQ(block.params2[2], 24.0f / 224.0f);
    flight.update(inputOf(beat, 0.02f, 0.75f));
    flight.restart = true;  // a mode change
    EXPECT_EQ(flight.update(inputOf(quiet, 0.02f, 0.75f)).counts[1], 0);
}

TEST(VoxelFlight, SpeedApproachesThreeInSilenceAndTenAtFullLevel) {
    for (const auto& [level, speed] : {std::pair{0.0f, 3.0f}, {1.0f, 10.0f}}) {
        VoxelFlight flight;
        TestFrame frame;
        frame.frame.level = level;
        // 1200 frames of 1/30 s give the speed 40 s to ease to its target.
        for (int i = 0; i < 1200; ++i) flight.update(inputOf(frame, 1 / 30.0f));
        EXPECT_NEAR(flight.speed, speed, 0.01f);
    }
}

TEST(VoxelFlight, AtMostFourWavesTheFifthReplacesTheOldest) {
    VoxelFlight flight;
    TestFrame quiet;
    // The restart of a fresh state is spent on a quiet frame, so the five beats that follow meet
    // an ordinary running flight.
    flight.update(inputOf(quiet, 0.02f));
    TestFrame beat;
    beat.frame.beat = true;
    beat.frame.bass = 0.5f;
    // A wave has age 0 in the frame of its beat. After five beats 0.05 s apart the ages would be
    // 0.2, 0.15, 0.1, 0.05 and 0; the fifth takes the slot of the 0.2 one.
    for (int i = 0; i < 5; ++i) flight.update(inputOf(beat, 0.05f));
    EXPECT_EQ(flight.waveCount, 4);
    std::array<float, 4> ages{};
    for (int k = 0; k < 4; ++k) ages[static_cast<std::size_t>(k)] = flight.waves[static_cast<std::size_t>(k)][2];
    // A replaced slot holds the newest wave, so slot order is not age order and the ages are
    // sorted first.
    std::sort(ages.begin(), ages.end());
    EXPECT_NEAR(ages[0], 0.0f, 1e-6f);
    EXPECT_NEAR(ages[3], 0.15f, 1e-5f) << "the wave of the first beat is gone";
    for (int k = 0; k < 4; ++k) {
        const auto& wave = flight.waves[static_cast<std::size_t>(k)];
        EXPECT_FLOAT_EQ(wave[3], 0.75f);
        // Each wave starts on the flight path: its first entry is the path's x at its second.
        EXPECT_FLOAT_EQ(wave[0], VoxelFlight::pathX(wave[1]));
    }
}

TEST(VoxelFlight, AWaveLivesFiveSeconds) {
    VoxelFlight flight;
    TestFrame quiet;
    TestFrame beat;
    beat.frame.beat = true;
    flight.update(inputOf(beat, 0.05f));
    // 99 frames bring the age to 4.95 s, still alive. Two more follow because a float sum of 100
    // steps may end just below or above 5; at 5.05 s the result is certain.
    for (int i = 0; i < 99; ++i) flight.update(inputOf(quiet, 0.05f));
    EXPECT_EQ(flight.waveCount, 1);
    flight.update(inputOf(quiet, 0.05f));
    flight.update(inputOf(quiet, 0.05f));
    EXPECT_EQ(flight.waveCount, 0);
}

TEST(VoxelFlight, FieldOfViewAndElevationAreLimited) {
    struct Case {
        float zoom, fov;
    };
    // The angle is 1.05 / zoom, kept within 0.25 to 1.7: zoom 10 gives 0.105, raised to 0.25, and
    // 0.5 gives 2.1, cut to 1.7. Zoom 0 counts as 1 instead of dividing by zero.
    for (const Case& c : {Case{10, 0.25f}, Case{1, 1.05f}, Case{0.5f, 1.7f}, Case{0, 1.05f}}) {
        VoxelFlight flight;
        TestFrame quiet;
        VoxelFlight::FrameInput in = inputOf(quiet, 0.02f);
        in.zoom = c.zoom;
        flight.update(in);
        EXPECT_FLOAT_EQ(flight.fieldOfView, c.fov) << c.zoom;
        EXPECT_NEAR(flight.tanHalf[1], std::tan(c.fov / 2), 1e-6f);
    }
    // Both signs stop at 1.3 rad, short of straight up or down at about 1.57.
    for (const float pitch : {-3.0f, 3.0f}) {
        VoxelFlight flight;
        TestFrame quiet;
        VoxelFlight::FrameInput in = inputOf(quiet, 0.02f);
        in.pitch = pitch;
        flight.update(in);
        EXPECT_NEAR(std::fabs(flight.forward[1]), std::sin(1.3f), 1e-5f);
    }
}

TEST(VoxelFlight, ALongFrameAdvancesAtMostFiftyMilliseconds) {
    VoxelFlight flight;
    TestFrame quiet;
    const SimBlock block = flight.update(inputOf(quiet, 1.0f));
    EXPECT_FLOAT_EQ(block.sim[0], 0.05f);
    EXPECT_FLOAT_EQ(flight.time, 0.05f);
    EXPECT_EQ(block.counts[3], simSeed(1));
    EXPECT_FLOAT_EQ(block.params[0], flight.eye[0]);
    // These two entries form a direction of length 1.
    EXPECT_NEAR(std::hypot(block.params[2], block.params[3]), 1.0f, 1e-6f);
    EXPECT_TRUE(std::isfinite(flight.viewProj[0]));
}

TEST(VoxelFlight, TheProjectionMapsNearAndFarPlanes) {
    VoxelFlight flight;
    TestFrame quiet;
    flight.update(inputOf(quiet, 0.02f));
    // Points straight ahead at 0.05 and 400 must land on the ends of OpenGL's depth range, -1 and
    // 1.
    for (const auto& [distance, depth] : {std::pair{0.05f, -1.0f}, {400.0f, 1.0f}}) {
        std::array<float, 4> clip{};
        const std::array<float, 4> point = {flight.eye[0] + flight.forward[0] * distance,
                                            flight.eye[1] + flight.forward[1] * distance,
                                            flight.eye[2] + flight.forward[2] * distance, 1};
        for (std::size_t r = 0; r < 4; ++r) {
            // The matrix is stored column by column, so row r of column c sits at c * 4 + r;
            // swapping them would apply the transpose.
            for (std::size_t c = 0; c < 4; ++c) clip[r] += flight.viewProj[c * 4 + r] * point[c];
        }
        EXPECT_NEAR(clip[2] / clip[3], depth, 1e-3f);
        // A point on the view axis stays in the middle of the picture at any distance, so x is 0
        // even before the division.
        EXPECT_NEAR(clip[0], 0.0f, 1e-3f);
    }
}

}  // namespace
}  // namespace velm

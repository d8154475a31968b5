// Mode 49 "Regenteich": a night pond seen from a slowly circling camera, into which rain drops fall
// as analytic ring waves; the cover lies on the pond floor. The CPU keeps a ring of 22 drops and
// hands them to one full-screen shader as uniforms. Main thread, GL context current.
#pragma once

#include "audio/AudioFrame.h"
#include "render/Gl.h"

#include <array>
#include <cstdint>

namespace velm {

class RainPond {
public:
    static constexpr int kDropSlots = 22;

    struct FrameInput {
        const AudioFrame* audio = nullptr;  // this frame's analysis
        float time = 0;                     // seconds, the frame block's clock
        float dt = 0;                       // frame time in seconds
        float yaw = 0;                      // the mouse view
        float pitch = 0;
        float zoom = 1;
    };

    // The shader's camera uniforms of one frame.
    struct Camera {
        std::array<float, 4> camera{};      // eye xyz, focal factor
        std::array<float, 4> look{};        // viewing direction, wave height
        std::array<float, 4> coverFrame{};  // direction of the cover's right edge on the floor
    };

    // Builds the program; false (the builder logged why) when it cannot be built.
    bool init();
    // Advances the drops and the camera, then draws one full-screen triangle into the bound target.
    void draw(const FrameInput& input);
    // The state part of draw: kick, impact and drizzle drops, and the camera's slow orbit.
    void update(const FrameInput& input);
    // The camera of the current orbit and the given mouse view.
    Camera camera(const FrameInput& input) const;
    // What a mode change does: an empty drop ring; orbit and random numbers run on.
    void restart();

    gl::Program program;                        // the rain pond program
    std::array<float, 4 * kDropSlots> drops{};  // per drop x, z, birth time, strength (0 = free)
    int nextDrop = 0;                           // ring slot written next
    float rainCarry = 0;                        // drizzle drops owed, fractional
    float orbit = 0;                            // slow camera angle in radians
    std::uint32_t rng = 2654435769u;            // the scene's random generator state

private:
    void addDrop(float x, float z, float birth, float strength);
    float random();
};

}  // namespace velm

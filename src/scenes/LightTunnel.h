// Mode 4 "Tunnel": a flight through a winding tube of thin glowing lines. 44 rings stream towards
// the camera, their radius follows the spectrum, beats send light gates down the tube; the CPU fills
// two small uniform arrays per frame and the vertex shader builds every line. Main thread, context
// current; drawn with additive blending already on.
#pragma once

#include "render/Gl.h"
#include "scenes/SceneInput.h"
#include "scenes/SceneMath.h"

#include <array>

namespace velm {

class LightTunnel {
public:
    static constexpr int kRings = 44;
    static constexpr int kGates = 8;

    using FrameInput = SceneFrameInput;

    struct Gate {
        float z = 0;         // world z
        float strength = 0;  // 0 = free slot
    };

    bool init();
    // Updates the flight, rings, gates and camera, then draws the 2464 line pieces.
    void draw(const FrameInput& input);
    // The state part of draw.
    void update(const FrameInput& input);
    // Projection x view of the current state.
    Mat4 viewProjection(const FrameInput& input) const;
    // What a mode change does: the field-of-view spring starts again and no gate is left.
    void restart();

    gl::Program program;                  // tunnel_lines program
    std::array<float, 4 * kRings> ringA{};  // relative z, centre x, centre y, nearness
    std::array<float, 4 * kRings> ringB{};  // spectrum value, twist, gate, 0
    std::array<Gate, kGates> gates{};
    float travel = 0;       // distance flown
    float speed = 8;        // units per second
    float twistPhase = 0;   // turns the ring lobes
    float bank = 0;         // smoothed roll into bends
    float fov = 0;          // vertical field of view in degrees (55 after the first frame)
    float fovVelocity = 0;  // of the field-of-view spring
    bool firstFrame = true;

private:
    void updateGates(const AudioFrame& audio);
    void updateRings(const AudioFrame& audio);
    // The first free slot, or when all are in use the one farthest back (largest z).
    void placeGate(float z, float strength);
};

}  // namespace velm

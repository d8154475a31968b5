// Mode 51 "Lichtblüte": a flower of 144 translucent petals on the golden angle with 377 glowing
// seeds and 4000 pollen grains. A build-up closes it into a bud, a hit throws it open with a bounce
// and sprays pollen, beats light one spiral family of petals, calm passages let it breathe. The CPU
// keeps a few smoothed values; the vertex shaders build all geometry. Main thread, context current;
// drawn with additive blending on (the petals switch to alpha blending for their own draw).
#pragma once

#include "render/Gl.h"
#include "scenes/SceneInput.h"
#include "scenes/SceneMath.h"

namespace velm {

class LightBloom {
public:
    using FrameInput = SceneFrameInput;

    struct Camera {
        Vec3 eye{};
        Vec3 forward{};  // unit vector from the eye to the target
        Mat4 viewProj{};
    };

    LightBloom() = default;
    LightBloom(const LightBloom&) = delete;
    LightBloom& operator=(const LightBloom&) = delete;
    ~LightBloom();  // the point program first, then the petal program

    bool init();
    // Updates the flower and draws petals, seeds and pollen.
    void draw(const FrameInput& input);
    // The state part of draw.
    void update(const FrameInput& input);
    Camera camera(const FrameInput& input) const;
    // The opening the shaders get: capped at 1.3 however far a hit throws the flower open.
    float shaderOpening() const;
    // What a mode change does: a nearly closed flower at rest, no flash, no burst.
    void restart();

    gl::Program petalProgram;   // bloom_petal program
    gl::Program pointProgram;   // bloom_points program
    float open = 0.8f;          // opening spring: 0 bud .. 1 wide, more after a hit
    float openVelocity = 0;
    float build = 0;            // smoothed build-up
    float calmness = 0;         // smoothed calm (1 without sound)
    float glow = 0.4f;          // glow from the heart
    float spiralPosition = 0;   // which spiral family is lit, 0..1
    float spiralGlow = 0;       // brightness of the lit family
    float flash = 0;            // flash after a hit
    float burstAge = 100;       // seconds since the last pollen burst
    float hue = 0;              // slow palette drift, 0..2
    float rotation = 0;         // of the flower, radians
    float orbit = 0;            // camera orbit angle, radians

private:
    void drawPetals(const Camera& view, const AudioFrame& audio, float time) const;
    void drawPoints(const Camera& view, const AudioFrame& audio, const FrameInput& input) const;
};

}  // namespace velm

// Mode 29 "Medusa": eight glowing jellyfish drift through dark water. Each contracts its bell on the
// beat, every few beats or on its own in quiet music, is steered by a wander, a pull in a build-up
// and a soft boundary, and trails ten tentacles and four mouth arms simulated on the CPU as Verlet
// chains. Water, snow and bells are procedural; the strand points reach the GPU through one buffer
// texture. Main thread, GL context current; drawn with additive blending already on.
#pragma once

#include "audio/AudioFrame.h"
#include "render/Gl.h"
#include "scenes/SceneInput.h"
#include "scenes/SceneMath.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velm {

// One strand: points from the root (three floats each) and their previous positions.
struct JellyChain {
    std::vector<float> positions;
    std::vector<float> previous;
    int count = 0;
    float segment = 0;  // rest length between neighbours
};

class JellyfishSea {
public:
    static constexpr int kAnimals = 8;
    static constexpr int kTentacles = 10;
    static constexpr int kTentaclePoints = 30;
    static constexpr int kArms = 4;
    static constexpr int kArmPoints = 18;
    static constexpr int kPointsPerAnimal = kTentacles * kTentaclePoints + kArms * kArmPoints;  // 372
    static constexpr int kStagingFloats = kAnimals * kPointsPerAnimal * 2 * 4;                  // 23808
    static constexpr float kStrokeGuard = 0.448f;  // a contraction cannot restart sooner

    using FrameInput = SceneFrameInput;

    struct Animal {
        Vec3 position{};
        Vec3 velocity{};
        Vec3 direction{0.0f, 1.0f, 0.0f};
        float strokeTime = 0;
        float size = 1;
        std::array<JellyChain, kTentacles> tentacles;
        std::array<JellyChain, kArms> arms;
        int every = 1;
        int index = 0;
        float timer = 2;
        float seed = 0;
        float sparkAge = 2;
        float glow = 0;
    };

    using Camera = SceneCamera;

    // The bell's contraction over seconds since a stroke began: closes in 0.28 s, relaxes slowly.
    static float contraction(float strokeTime);

    bool init();
    // Advances the animals and draws one frame into the bound scene framebuffer.
    void draw(const FrameInput& input);
    // The state part of draw: swimming, strands, staging data, camera.
    Camera update(const FrameInput& input);

    gl::Program waterProgram;
    gl::Program bellProgram;
    gl::Program strandProgram;
    gl::Program snowProgram;
    gl::Buffer strandBuffer;
    gl::Texture strandTexture;
    std::vector<float> staging;
    std::array<Animal, kAnimals> animals;
    std::array<float, 4 * kAnimals> bellA{};
    std::array<float, 4 * kAnimals> bellB{};
    std::array<float, 4 * kAnimals> bellC{};
    float time = 0;
    int beats = 0;
    float buildUp = 0;
    float outro = 0;
    float flash = 0;
    float wave = 0;
    float waveRadius = 0;
    float light = 1;
    float orbit = 0;
    Vec3 centre{};
    bool restart = true;
    std::uint32_t rng = 1821285621u;

private:
    void spawn();
    float random();
    void swim(Animal& animal, const AudioFrame& audio, bool beat, bool impact, float s, float dt);
    void moveStrands(Animal& animal, const std::array<float, 4>& q, float c1, float s);
    void stage(const Animal& animal);
};

}  // namespace velm

// The parameter block of a GPU simulation step (std140, uniform-buffer binding 1, 320 bytes), as
// shaders/particle_sim.glsl declares it. Each user owns one buffer of this size and uploads it whole
// once per step.
#pragma once

#include <array>
#include <cstdint>

namespace velm {

struct SimBlock {
    std::array<float, 4> sim{};                           // x step time, y simulation time, z beat push, w free
    std::array<std::int32_t, 4> counts{};                 // x particles, y explosions, z restart, w seed
    std::array<float, 4> params{};                        // per simulation
    std::array<std::array<float, 4>, 8> burst{};          // fireworks: xy place, z strength, w hue
    std::array<std::array<std::int32_t, 4>, 8> burstRange{};  // fireworks: x first, y count, z kind
    std::array<float, 4> params2{};                       // per simulation
};

static_assert(sizeof(SimBlock) == 320, "SimBlock must match the std140 block of particle_sim.glsl");

// The random seed of a step (uSimCounts.w) from the user's own step counter, incremented before each step.
inline std::int32_t simSeed(std::uint32_t step) {
    return static_cast<std::int32_t>((step * 2654435761u) >> 1);
}

}  // namespace velm

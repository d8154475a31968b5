// Exponential followers: how every value that follows the sound moves toward its target, the same
// at any frame rate.
#pragma once

#include <cmath>

namespace velm {

// The share of the remaining distance covered in dt seconds with time constant tau (seconds, > 0).
inline float followShare(float dt, float tau) { return 1.0f - std::exp(-dt / tau); }

// value moved toward target over dt seconds with time constant tau.
inline float follow(float value, float target, float dt, float tau) {
    return value + followShare(dt, tau) * (target - value);
}

}  // namespace velm

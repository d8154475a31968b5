// A colour as three floats, each meant to lie in 0..1: settings colours, cover colours, palettes
// and light colours.
#pragma once

namespace velm {

struct Color3 {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;

    friend bool operator==(const Color3&, const Color3&) = default;
};

}  // namespace velm

// Two equally sized floating-point textures, each with a framebuffer, for grid simulations that read
// one side and render the next state into the other. The grids are toroidal (wrap repeat).
#pragma once

#include "render/Gl.h"

#include <array>

namespace velm {

class PingPongField {
public:
    struct Side {
        gl::Texture texture;          // 2-D float texture, linear, wrap repeat
        gl::Framebuffer framebuffer;  // texture as colour attachment 0; destroyed first
    };

    // (Re)creates both sides for a new size and clears them to the four floats of clearColor; false
    // (and nothing touched) when the size is unchanged. A true result tells the owner to re-seed.
    bool ensure(GLenum internalFormat, int width, int height, const float* clearColor);

    std::array<Side, 2> sides;
    int current = 0;  // side holding the newest state; users render into the other, then set 1 - current
    int width = 0;    // as last requested
    int height = 0;
};

}  // namespace velm

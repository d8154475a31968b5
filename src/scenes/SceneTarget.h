// The offscreen colour target a scene draws into before it reaches the scene framebuffer.
#pragma once

#include "render/Gl.h"

namespace velm {

// Makes a texture of one GL_R11F_G11F_B10F level at width x height with linear filters (and
// clamp-to-edge wrapping when asked) and a new framebuffer with it as colour attachment 0; the
// draw-framebuffer binding is put back. False when the framebuffer is not complete (the objects are
// kept either way).
bool makeSceneTarget(gl::Texture& texture, gl::Framebuffer& framebuffer, int width, int height, bool clampToEdge);

}  // namespace velm

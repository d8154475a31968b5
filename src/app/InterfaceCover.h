// The interface's now-playing cover as the renderer's cover fields, so the cover backdrop, the cover
// transition and the cover colours follow the music.
#pragma once

#include "render/Renderer.h"

namespace velm {

class Ui;

// Sets the cover fields of `input`: the texture, its width / height and its three colours while the
// interface has a cover (else no texture, aspect 1 and white), and `coverChanged` from the frame's
// track-changed flag.
void handOverInterfaceCover(RenderInput& input, const Ui& ui, bool trackChanged);

}  // namespace velm

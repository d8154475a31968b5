/*
 * Copies the cover state of the interface into the render input; a texture name of 0 means no
 * cover and selects the neutral values.
 */
#include "app/InterfaceCover.h"

#include <algorithm>

#include "ui/Ui.h"

namespace velm {

void handOverInterfaceCover(RenderInput& input, const Ui& ui, bool trackChanged) {
    const CoverArt& cover = ui.nowPlaying.coverArt;
    const GLuint texture = cover.current.texture.get();
    input.coverTexture = texture;
    // A 600 by 300 cover gives 2.0; the lower bound of 1 prevents a division by zero height.
    input.coverAspect = texture != 0 ? static_cast<float>(cover.current.width) /
                                           static_cast<float>(std::max(cover.current.height, 1))
                                     : 1.0f;
    input.coverColors = texture != 0 ? cover.colors : CoverArt::whiteColors();
    input.coverChanged = trackChanged;
}

}  // namespace velm

// Synchronised lyrics over the picture: the current line large with a glow that pulses with the
// beat, its sung part filling from left to right in the palette's colours, the neighbouring lines
// small and faded, gliding into place when the line changes. Main thread.
#pragma once

#include "core/Color3.h"
#include "ui/OverlayDraw.h"

#include <array>
#include <string>

namespace velm {

struct UiContext;
struct Lyrics;

class LyricsOverlay {
public:
    static constexpr double kLookAhead = 0.12;  // seconds the lines run ahead of the sound
    static constexpr float kMinShrink = 0.55f;  // a long line shrinks to no less than this

    // The last line whose time is at most `time`; -1 before the first line or without lines.
    static int currentLine(const Lyrics& lyrics, double time);
    // Size factor of a line `width` wide in `maxWidth`: 1 when it fits, else down to kMinShrink.
    static float shrink(float width, float maxWidth);
    // Colour of the sung slice centred at u (0..1) of the line: c1 over c2 to c3, lightened after a drop.
    static Color3 sliceColour(float u, const std::array<Color3, 3>& palette, float flash);

    // The animation of one frame: fade towards `wanted`; hidden (nothing `showable`, or faded out)
    // forgets the line and returns false; otherwise the line change with its scroll (jumps of up to
    // three lines glide, bigger ones cut) and the decays of scroll and drop flash, and true.
    bool advance(float dt, bool wanted, bool showable, int current, bool drop);

    // Draws the lyrics of the media controller's lyrics service for the displayed track.
    void draw(const UiContext& context, const ui::OverlayFrame& frame, const std::string& displayTitle,
              double displayPosition);

    float lyricsAlpha = 0;   // opacity of the whole overlay
    float lyricsScroll = 0;  // scroll offset in lines, decaying to 0
    int lyricsLine = -1;     // current line as last drawn; the now-playing tracking resets it to -1
    float lyricsFlash = 0;   // drop flash, 1 on a drop frame, decaying
};

}  // namespace velm

// The media bar: a floating panel near the bottom edge over the picture with what plays (an own file,
// an own station or another player's track), its cover, the transport buttons, the radio time shift
// and song saving, mute and volume, the music panel's button and a second row that is a seek bar or
// the two source buttons. It fades in near the pointer or with the interface's controls and tells
// the other panels how much of the bottom it covers. Main thread only.
#pragma once

#include <string>

#include "ui/UiContext.h"

namespace velm {

struct TrackDisplay;

// What the bar reads and writes of the interface around it in one frame.
struct MediaBarFrame {
    float scale = 1;                  // the interface scale
    bool controlsVisible = false;     // the idle fade's state
    const TrackDisplay& track;        // now playing
    unsigned int coverTexture = 0;    // the current cover; 0 none
    bool& musicPanelOpen;
    bool& musicPanelRadio;            // true: the panel shows its radio tab
    std::string& toastText;           // the status toast
    float& toastTime;
};

// Where the bar stands in a display of the given size; `frameHeight` is the font's framed height,
// the second row's height while nothing is loaded.
struct MediaBarGeometry {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};
MediaBarGeometry mediaBarGeometry(float displayWidth, float displayHeight, float scale, bool idle, float frameHeight);

// The pointer counts as near above the bar's top less 50 s and within 40 s of its sides; only while
// the window has the focus.
bool pointerNearMediaBar(const MediaBarGeometry& bar, float pointerX, float pointerY, float scale, bool focused);

// One frame of the fade toward `target` (0 or 1): quick in, slow out.
float fadeMediaBar(float alpha, float target, float dt);

// The text as it is when it fits `maxWidth` pixels in the current font, else cut at a character
// boundary and ended with "…"; "…" alone when nothing else fits. Needs a current ImGui frame.
std::string ellipsize(std::string text, float maxWidth);

// "m:ss" of the whole seconds (fraction dropped); below 0 counts as 0.
std::string formatBarTime(double seconds);

class MediaBar {
public:
    // Updates the fade, draws the bar and carries out this frame's clicks. Does nothing at all (the
    // fade and the covered height keep their values) while the context has no media controller.
    void draw(UiContext& context, UiActions& actions, const MediaBarFrame& frame);

    float mediaBarAlpha = 0;   // opacity 0..1
    float mediaBarHeight = 0;  // pixels kept clear at the bottom: bar + 16 s while visible, else 0
    bool seekDragging = false; // the seek bar is dragged; the interface counts it as activity
    float seekTarget = 0;      // seconds under the pointer while dragging

private:
    void drawFirstRow(UiContext& context, const MediaBarFrame& frame, bool otherShown);
    void drawSeekBar(MediaController& media, float scale);
};

}  // namespace velm

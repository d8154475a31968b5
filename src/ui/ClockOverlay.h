// The local time over the picture, as digits or as an analog face, in one of six places and three
// sizes, clear of the media bar and of the remote control's code. It reads the time through a clock
// the owner may replace (tests set it). Main thread.
#pragma once

#include "ui/OverlayDraw.h"

#include <array>
#include <chrono>
#include <functional>
#include <string>

namespace velm {

struct UiContext;

struct ClockTime {
    int hour = 0;    // 0-23, local
    int minute = 0;
    int second = 0;
    int millis = 0;  // within the second
};

class ClockOverlay {
public:
    struct Hands {
        float hour = 0;    // degrees clockwise from 12 o'clock
        float minute = 0;
        float second = 0;  // ticks once per second
    };
    // The screen rectangle of the corner code or party card: min x, min y, max x, max y; all 0 = none.
    using Rect = std::array<float, 4>;

    // The wall-clock time as local time (the time zone of the process).
    static ClockTime localTime(std::chrono::system_clock::time_point when);
    static Hands hands(const ClockTime& time);
    // "%02d:%02d:%02d" with seconds, else "%02d:%02d".
    static std::string digits(const ClockTime& time, bool seconds);
    // Top-left corner of a w x h clock at `position` (0..5, out-of-range values clamped) in a
    // display of W x H; `bar` is the media bar's visible height.
    static ImVec2 place(int position, ImVec2 display, float w, float h, float scale, float bar);
    // The clock's top moved clear of the code when the two overlap: a bottom-row clock above it,
    // a top-row clock below it, each 12 x scale away.
    static float dodge(int position, ImVec2 topLeft, float w, float h, const Rect& qr, float scale);

    void draw(const UiContext& context, const ui::OverlayFrame& frame, const Rect& qrOverlayRect);

    // What "now" is; the system clock unless a test sets its own.
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

}  // namespace velm

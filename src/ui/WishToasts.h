// Announces each guest's wish in party mode: a pill at the top centre with the track's round cover,
// "<guest> wünscht sich „<title>“" and the artist with the track's place in the queue. One toast at a
// time, oldest first, at most four waiting. Main thread.
#pragma once

#include "ui/OverlayDraw.h"

#include <deque>
#include <filesystem>
#include <string>

namespace velm {

struct UiContext;
class CoverCache;

class WishToasts {
public:
    struct WishToast {
        std::string who;              // the guest's display name; may be empty
        std::string title;
        std::string artist;
        std::filesystem::path cover;  // the audio file whose thumbnail is shown
        int place = 0;                // 1 plays next, more: place in the queue, 0 or less unknown
        float age = 0;                // seconds shown; only the front toast ages
    };

    static constexpr std::size_t kMaxToasts = 4;
    static constexpr float kAloneSeconds = 5.5f;
    static constexpr float kCrowdedSeconds = 3.2f;
    static constexpr float kFadeIn = 0.35f;
    static constexpr float kFadeOut = 0.4f;

    // Queues a toast; with four already queued the oldest is dropped.
    void show(std::string who, std::string title, std::string artist, std::filesystem::path cover, int place);
    // Display time of the front toast: 5.5 s alone, 3.2 s while others wait.
    float displayTime() const;
    // The frame's ageing: party mode off empties the queue; the front toast ages and is removed past
    // its display time. True when the front toast is to be drawn this frame.
    bool advance(float dt, bool party);
    // Opacity and slide of the front toast: min(fade-in, fade-out), and 1 - fade-in.
    float opacity() const;

    // The two lines of the front toast: header and quoted title, and artist · place.
    static std::string header(const std::string& who);
    static std::string secondLine(const std::string& artist, int place);

    void draw(const UiContext& context, const ui::OverlayFrame& frame, CoverCache& thumbs);

    std::deque<WishToast> wishToasts;  // oldest first
};

}  // namespace velm

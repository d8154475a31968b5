// The card that announces a new track in the lower left corner: cover, title, artist, album line and
// the guest who wished it, entering one after another, held for `title_seconds`, leaving one after
// another (quickly when the next track interrupts it). The now-playing tracking starts and times it;
// `draw` paints it on the background draw list. Main thread.
#pragma once

#include "ui/NowPlayingTracker.h"
#include "ui/OverlayDraw.h"

#include <array>
#include <filesystem>
#include <string>

namespace velm {

struct UiContext;

// "album  ·  source" for another player's track, the source alone without an album, else the album.
std::string overlayAlbumLine(const std::string& album, const std::string& source, bool known);

class TitleCard {
public:
    static constexpr float kFadeIn = 0.55f;
    static constexpr float kStagger = 0.09f;
    static constexpr float kFadeOut = 0.5f;
    static constexpr float kFastFadeOut = 0.3f;
    static constexpr float kFastStagger = 0.04f;
    static constexpr float kCoverWait = 0.6f;

    enum Element { kCover, kTitle, kArtist, kAlbum, kWish, kElements };

    struct Phase {
        bool present = false;
        float entry = 0;    // e: 0 before the entry, 1 in place
        float opacity = 0;  // (1 - exit) x entry
        float slide = 0;    // 1 before the entry, 0 in place, -1 gone
    };

    // The card's two steps in the now-playing update, called right after NowPlayingTracker::update
    // with what it returned: on a new track key trackChanged, then every frame frameStep.
    void follow(NowPlayingTracker& tracker, bool keyChanged, const UiContext& context, float dt,
                const ui::WishedBy& wishedBy);
    // The now-playing tracking saw a new track key: a showing card leaves the fast way and the new
    // card waits (when it has a title and cards are on).
    void trackChanged(const std::string& newTitle, int titleSeconds);
    // Every frame after the cover loader's update: ages the card and the waiting, and starts the
    // waiting card from `display` once the cover is there, none is loading, or it waited 0.6 s; a
    // starting card releases the loader's previous cover. `wishedBy` is asked in party mode only.
    void frameStep(float dt, const TrackDisplay& display, CoverArt& cover, bool party, const ui::WishedBy& wishedBy,
                   int titleSeconds);

    // Elements present besides the title.
    int extraElements() const;
    // The showing card is past its last element's leaving (the next draw removes it).
    bool ended() const;
    // Entry, exit and slide of every element at the card's age.
    std::array<Phase, kElements> phases() const;

    // Draws the card with the loader's covers; a card that ends showing the previous cover releases it.
    void draw(const UiContext& context, const ui::OverlayFrame& frame, CoverArt& cover);

    TrackDisplay titleCard;     // copy of the record the card started with
    int titleCardCover = 0;       // 0 none, 1 the current cover, 2 the previous cover
    float titleCardAge = -1;      // seconds since the card started; -1 no card
    float titleCardHold = 0;      // age at which the leaving starts
    bool titleCardFast = false;   // leaving the fast way
    std::string titleCardWish;    // the guest who wished the track
    float titleCardPending = -1;  // seconds a track change waits for its card; -1 none

private:
    void start(const TrackDisplay& display, bool hasCurrentCover, bool party, const ui::WishedBy& wishedBy,
               int titleSeconds);
};

}  // namespace velm

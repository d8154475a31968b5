// The card that announces a new track in the lower left corner: cover, title, artist, album line and
// the guest who wished it, entering one after another, held for `title_seconds`, leaving one after
// another (quickly when the next track interrupts it). The now-playing tracking starts and times it;
// `draw` paints it on the background draw list. Main thread.
#pragma once

#include "ui/OverlayDraw.h"

#include <array>
#include <filesystem>
#include <string>

namespace velm {

struct UiContext;

// "album  ·  source" for another player's track, the source alone without an album, else the album.
std::string overlayAlbumLine(const std::string& album, const std::string& source, bool known);

// The texts of the now-playing record the card shows.
struct TitleCardTrack {
    std::string title;
    std::string artist;
    std::string album;
    std::string source;  // another player's name; empty for own playback
    bool known = false;  // the record shows another player's track
    std::filesystem::path path;
};

// The cover loader's two textures as the card sees them.
struct TitleCardCovers {
    unsigned current = 0;  // texture name, 0 none
    int currentWidth = 0;
    int currentHeight = 0;
    unsigned previous = 0;
    int previousWidth = 0;
    int previousHeight = 0;
};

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

    // The now-playing tracking saw a new track key: a showing card leaves the fast way and the new
    // card waits (when it has a title and cards are on).
    void trackChanged(const std::string& newTitle, int titleSeconds);
    // Every frame after the cover loader's update: ages the card and the waiting, and starts the
    // waiting card from `display` once its cover is there, none is coming, or it waited 0.6 s. True
    // when the cover loader's previous texture must be released now (a card started).
    bool frameStep(float dt, const TitleCardTrack& display, bool hasCurrentCover, bool coverLoading, bool party,
                   const ui::WishedBy& wishedBy, int titleSeconds);

    // Elements present besides the title.
    int extraElements() const;
    // Entry, exit and slide of every element at the card's age.
    std::array<Phase, kElements> phases() const;

    // Draws the card; true when the card ended showing the previous cover, which is to be released.
    bool draw(const UiContext& context, const ui::OverlayFrame& frame, const TitleCardCovers& covers);

    TitleCardTrack titleCard;     // copy of the record the card started with
    int titleCardCover = 0;       // 0 none, 1 the current cover, 2 the previous cover
    float titleCardAge = -1;      // seconds since the card started; -1 no card
    float titleCardHold = 0;      // age at which the leaving starts
    bool titleCardFast = false;   // leaving the fast way
    std::string titleCardWish;    // the guest who wished the track
    float titleCardPending = -1;  // seconds a track change waits for its card; -1 none

private:
    void start(const TitleCardTrack& display, bool hasCurrentCover, bool party, const ui::WishedBy& wishedBy,
               int titleSeconds);
};

}  // namespace velm

// Leads guests to the phone remote control: a QR code of its address in a corner of the window with
// a title under it, or, in party mode, the party card with the next three tracks of the queue (cover,
// title, artist, the guest who wished it) above the code and a short request hint. Drawn on the
// background draw list, behind every window. Main thread.
#pragma once

#include "ui/OverlayDraw.h"
#include "ui/QrCode.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace velm {

struct UiContext;
class CoverCache;
class MediaController;

class QrOverlay {
public:
    // One upcoming track of the party card.
    struct Row {
        std::string title;
        std::string artist;
        std::string wisher;
        std::filesystem::path path;
    };
    static constexpr std::array<float, 3> kCornerSides = {120, 170, 240};
    static constexpr std::array<float, 3> kCardSides = {124, 150, 196};

    // The address phones open: the relay link when there is one, else the first LAN address.
    static std::string address(const std::string& relayLink, const std::vector<std::string>& lanUrls);
    // The `remote_qr_size` setting clamped to 0..2.
    static int sizeIndex(int setting);
    // Pixel side of the corner code: floor(min(0.4 x display height, nominal x scale)).
    static float cornerSide(int sizeSetting, float scale, float displayHeight);
    // The tracks after the current one of a playing file, at most three, with their wishers.
    static std::vector<Row> upcoming(const MediaController* media, const ui::WishedBy& wishedBy);

    // The corner code or the party card of `address` (empty, or too long for a code: nothing). `wishedBy` names the guests,
    // `thumbs` gives the row covers (updated first). Sets qrOverlayRect to what was drawn.
    void draw(const UiContext& context, const ui::OverlayFrame& frame, const std::string& address,
              const ui::WishedBy& wishedBy, CoverCache& thumbs);

    QrCode qr;                             // the cached code, shared with the settings window
    std::array<float, 4> qrOverlayRect{};  // min x, min y, max x, max y of this frame; all 0 = none

private:
    void drawCorner(const UiContext& context, const ui::OverlayFrame& frame, const std::string& address);
    void drawPartyCard(const UiContext& context, const ui::OverlayFrame& frame, const std::string& address,
                       const ui::WishedBy& wishedBy, CoverCache& thumbs);
};

}  // namespace velm

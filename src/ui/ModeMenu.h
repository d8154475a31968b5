// The chooser of the visual modes: a movable window with the categories on the left and a grid of
// cards (thumbnail, name, tagline) on the right. A card switches the mode at once; the menu stays
// open for browsing. Its open flag and shown category belong to the interface object, whose keys
// and corner button move them too; the menu keeps its thumbnails, loaded on its first drawn frame.
#pragma once

#include "render/Image.h"
#include "scenes/ModeCatalog.h"
#include "ui/UiContext.h"

#include <imgui.h>

#include <array>

namespace velm::ui {

// The card grid for an available width (scroll bar not yet taken off) at a scale and font size.
struct CardGrid {
    int columns = 2;
    float cardWidth = 0;
    float thumbHeight = 0;
    float cardHeight = 0;
};
CardGrid cardGrid(float availableWidth, float scrollbarWidth, float spacingX, float scale, float fontSize);

// The menu's size on its first appearance for a display, and its size limits on every frame.
ImVec2 modeMenuFirstSize(ImVec2 display, float scale, float mediaBarHeight);
ImVec2 modeMenuMinSize(ImVec2 display, float scale);
ImVec2 modeMenuMaxSize(ImVec2 display);

// A window position moved so that the window lies on the display (top-left wins when it is larger).
ImVec2 keepOnDisplay(ImVec2 position, ImVec2 size, ImVec2 display);

class ModeMenu {
public:
    // Draws the menu while `open` (its close button clears it); `category` is the shown category,
    // -1 = that of the current mode (taken, with a scroll to its card, on the next drawn frame).
    // May set `mode` and `mirror_bars` in the live settings. Main thread, GL context current.
    void draw(UiContext& context, bool& open, int& category, float scale, float mediaBarHeight);

    // Releases the thumbnails (last first) while the GL context is current.
    void releaseThumbnails();

    std::array<ImageTexture, kModeCount> thumbs;  // by mode id; empty when missing
    bool thumbsLoaded = false;

private:
    void loadThumbnails();
    void drawCategories(int& category, int currentCategory, float scale, float height) const;
    void drawCards(UiContext& context, int category, bool justOpened, float scale, float height) const;
};

}  // namespace velm::ui

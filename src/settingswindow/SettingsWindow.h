// The settings window: one window over the picture with a title row, a sidebar of ten pages (folded
// to icons when narrow) and the page area that hosts the selected page. Every control edits the live
// settings in place; nothing is applied or saved here. `Ui` owns the state below and draws the window
// every frame on the main thread while it is open.
#pragma once

#include "render/Image.h"
#include "ui/UiContext.h"
#include "update/Changelog.h"
#include "update/UpdateView.h"

#include <array>
#include <vector>

namespace velm::settingswindow {

struct TabInfo {
    int page;
    int icon;           // a ui::Icon id
    const char* label;  // German; translated when drawn
};

inline constexpr int kPageCount = 10;
inline constexpr int kSupportPage = 9;
extern const std::array<TabInfo, kPageCount> kTabs;

// What the window reads and writes of the interface object, for one frame.
struct SettingsView {
    bool& open;
    int& page;             // 0..9; anything else leaves the page area empty
    bool& modeMenuOpen;
    float scale;
    const ImageTexture& coffeeImage;
    const ImageTexture& logoImage;
    const std::vector<ChangelogRelease>& changelog;
    std::vector<char>& releaseOpen;  // one flag per changelog release
    update::UpdateView& updates;
};

// Draws the whole window for this frame (call only while it is open).
void drawSettings(SettingsView& view, UiContext& context, UiActions& actions);

// Sidebar width: 44 x scale when compact, else wide enough for the widest translated label.
float sidebarWidth(bool compact, float scale);

}  // namespace velm::settingswindow

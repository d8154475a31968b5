// The 33 vector icons, drawn from geometry alone (no textures), and the icon buttons every window of
// the program shares: the frameless round icon button, the framed icon-and-label button and the
// round translucent button of the window corners.
#pragma once

#include <imgui.h>

namespace velm::ui {

enum class Icon : int {
    Heart = 0,
    Gear,
    Close,
    Save,
    Pulse,
    Palette,
    Film,
    Keyboard,
    Info,
    Play,
    Pause,
    Previous,
    Next,
    Speaker,
    SpeakerMuted,
    List,
    Shuffle,
    Repeat,
    RepeatOne,
    Star,
    StarFilled,
    Plus,
    Folder,
    Trash,
    Radio,
    Search,
    Note,
    Grid,
    ResetView,
    Remote,
    Overlay,
    Alarm,
    Bulb,
};
inline constexpr int kIconCount = 33;

// Draws one icon centred at `center` inside a box of size x size pixels, strokes `thickness` pixels
// wide. Ids outside 0..32 draw nothing; a fully transparent colour draws nothing.
void drawIcon(ImDrawList* drawList, Icon icon, ImVec2 center, float size, ImU32 color, float thickness);

// A frameless round button of diameter d showing the icon (kTextDim, kText while hovered, kAccent
// while `on`), with a soft circle under the pointer and an optional tooltip. Sizes that the
// interface scale multiplies use the style's font DPI scale, which applyTheme sets to that scale.
// True when clicked.
bool iconButton(const char* id, Icon icon, float diameter, const char* tooltip = nullptr, bool on = false);

// A framed button (the theme's button colours) with the icon left of the label; the label also
// serves as the button's id. True when clicked.
bool iconTextButton(const char* label, Icon icon);
// The width `iconTextButton` takes for `label`, for laying out a row before drawing it.
float iconTextButtonWidth(const char* label);

// The round translucent button of the window corners: a window of its own with the given id placed
// at `position`, `diameter` wide. The icon is drawn in `hoverColor` while hovered, else kTextDim;
// everything drawn fades with `opacity` (nothing is drawn at 0.01 or less), yet the button takes
// clicks at any opacity. `hovered` receives the hover state. True when clicked.
bool roundIconButton(const char* id, ImVec2 position, float diameter, Icon icon, float opacity,
                     ImVec4 hoverColor, bool& hovered);

}  // namespace velm::ui

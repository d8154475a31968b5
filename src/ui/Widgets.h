// Small widgets shared by the interface's panels and the settings window.
#pragma once

#include "ui/Icons.h"

#include <imgui.h>

#include <string>

namespace velm::ui {

// A clickable section title with a triangle that shows whether the section is open: "title  (count)",
// or only the title when count is negative (the title is drawn as given; callers translate it).
// A click inverts `open`; returns true on the click.
bool collapsibleSectionTitle(const char* id, const char* title, int count, bool& open);

// Cuts a zero-terminated text that snprintf cut by bytes back to its last whole UTF-8 character.
void trimBrokenCharacter(char* text);

// One tab of a panel: icon and label, the label brighter when selected or hovered, an underline in
// `accent` when selected. True in the frame it is clicked.
bool tabButton(const char* id, const char* label, Icon icon, bool selected, ImVec4 accent);

// The text unchanged when it fits `maxWidth` pixels in the current font (widths rounded up), else cut
// at a character boundary and ended with "…".
std::string ellipsize(std::string text, float maxWidth);

}  // namespace velm::ui

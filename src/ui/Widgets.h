// Small widgets shared by the interface's panels and the settings window.
#pragma once

#include "ui/Icons.h"

#include <imgui.h>

#include <string>
#include <string_view>

namespace velm::ui {

// A clickable section title with a triangle that shows whether the section is open: "title  (count)",
// or only the title when count is negative (the title is drawn as given; callers translate it).
// A click inverts `open`; returns true on the click.
bool collapsibleSectionTitle(const char* id, const char* title, int count, bool& open);

// Ends a text that a fixed buffer cut inside a UTF-8 character before that character, so no broken
// bytes are drawn.
void trimBrokenCharacter(char* text);

// The rows every settings page is built from; all take translated text, drawn as plain text.
// A hint under the checkbox just drawn, in line with the checkbox's label.
void checkboxHint(const char* text);
// A small gap, then the title in the dim colour.
void sectionHeading(const char* title);
// Dim, smaller text wrapped at the content edge, at the current left edge.
void hint(const char* text);
// The label, then the widget that follows on the same line at `column` (0: default spacing),
// as wide as the rest of the line.
void labelledRow(const char* label, float column);
// A hint under a labelled row's widget, indented by the label column.
void rowHint(const char* text, float column);
// Radio buttons on one line, 20 x scale apart; `value` is the chosen entry's index. True on a change.
bool radioRow(const char* const* labels, int count, int& value, float scale);

// One tab of a panel: icon and label, the label brighter when selected or hovered, an underline in
// `accent` when selected. True in the frame it is clicked.
bool tabButton(const char* id, const char* label, Icon icon, bool selected, ImVec4 accent);

// A selectable row under the id `id` showing `text` as it is (no format, no id syntax: a "##" in a
// title or name stays visible), clipped to the row. Returns the selectable's result.
bool textSelectable(const char* id, std::string_view text, bool selected, int flags = 0, float width = 0,
                    float height = 0);

// The text as it is (never a format) in the dim colour of secondary text.
void dimText(std::string_view text);

// The text unchanged when it fits `maxWidth` pixels in the current font (widths rounded up), else cut
// at a character boundary and ended with "…".
std::string ellipsize(std::string text, float maxWidth);

// Keeps the next item of `width` pixels on the line of the last one when it still fits the window's
// content region, else starts a new line: a row of controls wraps instead of running off a narrow window.
void sameLineIfFits(float width);

}  // namespace velm::ui

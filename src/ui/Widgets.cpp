/*
 * Immediate-mode helpers that must run inside an open ImGui window. They keep no state of their
 * own: the open flag, the chosen index and the selection belong to the caller. The section title
 * and the tab place an invisible button first, which takes the click and reserves the room, and
 * then paint over its rectangle. The hint variants differ only in lift and indent and share one
 * routine for the dim, small text.
 */
#include "ui/Widgets.h"

#include "core/Text.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>

namespace velm::ui {

// snprintf cuts by bytes: a title cut inside a UTF-8 character loses that character's lead bytes too.
void trimBrokenCharacter(char* text) {
    std::size_t end = std::strlen(text);
    std::size_t lead = end;
    // Steps back over continuation bytes (10xxxxxx) to just behind the last lead byte, whose value
    // tells how long the character should be. For "ab" followed by E2 80, end is 4 and lead stops
    // at 3; E2 promises 3 bytes but only 2 are there, so the text is ended at index 2 and "ab"
    // remains.
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
        --lead;
    }
    if (lead == 0) {
        return;
    }
    const unsigned char first = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t expected = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (end - (lead - 1) < expected) {
        text[lead - 1] = '\0';
    }
}

bool collapsibleSectionTitle(const char* id, const char* title, int count, bool& open) {
    ImGui::Dummy(ImVec2(0, 4));
    const float f = ImGui::GetFontSize();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // ImGui does not accept an invisible button of zero size, so the width is at least one font
    // size even when no room is left in the line.
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(f, ImGui::GetContentRegionAvail().x), f));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    // Inverted before the triangle is drawn, so the arrow already shows the new state in the frame
    // of the click.
    if (clicked) {
        open = !open;
    }
    const ImU32 textColor = ImGui::GetColorU32(hovered ? color::kText : color::kTextDim);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float r = 0.24f * f;
    const ImVec2 c{pos.x + 0.4f * f, pos.y + 0.5f * f};
    if (open) {
        list->AddTriangleFilled({c.x - r, c.y - 0.55f * r}, {c.x + r, c.y - 0.55f * r}, {c.x, c.y + 0.85f * r},
                                textColor);
    } else {
        list->AddTriangleFilled({c.x - 0.55f * r, c.y - r}, {c.x - 0.55f * r, c.y + r}, {c.x + 0.85f * r, c.y},
                                textColor);
    }
    char text[160];
    if (count >= 0) {
        std::snprintf(text, sizeof(text), "%s  (%d)", title, count);
    } else {
        std::snprintf(text, sizeof(text), "%s", title);
    }
    trimBrokenCharacter(text);
    list->AddText({pos.x + 0.95f * f, pos.y}, textColor, text);
    return clicked;
}

namespace {

constexpr float kHintFontFactor = 0.88f;
constexpr float kHintLift = 0.55f;
constexpr float kRadioSpacing = 20.0f;

void dimSmallText(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, color::kTextDim);
    // A null font keeps the current one and changes only the size. PushFont expects the size
    // before global scaling, hence FontSizeBase; GetFontSize would have the scale applied twice.
    ImGui::PushFont(nullptr, ImGui::GetStyle().FontSizeBase * kHintFontFactor);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    ImGui::PopStyleColor();
}

void liftByItemSpacing() {
    // Takes back part of the spacing ImGui put after the last item, so the hint sits closer to its
    // widget: with a spacing of 8 the cursor moves up 4.4 pixels.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - kHintLift * ImGui::GetStyle().ItemSpacing.y);
}

}  // namespace

void checkboxHint(const char* text) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The checkbox's square is one frame height wide and its label begins one inner spacing after
    // it.
    const float indent = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x;
    liftByItemSpacing();
    ImGui::Indent(indent);
    dimSmallText(text);
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::Unindent(indent);
}

void sectionHeading(const char* title) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleColor(ImGuiCol_Text, color::kTextDim);
    ImGui::TextUnformatted(title);
    ImGui::PopStyleColor();
}

void hint(const char* text) {
    dimSmallText(text);
    ImGui::Dummy(ImVec2(0, 2));
}

void labelledRow(const char* label, float column) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(column);
    // The width holds for the next item only, so the row's widget must follow this call directly.
    ImGui::SetNextItemWidth(-1.0f);
}

void rowHint(const char* text, float column) {
    liftByItemSpacing();
    ImGui::Indent(column);
    hint(text);
    ImGui::Unindent(column);
}

bool radioRow(const char* const* labels, int count, int& value, float scale) {
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        if (i > 0) ImGui::SameLine(0.0f, kRadioSpacing * scale);
        // RadioButton also returns true for a click on the entry already chosen; the second test
        // keeps that from being reported as a change. A value outside 0..count-1 shows no entry as
        // chosen.
        if (ImGui::RadioButton(labels[i], value == i) && value != i) {
            value = i;
            changed = true;
        }
    }
    return changed;
}

bool tabButton(const char* id, const char* label, Icon icon, bool selected, ImVec4 accent) {
    const float s = ImGui::GetStyle().FontScaleDpi;
    const float fontSize = ImGui::GetFontSize();
    const float iconSize = 0.95f * fontSize;
    // A null or empty label still counts as one font size high, so a tab with only an icon does
    // not collapse to its padding.
    ImVec2 labelSize{0, fontSize};
    if (label != nullptr && label[0] != '\0') {
        labelSize = ImGui::CalcTextSize(label);
        labelSize.x = std::ceil(labelSize.x);
    }
    // Padding, icon, gap, label, padding. With s = 1, a 16 pixel font and a label 40 wide, the tab
    // is 12 + 15.2 + 8 + 40 + 12 = 87.2 wide and 18 + 16 = 34 high. The drawing below uses the
    // same offsets, so both must change together.
    const ImVec2 size{12 * s + iconSize + 8 * s + labelSize.x + 12 * s, 18 * s + labelSize.y};
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max{min.x + size.x, min.y + size.y};
    const bool clicked = ImGui::InvisibleButton(id, size);
    const bool hovered = ImGui::IsItemHovered();
    // Colours given as ImVec4 take the style alpha from ImGui.
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (hovered && !selected) {
        list->AddRectFilled(min, max, ImGui::GetColorU32(ImVec4(1, 1, 1, 0.04f)), 6 * s);
    }
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    const ImU32 colour = ImGui::GetColorU32(selected || hovered ? color::kText : color::kTextDim);
    const float middle = (min.y + max.y) / 2;
    drawIcon(list, icon, {min.x + 12 * s + iconSize / 2, middle}, iconSize, colour, 1.4f * s);
    if (label != nullptr && label[0] != '\0') {
        list->AddText({min.x + 12 * s + iconSize + 8 * s, middle - labelSize.y / 2}, colour, label);
    }
    if (selected) {
        list->AddLine({min.x + 4 * s, max.y - 1}, {max.x - 4 * s, max.y - 1},
                      ImGui::GetColorU32(accent), 2 * s);
    }
    return clicked;
}

void sameLineIfFits(float width) {
    // Both edges are in screen coordinates. With the content ending at 400, the last item at 300
    // and a spacing of 8, a width of 92 still fits and 93 wraps. It measures the item submitted
    // last, so call it directly before the one to be placed.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float next = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width;
    if (next <= right) ImGui::SameLine();
}

bool textSelectable(const char* id, std::string_view text, bool selected, int flags, float width, float height) {
    // The selectable's rectangle reaches into the item spacing; the text starts where a label would.
    const float textX = ImGui::GetCursorScreenPos().x;
    const bool clicked = ImGui::Selectable(id, selected, flags, ImVec2(width, height));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // Centres the text in the row; a row lower than the font keeps its text at the top edge
    // instead of moving it above.
    const float textY = min.y + std::max(0.0f, (max.y - min.y - ImGui::GetFontSize()) / 2);
    ImGui::PushClipRect(min, max, true);
    const std::string line = text::oneLine(text);
    ImGui::RenderText(ImVec2(textX, textY), line.data(), line.data() + line.size(), false);  // all of it, "##" too
    ImGui::PopClipRect();
    return clicked;
}

void dimText(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, color::kTextDim);
    // The end is passed along because a string_view need not be null-terminated.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

std::string ellipsize(std::string text, float maxWidth) {
    // Before `::` only namespaces and types are looked up, so this reaches the namespace although
    // the parameter has the same name.
    text = text::oneLine(text);
    const auto width = [](const std::string& t) { return std::ceil(ImGui::CalcTextSize(t.c_str()).x); };
    if (width(text) <= maxWidth) {
        return text;
    }
    // Drop whole characters from the end until the text with its ellipsis fits.
    while (!text.empty()) {
        // Moves back to the lead byte so the whole character goes: in "ab€" (5 bytes) cut runs
        // from 4 to 2 and "ab" is left. If nothing fits, the text ends up empty and the ellipsis
        // is returned alone, even when it is wider than maxWidth.
        std::size_t cut = text.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
        if (width(text + "\u2026") <= maxWidth) {
            break;
        }
    }
    return text + "\u2026";
}

}  // namespace velm::ui

#include "ui/Widgets.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <imgui.h>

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
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(f, ImGui::GetContentRegionAvail().x), f));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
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

bool tabButton(const char* id, const char* label, Icon icon, bool selected, ImVec4 accent) {
    const float s = ImGui::GetStyle().FontScaleDpi;
    const float fontSize = ImGui::GetFontSize();
    const float iconSize = 0.95f * fontSize;
    ImVec2 labelSize{0, fontSize};
    if (label != nullptr && label[0] != '\0') {
        labelSize = ImGui::CalcTextSize(label);
        labelSize.x = std::ceil(labelSize.x);
    }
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

std::string ellipsize(std::string text, float maxWidth) {
    const auto width = [](const std::string& t) { return std::ceil(ImGui::CalcTextSize(t.c_str()).x); };
    if (width(text) <= maxWidth) {
        return text;
    }
    // Drop whole characters from the end until the text with its ellipsis fits.
    while (!text.empty()) {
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

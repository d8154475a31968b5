#include "ui/Widgets.h"

#include "ui/Theme.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velm::ui {
namespace {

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

}  // namespace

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

}  // namespace velm::ui

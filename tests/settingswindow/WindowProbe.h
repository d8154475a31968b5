// Finding the settings window's parts on the test display: windows by name, and items by the hand
// cursor they show under the mouse (the interface sets it over every link and page row).
#pragma once

#include "UiHarness.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>
#include <vector>

namespace velm::test {

// The first window whose name starts with the prefix (child windows are "parent/child_id").
inline ImGuiWindow* windowStartingWith(std::string_view prefix) {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (std::string_view(window->Name).starts_with(prefix) && window->Active) return window;
    }
    return nullptr;
}

// The vertical centres of the runs of rows at x over which the mouse becomes a hand, top to bottom.
inline std::vector<float> handRuns(UiHarness& harness, float x, float top, float bottom, float step = 2.0f) {
    std::vector<float> centres;
    float runStart = -1.0f;
    for (float y = top; y < bottom; y += step) {
        harness.mouseTo(x, y);
        harness.frame();
        harness.frame();
        const bool hand = ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand;
        if (hand && runStart < 0) runStart = y;
        if (!hand && runStart >= 0) {
            centres.push_back((runStart + y - step) * 0.5f);
            runStart = -1.0f;
        }
    }
    return centres;
}

// Centre of button `index` of a row of buttons with default padding that starts at (x, centreY).
inline ImVec2 buttonInRow(const std::vector<const char*>& labels, std::size_t index, float x, float centreY) {
    const ImGuiStyle& style = ImGui::GetStyle();
    for (std::size_t i = 0; i < index; ++i) x += ImGui::CalcTextSize(labels[i]).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
    return {x + ImGui::CalcTextSize(labels[index]).x * 0.5f + style.FramePadding.x, centreY};
}

// The last row of buttons of a window (its bottom line).
inline float lastRowCentre(const ImGuiWindow& window) {
    return window.Pos.y + window.Size.y - window.WindowPadding.y - ImGui::GetFrameHeight() * 0.5f;
}

}  // namespace velm::test

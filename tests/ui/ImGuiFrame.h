// A headless Dear ImGui context for interface tests: frames are built and ended without a renderer
// (the font atlas grows on demand), and input reaches ImGui through its own event queue.
#pragma once

#include <imgui.h>

#include <functional>

namespace velm::test {

class ImGuiFrame {
public:
    ImGuiFrame();
    ~ImGuiFrame();
    ImGuiFrame(const ImGuiFrame&) = delete;
    ImGuiFrame& operator=(const ImGuiFrame&) = delete;

    // One frame: `body` runs inside a borderless window that covers the display, or outside any
    // window when `topLevel` (for controls that are windows of their own).
    void frame(const std::function<void()>& body, bool topLevel = false);

    // Input for the next frame, through ImGui's input queue.
    void moveMouse(ImVec2 position);
    void mouseButton(bool down);

private:
    ImGuiContext* context_ = nullptr;
};

}  // namespace velm::test

/*
 * Runs ImGui frames one at a time on an 800 x 600 display; input queued between calls is taken up
 * by the next frame().
 */
#include "ImGuiFrame.h"

namespace velm::test {

// CreateContext() makes the new context current only when none is, so GetIO() reaches this one
// only then.
ImGuiFrame::ImGuiFrame() : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60;
    // The atlas then builds glyphs on demand; nothing ever uploads them in these tests.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
}

ImGuiFrame::~ImGuiFrame() { ImGui::DestroyContext(context_); }

void ImGuiFrame::frame(const std::function<void()>& body, bool topLevel) {
    ImGui::NewFrame();
    if (topLevel) {
        body();
        ImGui::Render();
        return;
    }
    // Holds for the next Begin() only, so it is set again each frame.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
}

void ImGuiFrame::moveMouse(ImVec2 position) { ImGui::GetIO().AddMousePosEvent(position.x, position.y); }

// A press and release queued together are spread over two frames by ImGui's default trickling.
void ImGuiFrame::mouseButton(bool down) { ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, down); }

}  // namespace velm::test

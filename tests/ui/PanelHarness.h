// The music panel on a headless ImGui with a real media controller on the offline player. Input goes
// through ImGui's input queue: a press in one frame, its release in the next, as a person clicks.
#pragma once

#include "ImGuiFrame.h"
#include "core/Settings.h"
#include "playback/MediaController.h"
#include "support/TempDir.h"
#include "ui/MusicPanel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velm::test {

class PanelHarness {
public:
    // Creates the controller in a fresh data folder (set VELMORIA_RADIO_API before for radio tests).
    PanelHarness();
    ~PanelHarness();

    // One frame of the panel (or of `body` instead, inside a window covering the display).
    void frame();
    void frameOf(const std::function<void()>& body);

    // Press and release of the left button at `at` with the modifiers held, over two frames, then a
    // frame with the modifiers let go.
    void click(ImVec2 at, const std::vector<ImGuiKey>& modifiers = {});
    void doubleClick(ImVec2 at);
    void rightClick(ImVec2 at);
    void tap(ImGuiKey key, const std::vector<ImGuiKey>& modifiers = {});
    void type(const char* text);

    // The window whose name starts with `prefix` ("##library", "##library/##tracks"), or null.
    static ImGuiWindow* window(const char* prefix);
    // Centre of queue row `row` (position among the shown rows) in the track list.
    ImVec2 queueRow(int row) const;
    // Where the item `id` takes the pointer inside `window`, found by moving the pointer over the
    // window's right 90 pixels (where the round buttons sit).
    std::optional<ImVec2> locate(ImGuiWindow* window, ImGuiID id);

    TempDir data{"velm_panel_data"};
    std::unique_ptr<MediaController> media;
    Settings settings;
    UiContext context;
    UiActions actions;
    MusicPanel panel;
    ImGuiFrame gui;
    std::function<void()> body;  // when set, drawn instead of the panel
};

// Writes `count` short WAV files "Track NN.wav" into `folder` and returns them in order.
std::vector<std::filesystem::path> writeTracks(const std::filesystem::path& folder, int count);

}  // namespace velm::test

/*
 * Drives the music panel, or a drawing function put in its place, through real ImGui frames and
 * answers where its windows, rows and buttons are. The input helpers queue events and draw the
 * frames themselves, so they return with the reaction already drawn. Positions are read from
 * windows of the last frame, so one has to be drawn first. The actions are cleared before a frame
 * and hold only what the last one asked for.
 */
#include "PanelHarness.h"

#include "playback/Fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velm::test {

PanelHarness::PanelHarness() {
    media = std::make_unique<MediaController>(data.path(), PlayerOutput::Offline);
    context.settings = &settings;
    context.media = media.get();
    panel.musicPanelOpen = true;
    ImGui::GetIO().DisplaySize = ImVec2(800, 900);  // room for the whole queue of the tests
}

// Ends the controller while the panel and ImGui still exist; by member order alone it would
// outlive both.
PanelHarness::~PanelHarness() { media.reset(); }

void PanelHarness::frame() {
    actions = UiActions{};
    if (body) {
        gui.frame(body);
    } else {
        gui.frame([&] { panel.drawLibrary(context, actions, 0); }, true);
    }
}

void PanelHarness::frameOf(const std::function<void()>& drawn) {
    actions = UiActions{};
    gui.frame(drawn);
}

void PanelHarness::click(ImVec2 at, const std::vector<ImGuiKey>& modifiers) {
    ImGuiIO& io = ImGui::GetIO();
    gui.moveMouse(at);
    for (ImGuiKey key : modifiers) io.AddKeyEvent(key, true);
    // Half a second since the last click: two clicks of a test never make a double click.
    io.DeltaTime = 0.5f;
    frame();
    io.DeltaTime = 1.0f / 60;
    gui.mouseButton(true);
    frame();
    gui.mouseButton(false);
    frame();
    for (ImGuiKey key : modifiers) io.AddKeyEvent(key, false);
    frame();
}

// With a step of 1/60 s the presses are two frames, about 0.03 s, apart, well within ImGui's
// default double click time of 0.3 s.
void PanelHarness::doubleClick(ImVec2 at) {
    gui.moveMouse(at);
    frame();
    for (int i = 0; i < 2; ++i) {
        gui.mouseButton(true);
        frame();
        gui.mouseButton(false);
        frame();
    }
}

void PanelHarness::rightClick(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    gui.moveMouse(at);
    frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Right, true);
    frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Right, false);
    frame();
}

void PanelHarness::tap(ImGuiKey key, const std::vector<ImGuiKey>& modifiers) {
    ImGuiIO& io = ImGui::GetIO();
    for (ImGuiKey mod : modifiers) io.AddKeyEvent(mod, true);
    io.AddKeyEvent(key, true);
    frame();
    io.AddKeyEvent(key, false);
    for (ImGuiKey mod : modifiers) io.AddKeyEvent(mod, false);
    frame();
}

void PanelHarness::type(const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame();
}

// ImGui keeps closed windows in its list; without the test of `Active` a popup closed earlier
// would still be found.
ImGuiWindow* PanelHarness::window(const char* prefix) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* w : g.Windows) {
        if (w->Active && std::strncmp(w->Name, prefix, std::strlen(prefix)) == 0) return w;
    }
    return nullptr;
}

ImVec2 PanelHarness::queueRow(int row) const {
    ImGuiWindow* list = window("##library/##tracks");
    if (list == nullptr) return {-1, -1};
    const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    // With a font of 13 and a spacing of 4, row 2 lies 2 * 17 + 6.5 = 40.5 pixels below the list's
    // start.
    return {list->Pos.x + 60, list->DC.CursorStartPos.y + row * line + ImGui::GetFontSize() / 2};
}

// Draws a frame for each tried point, because ImGui knows the hovered item only after drawing it.
// An item smaller than the steps of 6 by 4 pixels can be passed over. On success the pointer stays
// on the item.
std::optional<ImVec2> PanelHarness::locate(ImGuiWindow* where, ImGuiID id) {
    if (where == nullptr) return std::nullopt;
    const ImRect area = where->Rect();
    for (float y = area.Min.y + 2; y < area.Max.y; y += 4) {
        for (float x = area.Max.x - 4; x > std::max(area.Min.x, area.Max.x - 90); x -= 6) {
            gui.moveMouse({x, y});
            frame();
            if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2{x, y};
        }
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> writeTracks(const std::filesystem::path& folder, int count) {
    // Interleaved stereo: 2 * 4800 samples at 48000 Hz play for 0.1 s.
    std::vector<float> frames(2 * 4800, 0.1f);
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "Track %02d.wav", i);
        paths.push_back(folder / name);
        writeWav16(paths.back(), frames, 48000, 2);
    }
    return paths;
}

}  // namespace velm::test

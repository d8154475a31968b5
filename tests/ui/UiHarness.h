// Draws frames of the whole interface in a hidden window (Xvfb with llvmpipe), for the interface's
// tests, its benchmark and later interface work: a real `Ui` with its GUI backends, real settings,
// an analysis frame, the view and a media controller with the offline player. Input goes through the
// GUI's input queue, so a test presses in one frame and releases in the next, as a person does.
// On request the renderer's picture is drawn under the interface and the result read back.
#pragma once

#include "render/GlContext.h"
#include "RenderHarness.h"
#include "audio/AudioFrame.h"
#include "core/Settings.h"
#include "playback/MediaController.h"
#include "render/ViewControl.h"
#include "ui/Ui.h"

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velm::test {

// The window is the process's one GL test window (GL libraries must not be unloaded and loaded again
// within a process), sized to the harness.
class UiHarness {
public:
    UiHarness() = default;
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // A hidden window of width x height with the interface on it. False with `error` set on failure.
    bool open(int width, int height);

    // A new interface object on the same window (as at program start), with default settings, view
    // and context; the media controller stays.
    bool restart();

    // Creates the media controller (offline player) in `dataDir`; the context carries it from now on.
    void addMedia(const std::filesystem::path& dataDir);

    // Draws the renderer's picture under the interface from now on (the renderer starts on first use).
    bool showPicture();

    // One frame dt seconds after the last: the GUI's frame, Ui::draw with `context`, `extra` (widgets
    // a test draws after the interface), and with a picture the rendering. Returns the frame's actions.
    UiActions frame(float dt = 1.0f / 60.0f);

    // Input through the GUI's queue; it takes effect with the next frame.
    void key(ImGuiKey key, bool down);
    void mouseTo(float x, float y);
    void mouseButton(int button, bool down);
    void wheel(float notches);
    void character(unsigned int c);

    // Presses the key (with the modifiers held) in one frame and releases everything in the next;
    // the actions of the press frame.
    UiActions tap(ImGuiKey key, const std::vector<ImGuiKey>& modifiers = {});
    // Moves there, presses in one frame and releases in the next; the actions of the press frame.
    UiActions click(float x, float y, int button = 0);

    // The last picture, RGBA8, bottom row first (needs showPicture).
    std::vector<std::uint8_t> pixels() const;
    bool writePng(const std::filesystem::path& path) const;
    // The renderer under the interface (null before showPicture); its cover fields feed the next frame.
    RenderHarness* renderPicture() const { return picture.get(); }

    std::unique_ptr<Ui> ui;
    Settings settings;
    ViewControl view;
    AudioFrame audio;
    std::unique_ptr<MediaController> media;
    UiContext context;               // rebuilt pointers each frame; value fields as the test sets them
    std::function<void()> extra;     // drawn after Ui::draw each frame
    bool drawInterface = true;       // false: the GUI frame carries only `extra`
    double lastDrawMs = 0;           // CPU time of the last frame's Ui::draw
    double lastGuiRenderMs = 0;      // CPU time of the last frame's GUI render (draw data and GL calls)
    std::string error;
    int width = 0;
    int height = 0;
    double time = 0;                 // seconds of GUI time so far

private:
    GlContext* window = nullptr;
    std::unique_ptr<RenderHarness> picture;
};

}  // namespace velm::test

// The interface's share of start-up and of every frame: starting it with what the command line asks
// of it, what it sees of the application in a frame, and drawing it over the picture.
#include "app/Application.h"

#include "app/RelayIdentity.h"
#include "core/I18n.h"
#include "core/Version.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cstdio>
#include <string>

namespace velm {
namespace {

constexpr std::size_t kAfterUpdateBuffer = 160;

}  // namespace

// Stops at once when the interface cannot be initialised, since the later steps set state on it.
bool Application::startInterface() {
    if (!ui.init(context.window(), 1.0f)) return false;
    if (options.settingsPage) {
        ui.settingsOpen = true;
        ui.settingsPage = *options.settingsPage;
    }
    // The splash option lifts only the block for automated runs; the setting and a minimized start
    // still suppress it.
    if (settings.show_splash && !options.minimized && (!automated() || options.splash)) ui.splashTime = 0.0f;
    if (options.afterUpdate) {
        char text[kAfterUpdateBuffer];
        const std::string version(kVersion);
        // The translated text serves as the format string, so a translation must keep exactly one
        // %s. Longer text is cut to the buffer.
        std::snprintf(text, sizeof text, i18n::tr("Velmoria wurde auf Version %s aktualisiert."), version.c_str());
        ui.showToast(text);
    }
    return true;
}

// Collects one frame's view of the application. Most of the larger parts are passed as plain
// pointers to objects the application owns, so the context must not outlive them. The local ui
// hides the member of the same name here.
UiContext Application::interfaceContext(const InterfaceFrame& frame) {
    UiContext ui;
    ui.settings = &settings;
    ui.audio = frame.audio;
    ui.capture = frame.capture;
    ui.mic = analysis.microphone();
    ui.fps = frame.fps;
    ui.gpuMs = renderer.gpuTimer.lastMs;
    ui.resolutionFactor = renderer.renderScale;
    ui.fullscreen = fullscreenNow;
    ui.focused = frame.focused;
    ui.now = frame.t;
    ui.idleSeconds = frame.idleSeconds;
    ui.media = media.get();
    ui.view = &view;
    ui.director = &director;
    ui.updater = updater.get();
    ui.remote = remote.get();
    ui.relay = relay.get();
    ui.relayLink = relayLink(settings, relayWanted && relay != nullptr);
    ui.roomLight = &roomLight;
    ui.sleepRemaining = sleepAlarm.sleepRemaining(frame.t);
    ui.alarmRinging = sleepAlarm.ringing();
    // Leaves the export fields at their defaults when no export exists.
    describeExport(videoExport.get(), ui);
    return ui;
}

void Application::drawInterface() {
    // Must come before GetDrawData, because Render finishes the draw lists that are handed to the
    // OpenGL backend.
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace velm

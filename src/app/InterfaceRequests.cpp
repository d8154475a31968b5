#include "app/InterfaceRequests.h"

#include "app/Application.h"
#include "app/WindowHelpers.h"
#include "core/I18n.h"
#include "core/Log.h"

#include <GLFW/glfw3.h>

#include <utility>

namespace velm {

std::optional<DialogRequest> requestedDialog(const UiActions& actions) {
    if (actions.addMusicFolder) return DialogRequest{DialogPurpose::MusicFolder, DialogKind::MusicFolder};
    if (actions.importStations) return DialogRequest{DialogPurpose::ImportStations, DialogKind::ImportStations};
    if (actions.exportStations) return DialogRequest{DialogPurpose::ExportStations, DialogKind::ExportStations};
    if (actions.openFolder) return DialogRequest{DialogPurpose::Queue, DialogKind::MusicFolder};
    if (actions.openFiles) return DialogRequest{DialogPurpose::Queue, DialogKind::AudioFiles};
    return std::nullopt;
}

std::string queueToast(std::size_t added) {
    if (added == 0) return i18n::tr("Keine unterstützten Audiodateien gefunden (MP3, FLAC, WAV)");
    return std::to_string(added) + " " + i18n::tr("Titel hinzugefügt");
}

// In the order the requests must be carried out; the screenshot follows after rendering.
void Application::carryOutRequests(const UiActions& actions) {
    if (actions.installUpdate) installUpdate();
    if (actions.toggleFullscreen) mac::toggleFullscreen(context.window());
    followWindowAttributes();
    openRequestedDialog(actions);
    std::vector<std::filesystem::path> forQueue = takeDialogResult();
    for (std::filesystem::path& dropped : std::exchange(droppedPaths, {})) forQueue.push_back(std::move(dropped));
    if (!forQueue.empty()) ui.showToast(queueToast(media->addPaths(forQueue, true)));
    if (actions.startVideoExport) startRequestedExport();
    if (actions.cancelVideoExport) cancelRequestedExport();
    if (actions.sleepMinutes >= 0) setSleepTimer(actions.sleepMinutes);
    if (actions.snoozeAlarm || actions.stopAlarm) answerAlarm(actions.snoozeAlarm);
}

// A border change waits while the window is in full screen and happens when it ends.
void Application::followWindowAttributes() {
    GLFWwindow* window = context.window();
    if (settings.always_on_top != appliedAlwaysOnTop) {
        glfwSetWindowAttrib(window, GLFW_FLOATING, settings.always_on_top ? GLFW_TRUE : GLFW_FALSE);
        appliedAlwaysOnTop = settings.always_on_top;
    }
    if (settings.borderless != appliedBorderless && !fullscreenNow) {
        glfwSetWindowAttrib(window, GLFW_DECORATED, settings.borderless ? GLFW_FALSE : GLFW_TRUE);
        appliedBorderless = settings.borderless;
    }
}

// One dialog at a time: requests made while one is pending are dropped.
void Application::openRequestedDialog(const UiActions& actions) {
    const std::optional<DialogRequest> request = requestedDialog(actions);
    if (!request || fileDialog.state) return;
    if (request->purpose == DialogPurpose::ImportStations) importGroup = actions.dialogText;
    dialogPurpose = request->purpose;
    fileDialog.open(context.window(), request->kind);
}

std::vector<std::filesystem::path> Application::takeDialogResult() {
    std::optional<std::vector<std::filesystem::path>> chosen = fileDialog.poll();
    if (!chosen) return {};
    switch (dialogPurpose) {
    case DialogPurpose::Queue:
        return std::move(*chosen);
    case DialogPurpose::MusicFolder:
        for (const std::filesystem::path& folder : *chosen) media->library->addFolder(folder);
        if (!chosen->empty()) ui.showToast(i18n::tr("Musikordner wird eingelesen …"));
        break;
    case DialogPurpose::ImportStations:
        importStationLists(*chosen);
        break;
    case DialogPurpose::ExportStations:
        exportStationList(*chosen);
        break;
    }
    return {};
}

// --- Requests whose services arrive with later work -------------------------------------------
// Nothing in the interface raises these yet; each stays a no-op until its service exists.

void Application::installUpdate() {}

void Application::importStationLists(const std::vector<std::filesystem::path>&) {}

void Application::exportStationList(const std::vector<std::filesystem::path>&) {}

void Application::startRequestedExport() {}

void Application::cancelRequestedExport() {}

void Application::setSleepTimer(int) {}

void Application::answerAlarm(bool) {}

}  // namespace velm

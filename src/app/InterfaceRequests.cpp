/*
 * Carries out what the interface asked for through the flags in UiActions. The free functions hold
 * decisions and message texts and get their data as arguments; the Application members add the
 * state and show the toasts. A file dialog can span many frames: openRequestedDialog stores its
 * purpose, and takeDialogResult polls until paths arrive and acts on that purpose. For exports, a
 * null videoExport means that none is running.
 */
#include "app/InterfaceRequests.h"

#include "app/Application.h"
#include "app/CaptureChoice.h"
#include "app/StationLists.h"
#include "app/WindowHelpers.h"
#include "core/I18n.h"
#include "core/Log.h"
#include "core/SettingsFile.h"
#include "library/TagReader.h"
#include "playback/MediaController.h"

#include <GLFW/glfw3.h>

#include <ctime>
#include <utility>

namespace velm {

namespace {
constexpr int kPlayingFile = 1;  // now-playing kind of a local file
}  // namespace

// Returns at most one request; when several flags are set, the first match wins and the rest are
// dropped. The purpose is kept apart from the kind because the same folder dialog serves both the
// library and the queue.
std::optional<DialogRequest> requestedDialog(const UiActions& actions) {
    if (actions.addMusicFolder) return DialogRequest{DialogPurpose::MusicFolder, DialogKind::MusicFolder};
    if (actions.importStations) return DialogRequest{DialogPurpose::ImportStations, DialogKind::ImportStations};
    if (actions.exportStations) return DialogRequest{DialogPurpose::ExportStations, DialogKind::ExportStations};
    if (actions.openFolder) return DialogRequest{DialogPurpose::Queue, DialogKind::MusicFolder};
    if (actions.openFiles) return DialogRequest{DialogPurpose::Queue, DialogKind::AudioFiles};
    return std::nullopt;
}

// Kept untranslated because the log uses this text as it is; queueToast translates it for the
// screen.
std::string queueMessage(std::size_t added) {
    if (added == 0) return "Keine unterstützten Audiodateien gefunden (MP3, FLAC, WAV)";
    return std::to_string(added) + " Titel hinzugefügt";
}

std::string queueToast(std::size_t added) {
    return i18n::trText(queueMessage(added));
}

// The group matters only for an import. An empty result tells the caller to show no toast.
std::string carryOutStationDialog(DialogPurpose purpose, MediaController& media,
                                  const std::vector<std::filesystem::path>& chosen, const std::string& group) {
    if (purpose == DialogPurpose::ImportStations) return importStationLists(media, chosen, group);
    if (purpose == DialogPurpose::ExportStations) return exportStationList(media, chosen);
    return {};
}

std::optional<ExportTrack> exportTrack(const std::filesystem::path& file, const NowPlaying& playing) {
    if (file.empty()) {
        // Without a file, only a playing local file can be exported; a stream or an empty path
        // gives no track.
        if (playing.kind != kPlayingFile || playing.path.empty()) return std::nullopt;
        return ExportTrack{std::filesystem::u8path(playing.path), playing.artist, playing.title};
    }
    const TrackTags tags = readTags(file);
    // A file without a title tag is named after its stem, so "song.mp3" becomes "song".
    return ExportTrack{file, tags.artist, tags.title.empty() ? file.stem().string() : tags.title};
}

std::unique_ptr<VideoExport> startExport(const ExportTrack& track, const std::filesystem::path& folder,
                                         const Settings& settings, VideoExport::EncoderFactory makeEncoder,
                                         std::string& failure) {
    // The name is claimed before the export starts, so each later failure has to give it back.
    const auto output = reserveVideoFile(folder, videoBaseName(track.artist, track.title, settings.video_format));
    if (!output) {
        failure = "Videodatei kann nicht angelegt werden";
        log::warn("Video-Export: {}", failure);
        return nullptr;
    }
    VideoExport::Options options;
    options.input = track.file;
    options.output = *output;
    options.format = settings.video_format;
    options.fps = settings.video_fps;
    options.settings = settings;
    auto started = std::make_unique<VideoExport>();
    // Set before start, which may already need the factory.
    started->makeEncoder = makeEncoder;
    if (!started->start(options)) {
        // Copied out first, because the error text belongs to the export that is destroyed below.
        failure = started->error;
        log::warn("Video-Export: {}", failure);
        // The export object goes away before its output file is removed, so it cannot still hold
        // that file.
        started.reset();
        std::error_code ignored;
        std::filesystem::remove(*output, ignored);  // the name reserved above; nothing was written
        return nullptr;
    }
    return started;
}

// Takes the caller's pointer by reference and leaves it null, which allows a new export to start.
// Without a running export it returns an empty text.
std::string cancelExport(std::unique_ptr<VideoExport>& running) {
    if (!running) return {};
    running->cancel();
    running.reset();
    return i18n::tr("Video-Export abgebrochen");
}

std::string exportFailureToast(const std::string& reason) {
    return i18n::tr("Video-Export: ") + i18n::trText(reason);
}

// An empty error text counts as success, and the toast then names the file without its folder.
std::string exportEndToast(const VideoExport& ended) {
    if (!ended.error.empty()) return exportFailureToast(ended.error);
    return i18n::tr("Video gespeichert: ") + ended.output.filename().string();
}

void describeExport(const VideoExport* running, UiContext& context) {
    if (running == nullptr) return;
    context.exportProgress = static_cast<float>(running->progress());
    context.exportSpeed = running->speed;
    context.exportInfo = {static_cast<int>(running->texture.get()), running->width, running->height};
}

// In the order the requests must be carried out; the screenshot follows after rendering.
void Application::carryOutRequests(const UiActions& actions) {
    if (actions.installUpdate) installUpdate();
    if (actions.toggleFullscreen) mac::toggleFullscreen(context.window());
    followWindowAttributes();
    openRequestedDialog(actions);
    // Files chosen in a dialog and files dropped on the window share one list, so they give one
    // addPaths call and one toast.
    std::vector<std::filesystem::path> forQueue = takeDialogResult();
    // The exchange empties droppedPaths, so the same files are not queued again in the next frame.
    for (std::filesystem::path& dropped : std::exchange(droppedPaths, {})) forQueue.push_back(std::move(dropped));
    if (!forQueue.empty()) {
        const std::size_t added = media->addPaths(forQueue, true);
        log::info("Warteschlange: {}", queueMessage(added));
        ui.showToast(queueToast(added));
    }
    if (actions.startVideoExport) startRequestedExport();
    if (actions.cancelVideoExport) cancelRequestedExport();
    // A negative number means no request, while 0 is passed on.
    if (actions.sleepMinutes >= 0) setSleepTimer(actions.sleepMinutes);
    // If both flags are set, snooze wins.
    if (actions.snoozeAlarm || actions.stopAlarm) answerAlarm(actions.snoozeAlarm);
}

// A border change waits while the window is in full screen and happens when it ends.
void Application::followWindowAttributes() {
    GLFWwindow* window = context.window();
    // Comparing with the value last applied limits the GLFW call to real changes.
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
    // Returning before the purpose and group are stored keeps those of the pending dialog, so its
    // result is still handled as what it was opened for.
    if (!request || fileDialog.state) return;
    if (request->purpose == DialogPurpose::ImportStations) importGroup = actions.dialogText;
    dialogPurpose = request->purpose;
    fileDialog.open(context.window(), request->kind);
}

// Only paths meant for the queue are returned; library and station results are dealt with here and
// give an empty list, as does a dialog without a result yet.
std::vector<std::filesystem::path> Application::takeDialogResult() {
    std::optional<std::vector<std::filesystem::path>> chosen = fileDialog.poll();
    if (!chosen) return {};
    switch (dialogPurpose) {
    case DialogPurpose::Queue:
        return std::move(*chosen);
    case DialogPurpose::MusicFolder: {
        std::size_t added = 0;
        // Counts the folders the library accepted: of two chosen with one already known, added is
        // 1 and the reading message appears.
        for (const std::filesystem::path& folder : *chosen) added += media->library->addFolder(folder) ? 1 : 0;
        if (added > 0) {
            ui.showToast(i18n::tr("Musikordner wird eingelesen …"));
        } else if (!chosen->empty()) {
            // An empty choice shows no message.
            ui.showToast(i18n::tr("Dieser Ordner ist schon in der Bibliothek."));
        }
        break;
    }
    case DialogPurpose::ImportStations:
    case DialogPurpose::ExportStations:
        if (std::string toast = carryOutStationDialog(dialogPurpose, *media, *chosen, importGroup); !toast.empty()) {
            ui.showToast(std::move(toast));
        }
        break;
    }
    return {};
}

// --- Video export ------------------------------------------------------------------------------

// A request while an export runs is ignored; an empty path means the track that plays now.
void Application::startRequestedExport() {
    if (!videoExport) startVideoExport({});
}

void Application::cancelRequestedExport() {
    if (std::string toast = cancelExport(videoExport); !toast.empty()) ui.showToast(std::move(toast));
}

// --- Sleep timer, alarm and update -------------------------------------------------------------

void Application::setSleepTimer(int minutes) { sleepAlarm.setSleepMinutes(minutes, playbackNow); }

void Application::answerAlarm(bool snooze) {
    // Playback is a toggle, so endRinging is told whether the player sounds now and its answer
    // decides whether to flip it. The alarm gets wall-clock time, not frame time.
    if (sleepAlarm.endRinging(snooze, media->player.state == kPlayerPlaying, std::time(nullptr))) media->togglePlay();
}

// The settings are saved first (and count as saved only when the write worked); `main` starts the
// installed version after the normal shutdown.
void Application::installUpdate() {
    if (!updater) return;
    // A fresh run skips the save and still goes on to the relaunch, as does a run whose save
    // failed.
    if (!options.fresh && saveSettings(settings, settingsPath)) savedSettings = settings;
    if (updater->relaunch()) {
        // This only sets a flag, so the remaining requests of the frame are still carried out.
        glfwSetWindowShouldClose(context.window(), GLFW_TRUE);
        return;
    }
    ui.showToast(i18n::tr("Neustart fehlgeschlagen – bitte Velmoria selbst neu starten."));
}

}  // namespace velm

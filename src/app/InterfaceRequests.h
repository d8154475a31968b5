// Carrying out what the interface asked for in a frame: the pieces that do not need the window or
// the application, so they can be checked on their own. The application's side lives in
// InterfaceRequests.cpp beside them.
#pragma once

#include "app/VideoExport.h"
#include "core/AsyncFileDialog.h"
#include "ui/UiContext.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velm {

class MediaController;
struct NowPlaying;

// What a pending file dialog is for; its result is handled by this.
enum class DialogPurpose : int {
    Queue = 0,           // files or a folder for the queue
    MusicFolder = 1,     // a new library folder
    ImportStations = 2,  // station lists into a group
    ExportStations = 3,  // the favourite stations as a list
};

struct DialogRequest {
    DialogPurpose purpose = DialogPurpose::Queue;
    DialogKind kind = DialogKind::AudioFiles;
};

// The one dialog the frame's requests open, by priority: a library folder, a station import, a
// station export, then files for the queue (a folder when openFolder is set). None without requests.
std::optional<DialogRequest> requestedDialog(const UiActions& actions);

// What adding to the queue did, in German for the log: the number of titles added, or that none
// were supported; queueToast is the same in the interface's language.
std::string queueMessage(std::size_t added);
std::string queueToast(std::size_t added);

// Carries out a station dialog's result: the import into `group` or the export of the favourites.
// The toast; empty for the other purposes and for a cancelled dialog.
std::string carryOutStationDialog(DialogPurpose purpose, MediaController& media,
                                  const std::vector<std::filesystem::path>& chosen, const std::string& group);

// The track a video export is made of, with the names its file is called after.
struct ExportTrack {
    std::filesystem::path file;
    std::string artist;
    std::string title;
};

// The given file (named after its tags, the file name without extension when it has no title), or
// with an empty path the local file that plays now; none when no file plays.
std::optional<ExportTrack> exportTrack(const std::filesystem::path& file, const NowPlaying& playing);

// Starts the export of the track into `folder` under the first free name (`makeEncoder` null:
// ffmpeg). Null when the file cannot be reserved or the export cannot start: `failure` is then the
// German reason (see exportFailureToast), which is logged, and the reserved name is removed.
std::unique_ptr<VideoExport> startExport(const ExportTrack& track, const std::filesystem::path& folder,
                                         const Settings& settings, VideoExport::EncoderFactory makeEncoder,
                                         std::string& failure);

// Cancels and destroys the running export (its partial file goes with it); the toast, empty when
// none ran.
std::string cancelExport(std::unique_ptr<VideoExport>& running);

// The toast of an export that failed for `reason` (German, or already in the interface's language).
std::string exportFailureToast(const std::string& reason);

// The toast when an export has ended: its error, else the name of the written video.
std::string exportEndToast(const VideoExport& ended);

// What the interface shows of the running export; without one the context keeps "none".
void describeExport(const VideoExport* running, UiContext& context);

}  // namespace velm

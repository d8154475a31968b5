// Carrying out what the interface asked for in a frame: the pieces that do not need the window or
// the application, so they can be checked on their own. The application's side lives in
// InterfaceRequests.cpp beside them.
#pragma once

#include "core/AsyncFileDialog.h"
#include "ui/UiContext.h"

#include <cstddef>
#include <optional>
#include <string>

namespace velm {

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

// The toast after adding to the queue: the number of titles added, or that none were supported.
std::string queueToast(std::size_t added);

}  // namespace velm

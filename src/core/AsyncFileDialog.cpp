/*
 * Runs one system dialog at a time and passes its result from the worker to the frame loop. open
 * creates a shared state and starts the dialog, the completion stores the paths there and sets
 * done, and poll takes them and clears everything for the next open.
 */
#include "core/AsyncFileDialog.h"

namespace velm {
namespace {

// The player's audio extensions; the playback subsystem's list must stay the same (its tests compare).
constexpr std::string_view kAudioExtensions[] = {"mp3", "flac", "wav", "ogg", "oga", "opus", "m4a", "aac", "mp4"};
constexpr std::string_view kImportExtensions[] = {"m3u", "m3u8", "pls"};
constexpr std::string_view kExportExtensions[] = {"m3u"};
constexpr std::string_view kExportName = "Velmoria-Sender.m3u";

}  // namespace

DialogRules dialogRules(DialogKind kind) {
    DialogRules rules;
    switch (kind) {
        case DialogKind::AudioFiles:
            rules.several = true;
            rules.extensions = kAudioExtensions;
            break;
        case DialogKind::MusicFolder:
            rules.folders = true;
            rules.several = true;
            break;
        case DialogKind::ImportStations: rules.extensions = kImportExtensions; break;
        case DialogKind::ExportStations:
            rules.save = true;
            rules.extensions = kExportExtensions;
            rules.proposedName = kExportName;
            break;
    }
    return rules;
}

bool AsyncFileDialog::open(void* window, DialogKind kind) {
    // A finished dialog whose result poll has not taken also counts as pending.
    if (state) return false;
    state = std::make_shared<State>();
    // The completion holds its own reference to the state, so it can still write while the task is
    // being destroyed.
    task = mac::beginFileDialog(kind, window, [shared = state](std::vector<std::filesystem::path> paths) {
        {
            std::lock_guard lock(shared->mutex);
            shared->paths = std::move(paths);
        }
        // Set after the paths are stored, so a poll that sees done finds them complete.
        shared->done.store(true, std::memory_order_release);
    });
    return true;
}

std::optional<std::vector<std::filesystem::path>> AsyncFileDialog::poll() {
    if (!state || !state->done.load(std::memory_order_acquire)) return std::nullopt;
    std::vector<std::filesystem::path> paths;
    {
        std::lock_guard lock(state->mutex);
        paths = std::move(state->paths);
    }
    state.reset();
    task.reset();  // the worker has finished its completion; joining only waits for it to return
    return paths;
}

}  // namespace velm

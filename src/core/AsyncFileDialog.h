// The system's own open and save dialogs without blocking the frame loop: `AsyncFileDialog::open`
// starts one, `poll` (once per frame) hands its result over exactly once. The dialog itself runs on a
// worker owned by the pending dialog (FileDialogLinux.cpp: desktop portal, else zenity, else kdialog).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace velm {

enum class DialogKind : int {
    AudioFiles = 0,      // open: files, several, the nine audio extensions
    MusicFolder = 1,     // open: folders, several
    ImportStations = 2,  // open: one station list (m3u, m3u8, pls)
    ExportStations = 3,  // save: one m3u file, proposed name "Velmoria-Sender.m3u"
};

// What a dialog of one kind asks for, the same whichever system dialog shows it.
struct DialogRules {
    bool save = false;
    bool folders = false;
    bool several = false;
    std::span<const std::string_view> extensions;  // without the dot, lower case; empty: no filter
    std::string_view proposedName;                 // save dialogs only
};

DialogRules dialogRules(DialogKind kind);

// A started dialog. Destroying it ends the dialog without waiting for the user (the dialog program
// is killed, the portal request closed) and joins its worker.
struct FileDialogTask {
    FileDialogTask() = default;
    FileDialogTask(const FileDialogTask&) = delete;
    FileDialogTask& operator=(const FileDialogTask&) = delete;
    ~FileDialogTask() {
        cancel = true;
        if (worker.joinable()) worker.join();
    }

    std::atomic<bool> cancel{false};
    std::thread worker;
};

namespace mac {

// Shows a dialog of the kind and returns at once. `done` is called once, on the task's worker, with
// the chosen paths in the dialog's order, or with an empty vector when the user cancelled, the dialog
// failed or the task was destroyed first. `window` is the window library's handle of the parent
// window (a GLFWwindow*) or null. Main thread.
std::unique_ptr<FileDialogTask> beginFileDialog(DialogKind kind, void* window,
                                                std::function<void(std::vector<std::filesystem::path>)> done);

}  // namespace mac

// One dialog at a time, polled by the frame loop. Main thread; destroying it ends a pending dialog.
class AsyncFileDialog {
public:
    // Shared between the frame loop and the pending dialog's completion.
    struct State {
        std::mutex mutex;
        std::vector<std::filesystem::path> paths;  // guarded by mutex
        std::atomic<bool> done{false};             // set once paths hold the result
    };

    // Starts a dialog; false without doing anything while one is pending (its result not yet taken).
    // `window`: the parent window's handle (GLFWwindow*) or null.
    bool open(void* window, DialogKind kind);

    // Nothing while no dialog is pending or it has not finished; once it finished, the chosen paths
    // (empty when cancelled), after which no dialog is pending. Never blocks.
    std::optional<std::vector<std::filesystem::path>> poll();

    std::shared_ptr<State> state;  // empty while no dialog is pending

private:
    std::unique_ptr<FileDialogTask> task;  // the pending dialog; declared last, so it ends first
};

}  // namespace velm

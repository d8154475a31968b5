// What the library window asks of one frame, and how the interface hands it on: dialogs go to the
// application through the frame's actions, the karaoke switch and messages become status toasts.
#pragma once

#include "ui/UiContext.h"

#include <string>

namespace velm {

struct LibraryRequests {
    bool addFolder = false;        // folder dialog for a new music folder
    bool importStations = false;   // open dialog for a station list
    bool exportStations = false;   // save dialog for the favourite stations
    std::string importGroup;       // the station group an import goes to
    std::string message;           // status toast text; empty = none
    bool karaokeToggled = false;   // the karaoke setting is to be inverted
};

namespace ui {

// Copies the dialog requests into the actions, inverts `karaoke` when asked (with its toast) and
// makes a message the status toast (replacing the karaoke text). `toastText` stays as it is and the
// result is empty when nothing is to be shown; otherwise the new toast text.
std::string handOverLibraryRequests(const LibraryRequests& requests, Settings* settings, UiActions& actions);

}  // namespace ui
}  // namespace velm

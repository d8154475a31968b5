// The dialogs and pages that build on the window and arrive with their own work: the tag editor,
// batch tag completion, the album lookup and its dialog, the album grid, the radio page and the track
// context menu. Until then they draw nothing and start nothing.
#include "librarywindow/LibraryWindow.h"

namespace velm {

void LibraryWindow::drawRadio(MediaController&, LibraryRequests&) {}

}  // namespace velm

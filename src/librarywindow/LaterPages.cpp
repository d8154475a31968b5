// The dialogs and pages that build on the window and arrive with their own work: the tag editor,
// batch tag completion, the album lookup and its dialog, the album grid, the radio page and the track
// context menu. Until then they draw nothing and start nothing.
#include "librarywindow/LibraryWindow.h"

namespace velm {

void LibraryWindow::drawTagEditor(MediaController&) {}
void LibraryWindow::drawBatch() {}
void LibraryWindow::drawRadio(MediaController&, LibraryRequests&) {}
void LibraryWindow::drawContextMenu(MediaController&, int) {}
void LibraryWindow::openTagEditor(const std::vector<std::filesystem::path>&, MediaController&) {}
void LibraryWindow::startBatch(const std::vector<std::filesystem::path>&, MediaController&) {}

}  // namespace velm

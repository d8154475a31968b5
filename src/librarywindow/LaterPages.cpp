// The dialogs and pages that build on the window and arrive with their own work: the tag editor,
// batch tag completion, the album lookup and its dialog, the album grid, the radio page and the track
// context menu. Until then they draw nothing and start nothing.
#include "librarywindow/LibraryWindow.h"

namespace velm {

void LibraryWindow::drawAlbumLookup() {}
void LibraryWindow::drawAlbumGrid() {}
void LibraryWindow::drawRadio(MediaController&, LibraryRequests&) {}
void LibraryWindow::openAlbumLookupFor(const std::vector<std::filesystem::path>&) {}
void LibraryWindow::startAlbumLookup(const std::vector<std::filesystem::path>&, const std::string&,
                                     const std::string&) {}

}  // namespace velm

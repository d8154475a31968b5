// The pages of the main area: the toolbar with its queue and playlist popups, the album header, the
// artist and genre group pages and the music folders page.
#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#include "core/I18n.h"
#include "core/Text.h"
#include "librarywindow/LibraryWindow.h"
#include "playback/MediaController.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

namespace velm {
namespace {

// One 32-bit number from the system's random source, for the start of "Zufällig".
std::uint32_t randomNumber() {
    std::uint32_t value = 0;
    std::ifstream source("/dev/urandom", std::ios::binary);
    // If the device can't be opened or delivers fewer than four bytes, the standard library's
    // source supplies the whole number instead.
    if (!source.read(reinterpret_cast<char*>(&value), sizeof value)) value = std::random_device{}();
    return value;
}

// An album key is the artist, a newline and the album: "Artist\nAlbum" gives "Album". Only the
// first newline separates, and a key without one has an empty album part.
std::string albumPart(const std::string& key) {
    const std::size_t cut = key.find('\n');
    return cut == std::string::npos ? std::string() : key.substr(cut + 1);
}

// Without a newline find() returns npos and substr() then keeps the whole key, so such a key
// counts as artist only.
std::string artistPart(const std::string& key) { return key.substr(0, key.find('\n')); }

// Keeps the order of the queue, and a track queued twice appears twice.
std::vector<std::filesystem::path> queuePaths(const MediaController& media) {
    std::vector<std::filesystem::path> paths;
    paths.reserve(media.playlist.tracks.size());
    for (const Track& track : media.playlist.tracks) paths.push_back(track.path);
    return paths;
}

}  // namespace

// Draws the page for the current view from the rows that draw() has prepared earlier in the same
// frame. Views without a case of their own, the station views among them, end in drawRadio().
void LibraryWindow::drawPage(MediaController& media, LibraryRequests& requests) {
    const float s = uiScale;
    switch (view) {
    case All:
    case RecentlyAdded:
    case RecentlyPlayed:
    case MostPlayed:
    case Incomplete:
        drawToolbar(media);
        ImGui::Dummy(ImVec2(0, 2 * s));
        drawTrackTable(media, "##tracks", false);
        break;
    case Artists:
    case Genres:
        drawToolbar(media);
        ImGui::Dummy(ImVec2(0, 2 * s));
        drawGroupPage(media);
        break;
    case Albums:
        // An empty selectedAlbum means the grid of all albums; a set one shows that album's tracks
        // instead.
        if (selectedAlbum.empty()) {
            drawAlbumGrid(media);
            break;
        }
        // The header comes first because it ends with SameLine(), which puts the toolbar in the
        // same row. Its back button clears selectedAlbum in the middle of the frame, so the grid
        // appears only in the next one.
        drawAlbumHeader();
        drawToolbar(media);
        ImGui::Dummy(ImVec2(0, 2 * s));
        drawTrackTable(media, "##albumtracks", false);
        break;
    case Queue:
        drawToolbar(media);
        ImGui::Dummy(ImVec2(0, 2 * s));
        drawTrackTable(media, "##queue", true);
        break;
    case Playlist:
        drawToolbar(media);
        ImGui::Dummy(ImVec2(0, 2 * s));
        drawTrackTable(media, "##playlist", true);
        break;
    case Folders: drawFoldersPage(media, requests); break;
    default: drawRadio(media, requests); break;
    }
}

// The buttons act on the rows on display and are disabled together when there are none. The queue
// gets its own treatment, since its rows already are the playlist being played.
void LibraryWindow::drawToolbar(MediaController& media) {
    // The row files are copied only for an action: a large view would pay for them every frame.
    ImGui::BeginDisabled(rows.empty());
    if (ui::iconTextButton(i18n::tr("Abspielen"), ui::Icon::Play)) {
        if (view == Queue) {
            // In the queue view playback just starts at the first entry; handing over the files
            // again would replace the queue with itself.
            if (!media.playlist.tracks.empty()) media.playTrack(0);
        } else {
            // Shuffle goes off before the files are handed over, so this button plays the view in
            // its displayed order.
            media.playlist.setShuffle(false, 0);
            media.playFiles(rowFiles(), 0);
        }
    }
    ImGui::SameLine();
    if (ui::iconTextButton(i18n::tr("Zufällig"), ui::Icon::Shuffle)) {
        media.playlist.setShuffle(true, 0);
        // The remainder is a valid start index: 1003 with 10 rows gives 3. It can't divide by zero
        // because the button is disabled while rows is empty. In the queue view only the shuffle
        // mode is switched on.
        if (view != Queue) media.playFiles(rowFiles(), randomNumber() % rows.size());
    }
    if (view != Queue) {
        ImGui::SameLine();
        if (ImGui::Button(i18n::tr("Anhängen"))) media.enqueue(rowFiles());
    }
    ImGui::SameLine();
    if (ImGui::Button(i18n::tr("Tags online ergänzen"))) {
        // A selection narrows the work to the chosen tracks; with nothing selected it covers the
        // whole view.
        startBatch(selection.empty() ? rowFiles() : selectedFiles(), media);
    }
    if (view == Albums && !selectedAlbum.empty()) {
        ImGui::SameLine();
        if (ImGui::Button(i18n::tr("Album online ergänzen"))) {
            startAlbumLookup(rowFiles(), albumPart(selectedAlbum), artistPart(selectedAlbum));
        }
    }
    ImGui::EndDisabled();
    // Drawn after EndDisabled(), so an empty queue or playlist still offers these buttons and an
    // empty playlist can be deleted.
    if (view == Queue) drawQueuePopups(media);
    if (view == Playlist) drawPlaylistPopups(media);
}

void LibraryWindow::drawQueuePopups(MediaController& media) {
    ImGui::SameLine();
    if (ImGui::Button(i18n::tr("Als Playlist speichern"))) ImGui::OpenPopup("##savequeue");
    ImGui::SameLine();
    if (ImGui::Button(i18n::tr("Leeren"))) media.clearPlaylist();
    // EndPopup() may only follow a BeginPopup() that returned true, hence the early return while
    // the popup is closed.
    if (!ImGui::BeginPopup("##savequeue")) return;
    ImGui::SetNextItemWidth(220 * uiScale);
    bool save = ImGui::InputTextWithHint("##n", i18n::tr("Name"), saveQueueName.data(), saveQueueName.size(),
                                         ImGuiInputTextFlags_EnterReturnsTrue);
    save |= ImGui::Button(i18n::tr("Speichern"));
    // Without a name or a library nothing is saved, and the popup stays open with its text.
    if (save && saveQueueName[0] != '\0' && media.library != nullptr) {
        media.library->savePlaylist(saveQueueName.data(), queuePaths(media));
        saveQueueName.fill('\0');
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void LibraryWindow::drawPlaylistPopups(MediaController& media) {
    ImGui::SameLine();
    if (ImGui::Button(i18n::tr("Umbenennen"))) {
        // The buffer is filled at the click and not in each frame, otherwise it would overwrite
        // what the user types. A name too long for it is cut at a character boundary.
        copyTextCut(renameBuffer.data(), renameBuffer.size(), selectedPlaylist);
        ImGui::OpenPopup("##renamepl");
    }
    ImGui::SameLine();
    if (ImGui::Button(i18n::tr("Löschen"))) ImGui::OpenPopup("##deletepl");
    if (ImGui::BeginPopup("##renamepl")) {
        ImGui::SetNextItemWidth(220 * uiScale);
        bool rename = ImGui::InputText("##n", renameBuffer.data(), renameBuffer.size(),
                                       ImGuiInputTextFlags_EnterReturnsTrue);
        rename |= ImGui::Button(i18n::tr("Umbenennen"));
        // The conditions run from left to right, so renamePlaylist() is called only with a name
        // and a library. If it returns false, the popup stays open and selectedPlaylist keeps the
        // old name.
        if (rename && renameBuffer[0] != '\0' && media.library != nullptr &&
            media.library->renamePlaylist(selectedPlaylist, renameBuffer.data())) {
            selectedPlaylist = renameBuffer.data();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    if (ImGui::BeginPopup("##deletepl")) {
        // The cleaned text is for display only; the deletion below uses the unchanged
        // selectedPlaylist.
        const std::string question = text::oneLine(text::ensureUtf8(selectedPlaylist));
        char line[256];
        std::snprintf(line, sizeof line, i18n::tr("Playlist „%s“ löschen?"), question.c_str());
        ImGui::TextUnformatted(line);
        if (ImGui::Button(i18n::tr("Löschen"))) {
            if (media.library != nullptr) {
                // The overload with an error code does not throw on a failed deletion. The result
                // is not looked at: the view switches to all tracks either way.
                std::error_code ignored;
                std::filesystem::remove(media.library->playlistFile(selectedPlaylist), ignored);
            }
            view = All;
            rowSignature.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button(i18n::tr("Abbrechen"))) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

// Draws the way back, the album and the artist in one row. Going back clears the selection too,
// since it belonged to the album's tracks, and the row signature, so that the rows are built anew
// for the next view.
void LibraryWindow::drawAlbumHeader() {
    if (ImGui::Button(i18n::tr("‹ Alle Alben"))) {
        selectedAlbum.clear();
        selection.clear();
        rowSignature.clear();
        return;
    }
    ImGui::SameLine();
    const std::string album = text::oneLine(text::ensureUtf8(albumPart(selectedAlbum)));
    ImGui::TextUnformatted(album.c_str());
    ImGui::SameLine();
    ui::dimText(text::oneLine(text::ensureUtf8(artistPart(selectedAlbum))));
    // Leaves the cursor in this row for the toolbar that drawPage() draws next.
    ImGui::SameLine();
}

void LibraryWindow::drawGroupPage(MediaController& media) {
    const float s = uiScale;
    ImGui::BeginChild(view == Artists ? "##artists" : "##genres", ImVec2(230 * s, 0));
    const float right = ImGui::GetContentRegionMax().x;
    // The clipper submits only the visible part of the list, which keeps a long list cheap. It
    // relies on rows of equal height.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(groups.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const auto& [key, count] = groups[static_cast<std::size_t>(i)];
            // All rows share the label "##group", so the index is what makes their IDs distinct.
            ImGui::PushID(i);
            // Only the shown name is translated or repaired; comparing and selecting keep using
            // the raw key.
            const std::string name = key == kUnknownGroup ? i18n::tr("(unbekannt)") : text::ensureUtf8(key);
            // The name ends 34 scaled units before the right edge and the count starts at 30,
            // which leaves a gap of 4 between them.
            if (ui::textSelectable("##group", name, key == selectedGroup, 0, right - 34 * s, 0)) {
                selectedGroup = key;
                selection.clear();
                rowSignature.clear();
            }
            ImGui::SameLine(right - 30 * s);
            ui::dimText(std::to_string(count));
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    ImGui::SameLine(0, 8 * s);
    // The group keeps all lines of the table in the column to the right of the list; without it a
    // second line would return to the left edge.
    ImGui::BeginGroup();
    drawTrackTable(media, "##grouptracks", false);
    ImGui::EndGroup();
}

// The page also works without a library: the list is then empty, rescanning is disabled and the
// backup note is left out.
void LibraryWindow::drawFoldersPage(MediaController& media, LibraryRequests& requests) {
    const float s = uiScale;
    Library* library = media.library.get();
    ImGui::PushStyleColor(ImGuiCol_Text, ui::color::kTextDim);
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(i18n::tr("Velmoria liest diese Ordner samt Unterordnern ein (MP3, FLAC, WAV) und schaut "
                                    "alle 10 Minuten nach neuen oder gelöschten Dateien."));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 4 * s));
    if (ui::iconTextButton(i18n::tr("Ordner hinzufügen"), ui::Icon::Folder)) requests.addFolder = true;
    ImGui::SameLine();
    // Disabled during a running scan as well, so this button can't ask for a second one meanwhile.
    ImGui::BeginDisabled(library == nullptr || library->scanning.load());
    if (ImGui::Button(i18n::tr("Jetzt neu einlesen")) && library != nullptr) library->rescan();
    ImGui::EndDisabled();
    ImGui::Dummy(ImVec2(0, 6 * s));
    std::vector<std::filesystem::path> folders;
    if (library != nullptr) {
        // The folders are copied under the lock and drawn from the copy. The removal below
        // therefore runs without this lock held and can't invalidate the loop.
        std::lock_guard lock(library->mutex);
        folders = library->folders;
    }
    if (folders.empty()) ui::dimText(i18n::tr("Noch keine Ordner."));
    const float side = ImGui::GetFrameHeight();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ui::iconButton("##rm", ui::Icon::Trash, side, i18n::tr("Aus der Bibliothek nehmen (Dateien bleiben)"))) {
            // No null check is needed: the list has entries only if a library was there to copy
            // them from.
            library->removeFolder(folders[i]);
        }
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        const std::string shown = text::oneLine(text::ensureUtf8(folders[i].native()));
        ImGui::TextUnformatted(shown.c_str());
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 10 * s));
    if (library != nullptr) {
        const std::string note = std::string(i18n::tr("Vor jeder Tag-Änderung sichert Velmoria die bisherigen Tags "
                                                      "(Kontextmenü: „Vorherige Tags wiederherstellen“):")) +
                                 " " + text::oneLine(text::ensureUtf8(library->backupDir().native()));
        // A null font keeps the current one and changes only its size. The size is based on
        // FontSizeBase, the value before scaling, because PushFont() applies the global scale
        // itself.
        ImGui::PushFont(nullptr, ImGui::GetStyle().FontSizeBase * 0.88f);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::color::kTextDim);
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(note.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    ImGui::Dummy(ImVec2(0, 2));
}

}  // namespace velm

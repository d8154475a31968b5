// The track context menu of every track table and the restore of the previous tags it starts.
#include "librarywindow/LibraryWindow.h"

#include <imgui.h>

#include <algorithm>

#include "core/I18n.h"
#include "librarywindow/TagFields.h"
#include "library/TagWriter.h"
#include "playback/MediaController.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

namespace velm {

// Works through the files one by one, and a failure does not stop the rest. Files without a backup
// are left out of the result altogether. Only the first failure is kept as the error text, so
// `restored` can be above 0 with an error set.
RestoreResult restorePreviousTags(const std::vector<std::filesystem::path>& files, const std::filesystem::path& backupFolder) {
    RestoreResult result;
    for (const std::filesystem::path& file : files) {
        const std::optional<std::filesystem::path> backup = latestTagBackup(file, backupFolder);
        if (!backup) continue;
        const std::string message = restoreTags(file, *backup, backupFolder);
        if (message.empty()) {
            ++result.restored;
        } else if (result.error.empty()) {
            result.error = tagui::utf8(file.filename()) + ": " + message;
        }
        // Added whether the restore succeeded or failed, so the size of `files` minus `restored`
        // is the number of failures.
        result.files.push_back(file);
    }
    return result;
}

void LibraryWindow::drawContextMenu(MediaController& media, int) {
    // Belongs to the item drawn just before the call, which is why drawTrackTable calls it right
    // after a row's Selectable. The popup opens when the right button is released; the table has
    // already adjusted the selection on the press.
    if (!ImGui::BeginPopupContextItem("##ctx")) return;
    const std::vector<std::filesystem::path> files = selectedFiles();
    if (files.empty()) {
        ImGui::EndPopup();
        return;
    }
    if (ImGui::MenuItem(i18n::tr("Abspielen"))) {
        media.playlist.setShuffle(false, 0);
        if (view == Queue) {
            // The first selected row's queue position.
            for (std::size_t index = 0; index < rows.size(); ++index) {
                // The selection holds path keys, not rows, so a file queued twice starts at its
                // first shown row.
                if (selection.contains(selectionKey(rows[index]->path))) {
                    media.playTrack(queuePosition(index));
                    break;
                }
            }
        } else {
            media.playFiles(files, 0);
        }
    }
    if (view != Queue) {
        if (ImGui::MenuItem(i18n::tr("Als Nächstes spielen"))) media.playNext(files);
        if (ImGui::MenuItem(i18n::tr("Zur Warteschlange"))) media.enqueue(files);
    }
    if (ImGui::BeginMenu(i18n::tr("Zur Playlist"))) {
        // Without a library the list stays empty and the loop below does not run, which is why its
        // body uses media.library unchecked.
        const std::vector<std::string> names = media.library != nullptr ? media.library->playlistNames() : std::vector<std::string>();
        if (names.empty()) ImGui::TextDisabled("%s", i18n::tr("Noch keine Playlist – links anlegen"));
        for (std::size_t index = 0; index < names.size(); ++index) {
            // The entries share the label "##list"; the index keeps their ids apart.
            ImGui::PushID(static_cast<int>(index));
            if (ui::textSelectable("##list", names[index], false)) {  // a name as it is, "##" and all
                std::vector<std::filesystem::path> entries = media.library->loadPlaylist(names[index]);
                // Appended after what the playlist already holds; a file that is in it is entered
                // again.
                entries.insert(entries.end(), files.begin(), files.end());
                media.library->savePlaylist(names[index], entries);
                rowSignature.clear();
            }
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (ImGui::MenuItem(i18n::tr("Tags bearbeiten …"))) openTagEditor(files, media);
    if (ImGui::MenuItem(i18n::tr("Tags online ergänzen"))) startBatch(files, media);
    // The future stays valid until its result is fetched, so the menu starts no second restore
    // before then. Assigning over a running std::async future would block this thread until it
    // finished.
    if (ImGui::MenuItem(i18n::tr("Vorherige Tags wiederherstellen"), nullptr, false, !restoreTask.valid())) {
        startRestore(media, files);
    }
    if (view == Queue || view == Playlist) {
        ImGui::Separator();
        const char* label = view == Queue ? i18n::tr("Aus Warteschlange entfernen") : i18n::tr("Aus Playlist entfernen");
        if (ImGui::MenuItem(label)) removeSelectedRows(media);
    }
    ImGui::EndPopup();
}

void LibraryWindow::startRestore(MediaController& media, const std::vector<std::filesystem::path>& files) {
    const std::filesystem::path backupFolder = media.library != nullptr ? media.library->backupDir() : std::filesystem::path();
    // The lambda holds its own copies of the list and the folder, since the originals may be gone
    // while the task still runs.
    restoreTask = std::async(std::launch::async, [files, backupFolder] { return restorePreviousTags(files, backupFolder); });
}

// Removal goes by path key: each shown queue row, or each stored playlist entry, whose key is
// selected is taken out, repeated files included.
void LibraryWindow::removeSelectedRows(MediaController& media) {
    if (view == Queue) {
        // Backwards, so the positions of the rows still to come stay valid.
        for (std::size_t index = rows.size(); index-- > 0;) {
            if (selection.contains(selectionKey(rows[index]->path))) media.removeTracks({queuePosition(index)});
        }
    } else if (media.library != nullptr) {
        std::vector<std::filesystem::path> entries = media.library->loadPlaylist(selectedPlaylist);
        std::erase_if(entries, [this](const std::filesystem::path& entry) { return selection.contains(selectionKey(entry)); });
        media.library->savePlaylist(selectedPlaylist, entries);
    }
    selection.clear();
    rowSignature.clear();
}

}  // namespace velm

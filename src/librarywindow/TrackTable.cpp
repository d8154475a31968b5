// The track table: one eight-column table over the rows, with selection, the playing row of the
// queue, double-click playback, dragging rows to playlists and reordering the queue and playlists.
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/I18n.h"
#include "core/Text.h"
#include "librarywindow/LibraryWindow.h"
#include "playback/MediaController.h"
#include "ui/Theme.h"

namespace velm {
namespace {

constexpr int kColumns = 8;
constexpr ImGuiTableFlags kTableFlags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg |
                                        ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingStretchProp |
                                        ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
                                        ImGuiTableFlags_Hideable;

// Returns the German source text, which drawTrackTable translates. Views without a text of their
// own reach the default, which tells an empty library from a list that merely has no hits.
const char* emptyText(int view, bool libraryEmpty) {
    switch (view) {
    case LibraryWindow::Genres: return "Wähle links ein Genre.";
    case LibraryWindow::Incomplete: return "Alle Titel haben vollständige Tags.";
    case LibraryWindow::Queue:
        return "Die Warteschlange ist leer. Doppelklick auf Titel in der Bibliothek spielt sie ab.";
    case LibraryWindow::Playlist: return "Diese Playlist ist leer. Ziehe Titel aus der Bibliothek auf ihren Namen links.";
    default:
        return libraryEmpty ? "Noch keine Musik in der Bibliothek. Füge unter „Musikordner“ deine Musikordner hinzu."
                            : "Keine Treffer.";
    }
}

// Tables whose row order carries meaning take no header sorting: lists the user reorders by
// dragging, the recent and most played views, and an open album.
bool sortable(int view, bool editable, bool albumOpen) {
    if (editable) return false;
    if (view == LibraryWindow::RecentlyAdded || view == LibraryWindow::RecentlyPlayed ||
        view == LibraryWindow::MostPlayed) {
        return false;
    }
    return !(view == LibraryWindow::Albums && albumOpen);
}

std::string durationText(double duration) {
    // Written as a negation so that NaN gives an empty cell too, like 0 and negative lengths.
    if (!(duration > 0)) return {};
    // Rounds to the nearest second: 215.6 becomes 216.1 and is cut to 216.
    return clockText(static_cast<long>(duration + 0.5));
}

void cellText(const std::string& text) {
    const std::string shown = text::oneLine(text::ensureUtf8(text));
    ImGui::TextUnformatted(shown.c_str());
}

}  // namespace

// A plain click selects one row, ctrl toggles it, shift takes the range from the anchor, and shift
// with ctrl adds that range to the selection. Shift without an anchor acts as if it were not held.
// A range leaves the anchor where it is: after a click on row 2, shift on 5 selects 2 to 5, and
// shift on 0 then selects 0 to 2.
void LibraryWindow::clickRow(int row, bool shift, bool ctrl) {
    const int count = static_cast<int>(rows.size());
    if (row < 0 || row >= count) return;
    if (shift && anchorRow >= 0) {
        // An anchor left beyond the rows by an earlier view is cut to the last row.
        if (!ctrl) selection.clear();
        const int anchor = std::min(anchorRow, count - 1);
        for (int i = std::min(anchor, row); i <= std::max(anchor, row); ++i) {
            selection.insert(selectionKey(rows[static_cast<std::size_t>(i)]->path));
        }
        return;
    }
    const std::string key = selectionKey(rows[static_cast<std::size_t>(row)]->path);
    if (ctrl) {
        // erase returns how many keys it removed, so 0 means the row was not selected and gets
        // added.
        if (!selection.erase(key)) selection.insert(key);
    } else {
        selection.clear();
        selection.insert(key);
    }
    anchorRow = row;
}

// Drawing the rows only notes a double click or a drop; both are carried out after EndTable,
// because they can change the list the rows stand for. `editable` shows list positions instead of
// track numbers, rules out sorting and makes the rows drop targets.
void LibraryWindow::drawTrackTable(MediaController& media, const char* id, bool editable) {
    const float s = uiScale;
    if (rows.empty()) {
        ImGui::Dummy(ImVec2(0, 20 * s));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::color::kTextDim);
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(i18n::tr(emptyText(view, !tracks || tracks->empty())));
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        return;
    }
    const bool canSort = sortable(view, editable, !selectedAlbum.empty());
    ImGuiTableFlags flags = kTableFlags;
    if (canSort) flags |= ImGuiTableFlags_Sortable;
    if (!ImGui::BeginTable(id, kColumns, flags, ImVec2(0, 0))) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    // The last argument is the id that comes back as ColumnUserID, so sortColumn names the same
    // column after the user has reordered them. The setup order has to match the
    // TableSetColumnIndex calls below.
    ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_PreferSortAscending, 0.35f, 0);
    ImGui::TableSetupColumn(i18n::trc("Spalte", "Titel"), 0, 2.2f, 1);
    ImGui::TableSetupColumn(i18n::tr("Interpret"), ImGuiTableColumnFlags_DefaultSort, 1.6f, 2);
    ImGui::TableSetupColumn(i18n::tr("Album"), 0, 1.6f, 3);
    ImGui::TableSetupColumn(i18n::tr("Jahr"), 0, 0.5f, 4);
    ImGui::TableSetupColumn(i18n::tr("Genre"), 0, 0.9f, 5);
    ImGui::TableSetupColumn(i18n::tr("Dauer"), 0, 0.55f, 6);
    ImGui::TableSetupColumn(i18n::tr("Gespielt"), ImGuiTableColumnFlags_PreferSortDescending, 0.55f, 7);
    ImGui::TableHeadersRow();
    if (canSort) {
        ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs();
        // SpecsDirty stays set until it is cleared here. The rows are not sorted in this call,
        // only marked through rowsDirty, so this pass still draws them in the old order.
        if (specs != nullptr && specs->SpecsDirty && specs->SpecsCount > 0) {
            sortColumn = static_cast<int>(specs->Specs[0].ColumnUserID);
            sortAscending = specs->Specs[0].SortDirection == ImGuiSortDirection_Ascending;
            rowsDirty = true;
            specs->SpecsDirty = false;
        }
    }

    const ImGuiIO& io = ImGui::GetIO();
    // Both types carry one 32-bit row index. The rows below accept only "VM_ROW", so a drag from a
    // table that is not editable cannot reorder anything.
    const char* payloadType = editable ? "VM_ROW" : "VM_FILES";
    int doubleClicked = -1;
    int moveFrom = -1;
    int moveTo = -1;
    // Submits only the rows in view, which relies on all rows having the same height.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const LibraryTrack& track = *rows[static_cast<std::size_t>(row)];
            const std::size_t position = queuePosition(static_cast<std::size_t>(row));
            ImGui::TableNextRow(0, 22 * s);
            ImGui::TableSetColumnIndex(0);
            // Rows can show the same number or none, so the row index keeps the ids of their
            // Selectable and context menu apart.
            ImGui::PushID(row);
            const bool playing = view == Queue && queueCurrent && *queueCurrent == position;
            if (playing) ImGui::PushStyleColor(ImGuiCol_Text, ui::color::kAccent);
            char number[24] = "";
            if (editable) {
                std::snprintf(number, sizeof number, "%zu", position + 1);
            } else if (track.tags.track > 0) {
                std::snprintf(number, sizeof number, "%d", track.tags.track);
            }
            const bool selected = selection.contains(selectionKey(track.path));
            if (ImGui::Selectable(number, selected,
                                  ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick,
                                  ImVec2(0, 20 * s))) {
                clickRow(row, io.KeyShift, io.KeyCtrl);
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) doubleClicked = row;
            }
            // A right click on an unselected row makes it the whole selection; on a selected row
            // the selection stays, so the menu acts on all of it. This has to run before
            // drawContextMenu reads the selected files.
            if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !selected) {
                selection.clear();
                selection.insert(selectionKey(track.path));
                anchorRow = row;
            }
            drawContextMenu(media, row);
            if (ImGui::BeginDragDropSource()) {
                // A drag can begin before the Selectable reports a click, so an unselected row is
                // selected here first.
                if (!selection.contains(selectionKey(track.path))) {
                    selection.clear();
                    selection.insert(selectionKey(track.path));
                }
                const std::int32_t index = row;
                ImGui::SetDragDropPayload(payloadType, &index, sizeof index);
                ImGui::Text("%zu %s", std::max<std::size_t>(selection.size(), 1), i18n::tr("Titel"));
                ImGui::EndDragDropSource();
            }
            if (editable && ImGui::BeginDragDropTarget()) {
                if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("VM_ROW")) {
                    std::int32_t from = 0;
                    std::memcpy(&from, payload->Data, sizeof from);
                    moveFrom = from;
                    moveTo = row;
                }
                ImGui::EndDragDropTarget();
            }
            ImGui::TableSetColumnIndex(1);
            cellText(track.displayTitle());
            ImGui::TableSetColumnIndex(2);
            cellText(track.tags.artist);
            ImGui::TableSetColumnIndex(3);
            cellText(track.tags.album);
            ImGui::TableSetColumnIndex(4);
            cellText(track.tags.year);
            ImGui::TableSetColumnIndex(5);
            cellText(track.tags.genre);
            ImGui::TableSetColumnIndex(6);
            cellText(durationText(track.tags.duration));
            ImGui::TableSetColumnIndex(7);
            cellText(track.playCount > 0 ? std::to_string(track.playCount) : std::string());
            if (playing) ImGui::PopStyleColor();
            ImGui::PopID();
        }
    }
    ImGui::EndTable();

    if (doubleClicked >= 0) {
        if (view == Queue) {
            media.playTrack(queuePosition(static_cast<std::size_t>(doubleClicked)));
        } else {
            media.playlist.setShuffle(false, 0);
            media.playFiles(rowFiles(), static_cast<std::size_t>(doubleClicked));
        }
    }
    const int count = static_cast<int>(rows.size());
    // moveFrom comes out of the payload and is checked against the current row count; moveTo was
    // set by the loop above and is in range already. A drop on the same row does nothing.
    if (moveFrom >= 0 && moveFrom < count && moveFrom != moveTo) {
        if (view == Queue) {
            // Rows carry their queue positions, so a filtered queue moves the entries shown.
            media.playlist.move(queuePosition(static_cast<std::size_t>(moveFrom)),
                                queuePosition(static_cast<std::size_t>(moveTo)));
            media.playlistDirty = true;
        } else if (view == Playlist && search.empty() && media.library != nullptr) {
            // Reached only with an empty search, because the shown rows are written back as the
            // whole playlist and filtered-out entries would be lost.
            std::vector<std::filesystem::path> paths = rowFiles();
            std::filesystem::path moved = paths[static_cast<std::size_t>(moveFrom)];
            paths.erase(paths.begin() + moveFrom);
            // moveTo is the final index of the entry: moving 0 to 2 in A B C D, the erase leaves B
            // C D and the insert gives B C A D. A drop on the last row inserts at the end.
            paths.insert(paths.begin() + moveTo, std::move(moved));
            media.library->savePlaylist(selectedPlaylist, paths);
        }
        rowSignature.clear();
    }
}

}  // namespace velm

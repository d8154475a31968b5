// The window shell: per-frame order of work, frame, header, sidebar, status line and the views.
#include "librarywindow/LibraryWindow.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/I18n.h"
#include "core/Log.h"
#include "core/Text.h"
#include "playback/MediaController.h"
#include "ui/Icons.h"
#include "ui/Widgets.h"

namespace velm {
namespace {

constexpr ImGuiWindowFlags kWindowFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
// A middle dot in UTF-8 with spaces around it, written as bytes so that it does not depend on the
// source encoding.
constexpr const char* kSeparator = "   \xC2\xB7   ";

// Changes only A to Z, independent of the locale. The bytes of multi-byte UTF-8 characters lie
// outside that range and stay intact, so "ÄB" becomes "Äb".
std::string lowerAscii(const char* text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The arguments must match the placeholders of the format, also in each translation of it. Results
// longer than 255 bytes are cut.
template <typename... Args>
std::string formatted(const char* format, Args... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// Takes the library's mutex for the count, so it must not be called with that mutex held. Without
// a library the count is 0.
std::size_t folderCount(const Library* library) {
    if (library == nullptr) return 0;
    std::lock_guard lock(library->mutex);
    return library->folders.size();
}

}  // namespace

// Copies as much UTF-8 text as fits and always ends it with a zero byte, except for a buffer of
// size 0, which is left untouched. With size 4 and the text "abÖd" the cut would fall after three
// bytes, inside the "Ö"; it moves back to two and the buffer holds "ab".
void copyTextCut(char* buffer, std::size_t size, std::string_view text) {
    if (size == 0) return;
    std::size_t length = std::min(text.size(), size - 1);
    // Back off over continuation bytes so no character is cut in half.
    if (length < text.size()) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    text.copy(buffer, length);
    buffer[length] = '\0';
}

// Hours appear only from 3600 seconds on: 3725 gives "1:02:05", 125 gives "2:05". The leading unit
// is not padded.
std::string clockText(long seconds) {
    if (seconds >= 3600) return formatted("%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return formatted("%ld:%02ld", seconds / 60, seconds % 60);
}

// The workers have to end before the members are destroyed.
LibraryWindow::~LibraryWindow() { stopWorkers(); }

// Signals all cancellable work first and joins afterwards, so the threads wind down at the same
// time and not one after the other. The restore task has no stop signal here and is waited for. A
// second call does no harm, since joined threads are no longer joinable.
void LibraryWindow::stopWorkers() {
    if (lookupCancel) lookupCancel->store(true);
    batchThread.request_stop();
    albumThread.request_stop();
    if (albumThread.joinable()) albumThread.join();
    if (batchThread.joinable()) batchThread.join();
    if (restoreTask.valid()) restoreTask.wait();
}

// Opens the window on a view given by name. An unknown name shows all tracks, and "radio" and
// "stations" both lead to the favorites.
void LibraryWindow::openView(const std::string& name) {
    static constexpr std::pair<const char*, int> kNames[] = {
        {"artists", Artists}, {"albums", Albums}, {"genres", Genres},   {"incomplete", Incomplete},
        {"queue", Queue},     {"radio", Favorites}, {"stations", Favorites}, {"radiosearch", SearchStations},
    };
    open = true;
    view = All;
    for (const auto& [text, number] : kNames) {
        if (name == text) view = number;
    }
    rowSignature.clear();
}

void LibraryWindow::takeRestoreResult(MediaController& media, LibraryRequests& requests) {
    // Waiting for zero seconds only asks whether the task is done, so a running restore never
    // holds up the frame.
    if (!restoreTask.valid() || restoreTask.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    RestoreResult result;
    try {
        // get() rethrows an exception from the task and leaves the future invalid, so each result
        // is handled once and the next frame returns at the test above.
        result = restoreTask.get();
    } catch (const std::exception& error) {
        // A failing task must not end the program: its reason becomes the message.
        log::error("Wiederherstellen der Tags gescheitert: {}", error.what());
        requests.message = error.what();
        rowSignature.clear();
        return;
    }
    // The restored files have changed on disk, so their library entries are refreshed and their
    // covers forgotten before the rows are marked as outdated.
    for (const std::filesystem::path& file : result.files) {
        if (media.library != nullptr) media.library->refreshTrack(file);
        covers.forget(file);
    }
    rowSignature.clear();
    // An error takes precedence over the count, even if some files were restored before it
    // occurred.
    if (!result.error.empty()) {
        requests.message = result.error;
    } else if (result.restored > 0) {
        requests.message = i18n::tr("Tags wiederhergestellt: ") + std::to_string(result.restored);
    } else {
        requests.message = i18n::tr("Keine Sicherung der Tags gefunden.");
    }
}

// Draws one frame. Covers, the restore result and the dialogs come before the test of open, so
// they go on while the library window itself is closed. After that the rows are brought up to date
// before the header, sidebar and page use them.
void LibraryWindow::draw(MediaController& media, float scale, float bottomReserve, LibraryRequests& requests) {
    covers.update();
    takeRestoreResult(media, requests);
    if (tagEditorOpen) drawTagEditor(media);
    if (batchOpen) drawBatch(media);
    if (albumLookupOpen) drawAlbumLookup(media);
    if (!open) return;

    uiScale = scale;
    const float s = scale;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // At scale 1 on a 1920 x 1080 display with a reserve of 100, the width is 1180, the height
    // 1080 - 74 - 100 - 16 = 890 and the left edge 370. On a very low display the height stops at
    // 260.
    const float width = std::min(1180 * s, display.x - 32 * s);
    const float height = std::max(display.y - 74 * s - std::max(0.0f, bottomReserve) - 16 * s, 260 * s);
    // Position and size are only starting values, so the user's moving and resizing is kept. The
    // window flags exclude saved settings, so it is not carried over to the next run.
    ImGui::SetNextWindowPos(ImVec2((display.x - width) / 2, 74 * s), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_FirstUseEver);
    // The minimum is capped by the display, otherwise it could exceed the maximum on a small one.
    // The floor of 1 keeps the limits positive when the display size is reported as zero.
    ImGui::SetNextWindowSizeConstraints(
        ImVec2(std::min(560 * s, std::max(1.0f, display.x)), std::min(260 * s, std::max(1.0f, display.y))),
        ImVec2(std::max(1.0f, display.x), std::max(1.0f, display.y)));
    // ImGui requires End() even when Begin() returns false.
    if (!ImGui::Begin("##librarywindow", &open, kWindowFlags)) {
        ImGui::End();
        return;
    }
    keepInsideDisplay();

    if (media.library != nullptr) {
        // The lock is held only while tracks is taken over; the drawing code below then uses this
        // member without locking.
        std::lock_guard lock(media.library->mutex);
        tracks = media.library->tracks;
    }
    // Relies on the order of the view numbers: the station views start at Favorites. They don't
    // use track rows, so old ones are dropped, and the empty signature makes the next track view
    // build its own.
    if (view >= Favorites) {
        rows.clear();
        rowQueueIndex.clear();
        rowSignature.clear();
    } else {
        rebuildRows(media);
    }

    drawHeader(media, requests);
    ImGui::Dummy(ImVec2(0, 2 * s));
    drawSidebar(media);
    ImGui::SameLine(0, 10 * s);
    // The sidebar is the last item at this point, so its height gives the page area the same lower
    // edge and leaves the status line below both.
    const float sideHeight = ImGui::GetItemRectSize().y;
    ImGui::BeginChild("##libmain", ImVec2(0, sideHeight), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
    drawPage(media, requests);
    ImGui::EndChild();

    ui::dimText(statusText(media));
    ImGui::End();
}

// Sets values for the next window, so it has to be called right before the dialog's Begin(). The
// pivot of 0.5 centers the dialog on the display, and it does so each time the dialog appears,
// while moving it in between is respected.
void LibraryWindow::placeDialog(float width, float height, float minWidth, float minHeight) const {
    const float s = uiScale;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 limit(std::max(1.0f, display.x), std::max(1.0f, display.y));
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(std::min(width * s, display.x - 24 * s), std::min(height * s, display.y - 24 * s)),
                             ImGuiCond_Appearing);
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(minWidth * s, limit.x), std::min(minHeight * s, limit.y)), limit);
}

// Works on the current window and therefore has to run between Begin() and End().
void LibraryWindow::keepInsideDisplay() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 size = ImGui::GetWindowSize();
    const ImVec2 pos = ImGui::GetWindowPos();
    ImVec2 kept = pos;
    // With a display width of 1000 and a window of 400, x = 800 becomes 600 and x = -50 becomes 0.
    // For a window larger than the display the inner limit is 0, so its left and top edges stay
    // visible.
    kept.x = std::min(std::max(kept.x, 0.0f), std::max(display.x - size.x, 0.0f));
    kept.y = std::min(std::max(kept.y, 0.0f), std::max(display.y - size.y, 0.0f));
    if (kept.x != pos.x || kept.y != pos.y) ImGui::SetWindowPos(kept);
}

void LibraryWindow::drawHeader(MediaController& media, LibraryRequests& requests) {
    const float s = uiScale;
    ImGui::PushFont(nullptr, 18.0f);
    ImGui::TextUnformatted(i18n::tr("Bibliothek"));
    ImGui::PopFont();
    ImGui::SameLine(0, 18 * s);
    ImGui::SetNextItemWidth(std::min(320 * s, ImGui::GetContentRegionAvail().x - 48 * s));
    if (ImGui::InputTextWithHint("##libsearch", i18n::tr("Titel, Interpret, Album, Genre suchen …"),
                                 searchBuffer.data(), searchBuffer.size())) {
        // Lowercased once per edit instead of once per frame.
        search = lowerAscii(searchBuffer.data());
    }
    ImGui::SameLine(0, 14 * s);
    bool karaoke = media.karaokeEnabled;  // the box shows the setting; the interface flips it
    if (ImGui::Checkbox(i18n::tr("Karaoke"), &karaoke)) requests.karaokeToggled = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", i18n::tr("Nur Titel mit mitlaufendem Songtext zeigen"));
    // Right-aligned: window width less the padding and the button's own 28 units.
    ImGui::SameLine(ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x - 28 * s);
    if (ui::iconButton("##close", ui::Icon::Close, 28 * s, i18n::tr("Schließen (L)"))) open = false;
}

// Drops what was chosen on the previous page, so a new view starts without a selection and the
// albums start with their grid.
void LibraryWindow::selectView(int number) {
    view = number;
    selectedGroup.clear();
    selectedAlbum.clear();
    selection.clear();
    rowSignature.clear();
}

// A negative count hides the number. The part after ## is not displayed but belongs to the ID, so
// rows stay distinct even if a translation gives two of them the same label.
void LibraryWindow::drawViewRow(const char* label, int number, int count) {
    char id[160];
    std::snprintf(id, sizeof id, "%s##%d", label, number);
    if (ImGui::Selectable(id, view == number, 0, ImVec2(0, 20 * uiScale))) selectView(number);
    if (count >= 0) {
        const std::string text = std::to_string(count);
        // Starts the number at the right edge less its own width, so numbers of any length line up
        // on the right.
        ImGui::SameLine(ImGui::GetContentRegionMax().x - ImGui::CalcTextSize(text.c_str()).x);
        ui::dimText(text);
    }
}

void LibraryWindow::drawSidebar(MediaController& media) {
    const float s = uiScale;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Leaves room below for the status line that draw() adds after the page: one line of text, the
    // item spacing and 6 scaled units.
    const float height = ImGui::GetContentRegionAvail().y - (6 * s + ImGui::GetFontSize() + style.ItemSpacing.y);
    ImGui::BeginChild("##libside", ImVec2(190 * s, height), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
    auto section = [](const char* title) {
        ImGui::Dummy(ImVec2(0, 4));
        ui::dimText(title);
    };
    // tracks can be null, for example when there is no library; that counts as 0.
    const int trackCount = tracks ? static_cast<int>(tracks->size()) : 0;
    section(i18n::tr("Bibliothek"));
    drawViewRow(i18n::tr("Alle Titel"), All, trackCount);
    drawViewRow(i18n::tr("Interpreten"), Artists, -1);
    drawViewRow(i18n::tr("Alben"), Albums, -1);
    drawViewRow(i18n::tr("Genres"), Genres, -1);
    section(i18n::tr("Verlauf"));
    drawViewRow(i18n::tr("Zuletzt hinzugefügt"), RecentlyAdded, -1);
    drawViewRow(i18n::tr("Zuletzt gespielt"), RecentlyPlayed, -1);
    drawViewRow(i18n::tr("Meistgespielt"), MostPlayed, -1);
    drawViewRow(i18n::tr("Unvollständige Tags"), Incomplete, -1);
    section(i18n::tr("Wiedergabe"));
    drawViewRow(i18n::tr("Warteschlange"), Queue, static_cast<int>(media.playlist.tracks.size()));
    section(i18n::tr("Radio"));
    drawViewRow(i18n::tr("Favoriten"), Favorites, static_cast<int>(favoriteCount(media)));
    drawViewRow(i18n::tr("Zuletzt gehört"), RecentStations, -1);
    drawViewRow(i18n::tr("Sender suchen"), SearchStations, -1);
    section(i18n::tr("Playlists"));
    drawPlaylistRows(media);
    drawNewPlaylistField(media);
    ImGui::Dummy(ImVec2(0, 6 * s));
    drawViewRow(i18n::tr("Musikordner"), Folders, static_cast<int>(folderCount(media.library.get())));
    ImGui::EndChild();
}

void LibraryWindow::drawPlaylistRows(MediaController& media) {
    if (media.library == nullptr) return;
    const std::vector<std::string> names = media.library->playlistNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const std::string shown = text::ensureUtf8(names[i]);
        if (ui::textSelectable("##pl", shown, view == Playlist && selectedPlaylist == names[i], 0, 0, 20 * uiScale)) {
            view = Playlist;
            selectedPlaylist = names[i];
            selection.clear();
            rowSignature.clear();
        }
        if (ImGui::BeginDragDropTarget()) {
            // The payload only says that track rows were dropped: the selection is what moves.
            if (ImGui::AcceptDragDropPayload("VM_FILES") != nullptr) {
                // Loads the playlist, appends the selected files and saves it as a whole. The old
                // order stays, the new files go to the end, and files already in it are added
                // again.
                std::vector<std::filesystem::path> paths = media.library->loadPlaylist(names[i]);
                const std::vector<std::filesystem::path> added = selectedFiles();
                paths.insert(paths.end(), added.begin(), added.end());
                media.library->savePlaylist(names[i], paths);
                // The changed playlist may be the one on display, so its rows are marked as
                // outdated.
                rowSignature.clear();
            }
            ImGui::EndDragDropTarget();
        }
        ImGui::PopID();
    }
}

void LibraryWindow::drawNewPlaylistField(MediaController& media) {
    // A tiny negative width makes the field reach to the right edge of the sidebar.
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (!ImGui::InputTextWithHint("##newpl", i18n::tr("+ Neue Playlist"), newPlaylistBuffer.data(),
                                  newPlaylistBuffer.size(), ImGuiInputTextFlags_EnterReturnsTrue)) {
        return;
    }
    const std::string name = newPlaylistBuffer.data();
    if (name.empty() || media.library == nullptr) return;
    // A name whose file exists already (also one that maps to the same file) opens that playlist
    // instead of replacing it with an empty one.
    const std::filesystem::path file = media.library->playlistFile(name);
    std::error_code error;
    if (!std::filesystem::exists(file, error)) media.library->savePlaylist(name, {});
    view = Playlist;
    // The selection takes the name of the file and not the typed text, because playlistFile() may
    // map the two differently.
    selectedPlaylist = file.stem().native();
    newPlaylistBuffer.fill('\0');
    rowSignature.clear();
}

// Builds the line in two parts: what the view contains, then one addition at most. A running scan
// comes first, then karaoke progress or the number of selected tracks.
std::string LibraryWindow::statusText(MediaController& media) const {
    std::string text;
    if (view >= Favorites) {
        text = formatted("%zu %s", stationCount(media), i18n::tr("Sender"));
    } else if (view == Albums && selectedAlbum.empty()) {
        text = formatted("%zu %s", albums.size(), i18n::tr("Alben"));
    } else {
        double total = 0;
        for (const LibraryTrack* row : rows) total += row->tags.duration;
        // Rounds to the nearest second: 125.6 becomes 126 and shows as "2:06". A negative sum
        // counts as 0.
        const long seconds = static_cast<long>(std::max(total, 0.0) + 0.5);
        text = formatted("%zu %s · %s", rows.size(), i18n::tr("Titel"), clockText(seconds).c_str());
    }
    const Library* library = media.library.get();
    const bool listView = view == Queue || view == Playlist || view >= Favorites;
    if (library != nullptr && library->scanning.load()) {
        text += kSeparator;
        text += i18n::tr("Lese Musikordner ein …");
        text += ' ';
        // The queue, playlists and station views show the selection even with karaoke switched on;
        // the other views show the karaoke progress in its place.
        text += std::to_string(library->scannedFiles.load());
    } else if (!media.karaokeEnabled || listView || media.karaoke == nullptr) {
        if (!selection.empty()) {
            text += kSeparator;
            text += std::to_string(selection.size());
            text += ' ';
            text += i18n::tr("ausgewählt");
        }
    } else {
        const KaraokeIndex::Progress progress = media.karaoke->progress();
        text += kSeparator;
        // While tracks remain unchecked the line counts the checked ones, for example 40 of 100.
        // Once all are checked it shows how many have lyrics.
        text += progress.checked < progress.total
                    ? formatted(i18n::tr("Karaoke: %d von %d Titeln geprüft"), progress.checked, progress.total)
                    : formatted(i18n::tr("Karaoke: %d von %d Titeln haben Text"), progress.found, progress.total);
    }
    return text;
}

}  // namespace velm

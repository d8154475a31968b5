/*
 * Draws a movable ImGui window with two tabs: the playback queue with filter, multiple selection
 * and removal, and a station search with favourites and a free stream URL. drawLibrary, called
 * once per frame, places the window and hands over to libraryPlaylist or libraryRadio, which draw
 * their entries through queueRow and stationRow. Filter text, visible rows, selection and search
 * results stay in the panel between frames. The selection holds playlist indices, not tracks, so
 * it is valid only as long as the playlist keeps its numbering. Playback and list changes go
 * straight to the media controller; file dialogs and the library are merely requested through
 * flags.
 */
#include "ui/MusicPanel.h"

#include "core/I18n.h"
#include "core/Settings.h"
#include "playback/MediaController.h"
#include "radio/StationSearch.h"
#include "ui/DirectoryCombo.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velm {
namespace ui {

namespace {

// The public station directory named on the radio tab's last line.
constexpr const char* kDirectoryDomain = "radio-browser.info";

float interfaceScale() { return ImGui::GetStyle().FontScaleDpi; }

// Height of a framed control such as a text field; icon buttons of this size line up with one in
// the same row.
float frameHeight() { return ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y; }

// ImGui multiplies the colour's alpha by the style alpha, so the panel fades with the other controls.
ImU32 faded(ImVec4 colour) { return ImGui::GetColorU32(colour); }

// Outside text (station names, tags, error texts) is never a format string.
void plainText(ImVec4 colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

void dimmedText(const char* text) {
    // The raw style colour goes in, not a faded one: ImGui applies the style alpha when it draws
    // the text, so fading here would count twice.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

}  // namespace

// Docks the panel to the right edge, 16 units from it and 74 below the top. A 1280 x 720 display
// at scale 1 with an 80 high media bar gives a width of 420, a height of 720 - 74 - 16 - 80 = 550
// and the position (844, 74). On a 400 wide display the width falls to 368, leaving 16 on either
// side. A negative bar height counts as 0.
PanelGeometry firstPanelGeometry(ImVec2 display, float s, float mediaBarHeight) {
    PanelGeometry geometry;
    geometry.size = {std::min(420 * s, display.x - 32 * s),
                     std::max(200 * s, display.y - 74 * s - 16 * s - std::max(0.0f, mediaBarHeight))};
    geometry.position = {display.x - geometry.size.x - 16 * s, 74 * s};
    return geometry;
}

// Works on each axis alone. A 420 wide window at x = 1000 on a 1280 wide display moves to 860.
// When the window is larger than the display, the room left is taken as 0, so its top left corner
// stays reachable.
ImVec2 clampPanelPosition(ImVec2 position, ImVec2 windowSize, ImVec2 display) {
    const auto clamp = [](float at, float extent, float room) {
        return at < 0 ? 0.0f : std::min(at, std::max(0.0f, room - extent));
    };
    return {clamp(position.x, windowSize.x, display.x), clamp(position.y, windowSize.y, display.y)};
}

// Fills `rows` with playlist indices in ascending order, not with copies of tracks; an empty
// filter yields every track. The query is looked up as one substring in "name artist filename", so
// it may also match across the space between two parts.
void filterQueue(const Playlist& playlist, const char* filter, std::vector<std::size_t>& rows) {
    rows.clear();
    const std::string query = lowerAscii(filter);
    if (query.empty()) {
        for (std::size_t i = 0; i < playlist.tracks.size(); ++i) {
            rows.push_back(i);
        }
        return;
    }
    std::string text;
    for (std::size_t i = 0; i < playlist.tracks.size(); ++i) {
        const Track& track = playlist.tracks[i];
        text = track.displayName();
        text += ' ';
        text += track.artist;
        text += ' ';
        text += track.path.filename().string();
        // Folds A to Z only. Bytes of multi-byte UTF-8 characters lie outside that range and stay
        // as they are, so "Ä" and "ä" remain different.
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        if (text.find(query) != std::string::npos) {
            rows.push_back(i);
        }
    }
}

// Shows the index counted from 1 and padded to three places: index 0 gives "  1   Name". The
// buffer cuts long names by bytes, which may split a UTF-8 character, hence the trimming before
// the return.
std::string queueRowLabel(std::size_t index, const std::string& name) {
    char label[600];
    std::snprintf(label, sizeof(label), "%3zu   %s", index + 1, name.c_str());
    trimBrokenCharacter(label);
    return label;
}

// A selection takes precedence over a query, and a query over the plain total. With nothing
// selected and 12 of 340 tracks matching, the German text is "12 / 340 Titel".
std::string queueFooter(std::size_t selected, bool query, std::size_t shown, std::size_t total) {
    char footer[96];
    if (selected > 0) {
        // The translated text is the format string here, so each translation must keep %zu and %s
        // in this order.
        std::snprintf(footer, sizeof(footer), i18n::tr("%zu markiert · %s entfernt"), selected, "Delete");
    } else if (query) {
        std::snprintf(footer, sizeof(footer), "%zu / %zu %s", shown, total, i18n::tr("Titel"));
    } else {
        std::snprintf(footer, sizeof(footer), "%zu %s · %s", total, i18n::tr("Titel"),
                      i18n::tr("Doppelklick spielt ab"));
    }
    trimBrokenCharacter(footer);
    return footer;
}

// Joins the known parts, for example "DE · 128 kbit/s · pop". A separator is added only when
// something stands before it, so a missing country or a bitrate of 0 leaves no stray dot. With no
// part known, the URL fills the line.
std::string stationInfoLine(const Station& station) {
    std::string line = station.countryCode;
    if (station.bitrate > 0) {
        if (!line.empty()) {
            line += " \u00b7 ";
        }
        line += std::to_string(station.bitrate) + " kbit/s";
    }
    if (!station.tags.empty()) {
        if (!line.empty()) {
            line += " \u00b7 ";
        }
        line += station.tags;
    }
    return line.empty() ? station.url : line;
}

}  // namespace ui

using namespace ui;

// Leaves a request with the wanted view and closes this panel. The current frame is still drawn to
// its end, because drawLibrary tests the open flag only on entry.
void MusicPanel::openLibrary(int view) {
    libraryOpenRequest = true;
    libraryView = view;
    musicPanelOpen = false;
}

void MusicPanel::drawLibrary(UiContext& context, UiActions& actions, float mediaBarHeight) {
    if (!musicPanelOpen || context.media == nullptr) {
        return;
    }
    MediaController& media = *context.media;
    const float s = interfaceScale();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const PanelGeometry first = firstPanelGeometry(display, s, mediaBarHeight);
    // Position and size apply when ImGui first creates the window; after that the user's own
    // placement holds, even across closing and reopening. Nothing is saved to disk, so each
    // program start begins here again.
    ImGui::SetNextWindowPos(first.position, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(first.size, ImGuiCond_FirstUseEver);
    // The minimum is capped by the display so that it cannot exceed the maximum: at scale 1 a 250
    // wide display gives 250 instead of 300. The floor of 1 covers a display size of 0.
    ImGui::SetNextWindowSizeConstraints(
        {std::min(std::max(1.0f, display.x), 300 * s), std::min(std::max(1.0f, display.y), 200 * s)},
        {std::max(1.0f, display.x), std::max(1.0f, display.y)});
    const bool visible = ImGui::Begin(
        "##library", nullptr,
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    if (!visible) {
        // ImGui wants End for each Begin, even when Begin returns false.
        ImGui::End();
        return;
    }
    // Checked on each drawn frame, so it catches both a drag past the edge and a display that has
    // become smaller.
    const ImVec2 position = ImGui::GetWindowPos();
    const ImVec2 kept = clampPanelPosition(position, ImGui::GetWindowSize(), display);
    if (kept.x != position.x || kept.y != position.y) {
        ImGui::SetWindowPos(kept);
    }

    // The size is given before ImGui's own scaling, so it is not multiplied by `s`; a null font
    // keeps the current one.
    ImGui::PushFont(nullptr, 18);
    ImGui::TextUnformatted(i18n::tr("Musik"));
    ImGui::PopFont();
    // The offset counts from the window's left edge and puts the 28 unit button against the right
    // padding.
    ImGui::SameLine(ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x - 28 * s);
    if (iconButton("##close", Icon::Close, 28 * s, i18n::tr("Schließen (M)"))) {
        musicPanelOpen = false;
    }

    ImGui::Dummy({0, 2 * s});
    if (tabButton("##playlist", i18n::tr("Warteschlange"), Icon::List, !musicPanelRadio, color::kAccent2)) {
        musicPanelRadio = false;
    }
    ImGui::SameLine(0, 2 * s);
    if (tabButton("##radio", i18n::tr("Radio"), Icon::Radio, musicPanelRadio, color::kAccent2)) {
        musicPanelRadio = true;
    }
    // Across the whole window, padding included; the window may have been moved back this frame.
    const float left = ImGui::GetWindowPos().x;
    // The cursor already stands one item spacing below the tabs; taking that off puts the line
    // just under them.
    const float lineY = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y + 1;
    ImGui::GetWindowDrawList()->AddLine({left, lineY}, {left + ImGui::GetWindowWidth(), lineY},
                                        faded(color::kBorder), 1);
    ImGui::Dummy({0, 4 * s});

    // The radio tab needs the live settings; without them it stays empty, but End is still
    // reached.
    if (musicPanelRadio) {
        if (context.settings != nullptr) {
            libraryRadio(media, *context.settings);
        }
    } else {
        libraryPlaylist(media, actions);
    }
    ImGui::End();
}

// Draws the buttons above the queue. The file and folder buttons only set flags in `actions`,
// while shuffle, repeat and clearing act on the playlist at once.
void MusicPanel::queueTopRow(MediaController& media, UiActions& actions) {
    const float h = frameHeight();
    const ImGuiStyle& style = ImGui::GetStyle();
    if (iconTextButton(i18n::tr("Dateien"), Icon::Plus)) {
        actions.openFiles = true;
    }
    ImGui::SameLine();
    if (iconTextButton(i18n::tr("Ordner"), Icon::Folder)) {
        actions.openFolder = true;
    }
    ImGui::SameLine();
    if (iconTextButton(i18n::tr("Bibliothek"), Icon::List)) {
        openLibrary(-1);
    }
    // Room for three square buttons and the two half spacings between them, which add up to one
    // full spacing.
    ImGui::SameLine(ImGui::GetWindowWidth() - style.WindowPadding.x - 3 * h - style.ItemSpacing.x);
    Playlist& playlist = media.playlist;
    if (iconButton("##shuffle", Icon::Shuffle, h, i18n::tr("Zufällige Reihenfolge"), playlist.shuffle)) {
        playlist.setShuffle(!playlist.shuffle, 0);
    }
    ImGui::SameLine(0, style.ItemSpacing.x / 2);
    // The repeat value runs 0 (off), 1 (all), 2 (one title) and back to 0; the tooltip names the
    // present state, not the next one.
    const char* repeatTip = playlist.repeat == 2   ? i18n::tr("Wiederholen: Titel")
                            : playlist.repeat == 1 ? i18n::tr("Wiederholen: alle")
                                                   : i18n::tr("Wiederholen: aus");
    if (iconButton("##repeat", playlist.repeat == 2 ? Icon::RepeatOne : Icon::Repeat, h, repeatTip,
                   playlist.repeat != 0)) {
        playlist.repeat = (playlist.repeat + 1) % 3;
    }
    ImGui::SameLine(0, style.ItemSpacing.x / 2);
    // Clearing needs a confirmation, and an empty playlist opens no popup.
    if (iconButton("##clear", Icon::Trash, h, i18n::tr("Playlist leeren")) && !playlist.tracks.empty()) {
        ImGui::OpenPopup("##confirm-clear");
    }
    if (ImGui::BeginPopup("##confirm-clear", ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
        ImGui::TextUnformatted(i18n::tr("Playlist leeren?"));
        if (ImGui::Button(i18n::tr("Leeren"))) {
            media.clearPlaylist();
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button(i18n::tr("Abbrechen"))) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// Draws one track and handles its clicks and context menu. `i` is the index in the playlist, not
// the row on screen. Removal is only reported through `removeRequested`: erasing here would shift
// the indices that the caller's loop still has to draw.
void MusicPanel::queueRow(MediaController& media, std::size_t i, bool& removeRequested) {
    const Playlist& playlist = media.playlist;
    const bool current = playlist.current && *playlist.current == i;
    const std::string label = queueRowLabel(i, playlist.tracks[i].displayName());
    if (current) {
        ImGui::PushStyleColor(ImGuiCol_Text, color::kAccent);
    }
    const bool selected = queueSelection.count(i) > 0;
    // The rows share the label "##row", so the index has to make their IDs distinct.
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = textSelectable("##row", label, selected, ImGuiSelectableFlags_AllowDoubleClick);
    ImGui::PopID();
    if (current) {
        ImGui::PopStyleColor();
    }
    const ImGuiIO& io = ImGui::GetIO();
    if (clicked) {
        // Tested before the modifier keys, so a double click plays the track even with Shift or
        // Ctrl held.
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            queueSelection = {i};
            queueAnchor = i;
            media.playTrack(i);
        } else if (io.KeyShift && queueAnchor) {
            // The range follows the visible rows, not the index numbers. With the filter showing
            // 2, 5 and 9, an anchor at 2 and a click on 9 select these three and leave 3 and 4
            // alone. An anchor hidden by the filter makes this a plain click.
            const auto anchorRow = std::find(queueRows.begin(), queueRows.end(), *queueAnchor);
            const auto clickedRow = std::find(queueRows.begin(), queueRows.end(), i);
            if (anchorRow != queueRows.end() && clickedRow != queueRows.end()) {
                if (!io.KeyCtrl) {
                    queueSelection.clear();
                }
                // Orders both ends, so a range may be drawn upwards too; `to + 1` because insert
                // leaves out its end. The anchor stays put, so another Shift click spans from the
                // same start.
                const auto [from, to] = std::minmax(anchorRow, clickedRow);
                queueSelection.insert(from, to + 1);
            } else {
                queueSelection = {i};
                queueAnchor = i;
            }
        } else if (io.KeyCtrl) {
            // erase returns how many entries it removed; 0 means the track was not selected and
            // has to be added.
            if (!queueSelection.erase(i)) {
                queueSelection.insert(i);
            }
            queueAnchor = i;
        } else {
            queueSelection = {i};
            queueAnchor = i;
        }
    }
    // A right click outside the selection selects that track alone; inside it, the whole selection
    // is kept, so the menu acts on all of it.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right) && !selected) {
        queueSelection = {i};
        queueAnchor = i;
    }
    // Without an ID of its own the popup belongs to the last item, as does the right click test
    // above. Drawing another item between the row and this point would tie both to that item.
    if (ImGui::BeginPopupContextItem()) {
        if (ImGui::MenuItem(i18n::tr("Abspielen"))) {
            queueSelection = {i};
            queueAnchor = i;
            media.playTrack(i);
        }
        char removeLabel[96];
        if (queueSelection.size() >= 2) {
            std::snprintf(removeLabel, sizeof(removeLabel), i18n::tr("%zu Titel entfernen"), queueSelection.size());
        } else {
            std::snprintf(removeLabel, sizeof(removeLabel), "%s", i18n::tr("Entfernen"));
        }
        if (ImGui::MenuItem(removeLabel, "Delete")) {
            removeRequested = true;
        }
        if (ImGui::MenuItem(i18n::tr("Alle markieren"), "Ctrl+A")) {
            // Adds the rows the filter lets through and clears nothing, so tracks selected under
            // an earlier filter stay selected and are removed with them.
            queueSelection.insert(queueRows.begin(), queueRows.end());
        }
        ImGui::EndPopup();
    }
}

// Draws the queue tab. The order matters: the rows are rebuilt from the filter, then outdated
// selections are dropped, then rows and keys may change the selection, and removal comes last.
void MusicPanel::libraryPlaylist(MediaController& media, UiActions& actions) {
    const float s = interfaceScale();
    const ImGuiStyle& style = ImGui::GetStyle();
    queueTopRow(media, actions);
    Playlist& playlist = media.playlist;

    // Tested after the top row, so a playlist cleared there shows this hint in the same frame.
    if (playlist.tracks.empty()) {
        ImGui::Dummy({0, 40 * s});
        const ImVec2 cursor = ImGui::GetCursorScreenPos();
        const float centreX = cursor.x + ImGui::GetContentRegionAvail().x / 2;
        drawIcon(ImGui::GetWindowDrawList(), Icon::Note, {centreX, cursor.y + 22 * s}, 40 * s,
                 faded(withAlpha(color::kTextDim, 0.7f)), 2 * s);
        ImGui::Dummy({0, 52 * s});
        ImGui::PushStyleColor(ImGuiCol_Text, color::kTextDim);
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(
            i18n::tr("Ziehe Musikdateien oder Ordner einfach ins Fenster – oder nutze „Dateien“ und „Ordner“. "
                     "MP3, FLAC, WAV, OGG, Opus und M4A werden unterstützt."));
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        return;
    }

    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##filter", i18n::tr("In der Playlist suchen …"), queueFilter, sizeof(queueFilter));
    // Rebuilt on each frame, so the indices fit the playlist as it is now.
    filterQueue(playlist, queueFilter, queueRows);
    // A different number of tracks means that the selected indices may now stand for other tracks,
    // so selection and anchor are dropped.
    if (playlist.tracks.size() != queueCount) {
        queueSelection.clear();
        queueAnchor.reset();
        queueCount = playlist.tracks.size();
    }

    bool removeRequested = false;
    // A negative height leaves that much room below the list, here for the footer line.
    ImGui::BeginChild("##tracks", {0, -(ImGui::GetFontSize() + style.ItemSpacing.y + 4 * s)});
    ImGuiListClipper clipper;
    // Only the rows in view are drawn, which keeps long playlists cheap. The clipper works out
    // positions from a single row height, so the rows must all be equally tall.
    clipper.Begin(static_cast<int>(queueRows.size()));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            queueRow(media, queueRows[static_cast<std::size_t>(row)], removeRequested);
        }
    }
    ImGui::EndChild();

    const ImGuiIO& io = ImGui::GetIO();
    // While a text field has the keyboard, Backspace and Ctrl+A belong to its text. The focus test
    // includes child windows because the rows lie in one.
    if (!io.WantTextInput && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
        if ((ImGui::IsKeyPressed(ImGuiKey_Delete, false) || ImGui::IsKeyPressed(ImGuiKey_Backspace, false)) &&
            !queueSelection.empty()) {
            removeRequested = true;
        }
        if (io.KeyMods == ImGuiMod_Ctrl && ImGui::IsKeyPressed(ImGuiKey_A, false)) {
            queueSelection.insert(queueRows.begin(), queueRows.end());
        }
    }
    // Menu and keys meet here, after the loop, when no row needs the old indices any more.
    const bool removing = removeRequested && !queueSelection.empty();
    if (removing) {
        // The set is ordered, so the indices go over ascending.
        media.removeTracks(std::vector<std::size_t>(queueSelection.begin(), queueSelection.end()));
        // The remaining tracks have moved up, so the old indices and the anchor would point at the
        // wrong ones.
        queueSelection.clear();
        queueAnchor.reset();
        queueCount = playlist.tracks.size();
    }

    dimmedText(queueFooter(removing ? 0 : queueSelection.size(), queueFilter[0] != '\0', queueRows.size(),
                           playlist.tracks.size())
                   .c_str());
}

// Draws a row by hand over an invisible button, with the star as a separate button at its right.
// The two areas do not overlap, so a click on the star does not start the station.
void MusicPanel::stationRow(MediaController& media, const Station& station, int index) {
    const float s = interfaceScale();
    ImGui::PushID(index);
    const float rowHeight = 42 * s;
    const float star = 30 * s;
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const float available = ImGui::GetContentRegionAvail().x;
    // For 400 available units at scale 1 this gives 400 - 30 - 4 = 366. The floor of 1 is there
    // because ImGui asserts on a button of width 0.
    const bool clicked = ImGui::InvisibleButton("##row", {std::max(1.0f, available - star - 4 * s), rowHeight});
    const bool hovered = ImGui::IsItemHovered();
    // The remembered station is not enough for the highlight; the player must also report kind 2
    // as now playing.
    const bool current = media.currentStation && media.currentStation->url == station.url &&
                         media.player.nowPlaying.kind == 2;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 p1{p0.x + available, p0.y + rowHeight};
    if (current) {
        list->AddRectFilled(p0, p1, faded(withAlpha(color::kAccent, 0.14f)), 8 * s);
    } else if (hovered) {
        list->AddRectFilled(p0, p1, faded(ImVec4(1, 1, 1, 0.05f)), 8 * s);
    }
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    const std::string name = ellipsize(station.name, available - 50 * s);
    list->AddText({p0.x + 10 * s, p0.y + 4 * s}, ImGui::GetColorU32(current ? color::kAccent : color::kText),
                  name.c_str());
    // The line is drawn at 0.86 of the font size, so it may be longer than the name: of 350 units,
    // 385 are allowed, which shrink to about 331 when drawn.
    const std::string info = ellipsize(stationInfoLine(station), 1.1f * (available - 50 * s));
    list->AddText(ImGui::GetFont(), 0.86f * ImGui::GetFontSize(), {p0.x + 10 * s, p0.y + 0.52f * rowHeight},
                  ImGui::GetColorU32(color::kTextDim), info.c_str());

    ImGui::SameLine(0, 4 * s);
    // Centres the star in the row: (42 - 30) / 2 = 6 units from the top at scale 1.
    ImGui::SetCursorScreenPos({p0.x + available - star, p0.y + (rowHeight - star) / 2});
    const bool favourite = media.isFavorite(station.url);
    if (iconButton("##fav", favourite ? Icon::StarFilled : Icon::Star, star,
                   favourite ? i18n::tr("Aus Favoriten entfernen") : i18n::tr("Zu Favoriten"), favourite)) {
        media.toggleFavorite(station);
    }
    // Moves to the row's end whatever the star left behind. The empty Dummy is needed because
    // ImGui lets only a real item, not a moved cursor, extend the content area.
    ImGui::SetCursorScreenPos({p0.x, p0.y + rowHeight + 2 * s});
    ImGui::Dummy({0, 0});
    if (clicked) {
        media.playStation(station);
    }
    ImGui::PopID();
}

// Draws the radio tab: search controls, a scrolling list of favourites and results, and the field
// for a free stream URL. The search runs on its own, and each frame picks up its state and any new
// results.
void MusicPanel::libraryRadio(MediaController& media, Settings& settings) {
    const float s = interfaceScale();
    const float h = frameHeight();
    const ImGuiStyle& style = ImGui::GetStyle();
    const bool german = i18n::isGerman();
    media.directory.load(german);

    // Reads the fields when called, so changes to country, genre or text must be made before the
    // call.
    const auto startSearch = [&] {
        StationQuery query;
        query.name = radioQuery;
        query.countryCode = radioCountry;
        query.tag = radioGenre;
        query.minBitrate = 0;
        query.order = 0;
        media.search.start(query);
    };
    // The first showing of the tab starts a search by itself, in a German interface limited to
    // "DE". The flag keeps this to one time, so a country chosen later is not overwritten.
    if (!radioStarted) {
        if (german) {
            radioCountry = "DE";
        }
        startSearch();
        radioStarted = true;
    }
    // Read once and before the results, and this copy decides the whole frame. Should the search
    // end in between, the frame still says that it is running instead of showing old rows as
    // finished.
    radioSearchState = media.search.state.load();
    media.search.takeResults(radioSearchesSeen, radioResults);

    bool search = false;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - h - style.ItemSpacing.x);
    // `|=` evaluates its right side in any case, so the controls after a hit are still drawn; `||`
    // would skip them. The text field reports only Enter, so typing alone starts no search.
    search |= ImGui::InputTextWithHint("##query", i18n::tr("Sender suchen …"), radioQuery, sizeof(radioQuery),
                                       ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    search |= iconButton("##search", Icon::Search, h, i18n::tr("Suchen"));

    // Two boxes share the width left after one spacing: 400 units with a spacing of 8 give 196
    // each.
    const float comboWidth = (ImGui::GetContentRegionAvail().x - style.ItemSpacing.x) / 2;
    search |= directoryCombo("##country", i18n::tr("Alle Länder"), media.directory.countries(), radioCountry,
                             comboWidth, countryFilter, sizeof(countryFilter), false);
    ImGui::SameLine();
    search |= directoryCombo("##genre", i18n::tr("Alle Stilrichtungen"), media.directory.genres(), radioGenre,
                             comboWidth, genreFilter, sizeof(genreFilter), true);
    if (search) {
        startSearch();
    }

    // Room kept below the list: two text lines, the row with the URL field, and 18 units for the
    // gap above them.
    const float below = 18 * s + 2 * ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeightWithSpacing();
    ImGui::BeginChild("##stations", {0, -below});
    if (ImGui::SmallButton(i18n::tr("Sender verwalten …"))) {
        openLibrary(kLibraryStationsView);
    }

    // Counts on through both lists, so a station that is a favourite and also a search result gets
    // two different IDs.
    int index = 0;
    if (!media.stations.favourites.empty()) {
        collapsibleSectionTitle("##favorites", i18n::tr("Favoriten"),
                                static_cast<int>(media.stations.favourites.size()), settings.radio_favorites_open);
        if (settings.radio_favorites_open) {
            // A copy: a star click changes the list under the loop.
            const std::vector<Station> favourites = media.stations.favourites;
            for (const Station& station : favourites) {
                stationRow(media, station, index++);
            }
        }
    }
    ImGui::Dummy({0, 4});
    // The heading follows the text and genre as they stand in the controls now; a country alone
    // still counts as popular stations.
    plainText(color::kTextDim, radioQuery[0] != '\0' || !radioGenre.empty() ? i18n::tr("Suchergebnisse")
                                                                             : i18n::tr("Beliebte Sender"));
    // 1 is running, 2 finished, 3 failed; with another value nothing follows the heading.
    if (radioSearchState == 1) {
        dimmedText(i18n::tr("Suche läuft …"));
    } else if (radioSearchState == 2) {
        if (radioResults.empty()) {
            dimmedText(i18n::tr("Keine MP3-Sender gefunden."));
        }
        for (const Station& station : radioResults) {
            stationRow(media, station, index++);
        }
    } else if (radioSearchState == 3) {
        plainText(color::kWarn, i18n::tr("Senderliste nicht erreichbar."));
        std::string error;
        {
            // The text is guarded by the search's mutex; copying it keeps the lock short, with
            // translation and drawing done after its release.
            std::lock_guard lock(media.search.mutex);
            error = media.search.error;
        }
        // The reason is kept in German (it goes to the log too) and shown in the interface's language.
        error = i18n::trText(error);
        // Based on the unscaled size, since PushFont scales what it is given; the current font
        // size would be scaled twice.
        ImGui::PushFont(nullptr, 0.88f * style.FontSizeBase);
        ImGui::PushTextWrapPos(0);
        plainText(color::kTextDim, error);
        ImGui::PopTextWrapPos();
        ImGui::PopFont();
        ImGui::Dummy({0, 2});
    }
    ImGui::EndChild();

    ImGui::Dummy({0, 4});
    plainText(color::kTextDim, i18n::tr("Eigene Stream-URL"));
    const char* playLabel = i18n::tr("Abspielen");
    // Leaves room for the button, whose width is its text plus the frame padding on both sides.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x -
                            (ImGui::CalcTextSize(playLabel).x + 2 * style.FramePadding.x) - style.ItemSpacing.x);
    bool play = ImGui::InputTextWithHint("##url", "https://…", streamUrl, sizeof(streamUrl),
                                         ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    play |= ImGui::Button(playLabel);
    // Enter and the button do the same, and an empty field does nothing. The URL doubles as the
    // name, as nothing else is known about the stream.
    if (play && streamUrl[0] != '\0') {
        Station own;
        own.name = streamUrl;
        own.url = streamUrl;
        media.playStation(own);
    }
    std::string last = i18n::tr("Nur MP3-Streams · Senderliste: ");
    last += kDirectoryDomain;
    dimmedText(last.c_str());
}

}  // namespace velm

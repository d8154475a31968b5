// The table of radio stations: logo, name, group, country and bit rate, genre, play count and the
// star or reachability mark, with double-click play, drag-to-reorder and the station context menu.
// Station names and tags come from outside, so they are drawn as plain text and rows get ids by index.
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "core/I18n.h"
#include "core/Text.h"
#include "librarywindow/LibraryWindow.h"
#include "playback/MediaController.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

namespace velm {

namespace {

// Drag source and drop target must use the same type name, or ImGui does not offer the payload to
// the target.
constexpr const char* kStationPayload = "VM_STATION";

// The typed name of a new group; it stays between frames until a group is made from it.
std::array<char, 96> newGroup{};

// Colours given straight to a draw list do not take on the style's alpha as widgets do, so it is
// multiplied in here. With a style alpha of 0.5, a requested 0.05 becomes 0.025, and the shapes
// fade along with the window.
ImU32 withStyleAlpha(ImVec4 colour, float alpha) {
    colour.w *= alpha * ImGui::GetStyle().Alpha;
    return ImGui::ColorConvertFloat4ToU32(colour);
}

void dimText(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    // Drawn unformatted, so a "%" in a station's text is not read as a format.
    ImGui::TextUnformatted(text::oneLine(text).c_str());
    ImGui::PopStyleColor();
}

// Gives "DE · 128 kbit/s", or just one half when the other is missing: "DE" for a bit rate of 0,
// "128 kbit/s" without a country. With neither it is empty.
std::string countryAndBitrate(const Station& s) {
    std::string text = s.countryCode;
    if (s.bitrate > 0) {
        if (!text.empty()) text += " · ";
        text += std::to_string(s.bitrate) + " kbit/s";
    }
    return text;
}

// A menu item "##g" that shows `text` as it is, with a check mark after it while `checked`: a group
// name comes from outside, and in an item's label ImGui would end it at "##".
bool plainMenuItem(const std::string& text, bool checked) {
    // The id is the same for each item, so the caller has to push an id of its own around the
    // call.
    const bool chosen = ImGui::Selectable("##g");
    ImGui::SameLine(0, 0);  // the label-less selectable takes no width: the text starts where it does
    ImGui::TextUnformatted(text::oneLine(text).c_str());
    if (checked) {
        ImGui::SameLine();
        const float size = ImGui::GetFontSize();
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::RenderCheckMark(ImGui::GetWindowDrawList(), ImVec2(p.x, p.y + size * 0.067f),
                               ImGui::GetColorU32(ImGuiCol_Text), size * 0.866f);
        // RenderCheckMark only paints. The dummy reserves its space in the layout, so that the
        // menu becomes wide enough.
        ImGui::Dummy(ImVec2(size, size));
    }
    return chosen;
}

}  // namespace

// Draws the visible rows and then carries out the play, star and move requests they left in the
// station members. `stations` must stay unchanged while the rows are drawn, since each row works
// on a reference into it.
void LibraryWindow::drawStationTable(MediaController& media, const std::vector<Station>& stations,
                                     bool favourites, bool reorderable) {
    const float s = uiScale;
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                                  ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    // The count has to match the columns set up below and the cells drawStationRow fills; the
    // group column exists only for favourites. When BeginTable returns false, EndTable must not be
    // called.
    if (!ImGui::BeginTable("##stations", favourites ? 7 : 6, flags, ImVec2(0, 0))) return;
    // Keeps the header row in view while the list scrolls.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("##logo", ImGuiTableColumnFlags_WidthFixed, 34 * s);
    ImGui::TableSetupColumn(i18n::trc("Spalte", "Sender"), ImGuiTableColumnFlags_WidthStretch, 2.2f);
    if (favourites) ImGui::TableSetupColumn(i18n::tr("Gruppe"), ImGuiTableColumnFlags_WidthStretch, 0.9f);
    ImGui::TableSetupColumn(i18n::tr("Land · Bitrate"), ImGuiTableColumnFlags_WidthStretch, 0.9f);
    ImGui::TableSetupColumn(i18n::tr("Genre"), ImGuiTableColumnFlags_WidthStretch, 1.4f);
    ImGui::TableSetupColumn(i18n::tr("Gehört"), ImGuiTableColumnFlags_WidthStretch, 0.45f);
    ImGui::TableSetupColumn("##mark", ImGuiTableColumnFlags_WidthFixed, 34 * s);
    ImGui::TableHeadersRow();
    const bool radioPlays = media.player.nowPlaying.kind == 2;
    // Cleared before drawing, so that only requests from this frame's rows are acted on.
    stationToPlay.reset();
    stationToToggle.reset();
    stationMove.reset();
    // Only rows in view are drawn, which keeps long lists cheap. The clipper takes all rows to be
    // equally high, so a cell that made one row taller would upset the scroll position.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(stations.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            drawStationRow(media, stations[static_cast<std::size_t>(i)], i, favourites, reorderable, radioPlays);
        }
    }
    ImGui::EndTable();
    // The drawn list may be one the controller changes (the recent list), so act on copies afterwards.
    if (stationToPlay) media.playStation(*stationToPlay);
    if (stationToToggle) media.toggleFavorite(*stationToToggle);
    // Both numbers are row indices and go to moveFavorite as positions among the favourites.
    // Dragging row 5 onto row 2 calls it with 5 and 2. `reorderable` therefore fits only a table
    // that shows the whole favourites list in its own order.
    if (stationMove && stationMove->first >= 0 && stationMove->second >= 0) {
        media.moveFavorite(static_cast<std::size_t>(stationMove->first), static_cast<std::size_t>(stationMove->second));
    }
    stationToPlay.reset();
    stationToToggle.reset();
    stationMove.reset();
}

void LibraryWindow::drawStationRow(MediaController& media, const Station& st, int index, bool favourites,
                                   bool reorderable, bool radioPlays) {
    const float s = uiScale;
    ImGui::TableNextRow(ImGuiTableRowFlags_None, 30 * s);
    // "##row", "##fav" and "##sctx" recur in every row; the index makes them distinct even for two
    // stations with the same name or address.
    ImGui::PushID(index);
    // Logo, drawn without an item.
    ImGui::TableNextColumn();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float side = 26 * s;
    const ImVec2 end(p.x + side, p.y + side);
    // Texture 0 means there is no picture to draw, and the row shows a radio icon on a faint
    // square instead.
    if (const std::uint32_t texture = covers.getUrl(st.favicon); texture != 0) {
        list->AddImageRounded(static_cast<ImTextureID>(texture), p, end, ImVec2(0, 0), ImVec2(1, 1),
                              withStyleAlpha(ImVec4(1, 1, 1, 1), 1.0f), 4 * s);
    } else {
        list->AddRectFilled(p, end, withStyleAlpha(ImVec4(1, 1, 1, 1), 0.05f), 4 * s);
        ui::drawIcon(list, ui::Icon::Radio, ImVec2(p.x + side / 2, p.y + side / 2), 0.55f * side,
                     withStyleAlpha(ImVec4(169 / 255.f, 179 / 255.f, 214 / 255.f, 1), 0.6f), 1.4f * s);
    }
    // Name: ids by row index, the name itself as plain text over the selectable.
    ImGui::TableNextColumn();
    // A remembered currentStation is not enough: without radioPlays a station would stay
    // highlighted while something else plays.
    const bool playing = radioPlays && media.currentStation && media.currentStation->url == st.url;
    // The selection is kept by address, so it follows a station when the order changes.
    // AllowOverlap lets the star receive clicks although the selectable spans all columns, and
    // AllowDoubleClick makes the selectable report the second click as well.
    if (ImGui::Selectable("##row", selectedStation == st.url,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                              ImGuiSelectableFlags_AllowOverlap,
                          ImVec2(0, 24 * s))) {
        selectedStation = st.url;
        // Takes a copy and leaves the playing to drawStationTable, after the table has ended.
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) stationToPlay = st;
    }
    // The selectable reacts to the left button only. This selects on a right click too, so the
    // highlighted row is the one the context menu is for.
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) selectedStation = st.url;
    if (reorderable) {
        if (ImGui::BeginDragDropSource()) {
            const std::int32_t from = index;
            // ImGui copies the bytes at once, so a local variable is enough.
            ImGui::SetDragDropPayload(kStationPayload, &from, sizeof from);
            ImGui::TextUnformatted(text::oneLine(st.name).c_str());
            ImGui::EndDragDropSource();
        }
        if (ImGui::BeginDragDropTarget()) {
            if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kStationPayload);
                payload != nullptr && payload->DataSize == sizeof(std::int32_t)) {
                std::int32_t from = 0;
                // Copied out rather than cast, because the payload is untyped bytes with no
                // promise of alignment.
                std::memcpy(&from, payload->Data, sizeof from);
                stationMove = std::make_pair(static_cast<int>(from), index);
            }
            ImGui::EndDragDropTarget();
        }
    }
    // The popup belongs to the last item, so this has to come while that is still the selectable;
    // after the name it would react to the text alone.
    drawStationContextMenu(media, st);
    // The selectable spans the row but takes no width in the layout: the name starts where it does.
    ImGui::SameLine(0, 0);
    if (playing) ImGui::PushStyleColor(ImGuiCol_Text, ui::color::kAccent);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text::oneLine(st.name).c_str());
    if (playing) ImGui::PopStyleColor();
    // Must follow the same condition as the column setup, or the cells after it would land one
    // column off.
    if (favourites) {
        ImGui::TableNextColumn();
        dimText(st.group);
    }
    ImGui::TableNextColumn();
    dimText(countryAndBitrate(st));
    ImGui::TableNextColumn();
    dimText(st.tags);
    // Refers to the text just drawn by dimText. The tooltip shows the tags in full, which the
    // column may cut off.
    if (!st.tags.empty() && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(st.tags.c_str());
        ImGui::EndTooltip();
    }
    ImGui::TableNextColumn();
    // A station never played leaves the cell empty instead of showing a zero.
    if (st.playCount > 0) dimText(std::to_string(st.playCount) + "×");
    ImGui::TableNextColumn();
    // Among the favourites a check result takes the place of the star; without a result
    // drawCheckMark returns false and the star is drawn. Other lists always show the star.
    if (!favourites || !drawCheckMark(st)) drawStationStar(media, st);
    ImGui::PopID();
}

// Draws the reachability mark and returns whether there was a result for this address. The result
// is copied out under the lock, which is released before anything is drawn.
bool LibraryWindow::drawCheckMark(const Station& st) {
    int result = 0;
    {
        std::lock_guard lock(stationCheck.mutex);
        for (const auto& [url, r] : stationCheck.results) {
            if (url == st.url) {
                result = r;
                break;
            }
        }
    }
    if (result == StationCheck::Checking) {
        dimText("…");
    } else if (result == StationCheck::Reachable) {
        ImGui::TextColored(ui::color::kOk, "●");
    } else if (result == StationCheck::Unreachable) {
        ImGui::TextColored(ui::color::kWarn, "●");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", i18n::tr("Nicht erreichbar"));
    }
    return result != 0;
}

// An invisible button takes the click and the star is painted over its area. A click only stores a
// copy in stationToToggle, which drawStationTable acts on after the table.
void LibraryWindow::drawStationStar(MediaController& media, const Station& st) {
    const float s = uiScale;
    const bool favourite = media.isFavorite(st.url);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float side = 24 * s;
    const bool clicked = ImGui::InvisibleButton("##fav", ImVec2(side, side));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 centre(p.x + side / 2, p.y + side / 2);
    if (hovered) {
        // The disc behind the star is stronger while the button is held: 0.14 against 0.08 for
        // hovering.
        list->AddCircleFilled(centre, 12 * s, withStyleAlpha(ImVec4(1, 1, 1, 1), ImGui::IsItemActive() ? 0.14f : 0.08f),
                              48);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", favourite ? i18n::tr("Aus Favoriten entfernen") : i18n::tr("Zu Favoriten"));
    }
    // A favourite keeps the accent colour even under the mouse; only an empty star brightens on
    // hovering.
    const ImVec4 colour = favourite ? ui::color::kAccent : hovered ? ui::color::kText : ui::color::kTextDim;
    ui::drawIcon(list, favourite ? ui::Icon::StarFilled : ui::Icon::Star, centre, 12 * s, withStyleAlpha(colour, 1.0f),
                 1.5f * s);
    if (clicked) stationToToggle = st;
}

// Changes the first favourite with this address through a copy, and does nothing when there is
// none. It returns right after the update, because updateFavorite may alter the list the loop is
// walking through.
void LibraryWindow::setStationGroup(MediaController& media, const std::string& url, const std::string& group) {
    for (const Station& favourite : media.stations.favourites) {
        if (favourite.url != url) continue;
        Station changed = favourite;
        changed.group = group;
        media.updateFavorite(url, changed);
        return;
    }
}

// EndPopup belongs only to a popup that is open, hence the early return.
void LibraryWindow::drawStationContextMenu(MediaController& media, const Station& st) {
    if (!ImGui::BeginPopupContextItem("##sctx")) return;
    if (ImGui::MenuItem(i18n::tr("Abspielen"))) stationToPlay = st;
    if (!media.isFavorite(st.url)) {
        if (ImGui::MenuItem(i18n::tr("Zu Favoriten"))) media.toggleFavorite(st);
    } else {
        if (ImGui::MenuItem(i18n::tr("Bearbeiten …"))) {
            // Takes the last match, the same entry saveStationEditor starts from, so the editor
            // shows what a save will build on. The pointer is used for this one call only.
            const Station* favourite = nullptr;
            for (const Station& f : media.stations.favourites) {
                if (f.url == st.url) favourite = &f;  // the last one with this address
            }
            openStationEditor(favourite);
        }
        if (ImGui::BeginMenu(i18n::tr("Gruppe"))) {
            if (ImGui::MenuItem(i18n::tr("Ohne Gruppe"), nullptr, st.group.empty())) setStationGroup(media, st.url, "");
            const std::vector<std::string> groups = stationGroups(media);
            for (std::size_t i = 0; i < groups.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                // The check mark shows the station's present group. The index pushed around the
                // item keeps the equal ids of the entries apart.
                if (plainMenuItem(groups[i], groups[i] == st.group)) setStationGroup(media, st.url, groups[i]);
                ImGui::PopID();
            }
            ImGui::Separator();
            ImGui::SetNextItemWidth(160 * uiScale);
            // The field reports true only on Enter, so a half-typed name makes no group. The
            // buffer is shared by all rows: text left in it shows up in the next station's menu as
            // well.
            if (ImGui::InputTextWithHint("##ng", i18n::tr("Neue Gruppe"), newGroup.data(), newGroup.size(),
                                         ImGuiInputTextFlags_EnterReturnsTrue) &&
                newGroup[0] != '\0') {
                setStationGroup(media, st.url, newGroup.data());
                // Emptied once used, so that the next new group starts blank.
                newGroup[0] = '\0';
                // A text field does not close the menu by itself as a menu item does.
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndMenu();
        }
        if (ImGui::MenuItem(i18n::tr("Aus Favoriten entfernen"))) media.removeFavorite(st.url);
    }
    ImGui::Separator();
    if (ImGui::MenuItem(i18n::tr("Stream-Adresse kopieren"))) ImGui::SetClipboardText(st.url.c_str());
    ImGui::EndPopup();
}

}  // namespace velm

// The "Alben" view: the albums of the current rows as a grid of cover cards. A click opens the
// album's page, a double click plays the album in disc and track order, the card's menu starts the
// album lookup for its files.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/I18n.h"
#include "core/Text.h"
#include "librarywindow/LibraryWindow.h"
#include "librarywindow/RowOrders.h"
#include "playback/MediaController.h"
#include "ui/Icons.h"

namespace velm {
namespace {

// GetColorU32 applies the style's global alpha itself.
ImU32 colour(int r, int g, int b, float alpha) {
    return ImGui::GetColorU32(ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, alpha));
}

// Disc, then track number; tracks without numbers (0) first.
bool discTrackBefore(const LibraryTrack* a, const LibraryTrack* b) {
    if (a->tags.disc != b->tags.disc) return a->tags.disc < b->tags.disc;
    return a->tags.track < b->tags.track;
}

std::vector<const LibraryTrack*> tracksOfAlbum(const Library::Snapshot& tracks, const std::string& key) {
    std::vector<const LibraryTrack*> found;
    if (!tracks) return found;
    for (const LibraryTrack& track : *tracks) {
        if (rows::albumKey(track) == key) found.push_back(&track);
    }
    return found;
}

const char* albumText(const LibraryWindow::AlbumCard& card) {
    return card.album.empty() ? i18n::tr("(unbekanntes Album)") : card.album.c_str();
}

}  // namespace

void LibraryWindow::drawAlbumGrid(MediaController& media) {
    const ImGuiIO& io = ImGui::GetIO();
    // A click made before the grid was left does not open its album when the grid comes back.
    if (std::exchange(albumGridFrame, ImGui::GetFrameCount()) != ImGui::GetFrameCount() - 1) pendingAlbumClick.clear();
    // A single click opens the album only once no second click can follow: the first click of a
    // double click must leave the card in place for the second one.
    if (!pendingAlbumClick.empty() && ImGui::GetTime() - pendingAlbumClickTime > io.MouseDoubleClickTime) {
        selectedAlbum = std::exchange(pendingAlbumClick, std::string());
        selection.clear();
        rowSignature.clear();
    }
    const float s = uiScale;
    ImGui::BeginChild("##albums", ImVec2(0, 0), false, 0);
    const float c = 150 * s;
    const float g = 14 * s;
    const float available = ImGui::GetContentRegionAvail().x;
    const int columns = std::max(1, static_cast<int>((available + g) / (c + g)));
    const int gridRows = (static_cast<int>(albums.size()) + columns - 1) / columns;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float rowHeight = c + g + 2 * (ImGui::GetFontSize() + style.ItemSpacing.y);
    ImGuiListClipper clipper;
    clipper.Begin(gridRows, rowHeight);
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            for (int k = 0; k < columns; ++k) {
                const std::size_t i = static_cast<std::size_t>(r) * columns + k;
                if (i >= albums.size()) break;
                if (k > 0) ImGui::SameLine(0, g);
                const AlbumCard& card = albums[i];
                ImGui::PushID(static_cast<int>(i));
                ImGui::BeginGroup();
                const ImVec2 p = ImGui::GetCursorScreenPos();
                const bool pressed = ImGui::InvisibleButton("##card", ImVec2(c, c));
                const bool hovered = ImGui::IsItemHovered();
                if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && io.MouseClickedCount[0] == 2) {
                    pendingAlbumClick.clear();
                    std::vector<const LibraryTrack*> found = tracksOfAlbum(tracks, card.key);
                    std::sort(found.begin(), found.end(), discTrackBefore);
                    std::vector<std::filesystem::path> paths;
                    for (const LibraryTrack* track : found) paths.push_back(track->path);
                    media.playlist.setShuffle(false, 0);
                    media.playFiles(paths, 0);
                } else if (pressed && io.MouseClickedLastCount[0] < 2) {
                    // The release of a double click's second click is no new click.
                    pendingAlbumClick = card.key;
                    pendingAlbumClickTime = io.MouseClickedTime[0];
                }
                if (ImGui::BeginPopupContextItem("##albummenu")) {
                    if (ImGui::MenuItem(i18n::tr("Album online ergänzen"))) {
                        std::vector<std::filesystem::path> files;
                        for (const LibraryTrack* track : tracksOfAlbum(tracks, card.key)) files.push_back(track->path);
                        startAlbumLookup(files, card.album, card.artist);
                    }
                    ImGui::EndPopup();
                }
                ImDrawList* list = ImGui::GetWindowDrawList();
                const ImVec2 end(p.x + c, p.y + c);
                if (const std::uint32_t texture = covers.get(card.coverSource); texture != 0) {
                    list->AddImageRounded(static_cast<ImTextureID>(texture), p, end, ImVec2(0, 0), ImVec2(1, 1),
                                          colour(255, 255, 255, 1.0f), 8 * s);
                } else {
                    list->AddRectFilled(p, end, colour(255, 255, 255, 0.05f), 8 * s);
                    ui::drawIcon(list, ui::Icon::Note, ImVec2(p.x + c / 2, p.y + c / 2), 0.3f * c,
                                 colour(169, 179, 214, 0.5f), 2 * s);
                }
                if (hovered) {
                    list->AddRect(p, end, colour(106, 168, 255, 1.0f), 8 * s, 0, 2 * s);
                    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                    ImGui::SetTooltip("%s\n%s%s%s\n%d %s · %s", albumText(card), card.artist.c_str(),
                                      card.year.empty() ? "" : " · ", card.year.c_str(), card.trackCount,
                                      i18n::tr("Titel"), i18n::tr("Doppelklick spielt ab"));
                }
                ImGui::PushTextWrapPos(p.x + c - ImGui::GetWindowPos().x + ImGui::GetScrollX());
                ImGui::PushClipRect(p, ImVec2(p.x + c, p.y + rowHeight), true);
                ImGui::TextUnformatted(text::oneLine(albumText(card)).c_str());
                ImGui::TextDisabled("%s", text::oneLine(card.artist).c_str());
                ImGui::PopClipRect();
                ImGui::PopTextWrapPos();
                ImGui::EndGroup();
                ImGui::PopID();
            }
        }
    }
    clipper.End();
    if (albums.empty()) {
        ImGui::TextDisabled("%s", i18n::tr("Keine Alben – füge unter „Musikordner“ deine Musik hinzu."));
    }
    ImGui::EndChild();
}

}  // namespace velm

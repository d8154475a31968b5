// The dialog "Album online ergänzen": search fields, the releases found, every file beside its
// release track and what would change, the cover option and the save and close buttons. It reads
// the lookup's state under albumMutex each frame and never waits for the worker while holding it.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/I18n.h"
#include "core/Text.h"
#include "librarywindow/LibraryWindow.h"
#include "librarywindow/TagFields.h"
#include "playback/MediaController.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

namespace velm {
namespace {

// Text of the tooltip over a file's changes: one line per field that differs, then one for the
// cover. An empty old value shows as a dash, so a field newly set to 1999 reads as its label, then
// "–  →  1999".
std::string changeDetails(const TrackTags& before, const TrackTags& after, bool cover) {
    std::string lines;
    for (int i = 0; i < 10; ++i) {
        const std::string old = tagui::getField(before, i);
        const std::string now = tagui::getField(after, i);
        if (old == now) continue;
        std::string label;
        if (i == 7) label = std::string(i18n::tr("Track")) + " ";
        if (i == 9) label = std::string(i18n::tr("Disc")) + " ";
        label += i18n::trc("Spalte", tagui::kLabels[static_cast<std::size_t>(i)]);
        // The break goes before each further line, so the text neither starts nor ends with one.
        if (!lines.empty()) lines += '\n';
        lines += label + ": " + (old.empty() ? "–" : old) + "  →  " + now;
    }
    if (cover) {
        if (!lines.empty()) lines += '\n';
        lines += i18n::tr("Cover");
    }
    return lines;
}

// GetColorU32 applies the style's global alpha itself.
ImU32 colour(int r, int g, int b) {
    return ImGui::GetColorU32(ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f));
}

std::string releaseTrackText(const ReleaseDetails& details, const ReleaseTrack& track) {
    // Rounded to whole seconds before the split, so 119.6 becomes 120 and shows as 2:00, where
    // rounding the seconds alone would give 1:60. Negative durations count as 0.
    const long seconds = std::lround(std::max(0.0, track.duration));
    char duration[32];
    std::snprintf(duration, sizeof duration, "%ld:%02ld", seconds / 60, seconds % 60);
    char text[300];
    // The disc number appears just for releases with several media: track 5 of disc 2 starts with
    // "2-5.", on a single disc with "5.".
    if (details.mediaCount >= 2) {
        std::snprintf(text, sizeof text, "%d-%d. %s  (%s)", track.disc, track.number, track.title.c_str(), duration);
    } else {
        std::snprintf(text, sizeof text, "%d. %s  (%s)", track.number, track.title.c_str(), duration);
    }
    return text;
}

// The file name stands in for a missing title, and a track number of 0 is left out. snprintf cuts
// a long title to fit the buffer, possibly within a UTF-8 character; the caller repairs that with
// ensureUtf8.
std::string fileText(const LibraryWindow::AlbumFile& entry) {
    if (entry.current.title.empty()) return tagui::utf8(entry.file.filename());
    char text[300];
    if (entry.current.track > 0) {
        std::snprintf(text, sizeof text, "%d. %s", entry.current.track, entry.current.title.c_str());
    } else {
        std::snprintf(text, sizeof text, "%s", entry.current.title.c_str());
    }
    return text;
}

// The states in which a worker reads, searches, loads or writes. New searches and release clicks
// are refused then.
bool busy(int status) { return status == 0 || status == 1 || status == 2 || status == 6; }
// A release is matched and no save is running, so ticks and the cover option may change.
bool loaded(int status) { return status == 3 || status == 7; }
// Includes the running save, so the table keeps its tracks while the files are written. During a
// search or load it is false, which hides the matches of the release before.
bool showsRelease(int status) { return status == 3 || status == 6 || status == 7; }

}  // namespace

// Draws one frame. Clicks are gathered in locals while the lock is held and carried out after it
// is released, because the functions they start take albumMutex or join a worker that may be
// waiting for it.
void LibraryWindow::drawAlbumLookup(MediaController& media) {
    const float s = uiScale;
    placeDialog(980, 640, 620, 360);
    // ImGui wants End for every Begin, even when Begin returns false; the early returns further
    // down follow the same rule.
    if (!ImGui::Begin("##albumlookup", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return;
    }
    keepInsideDisplay();

    // A unique_lock, since it has to be released before the end of the function.
    std::unique_lock lock(albumMutex);
    // The worker's texts are copied once and the flag is cleared, so what the user types
    // afterwards is not overwritten in the next frame.
    if (queryTextsPending) {
        copyTextCut(albumField.data(), albumField.size(), queryAlbum);
        copyTextCut(artistField.data(), artistField.size(), queryArtist);
        queryTextsPending = false;
    }
    const int status = albumStatus;
    const ImGuiStyle& style = ImGui::GetStyle();

    // Header line.
    ImGui::PushFont(nullptr, 18.0f);
    ImGui::TextUnformatted(i18n::tr("Album online ergänzen"));
    ImGui::PopFont();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", albumStatusText().c_str());

    // Search line.
    ImGui::SetNextItemWidth(300 * s);
    // Enter in either field and the button all feed the same flag.
    bool search = ImGui::InputTextWithHint("##aq", i18n::tr("Album"), albumField.data(), albumField.size(),
                                           ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(240 * s);
    search |= ImGui::InputTextWithHint("##aa", i18n::tr("Interpret"), artistField.data(), artistField.size(),
                                       ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    const bool canSearch = !busy(status) && albumField[0] != '\0';
    ImGui::BeginDisabled(!canSearch);
    search |= ui::iconButton(i18n::tr("Suchen"), ui::Icon::Search, ImGui::GetFrameHeight(), i18n::tr("Suchen"));
    ImGui::EndDisabled();
    // canSearch is tested again because BeginDisabled covers just the button; Enter in a field
    // still sets search while a worker runs or the album is empty.
    if (search && canSearch) {
        std::string album(albumField.data());
        std::string artist(artistField.data());
        // Released first, as albumSearchAsync joins the old worker. The rest of the frame is
        // skipped, since it would read the shared lists without the lock.
        lock.unlock();
        albumSearchAsync(std::move(album), std::move(artist));
        ImGui::End();
        return;
    }

    // Release list.
    ImGui::Dummy(ImVec2(0, 2 * s));
    const float font = ImGui::GetFontSize();
    // Height kept free below the two lists: a margin, one text line and two framed rows. With
    // scale 1, font 16, item spacing 4 and frame padding 3 that is 10 + 20 + 2 * 26 = 82.
    const float reserve = 10 * s + (font + style.ItemSpacing.y) +
                          2 * (font + 2 * style.FramePadding.y + style.ItemSpacing.y);
    const float listHeight = ImGui::GetContentRegionAvail().y - reserve;
    int clickedRelease = -1;
    // The release list takes 38 % of the width, capped at 330 scaled pixels: at scale 1, 700 gives
    // 266, while 960 would give about 365 and is cut to 330.
    ImGui::BeginChild("##releases", ImVec2(std::min(0.38f * ImGui::GetContentRegionAvail().x, 330 * s), listHeight),
                      true);
    for (std::size_t i = 0; i < releaseCandidates.size(); ++i) {
        const ReleaseCandidate& candidate = releaseCandidates[i];
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const bool selected = static_cast<int>(i) == selectedRelease;
        // The Selectable has no visible label; it supplies the click area and highlight for the
        // two text lines drawn over it. A click counts only when no worker runs and the release is
        // not the selected one.
        if (ImGui::Selectable("##rel", selected, 0, ImVec2(0, 2 * font + 6 * s)) && !busy(status) && !selected) {
            clickedRelease = static_cast<int>(i);
        }
        const ImVec2 bottom(ImGui::GetItemRectMax());
        ImDrawList* list = ImGui::GetWindowDrawList();
        // Text added to the draw list is not bound to the item, so long titles are clipped to its
        // rectangle.
        list->PushClipRect(top, bottom, true);
        list->AddText(ImVec2(top.x + 4 * s, top.y + 2 * s), colour(234, 240, 255), text::oneLine(candidate.title).c_str());
        char line[256];
        // The first four characters of the date serve as the year. The temporary string from
        // substr lives until the end of the whole call, so its c_str() is still valid inside
        // snprintf.
        std::snprintf(line, sizeof line, "%s · %s%s%s · %s · %d %s · %d %%", candidate.artist.c_str(),
                      candidate.date.empty() ? "?" : candidate.date.substr(0, 4).c_str(),
                      candidate.country.empty() ? "" : " ", candidate.country.c_str(), candidate.media.c_str(),
                      candidate.trackCount, i18n::tr("Titel"), candidate.score);
        list->AddText(ImVec2(top.x + 4 * s, top.y + 3 * s + font), colour(169, 179, 214), text::oneLine(line).c_str());
        list->PopClipRect();
        ImGui::PopID();
    }
    if (releaseCandidates.empty() && !busy(status)) ImGui::TextDisabled("%s", i18n::tr("Keine Treffer."));
    ImGui::EndChild();

    // Mapping table.
    ImGui::SameLine();
    // Unlike a window or child, a table gets its End call only when Begin returned true.
    if (ImGui::BeginTable("##albummap", 4,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY,
                          ImVec2(0, listHeight))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 28 * s);
        ImGui::TableSetupColumn(i18n::tr("Datei"), ImGuiTableColumnFlags_WidthStretch, 2.0f);
        ImGui::TableSetupColumn(i18n::tr("Track der Veröffentlichung"), ImGuiTableColumnFlags_WidthStretch, 2.0f);
        ImGui::TableSetupColumn(i18n::tr("Änderungen"), ImGuiTableColumnFlags_WidthStretch, 1.6f);
        ImGui::TableHeadersRow();
        for (std::size_t i = 0; i < albumFiles.size(); ++i) {
            AlbumFile& entry = albumFiles[i];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // Gives each row's checkbox its own ID, as they share the label "##ok".
            ImGui::PushID(static_cast<int>(i));
            // Files without a track cannot be ticked; the save would skip them anyway. During a
            // save the ticks are locked too.
            ImGui::BeginDisabled(!loaded(status) || entry.match < 0);
            ImGui::Checkbox("##ok", &entry.checked);
            ImGui::EndDisabled();
            ImGui::PopID();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(text::oneLine(text::ensureUtf8(fileText(entry))).c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tagui::utf8(entry.file).c_str());
            ImGui::TableNextColumn();
            // The tests run in this order so that releaseDetails is dereferenced only when it is
            // set and the index lies inside its tracks.
            const bool matched = showsRelease(status) && releaseDetails && entry.match >= 0 &&
                                 static_cast<std::size_t>(entry.match) < releaseDetails->tracks.size();
            if (matched) {
                const ReleaseTrack& track = releaseDetails->tracks[static_cast<std::size_t>(entry.match)];
                ImGui::TextUnformatted(text::oneLine(releaseTrackText(*releaseDetails, track)).c_str());
            } else if (showsRelease(status)) {
                ImGui::TextColored(ui::color::kWarn, "%s", i18n::tr("keine Zuordnung"));
            }
            ImGui::TableNextColumn();
            // A status from the save takes the place of the change summary until a release is
            // loaded again.
            if (!entry.status.empty()) {
                ImGui::TextDisabled("%s", text::oneLine(entry.status).c_str());
            } else if (showsRelease(status) && entry.match >= 0) {
                const std::string summary = text::oneLine(tagui::changeSummary(entry.current, entry.proposed, embedCover));
                ImGui::TextUnformatted(summary.empty() ? "–" : summary.c_str());
                if (!summary.empty() && ImGui::IsItemHovered()) {
                    ImGui::SetTooltip("%s", changeDetails(entry.current, entry.proposed, embedCover).c_str());
                }
            }
        }
        ImGui::EndTable();
    }

    // Hint and cover option.
    ImGui::PushStyleColor(ImGuiCol_Text, ui::color::kTextDim);
    // FontSizeBase is the size before scaling, which PushFont applies itself; the scaled
    // GetFontSize would be enlarged twice.
    ImGui::PushFont(nullptr, 0.88f * style.FontSizeBase);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(
        i18n::tr("Album, Albuminterpret, Jahr sowie Track- und Disc-Nummern werden aus der gewählten "
                 "Veröffentlichung vereinheitlicht; Titel, Interpret und Genre nur ergänzt, wenn sie fehlen. Vor "
                 "jeder Änderung werden die bisherigen Tags gesichert."));
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::BeginDisabled(!loaded(status));
    // Toggling sets the ticks anew and drops choices made by hand. A file whose tags already fit
    // is ticked when the option goes on and unticked when it goes off; files with a save status
    // keep theirs.
    if (ImGui::Checkbox(i18n::tr("Cover aus dem Cover Art Archive einbetten (ersetzt vorhandene)"), &embedCover)) {
        for (AlbumFile& entry : albumFiles) {
            if (entry.match >= 0 && entry.status.empty()) entry.checked = entry.proposed != entry.current || embedCover;
        }
    }
    ImGui::EndDisabled();

    // Buttons.
    const auto checkedCount = std::count_if(albumFiles.begin(), albumFiles.end(),
                                            [](const AlbumFile& entry) { return entry.checked && entry.match >= 0; });
    char label[128];
    std::snprintf(label, sizeof label, "%s (%d)", i18n::tr("Ausgewählte speichern"), static_cast<int>(checkedCount));
    ImGui::BeginDisabled(status != 3 || checkedCount == 0);
    const bool save = ImGui::Button(label);
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Both labels belong to one action: the dialog closes, and a worker still running is stopped
    // on the way.
    const bool close = ImGui::Button(busy(status) ? i18n::tr("Abbrechen") : i18n::tr("Schließen"));
    // Read while the lock is still held, as the decision below falls after its release.
    const bool hasDetails = releaseDetails.has_value();
    lock.unlock();
    if (save && hasDetails) {
        startAlbumSave(media.library.get());
        ImGui::End();
        return;
    }
    if (clickedRelease >= 0) albumLoadAsync(static_cast<std::size_t>(clickedRelease));
    ImGui::End();
    if (!close) return;
    albumLookupOpen = false;
    // Requests a stop and waits for the worker, so a file being written is completed first. No
    // lock is held here, since the worker needs it to record its result.
    albumThread = std::jthread();
    std::lock_guard closing(albumMutex);
    // Saved files may carry a new picture, so their cached covers are dropped. This has to follow
    // the join, or a later write could make them stale again.
    for (const AlbumFile& entry : albumFiles) covers.forget(entry.file);
    rowSignature.clear();
}

}  // namespace velm

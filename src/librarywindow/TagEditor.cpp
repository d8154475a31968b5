// The tag editor: the ten fields of one or several files, proposals of the recording lookup taken
// field by field, the front cover kept, removed or replaced, and a save with backups on a task.
// Every task carries what it was started for; a result meant for other files or another proposal
// is dropped.
#include "librarywindow/LibraryWindow.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "core/I18n.h"
#include "core/Log.h"
#include "core/Text.h"
#include "librarywindow/TagFields.h"
#include "library/CoverImage.h"
#include "library/TagReader.h"
#include "library/TagWriter.h"
#include "online/LookupQuery.h"
#include "playback/MediaController.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

namespace velm {
namespace {

// A search whose services could not be reached or gave no usable answer: not "nothing found".
constexpr const char* kSearchFailed = "Online-Suche fehlgeschlagen – Dienst nicht erreichbar oder Antwort unbrauchbar.";

// Polls without blocking, so it can be called in each frame. valid() comes first because waiting
// on a future without a task is undefined. Once the result has been taken the future is invalid
// again, so each result is reported once.
template <typename T>
bool isReady(const std::future<T>& task) {
    return task.valid() && task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The task's value; a failure inside it becomes `failure` (logged) instead of ending the program.
template <typename T>
std::optional<T> taken(std::future<T>& task, std::string& failure) {
    // get() rethrows what the task threw and leaves the future invalid in both cases. That matters
    // to the buttons, which read valid() as "still running" and would otherwise stay disabled
    // after a failure.
    try {
        return task.get();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    log::error("Tag-Editor: Aufgabe gescheitert: {}", failure);
    return std::nullopt;
}

// Identifies a candidate's cover by both of its addresses. The line break keeps pairs apart that
// would read the same when simply joined, such as "a" + "bc" and "ab" + "c".
std::string coverAddresses(const TagCandidate& candidate) { return candidate.coverUrl + '\n' + candidate.fallbackCoverUrl; }

// Gives an empty texture for missing bytes as well as for bytes that do not decode, and
// coverPreview then draws a plain placeholder.
ImageTexture pictureOf(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    const DecodedImage picture = decodeImage(bytes, kMaxShownSide);
    return picture.pixels.empty() ? ImageTexture{} : uploadImage(picture);
}

void coverPreview(const ImageTexture& picture, const char* caption, float s) {
    const float side = 120 * s;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + side, min.y + side);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float alpha = ImGui::GetStyle().Alpha;
    if (picture.texture) {
        list->AddImageRounded(ImTextureRef(static_cast<ImTextureID>(picture.texture.get())), min, max, ImVec2(0, 0), ImVec2(1, 1),
                              ImGui::GetColorU32(ImVec4(1, 1, 1, alpha)), 6 * s);
    } else {
        list->AddRectFilled(min, max, ImGui::GetColorU32(ImVec4(1, 1, 1, 0.05f * alpha)), 6 * s);
    }
    // Drawing through the draw list does not move the layout cursor. This reserves the square, so
    // the caption lands below the picture and not on top of it.
    ImGui::Dummy(ImVec2(side, side));
    ui::dimText(caption);
}

}  // namespace

// Resets the editor for a new set of files and fills the rows from their tags. A cover download
// still running is not waited for: with no candidate selected, takeTagResults drops its result.
void LibraryWindow::openTagEditor(const std::vector<std::filesystem::path>& files, MediaController&) {
    if (files.empty()) return;
    tagFiles = files;
    tagEditorOpen = true;
    tagMessage.clear();
    candidates.clear();
    onlineCoverBytes.clear();
    selectedCandidate = -1;
    useOnlineCover = false;
    removeCover = false;
    onlineCover = {};
    // Must come before the next line. A future from std::async blocks in its destructor until the
    // task ends, so without the cancel flag the window would hang for the rest of the search.
    if (lookupCancel) lookupCancel->store(true);
    lookupTask = {};  // waits for the cancelled search

    std::vector<TrackTags> tags;
    tags.reserve(files.size());
    anyHasCover = false;
    for (const std::filesystem::path& file : files) {
        tags.push_back(readTags(file));
        anyHasCover = anyHasCover || tags.back().hasCover;
    }
    for (int index = 0; index < tagui::kFieldCount; ++index) {
        TagRow& row = tagRows[static_cast<std::size_t>(index)];
        row.label = tagui::kLabels[static_cast<std::size_t>(index)];
        row.edited = row.take = false;
        row.proposal.clear();
        const std::string first = tagui::getField(tags.front(), index);
        // Compares every further file with the first one. Artists A, A, B make the row mixed, and
        // it then shows an empty field with a hint; A, A, A shows A. A single file is never mixed.
        row.mixed = std::any_of(tags.begin() + 1, tags.end(), [&](const TrackTags& other) { return tagui::getField(other, index) != first; });
        // The text is cut to the row's buffer. Since saveTags only writes rows that were edited or
        // taken, a value merely shown in cut form does not reach the file.
        copyTextCut(row.text.data(), row.text.size(), row.mixed ? std::string() : first);
    }
    // A current cover is shown for a single file only. For several files anyHasCover alone decides
    // the caption and whether removal is offered.
    if (files.size() == 1) {
        currentCoverBytes = readCoverImage(files.front());
        currentCover = pictureOf(currentCoverBytes);
    } else {
        currentCoverBytes.clear();
        currentCover = {};
    }
}

// Searches with the first file's tags, overridden by what stands in the title, artist and album
// rows. A corrected artist therefore steers the search before it is saved.
void LibraryWindow::startTagSearch() {
    if (tagFiles.empty()) return;
    TrackTags tags = readTags(tagFiles.front());
    // The order must match rows 0 to 2 of tagRows, because the loop pairs them by index.
    std::string* steered[] = {&tags.title, &tags.artist, &tags.album};
    for (std::size_t index = 0; index < 3; ++index) {
        const TagRow& row = tagRows[index];
        if (!row.mixed && row.text[0] != '\0') *steered[index] = row.text.data();
    }
    const LookupQuery query = queryFromTrack(tags, tagFiles.front());
    // Each search gets its own flag, since the previous one may already be set to cancelled. The
    // task shares ownership, so the flag lives as long as the task needs it.
    lookupCancel = std::make_shared<std::atomic<bool>>(false);
    tagMessage.clear();
    // The task works on copies and touches no member of the window. The file list travels along so
    // that takeTagResults can tell whether the result still belongs to the open files.
    lookupTask = std::async(std::launch::async, [lookup = tagLookup, query, cancel = lookupCancel, files = tagFiles] {
        return LookupOutcome{files, lookup(query, *cancel)};
    });
}

void LibraryWindow::applyCandidate(std::size_t index) {
    if (index >= candidates.size()) return;
    selectedCandidate = static_cast<int>(index);
    const TagCandidate& candidate = candidates[index];
    for (int field = 0; field < tagui::kFieldCount; ++field) {
        TagRow& row = tagRows[static_cast<std::size_t>(field)];
        row.proposal = tagui::getField(candidate.tags, field);
        // A title and a track number never apply to several files.
        if (tagFiles.size() >= 2 && (field == 0 || field == 6)) row.proposal.clear();
        // Only truly empty rows are ticked in advance. With a proposed year of 1999, an empty year
        // is ticked, while 2001 stays and the proposal is merely offered. The mixed test is needed
        // because a mixed row also has empty text although its files have values.
        row.take = !row.proposal.empty() && !row.mixed && row.text[0] == '\0';
    }
    onlineCoverBytes.clear();
    onlineCover = {};
    // May be true before any picture has arrived, so saveTags also checks that there are bytes.
    useOnlineCover = !anyHasCover;
    if (!offersCover(candidate)) return;
    // The download shares the search's flag, so closing the editor or opening other files cancels
    // both.
    if (!lookupCancel) lookupCancel = std::make_shared<std::atomic<bool>>(false);
    coverTask = std::async(std::launch::async, [candidate, index, cancel = lookupCancel, files = tagFiles] {
        CoverDownload download{index, coverAddresses(candidate), files, fetchCandidateCover(candidate, *cancel), {}};
        // Decoding happens on the task, which leaves only the texture upload to takeTagResults.
        download.picture = decodeImage(download.bytes, kMaxShownSide);
        if (download.picture.pixels.empty()) download.bytes.clear();  // only a picture counts as a cover
        return download;
    });
}

// Ticks every differing proposal, including those for filled and mixed rows that applyCandidate
// leaves unticked. The online cover is chosen only if its bytes are already there.
void LibraryWindow::takeWholeProposal() {
    for (TagRow& row : tagRows) row.take = !row.proposal.empty() && row.proposal != row.text.data();
    useOnlineCover = !onlineCoverBytes.empty();
}

void LibraryWindow::saveTags(MediaController& media) {
    std::vector<Change> changes;
    for (int index = 0; index < tagui::kFieldCount; ++index) {
        const TagRow& row = tagRows[static_cast<std::size_t>(index)];
        // A ticked proposal wins over typed text. Rows that are neither ticked nor edited add no
        // change, so each file keeps its own value there.
        if (row.take) {
            changes.push_back({index, row.proposal});
        } else if (row.edited) {
            changes.push_back({index, row.text.data()});
        }
    }
    // Three cases: no value leaves the cover as it is, an empty Bytes removes it, and a filled one
    // replaces it. The online cover takes precedence over removal when both are ticked.
    std::optional<Bytes> cover;
    if (useOnlineCover && !onlineCoverBytes.empty()) {
        cover = Bytes(onlineCoverBytes.begin(), onlineCoverBytes.end());
    } else if (removeCover) {
        cover = Bytes();
    }
    const std::filesystem::path backupFolder = media.library != nullptr ? media.library->backupDir() : std::filesystem::path();
    saveTask = std::async(std::launch::async, [files = tagFiles, changes, cover, backupFolder] {
        SaveOutcome outcome{files, {}};
        for (const std::filesystem::path& file : files) {
            // Tags are read again for each file and only the changes are laid over them. Saving
            // one album for ten files thus leaves their ten titles alone. A failing file is noted
            // and the loop goes on with the next.
            TrackTags tags = readTags(file);
            for (const Change& change : changes) tagui::setField(tags, change.field, change.value);
            const std::string error = writeTags(file, tags, cover, backupFolder);
            if (!error.empty()) outcome.errors.push_back(tagui::utf8(file.filename()) + ": " + error);
        }
        return outcome;
    });
}

// Collects finished tasks once per frame and is the place where their results enter the window's
// state. taken() empties a future even when its result is then dropped, so a stale task does not
// keep the buttons disabled.
void LibraryWindow::takeTagResults(MediaController& media) {
    std::string failure;
    if (isReady(lookupTask)) {
        if (std::optional<LookupOutcome> outcome = taken(lookupTask, failure); outcome && outcome->files == tagFiles) {
            const bool failed = !outcome->candidates;
            candidates = std::move(outcome->candidates).value_or(std::vector<TagCandidate>());
            if (!candidates.empty()) {
                // Selects the first candidate at once, which also starts its cover download.
                applyCandidate(0);
            } else if (failed) {
                tagMessage = i18n::tr(kSearchFailed);
            } else {
                tagMessage = i18n::tr("Online nichts Passendes gefunden.");
            }
        }
    }
    if (isReady(coverTask)) {
        std::optional<CoverDownload> download = taken(coverTask, failure);
        // The index alone is not enough: after a new search, position 0 may hold another
        // recording, and then the addresses differ. The range test must stand before the access to
        // candidates, as the new list can be shorter.
        const bool current = download && download->files == tagFiles && selectedCandidate >= 0 &&
                             download->candidate == static_cast<std::size_t>(selectedCandidate) &&
                             download->candidate < candidates.size() &&
                             download->address == coverAddresses(candidates[download->candidate]);
        if (current) {
            onlineCoverBytes = std::move(download->bytes);
            onlineCover = onlineCoverBytes.empty() ? ImageTexture{} : uploadImage(download->picture);
            if (onlineCoverBytes.empty()) useOnlineCover = false;
        }
    }
    if (isReady(saveTask)) {
        if (std::optional<SaveOutcome> outcome = taken(saveTask, failure)) {
            // Goes by the files the save was started for, not by tagFiles, so the library is
            // refreshed even if the editor now shows others. Files with errors are refreshed as
            // well.
            for (const std::filesystem::path& file : outcome->files) {
                if (media.library != nullptr) media.library->refreshTrack(file);
                covers.forget(file);
            }
            rowSignature.clear();
            if (outcome->files == tagFiles) {
                tagMessage.clear();
                for (const std::string& line : outcome->errors) tagMessage += line + "\n";
                // Closes only when every file was written. Otherwise the editor stays open with
                // one line per failed file.
                if (outcome->errors.empty()) tagEditorOpen = false;
            }
        }
    }
    // Comes last so that a task that threw is reported in place of any message set above. The
    // editor stays open in that case.
    if (!failure.empty()) tagMessage = failure;
}

void LibraryWindow::drawTagEditor(MediaController& media) {
    const float s = uiScale;
    placeDialog(860, 640, 560, 360);
    // Requested in every frame, which keeps the editor in front of the other windows.
    ImGui::SetNextWindowFocus();
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    const bool visible = ImGui::Begin("##tageditor", nullptr, flags);
    // Runs after Begin but outside the visibility test, so results are taken even while the window
    // is not drawn, and a visible window shows them in the same frame.
    takeTagResults(media);
    if (visible) {
        keepInsideDisplay();
        ImGui::PushFont(nullptr, 18.0f);
        ImGui::TextUnformatted(i18n::tr("Tags bearbeiten"));
        ImGui::PopFont();
        ImGui::SameLine();
        if (tagFiles.size() == 1) {
            ui::dimText(text::oneLine(tagui::utf8(tagFiles.front().filename())));
        } else {
            char subtitle[160];
            std::snprintf(subtitle, sizeof subtitle, "%zu %s", tagFiles.size(), i18n::tr("Titel – leere Felder bleiben, wie sie sind"));
            ui::dimText(subtitle);
        }
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 windowPos = ImGui::GetWindowPos();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(windowPos.x, at.y), ImVec2(windowPos.x + ImGui::GetWindowWidth(), at.y),
                                            ImGui::GetColorU32(ui::color::kBorder), 1.0f);
        ImGui::Dummy(ImVec2(0, 4 * s));
        drawTagFields();
        ImGui::SameLine(0, 16 * s);
        drawTagCovers();
        ImGui::Dummy(ImVec2(0, 4));
        ui::dimText(i18n::tr("Online vervollständigen (MusicBrainz, iTunes)"));
        drawCandidateList();
        drawTagFooter(media);
    }
    ImGui::End();
    // Covers every way of closing, by button or after a save. It only sets the flag and does not
    // wait for the tasks.
    if (!tagEditorOpen && lookupCancel) lookupCancel->store(true);
}

void LibraryWindow::drawTagFields() {
    const float s = uiScale;
    // Keeps 186 scaled units free on the right: 16 for the gap and 170 for the cover column, whose
    // pictures are 120 wide.
    ImGui::BeginChild("##fields", ImVec2(ImGui::GetContentRegionAvail().x - 186 * s, 330 * s), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoBackground);
    const bool proposals = selectedCandidate >= 0;
    // The proposal column exists only once a candidate is selected. The column count, the setup
    // and the cells below must all follow the same flag.
    if (ImGui::BeginTable("##ft", proposals ? 3 : 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("l", ImGuiTableColumnFlags_WidthFixed, 120 * s);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (proposals) ImGui::TableSetupColumn("p", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        for (int index = 0; index < tagui::kFieldCount; ++index) {
            TagRow& row = tagRows[static_cast<std::size_t>(index)];
            ImGui::PushID(index);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(i18n::trc("Spalte", row.label != nullptr ? row.label : ""));
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-1);
            // Fields from index 6, the track number, onwards take decimal input. ImGui's filter
            // lets a slash through, so 3/12 can be typed.
            const ImGuiInputTextFlags inputFlags = index >= 6 ? ImGuiInputTextFlags_CharsDecimal : ImGuiInputTextFlags_None;
            if (ImGui::InputTextWithHint("##v", row.mixed ? i18n::tr("(verschieden)") : "", row.text.data(), row.text.size(), inputFlags)) {
                row.edited = true;
                // Typing withdraws the proposal. Otherwise saveTags would prefer the ticked value
                // and ignore what was just entered.
                row.take = false;
            }
            if (proposals) {
                ImGui::TableNextColumn();
                // An empty proposal leaves the cell blank but still uses up its column.
                if (row.proposal.empty()) {
                } else if (row.proposal == row.text.data()) {
                    ui::dimText(i18n::tr("= gleich"));
                } else {
                    ImGui::Checkbox("##take", &row.take);
                    ImGui::SameLine();
                    ImGui::PushStyleColor(ImGuiCol_Text, row.take ? ui::color::kOk : ui::color::kTextDim);
                    ImGui::TextUnformatted(text::oneLine(row.proposal).c_str());
                    ImGui::PopStyleColor();
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::EndChild();
}

void LibraryWindow::drawTagCovers() {
    const float s = uiScale;
    // The group makes pictures, captions and checkboxes count as one item beside the field table.
    ImGui::BeginGroup();
    const char* caption = tagFiles.size() > 1 ? (anyHasCover ? i18n::tr("Cover vorhanden") : i18n::tr("ohne Cover"))
                                              : (anyHasCover ? i18n::tr("Aktuelles Cover") : i18n::tr("Kein Cover"));
    coverPreview(currentCover, caption, s);
    if (anyHasCover) ImGui::Checkbox(i18n::tr("Cover entfernen"), &removeCover);
    if (onlineCover.texture) {
        ImGui::Dummy(ImVec2(0, 4 * s));
        coverPreview(onlineCover, i18n::tr("Online-Cover"), s);
        // Choosing the online cover cancels a pending removal, as a new picture replaces the old
        // one anyway.
        if (ImGui::Checkbox(i18n::tr("übernehmen"), &useOnlineCover) && useOnlineCover) removeCover = false;
    } else if (coverTask.valid()) {
        ui::dimText(i18n::tr("Lade Cover …"));
    }
    ImGui::EndGroup();
}

void LibraryWindow::drawCandidateList() {
    const float s = uiScale;
    const bool searching = lookupTask.valid();
    // lookupTask stays valid from the start of a search until its result is taken. Disabling the
    // button for that time matters because assigning a new task would block until the old one
    // ends.
    ImGui::BeginDisabled(searching || saveTask.valid());
    if (ui::iconTextButton(i18n::tr("Online suchen"), ui::Icon::Search)) startTagSearch();
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (searching) {
        ui::dimText(i18n::tr("Suche bei MusicBrainz und iTunes …"));
    } else if (!candidates.empty()) {
        ui::dimText(i18n::tr("Vorschlag wählen – angehakte Felder werden übernommen"));
    } else {
        // Ends the line opened by SameLine, so the list starts below the button even without a
        // hint.
        ImGui::NewLine();
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    // Height kept for the footer: with a frame of 24, spacing of 8 and scale 1 that is 42, or 82
    // when a message needs its extra 40.
    const float footer = ImGui::GetFrameHeight() + style.ItemSpacing.y + 10 * s + (tagMessage.empty() ? 0 : 40 * s);
    ImGui::BeginChild("##cands", ImVec2(0, std::max(ImGui::GetContentRegionAvail().y - footer, 1.0f)), ImGuiChildFlags_Borders);
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const TagCandidate& candidate = candidates[index];
        const TrackTags& tags = candidate.tags;
        const bool year = !tags.year.empty();
        char line[512];
        std::snprintf(line, sizeof line, "%3d %%   %s – %s   ·   %s%s%s%s   ·   %s", candidate.score, tags.title.c_str(),
                      tags.artist.c_str(), tags.album.c_str(), year ? " (" : "", tags.year.c_str(), year ? ")" : "",
                      candidate.source.c_str());
        // snprintf cuts long lines at the buffer size, possibly in the middle of a UTF-8
        // character, so a broken rest is removed before drawing.
        ui::trimBrokenCharacter(line);
        ImGui::PushID(static_cast<int>(index));
        // applyCandidate leaves the candidate list itself unchanged, so calling it inside this
        // loop is fine. Clicking the selected entry again sets the ticks back to their defaults.
        if (ui::textSelectable("##c", line, static_cast<int>(index) == selectedCandidate)) applyCandidate(index);
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void LibraryWindow::drawTagFooter(MediaController& media) {
    if (!tagMessage.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::color::kWarn);
        // Passed as an argument and not as the format, since file names and error texts may
        // contain percent signs.
        ImGui::TextWrapped("%s", tagMessage.c_str());
        ImGui::PopStyleColor();
    }
    // Stays true until takeTagResults has collected the save, so neither a second save nor
    // cancelling is possible in between.
    const bool saving = saveTask.valid();
    ImGui::BeginDisabled(saving);
    if (selectedCandidate >= 0) {
        if (ImGui::Button(i18n::tr("Alles vom Vorschlag übernehmen"))) takeWholeProposal();
        ImGui::SameLine();
    }
    if (ImGui::Button(saving ? i18n::tr("Speichere …") : i18n::tr("Speichern"))) saveTags(media);
    ImGui::SameLine();
    // Only clears the flag; drawTagEditor sees it at the end of the same frame and cancels the
    // running search.
    if (ImGui::Button(i18n::tr("Abbrechen"))) tagEditorOpen = false;
    ImGui::SameLine();
    ui::dimText(i18n::tr("Vor dem Schreiben werden die bisherigen Tags gesichert."));
    ImGui::EndDisabled();
}

}  // namespace velm

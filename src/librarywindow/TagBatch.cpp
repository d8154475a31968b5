// Batch tag completion: a worker looks the files up one after another and proposes only their empty
// fields; the checked rows are written with a backup by a second worker in the same thread slot.
#include "librarywindow/LibraryWindow.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <stop_token>

#include "core/I18n.h"
#include "core/Text.h"
#include "librarywindow/TagFields.h"
#include "library/TagReader.h"
#include "library/TagWriter.h"
#include "online/LookupQuery.h"
#include "playback/MediaController.h"
#include "ui/Widgets.h"

namespace velm {
namespace {

// Lowest score at which the first lookup result counts as found. A score of 54 leaves the row at
// "nichts gefunden", 55 turns it into a proposal.
constexpr int kFoundScore = 55;
// From this score on, a proposal that has something to add starts ticked. At 60 the row is offered
// but must be ticked by hand, at 80 it is saved unless the user unticks it.
constexpr int kCheckedScore = 75;

}  // namespace

// Replaces the whole list with new files. While a write is running the call returns without
// changing anything, whereas a running search is stopped and joined first.
void LibraryWindow::startBatch(const std::vector<std::filesystem::path>& files, MediaController&) {
    if (files.empty() || batchWriting.load()) return;
    batchThread.request_stop();
    // The join must happen before batchMutex is taken, because the old worker needs that mutex to
    // finish its row. It also ensures that no worker still uses indexes into batchItems when the
    // list is cleared.
    if (batchThread.joinable()) batchThread.join();
    batchThread = std::jthread();
    {
        std::lock_guard lock(batchMutex);
        batchItems.clear();
        for (const std::filesystem::path& file : files) {
            BatchItem item;
            item.file = file;
            item.status = i18n::tr("wartet");
            batchItems.push_back(std::move(item));
        }
        batchDone = 0;
    }
    batchOpen = true;
    batchThread = std::jthread([this](std::stop_token stop) { searchBatch(stop); });
}

// Runs on the worker thread and holds the mutex only to copy a path out or put a result in, so the
// window can keep drawing while a file is read and looked up.
void LibraryWindow::searchBatch(std::stop_token stop) {
    std::atomic<bool> cancel{false};
    // Passes a stop request on to tagLookup, which takes a flag and not a stop token. The flag is
    // declared first so that it is destroyed last, after the callback that writes to it.
    const std::stop_callback onStop(stop, [&cancel] { cancel = true; });
    std::size_t count = 0;
    {
        std::lock_guard lock(batchMutex);
        count = batchItems.size();
    }
    for (std::size_t index = 0; index < count; ++index) {
        if (stop.stop_requested()) break;
        std::filesystem::path file;
        {
            std::lock_guard lock(batchMutex);
            file = batchItems[index].file;
            batchItems[index].status = i18n::tr("suche …");
        }
        const TrackTags tags = readTags(file);
        // No value means the search itself failed, an empty list means it ran and matched nothing.
        // Both become an empty `found`, so `lookup` is kept to choose the status text below.
        const std::optional<std::vector<TagCandidate>> lookup = tagLookup(queryFromTrack(tags, file), cancel);
        const std::vector<TagCandidate> found = lookup.value_or(std::vector<TagCandidate>());

        std::lock_guard lock(batchMutex);
        BatchItem& item = batchItems[index];
        item.current = item.proposed = tags;
        if (!found.empty() && found.front().score >= kFoundScore) {
            item.found = true;
            item.best = found.front();
            item.proposed = fillMissing(tags, item.best.tags);
            item.addCover = !tags.hasCover && offersCover(item.best);
            // Nothing to add: the filled-in tags equal the current ones and no cover is offered.
            // The row starts unticked, so saving skips it.
            if (item.proposed == item.current && !item.addCover) {
                item.checked = false;
                item.status = i18n::tr("schon vollständig");
            } else {
                item.checked = item.best.score >= kCheckedScore;
                item.status = i18n::tr("Vorschlag");
            }
        } else {
            item.status = i18n::tr(lookup ? "nichts gefunden" : "Suche fehlgeschlagen");
        }
        // Counts failed lookups too. The save button waits until this reaches the number of rows,
        // so one uncounted failure would keep it disabled.
        ++batchDone;
    }
}

// drawBatch calls this with batchMutex held, so the new worker waits at its first lock until that
// frame has let go of the mutex.
void LibraryWindow::startBatchWriter(Library* library) {
    // Set here and not in the worker, so that startBatch already refuses new files before the
    // thread gets to run.
    batchWriting = true;
    batchThread.request_stop();
    if (batchThread.joinable()) batchThread.join();
    // Without a library the backup path stays empty. The worker keeps the raw library pointer, so
    // the library must outlive the thread.
    std::filesystem::path backupFolder = library != nullptr ? library->backupDir() : std::filesystem::path();
    batchThread = std::jthread([this, backupFolder, library](std::stop_token stop) { writeBatch(stop, backupFolder, library); });
}

void LibraryWindow::writeBatch(std::stop_token stop, std::filesystem::path backupFolder, Library* library) {
    std::atomic<bool> cancel{false};
    const std::stop_callback onStop(stop, [&cancel] { cancel = true; });
    // The selection is fixed up front. The table disables its checkboxes while batchWriting is
    // set, and the list keeps its size, so these indexes stay valid.
    std::vector<std::size_t> chosen;
    {
        std::lock_guard lock(batchMutex);
        for (std::size_t index = 0; index < batchItems.size(); ++index) {
            if (batchItems[index].checked) chosen.push_back(index);
        }
    }
    for (const std::size_t index : chosen) {
        if (stop.stop_requested()) break;
        BatchItem item;
        {
            std::lock_guard lock(batchMutex);
            // Works on a copy, so the mutex is free during the cover download and the file write.
            item = batchItems[index];
            batchItems[index].status = i18n::tr("schreibe …");
        }
        // Stays without a value when the cover cannot be fetched, and the text fields are still
        // written. An empty Bytes would be something else: the tag editor passes that to remove a
        // cover.
        std::optional<Bytes> cover;
        if (item.addCover) {
            std::vector<std::uint8_t> bytes = fetchCandidateCover(item.best, cancel);
            if (!bytes.empty()) cover = Bytes(bytes.begin(), bytes.end());
        }
        const std::string error = writeTags(item.file, item.proposed, cover, backupFolder);
        if (error.empty() && library != nullptr) library->refreshTrack(item.file);

        std::lock_guard lock(batchMutex);
        BatchItem& row = batchItems[index];
        row.status = error.empty() ? std::string(i18n::tr("gespeichert ✓")) : error;
        // The row leaves the selection either way. After a success `found` is cleared too, which
        // disables its checkbox; after an error it stays set, so the row can be ticked again for
        // another try.
        row.checked = false;
        if (error.empty()) row.found = false;
    }
    // Also reached after a stop, because the loop breaks and does not return.
    batchWriting = false;
}

void LibraryWindow::drawBatch(MediaController& media) {
    const float s = uiScale;
    placeDialog(900, 600, 560, 320);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing;
    // ImGui wants End for every Begin, even when Begin reports that nothing is visible.
    if (!ImGui::Begin("##tagbatch", nullptr, flags)) {
        ImGui::End();
        return;
    }
    keepInsideDisplay();
    ImGui::PushFont(nullptr, 18.0f);
    ImGui::TextUnformatted(i18n::tr("Tags online ergänzen"));
    ImGui::PopFont();

    // Held until the function returns. drawBatchTable and the loops below use batchItems without
    // locking and depend on it.
    std::lock_guard lock(batchMutex);
    const int count = static_cast<int>(batchItems.size());
    const int done = batchDone.load();
    const bool writing = batchWriting.load();
    ImGui::SameLine();
    char line[256];
    if (writing) {
        std::snprintf(line, sizeof line, "%s", i18n::tr("Schreibe …"));
    } else if (done < count) {
        std::snprintf(line, sizeof line, "%d / %d %s", done, count,
                      i18n::tr("durchsucht (MusicBrainz erlaubt eine Anfrage pro Sekunde)"));
    } else {
        std::snprintf(line, sizeof line, "%s", i18n::tr("Fertig – nur leere Felder werden ergänzt, Vorhandenes bleibt."));
    }
    ui::dimText(line);
    // 3 of 12 files give 0.25. An empty list shows a full bar instead of dividing by zero, and the
    // bar does not move during a write because only the search counts batchDone.
    ImGui::ProgressBar(count == 0 ? 1.0f : static_cast<float>(done) / static_cast<float>(count), ImVec2(-1, 4 * s), "");
    ImGui::Dummy(ImVec2(0, 4 * s));
    drawBatchTable();

    int checkedCount = 0;
    for (const BatchItem& item : batchItems) checkedCount += item.checked ? 1 : 0;
    char save[96];
    std::snprintf(save, sizeof save, "%s (%d)", i18n::tr("Ausgewählte speichern"), checkedCount);
    ImGui::BeginDisabled(done < count || checkedCount == 0 || writing);
    // Enabled only once every file is searched, so joining the search worker here cannot block.
    if (ImGui::Button(save)) startBatchWriter(media.library.get());
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Reads the flag again because the save button may have set it a moment ago; `writing` still
    // holds the value from before the click.
    const bool busy = done < count || batchWriting.load();
    if (ImGui::Button(busy ? i18n::tr("Abbrechen") : i18n::tr("Schließen"))) {
        batchOpen = false;
        batchThread.request_stop();  // a running search or write ends after its current file
        for (const BatchItem& item : batchItems) covers.forget(item.file);
        rowSignature.clear();
    }
    ImGui::End();
}

void LibraryWindow::drawBatchTable() {
    const float s = uiScale;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Leaves room for the button row. With 400 available, a frame height of 24, spacing of 8 and
    // scale 1, the table gets 400 - 32 - 6 = 362. ImGui treats a height of zero or less as
    // relative to the remaining space, hence the minimum of 1 below.
    const float height = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + style.ItemSpacing.y) - 6 * s;
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("##batch", 4, flags, ImVec2(0, std::max(height, 1.0f)))) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 28 * s);
    ImGui::TableSetupColumn(i18n::trc("Spalte", "Titel"), ImGuiTableColumnFlags_WidthStretch, 2.0f);
    ImGui::TableSetupColumn(i18n::tr("Ergänzt"), ImGuiTableColumnFlags_WidthStretch, 2.4f);
    ImGui::TableSetupColumn(i18n::tr("Status"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    const bool writing = batchWriting.load();
    for (std::size_t index = 0; index < batchItems.size(); ++index) {
        BatchItem& item = batchItems[index];
        // All rows use the same checkbox label, so the index is what keeps their ImGui ids apart.
        ImGui::PushID(static_cast<int>(index));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::BeginDisabled(!item.found || writing);
        ImGui::Checkbox("##ok", &item.checked);
        ImGui::EndDisabled();
        ImGui::TableNextColumn();
        // `current` is empty until the file has been searched, so a waiting row shows its file
        // name, as does a file without a title.
        const std::string track = item.current.title.empty() ? tagui::utf8(item.file.filename())
                                                             : item.current.artist + " – " + item.current.title;
        ImGui::TextUnformatted(text::oneLine(track).c_str());
        ImGui::TableNextColumn();
        if (item.found) {
            std::string summary = text::oneLine(tagui::changeSummary(item.current, item.proposed, item.addCover));
            if (summary.empty()) summary = "–";
            ImGui::TextUnformatted(summary.c_str());
            if (ImGui::IsItemHovered()) {
                ImGui::SetTooltip("%s – %s\n%s (%s)\n%d %% · %s", item.proposed.artist.c_str(), item.proposed.title.c_str(),
                                  item.proposed.album.c_str(), item.proposed.year.c_str(), item.best.score,
                                  item.best.source.c_str());
            }
        }
        ImGui::TableNextColumn();
        ui::dimText(text::oneLine(item.status));
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace velm

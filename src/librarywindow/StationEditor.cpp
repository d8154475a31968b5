// The small window that adds a radio station by hand or edits a favourite: name, stream address,
// group and genre tags, with a check of the address and a way to listen before saving.
#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/I18n.h"
#include "core/Text.h"
#include "librarywindow/LibraryWindow.h"
#include "playback/MediaController.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

namespace velm {

namespace {

constexpr std::size_t kNameBytes = 255;
// One byte less than the station table's 96-byte buffer for a new group name, which needs its last
// byte for the terminator.
constexpr std::size_t kGroupBytes = 95;
constexpr std::size_t kTagBytes = 255;

// At most `limit` bytes, never ending inside a UTF-8 sequence.
std::string cutAtCharacter(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte to be dropped. If it is a continuation byte, the cut would split
    // a character, so it moves back to that character's first byte. With a limit of 95 and a
    // two-byte "ü" at bytes 94 and 95, end becomes 94 and the whole letter goes.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// Text of nothing but blanks becomes empty, which the callers treat like a field left blank.
std::string trimmed(std::string_view text) {
    const char* space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

// ImGui calls this when the text needs a buffer of another size. Resizing may move the string's
// storage, so the new address has to be handed back in Buf, or ImGui would go on writing to the
// old one.
int resizeString(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

// A text field over a string that grows with its text; `limit` bytes at most (0 = none).
bool stringField(const char* id, const char* hint, std::string& text, std::size_t limit) {
    // ImGui edits the string's own storage. The size passed is the capacity plus one, because a
    // std::string keeps room for the terminator beyond its capacity.
    const bool changed = ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1,
                                                  ImGuiInputTextFlags_CallbackResize, resizeString, &text);
    if (limit > 0 && text.size() > limit) text = cutAtCharacter(std::move(text), limit);
    return changed;
}

}  // namespace

// Fills the fields from a favourite, or for a new station when `station` is null. The strings are
// copied, so the pointer is not needed after the call. editorKey keeps the address as it was on
// opening, since the user may change editUrl.
void LibraryWindow::openStationEditor(const Station* station) {
    editorOpen = true;
    editorIsNew = station == nullptr;
    editorKey = station != nullptr ? station->url : std::string();
    editName = station != nullptr ? cutAtCharacter(station->name, kNameBytes) : std::string();
    // The address is not cut to a limit: a shortened one would be a different address.
    editUrl = station != nullptr ? station->url : std::string();
    // A new station starts in the group the favourites are filtered by.
    editGroup = cutAtCharacter(station != nullptr ? station->group : groupFilter, kGroupBytes);
    editTags = station != nullptr ? cutAtCharacter(station->tags, kTagBytes) : std::string();
}

// Expects an address already trimmed and checked, as drawStationEditor passes it. An edit starts
// from a copy of the stored favourite, so that the fields this window does not show are kept.
void LibraryWindow::saveStationEditor(MediaController& media, const std::string& address) {
    Station station;
    if (!editorIsNew) {
        for (const Station& favourite : media.stations.favourites) {
            if (favourite.url == editorKey) station = favourite;  // the last one keeps counts and position
        }
    }
    station.name = trimmed(editName);
    // A station needs something to show in the lists, so a blank name becomes the address.
    if (station.name.empty()) station.name = address;
    station.url = address;
    station.group = trimmed(editGroup);
    station.tags = trimmed(editTags);
    if (editorIsNew) {
        media.importStations({station}, station.group);
    } else {
        // The entry is named by its old address, because station.url may already hold a new one.
        media.updateFavorite(editorKey, station);
    }
    editorOpen = false;
}

void LibraryWindow::drawStationEditor(MediaController& media) {
    const float s = uiScale;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Placed only when it appears, so the user can move the window afterwards.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.45f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520 * s, 0), ImGuiCond_Always);
    ImGui::SetNextWindowFocus();
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (!ImGui::Begin("##stationeditor", &editorOpen, flags)) {
        // ImGui requires End after Begin even when Begin returns false, unlike the table and popup
        // calls.
        ImGui::End();
        return;
    }
    ImGui::PushFont(nullptr, 18.0f);
    ImGui::TextUnformatted(editorIsNew ? i18n::tr("Sender hinzufügen") : i18n::tr("Sender bearbeiten"));
    ImGui::PopFont();
    {
        ImDrawList* list = ImGui::GetWindowDrawList();
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // After the title the cursor is already one item spacing further down; going back by that
        // much puts the line just below the title.
        const float y = p.y - ImGui::GetStyle().ItemSpacing.y + 1;
        const ImVec2 min = ImGui::GetWindowPos();
        list->AddLine(ImVec2(min.x, y), ImVec2(min.x + ImGui::GetWindowWidth(), y),
                      ImGui::ColorConvertFloat4ToU32(
                          ImVec4(140 / 255.f, 158 / 255.f, 217 / 255.f, 0.2f * ImGui::GetStyle().Alpha)));
    }
    ImGui::Dummy(ImVec2(0, 4 * s));
    const auto label = [&](const char* text) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(text);
        ImGui::SameLine(110 * s);
    };
    label(i18n::tr("Name"));
    ImGui::SetNextItemWidth(-1);
    stringField("##name", "", editName, kNameBytes);
    label(i18n::tr("Stream-URL"));
    ImGui::SetNextItemWidth(-1);
    stringField("##url", "https://…", editUrl, 0);
    label(i18n::tr("Gruppe"));
    // Leaves 34 scaled units at the right for the arrow of the group list.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 34 * s);
    stringField("##group", "", editGroup, kGroupBytes);
    ImGui::SameLine();
    if (ImGui::BeginCombo("##groups", nullptr, ImGuiComboFlags_NoPreview)) {
        const std::vector<std::string> groups = stationGroups(media);
        for (std::size_t i = 0; i < groups.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            // The selectable has no visible label and the name is drawn over it, since ImGui would
            // cut a label at "##". The row's pushed index keeps the equal ids apart.
            if (ImGui::Selectable("##g", false)) editGroup = cutAtCharacter(groups[i], kGroupBytes);
            ImGui::SameLine(0, 0);
            ImGui::TextUnformatted(text::oneLine(groups[i]).c_str());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    label(i18n::tr("Genre"));
    ImGui::SetNextItemWidth(-1);
    stringField("##tags", i18n::tr("z. B. jazz, news"), editTags, kTagBytes);

    // The checks, the trial and saving all use this trimmed text, so blanks around a pasted
    // address do no harm.
    const std::string address = trimmed(editUrl);
    const bool acceptable = address.starts_with("http://") || address.starts_with("https://");
    // Keeping a favourite's own address is no duplicate: when editing with address equal to
    // editorKey the first part is false. For a new station it is true, and isFavorite alone
    // decides.
    const bool duplicate = !(!editorIsNew && address == editorKey) && media.isFavorite(address);
    // An empty field shows no warning, but it is not acceptable either, so saving stays disabled.
    if (!address.empty() && !acceptable) {
        ImGui::TextColored(ui::color::kWarn, "%s", i18n::tr("Die Adresse muss mit http:// oder https:// beginnen."));
    }
    if (duplicate) ImGui::TextColored(ui::color::kWarn, "%s", i18n::tr("Diesen Sender gibt es schon in den Favoriten."));
    ui::checkboxHint(i18n::tr("Nur MP3-Streams. Adressen von .m3u/.pls-Listen gehen auch – Velmoria holt sich den "
                              "Stream daraus."));
    ImGui::Dummy(ImVec2(0, 4 * s));
    ImGui::BeginDisabled(!acceptable || duplicate);
    const bool save = ImGui::Button(i18n::tr("Speichern"));
    ImGui::EndDisabled();
    // Listening needs only an acceptable address: a duplicate can be tried too. It neither saves
    // nor closes the window.
    if (acceptable) {
        ImGui::SameLine();
        if (ImGui::Button(i18n::tr("Probehören"))) {
            Station trial;
            trial.name = editName.empty() ? address : editName;
            trial.url = address;
            media.playStation(trial);
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(i18n::tr("Abbrechen"))) editorOpen = false;
    if (save && acceptable && !duplicate) saveStationEditor(media, address);  // keyboard activation too
    ImGui::End();
}

}  // namespace velm

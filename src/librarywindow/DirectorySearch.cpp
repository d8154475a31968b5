// The "Sender suchen" view: a form over the public station directory and the results of the last
// search in a station table. The search runs on the media controller's search thread.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/I18n.h"
#include "librarywindow/LibraryWindow.h"
#include "playback/MediaController.h"
#include "ui/DirectoryCombo.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

namespace velm {

namespace {

// Index 0 stands for no lower limit. The literal bounds 5 and 6 in the clamps and the combo loop
// below follow the length of this array and have to change with it.
constexpr std::array<int, 6> kBitrates = {0, 64, 128, 192, 256, 320};

// Index 0 or less gives the entry without a limit, otherwise the value goes into the translated
// pattern: index 3 gives "≥ 192 kbit/s". The upper end is not checked here, so callers pass at
// most 5.
std::string bitrateLabel(int index) {
    if (index <= 0) return i18n::tr("Jede Bitrate");
    char text[48];
    std::snprintf(text, sizeof text, i18n::tr("≥ %d kbit/s"), kBitrates[static_cast<std::size_t>(index)]);
    return text;
}

}  // namespace

void LibraryWindow::startDirectorySearch(MediaController& media) {
    StationQuery query;
    query.name = searchName.data();
    query.countryCode = searchCountry;
    query.tag = searchGenre;
    // The clamp is needed here as well as in the form, because the first automatic search runs
    // before drawSearchForm() has limited the value. An index of 7 would be read as 5, that is
    // 320.
    query.minBitrate = kBitrates[static_cast<std::size_t>(std::clamp(searchBitrate, 0, 5))];
    query.order = searchOrder;
    media.search.start(query);
    searchStarted = true;
}

// The form; true when it asks for a new search.
bool LibraryWindow::drawSearchForm(MediaController& media) {
    const float s = uiScale;
    bool start = false;
    ImGui::SetNextItemWidth(220 * s);
    // The |= calls do not short-circuit, so every control is still drawn after one of them has
    // asked for a search. Typing alone starts nothing: the field reports true only on Enter.
    start |= ImGui::InputTextWithHint("##sname", i18n::tr("Sendername"), searchName.data(), searchName.size(),
                                      ImGuiInputTextFlags_EnterReturnsTrue);
    ui::sameLineIfFits(160 * s);
    start |= ui::directoryCombo("##scountry", i18n::tr("Alle Länder"), media.directory.countries(), searchCountry,
                                160 * s, countryFilterText.data(), countryFilterText.size(), false);
    ui::sameLineIfFits(170 * s);
    start |= ui::directoryCombo("##sgenre", i18n::tr("Alle Stilrichtungen"), media.directory.genres(), searchGenre,
                                170 * s, genreFilterText.data(), genreFilterText.size(), true);
    ui::sameLineIfFits(130 * s);
    ImGui::SetNextItemWidth(130 * s);
    searchBitrate = std::clamp(searchBitrate, 0, 5);
    if (ImGui::BeginCombo("##srate", bitrateLabel(searchBitrate).c_str())) {
        for (int i = 0; i < 6; ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(bitrateLabel(i).c_str(), i == searchBitrate)) {
                searchBitrate = i;
                start = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ui::sameLineIfFits(110 * s);
    ImGui::SetNextItemWidth(110 * s);
    const char* orders[] = {i18n::tr("Beliebt"), i18n::tr("Name"), i18n::tr("Bitrate")};
    // Limited before the combo uses it as an index into the three labels.
    searchOrder = std::clamp(searchOrder, 0, 2);
    start |= ImGui::Combo("##sorder", &searchOrder, orders, 3);
    ui::sameLineIfFits(ui::iconTextButtonWidth(i18n::tr("Suchen")));
    start |= ui::iconTextButton(i18n::tr("Suchen"), ui::Icon::Search);
    return start;
}

void LibraryWindow::drawDirectorySearch(MediaController& media) {
    const bool german = i18n::isGerman();
    media.directory.load(german);
    // The first frame of this view searches without a click. The German interface presets the
    // country once; later frames leave the user's choice alone because startDirectorySearch() sets
    // searchStarted.
    if (!searchStarted) {
        if (german) searchCountry = "DE";
        startDirectorySearch(media);
    }
    if (drawSearchForm(media)) startDirectorySearch(media);
    // Loaded once, so the branches below work with one value even if the search thread moves on
    // during the frame.
    const int state = media.search.state.load();
    searchStateSeen = state;
    media.search.takeResults(searchesSeen, searchResults);
    ImGui::Dummy(ImVec2(0, 2 * uiScale));
    if (state == 1) {
        ImGui::TextDisabled("%s", i18n::tr("Suche läuft …"));
    } else if (state == 2) {
        if (searchResults.empty()) {
            ImGui::TextDisabled("%s", i18n::tr("Keine MP3-Sender gefunden."));
        } else {
            drawStationTable(media, searchResults, false, false);
        }
    } else if (state == 3) {
        ImGui::TextColored(ui::color::kWarn, "%s", i18n::tr("Senderliste nicht erreichbar."));
        std::string error;
        {
            // The lock covers only the copy of the text; translating and drawing happen after it
            // is released, so the search thread does not wait for them.
            std::lock_guard lock(media.search.mutex);
            error = media.search.error;
        }
        ui::checkboxHint(i18n::trText(error).c_str());
    }
}

}  // namespace velm

// The radio views of the library window: the favourites with their toolbar, filters and orders, the
// recently heard stations, and the directory search. Every list is drawn by the station table.
#include "librarywindow/RadioPage.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/I18n.h"
#include "core/Text.h"
#include "librarywindow/LibraryWindow.h"
#include "playback/MediaController.h"
#include "radio/StationPlaylist.h"
#include "radio/StationsFile.h"
#include "ui/DirectoryCombo.h"
#include "ui/Icons.h"

namespace velm {

namespace {

// Tags are compared whole and with case, after splitting: the filter "pop" does not match a
// station whose only tag is "synthpop".
bool hasTag(const Station& station, const std::string& tag) {
    const std::vector<std::string> tags = splitStationTags(station.tags);
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Every filter that is set must match, and an empty one lets all stations through. f.search has to
// arrive lower-cased already, because only the station's side is lowered here.
bool passes(const Station& s, const FavouriteFilter& f) {
    if (!f.group.empty() && s.group != f.group) return false;
    if (!f.country.empty() && s.countryCode != f.country) return false;
    if (!f.genre.empty() && !hasTag(s, f.genre)) return false;
    if (f.search.empty()) return true;
    // The three fields are joined with spaces and searched as one text, so a search may run across
    // a field boundary: "fm smooth" finds name "Jazz FM" with tags "smooth".
    return ui::lowerAscii(s.name + " " + s.tags + " " + s.group).find(f.search) != std::string::npos;
}

}  // namespace

// Returns copies in the order of the favourites. Sort order 0 relies on that, since orderStations
// then leaves the list alone.
std::vector<Station> filterFavourites(const std::vector<Station>& favourites, const FavouriteFilter& filter) {
    std::vector<Station> kept;
    for (const Station& s : favourites) {
        if (passes(s, filter)) kept.push_back(s);
    }
    return kept;
}

namespace {

// A stable sort by one key per station, computed once instead of in every comparison.
template <typename Key, typename Before>
void sortByKey(std::vector<Station>& stations, Key key, Before before) {
    using Value = decltype(key(stations.front()));
    // Each key is paired with the station's old position, so the sort moves small pairs around and
    // the stations themselves are moved only once at the end.
    std::vector<std::pair<Value, std::size_t>> keys;
    keys.reserve(stations.size());
    for (std::size_t i = 0; i < stations.size(); ++i) keys.emplace_back(key(stations[i]), i);
    // Only the keys are compared, so stations with equal keys keep their earlier order. Play
    // counts 5, 9, 5 sorted with greater give the positions 1, 0, 2.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) { return before(a.first, b.first); });
    std::vector<Station> sorted;
    sorted.reserve(stations.size());
    // Each position occurs once in keys, so no station is moved from twice. Until the assignment
    // below, the old vector holds only moved-from stations.
    for (const auto& entry : keys) sorted.push_back(std::move(stations[entry.second]));
    stations = std::move(sorted);
}

}  // namespace

// Names sort upwards, last heard and play count downwards. Order 0 and any unknown number change
// nothing.
void orderStations(std::vector<Station>& stations, int order) {
    if (stations.empty()) return;
    if (order == 1) {
        // The lowered names are compared byte by byte, without language rules: in UTF-8 a name
        // starting with an umlaut comes after those starting with "z".
        sortByKey(stations, [](const Station& s) { return ui::lowerAscii(s.name); }, std::less<>());
    } else if (order == 2) {
        sortByKey(stations, [](const Station& s) { return s.lastPlayed; }, std::greater<>());
    } else if (order == 3) {
        sortByKey(stations, [](const Station& s) { return s.playCount; }, std::greater<>());
    }
}

// Counts the favourites per country code. Stations without a code are left out, and a code that is
// not in `known` is shown as its own name.
std::vector<DirectoryEntry> favouriteCountries(const std::vector<Station>& favourites,
                                               const std::vector<DirectoryEntry>& known) {
    std::vector<DirectoryEntry> list;
    // The keys are views into the strings of `favourites`, which outlive the map. Views into
    // `list` would break, because its strings move when the vector grows.
    std::unordered_map<std::string_view, std::size_t> index;  // code -> entry of list
    std::unordered_map<std::string_view, const std::string*> names;
    for (const DirectoryEntry& entry : known) names.emplace(entry.code, &entry.name);  // each code once
    for (const Station& s : favourites) {
        if (s.countryCode.empty()) continue;
        // list.size() is stored only for a new code and is the place the entry is about to take.
        // For DE, FR, DE the places are 0 and 1, then DE finds 0 again and its count becomes 2.
        auto [entry, added] = index.emplace(s.countryCode, list.size());
        if (added) {
            const auto name = names.find(s.countryCode);
            list.push_back({s.countryCode, name != names.end() ? *name->second : s.countryCode, 0});
        }
        ++list[entry->second].count;
    }
    // Sorting makes the positions in `index` stale, so nothing may look them up after this.
    std::sort(list.begin(), list.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return list;
}

std::vector<DirectoryEntry> favouriteGenres(const std::vector<Station>& favourites) {
    std::vector<DirectoryEntry> list;
    // This map owns its keys, unlike the one for countries: the split tags live in a temporary
    // vector that is gone before the next station.
    std::unordered_map<std::string, std::size_t> index;  // tag -> entry of list
    for (const Station& s : favourites) {
        for (std::string& tag : splitStationTags(s.tags)) {
            auto [entry, added] = index.emplace(tag, list.size());
            if (added) {
                // Braced values are evaluated from left to right, so the code is copied from the
                // tag before the name takes the tag over. Swapping the two would leave the code
                // empty or unspecified.
                list.push_back({tag, std::move(tag), 0});
            }
            ++list[entry->second].count;
        }
    }
    std::sort(list.begin(), list.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.code < b.code; });
    return list;
}

std::vector<std::string> favouriteGroups(const std::vector<Station>& favourites) {
    std::vector<std::string> groups;
    for (const Station& s : favourites) {
        // Groups are told apart by exact text, so "Jazz" and "jazz" are two groups. The linear
        // search suits a short list of groups.
        if (!s.group.empty() && std::find(groups.begin(), groups.end(), s.group) == groups.end()) {
            groups.push_back(s.group);
        }
    }
    std::sort(groups.begin(), groups.end());
    return groups;
}

// Rebuilds the lists only when the order, the directory's generation, the filter or the favourites
// differ from the last build, and tells whether it did. The favourites are compared last because
// that is the longest comparison.
bool FavouriteLists::update(const std::vector<Station>& favourites, const FavouriteFilter& filter, int order,
                            const RadioDirectory& directory) {
    // Read before the countries are fetched: if the directory changes in between, the older number
    // is stored and the next call rebuilds.
    const std::uint64_t generation = directory.generation();
    if (built && builtOrder == order && builtDirectory == generation && builtFilter == filter &&
        builtFrom == favourites) {
        return false;
    }
    // Countries and genres come from all favourites, not the filtered ones, so choosing a country
    // does not remove entries from the genre list.
    countries = favouriteCountries(favourites, directory.countries());
    genres = favouriteGenres(favourites);
    shown = filterFavourites(favourites, filter);
    orderStations(shown, order);
    builtFrom = favourites;
    builtFilter = filter;
    builtOrder = order;
    builtDirectory = generation;
    built = true;
    return true;
}

std::vector<std::string> LibraryWindow::stationGroups(const MediaController& media) const {
    return favouriteGroups(media.stations.favourites);
}

std::size_t LibraryWindow::favoriteCount(MediaController& media) const {
    return media.stations.favourites.size();
}

std::size_t LibraryWindow::stationCount(MediaController& media) const {
    if (view == Favorites) return favoriteCount(media);
    if (view == RecentStations) return media.stations.recent.size();
    return 0;
}

// The station editor is drawn over whichever radio view is current. Any view other than the two
// station lists ends up at the directory search, so callers should come here only for radio views.
void LibraryWindow::drawRadio(MediaController& media, LibraryRequests& requests) {
    if (editorOpen) drawStationEditor(media);
    if (view == RecentStations) {
        drawRecentStations(media);
    } else if (view == Favorites) {
        drawFavorites(media, requests);
    } else {
        drawDirectorySearch(media);
    }
}

void LibraryWindow::drawFavoritesToolbar(MediaController& media, LibraryRequests& requests) {
    const float s = uiScale;
    const std::vector<Station>& favourites = media.stations.favourites;
    if (ui::iconTextButton(i18n::tr("Sender hinzufügen"), ui::Icon::Plus)) {
        openStationEditor(nullptr);
    }
    ImGui::SameLine();
    if (ImGui::Button(i18n::tr("Importieren …"))) {
        // Only a request is left here, together with the chosen group, which is empty while all
        // groups are shown.
        requests.importStations = true;
        requests.importGroup = groupFilter;
    }
    ImGui::SameLine();
    // This outer block covers both export and check; the inner one adds the running check.
    // Disabled blocks nest, so an inner false does not enable a button the outer one has disabled,
    // and each needs its own EndDisabled.
    ImGui::BeginDisabled(favourites.empty());
    if (ImGui::Button(i18n::tr("Exportieren …"))) requests.exportStations = true;
    ImGui::SameLine();
    const bool checking = stationCheck.running.load();
    ImGui::BeginDisabled(checking);
    const std::string checkLabel =
        std::string(checking ? i18n::tr("Prüfe …") : i18n::tr("Erreichbarkeit prüfen")) + "##check";
    if (ImGui::Button(checkLabel.c_str())) {
        std::vector<std::string> addresses;
        // All favourites are checked, whatever filter is set. The addresses are copied, so later
        // changes to the favourites do not touch the list handed over.
        for (const Station& st : favourites) addresses.push_back(st.url);
        stationCheck.start(std::move(addresses));
    }
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    ImGui::SameLine(0, 20 * s);
    ImGui::SetNextItemWidth(170 * s);
    const char* all = i18n::tr("Alle Gruppen");
    // The preview is drawn by hand: a group name from outside is shown as it is, "##" and all.
    const bool open = ImGui::BeginCombo("##group", "", ImGuiComboFlags_CustomPreview);
    if (ImGui::BeginComboPreview()) {
        ImGui::TextUnformatted(groupFilter.empty() ? all : text::oneLine(groupFilter).c_str());
        ImGui::EndComboPreview();
    }
    if (open) {
        if (ImGui::Selectable(all, groupFilter.empty())) groupFilter.clear();
        const std::vector<std::string> groups = stationGroups(media);
        for (std::size_t i = 0; i < groups.size(); ++i) {
            // Every row has the same label "##g", so the index is what gives each its own ID.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable("##g", groups[i] == groupFilter)) groupFilter = groups[i];
            ImGui::SameLine(0, 0);
            ImGui::TextUnformatted(text::oneLine(groups[i]).c_str());  // a group name is never a label or format
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170 * s);
    const char* orders[] = {i18n::tr("Eigene Reihenfolge"), i18n::tr("Name"), i18n::tr("Zuletzt gehört"),
                            i18n::tr("Meistgehört")};
    // The value serves both as combo index and as the order for orderStations, so it is kept
    // within the four entries; 7 would become 3.
    favSort = std::clamp(favSort, 0, 3);
    ImGui::Combo("##sort", &favSort, orders, 4);
}

void LibraryWindow::drawFavorites(MediaController& media, LibraryRequests& requests) {
    const float s = uiScale;
    const std::vector<Station>& favourites = media.stations.favourites;
    drawFavoritesToolbar(media, requests);
    // Built after the toolbar, so a group or order chosen there applies in this same frame. It
    // also keeps the country and genre from before the combos, for the comparison further down.
    const FavouriteFilter filter{groupFilter, favCountry, favGenre, search};
    favouriteLists.update(favourites, filter, favSort, media.directory);
    if (!favouriteLists.countries.empty() || !favouriteLists.genres.empty()) {
        ui::directoryCombo("##fcountry", i18n::tr("Alle Länder"), favouriteLists.countries, favCountry, 160 * s,
                           countryFilterText.data(), countryFilterText.size(), false);
        ImGui::SameLine();
        ui::directoryCombo("##fgenre", i18n::tr("Alle Stilrichtungen"), favouriteLists.genres, favGenre, 170 * s,
                           genreFilterText.data(), genreFilterText.size(), false);
    }
    // A filter chosen in a combo just now shows in this frame's table already.
    if (favCountry != filter.country || favGenre != filter.genre) {
        favouriteLists.update(favourites, {groupFilter, favCountry, favGenre, search}, favSort, media.directory);
    }
    const std::vector<Station>& shown = favouriteLists.shown;
    ImGui::Dummy(ImVec2(0, 2 * s));
    if (!shown.empty()) {
        // A dragged row's index is taken as the favourite's index, which holds only for the
        // unsorted, unfiltered list. With the first favourite filtered out, row 0 would be
        // favourite 1 and the wrong station would move.
        const bool ownOrder = favSort == 0 && groupFilter.empty() && favCountry.empty() && favGenre.empty() &&
                              search.empty();
        drawStationTable(media, shown, true, ownOrder);
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    // An empty table has two causes, no favourites at all or filters that hide them all, and each
    // gets its own text.
    ImGui::TextWrapped("%s", favourites.empty()
                                 ? i18n::tr("Noch keine Favoriten. Suche Sender unter „Sender suchen“ und markiere "
                                            "sie mit dem Stern – oder importiere eine M3U/PLS-Liste.")
                                 : i18n::tr("Keine Treffer."));
    ImGui::PopStyleColor();
}

void LibraryWindow::drawRecentStations(MediaController& media) {
    ImGui::BeginDisabled(media.stations.recent.empty());
    if (ImGui::Button(i18n::tr("Verlauf leeren"))) {
        media.stations.recent.clear();
        // Marked as changed before saving and cleared only on success, so a failed save leaves the
        // cleared history flagged as unsaved.
        media.stationsDirty = true;
        if (saveStations(media.stations, media.stationsPath)) media.stationsDirty = false;
    }
    ImGui::EndDisabled();
    ImGui::Dummy(ImVec2(0, 2 * uiScale));
    // The list is looked at again after the button, so clearing it shows this text in the same
    // frame.
    if (media.stations.recent.empty()) {
        ImGui::TextDisabled("%s", i18n::tr("Noch keine Sender gehört."));
        return;
    }
    const std::vector<Station> recent = media.stations.recent;  // playing changes the list
    drawStationTable(media, recent, false, false);
}

}  // namespace velm

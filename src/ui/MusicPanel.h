// The music panel: a compact window over the picture with the play queue (filter, selection, play,
// remove, shuffle, repeat, clear, the file and folder dialogs) and the radio (directory search,
// favourites, an own stream address). `Ui` derives from it, so its fields are members of the
// interface object; everything here is main-thread state, never saved.
#pragma once

#include "radio/Station.h"
#include "ui/UiContext.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>

namespace velm {

class MediaController;
class Playlist;
struct Settings;

namespace ui {

// The panel's window on first use: position and size for a display of `display` pixels at scale `s`
// with `mediaBarHeight` pixels covered at the bottom.
struct PanelGeometry {
    ImVec2 position;
    ImVec2 size;
};
PanelGeometry firstPanelGeometry(ImVec2 display, float s, float mediaBarHeight);

// A window position kept on the display: negative becomes 0, else at most display - window.
ImVec2 clampPanelPosition(ImVec2 position, ImVec2 windowSize, ImVec2 display);

// The playlist indices a query shows, in playlist order: every one for an empty query, else those whose
// "name artist file-name" (ASCII lower-cased) contains the query (lower-cased the same way).
void filterQueue(const Playlist& playlist, const char* filter, std::vector<std::size_t>& rows);

// A queue row's label: the number right-aligned in three places, the name and the index as id, cut
// to 600 bytes at a character boundary.
std::string queueRowLabel(std::size_t index, const std::string& name);

// The queue's footer: the selection's size (0 when nothing stays selected), else shown of total
// tracks while a query is set, else the track count with the double-click hint.
std::string queueFooter(std::size_t selected, bool query, std::size_t shown, std::size_t total);

// The second line of a station row: "country · bitrate kbit/s · tags" of what is known, else the address.
std::string stationInfoLine(const Station& station);

// The view number of the library window's favourite stations.
inline constexpr int kLibraryStationsView = 11;

}  // namespace ui

class MusicPanel {
public:
    // Draws the panel (nothing while it is closed or there is no media controller). `mediaBarHeight`
    // is the room the media bar covers at the bottom, 0 while it is hidden.
    void drawLibrary(UiContext& context, UiActions& actions, float mediaBarHeight);
    // The queue tab.
    void libraryPlaylist(MediaController& media, UiActions& actions);
    // The radio tab.
    void libraryRadio(MediaController& media, Settings& settings);
    // One station row; `index` keeps the ImGui ids of equal stations apart.
    void stationRow(MediaController& media, const Station& station, int index);

    bool musicPanelOpen = false;
    bool musicPanelRadio = false;  // true: the radio tab

    // What the panel asks of the library window, which `Ui` hands on: open it, and when `libraryView`
    // is not negative show that view with its row signature cleared. `Ui` resets both after reading.
    bool libraryOpenRequest = false;
    int libraryView = -1;

    // queue tab
    char queueFilter[128] = {};
    std::vector<std::size_t> queueRows;      // playlist indices shown this frame
    std::set<std::size_t> queueSelection;    // selected playlist indices
    std::optional<std::size_t> queueAnchor;  // start of a Shift range
    std::size_t queueCount = 0;              // playlist length the selection belongs to

    // radio tab
    char radioQuery[128] = {};
    std::string radioCountry;
    std::string radioGenre;
    char countryFilter[64] = {};
    char genreFilter[64] = {};
    char streamUrl[512] = {};
    bool radioStarted = false;
    std::vector<Station> radioResults;
    int radioSearchState = 0;
    std::uint64_t radioSearchesSeen = 0;  // ended searches whose results the tab took

private:
    void queueRow(MediaController& media, std::size_t index, bool& removeRequested);
    void queueTopRow(MediaController& media, UiActions& actions);
    void openLibrary(int view);
};

}  // namespace velm

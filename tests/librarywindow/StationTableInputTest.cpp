// The radio views on a real media controller (offline player), driven through ImGui's input queue:
// presses and releases land in different frames. Loopback servers stand in for the station
// directory, station logos, streams to check and an ICY station to listen to.
#include "librarywindow/LibraryInputFixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string_view>
#include <thread>

#include "core/I18n.h"
#include "core/Text.h"
#include "radio/RadioStream.h"
#include "radio/StationFixture.h"
#include "support/LoopbackServer.h"
#include "ui/Theme.h"

namespace velm {
namespace {

Station station(const std::string& name, char id, const std::string& group = "") {
    Station s;
    s.name = name;
    s.url = std::string("http://127.0.0.1:9/") + id;  // nothing listens on port 9
    s.group = group;
    return s;
}

class StationTableInput : public test::LibraryInputFixture {
protected:
    StationTableInput() : LibraryInputFixture("stationtable") {}

    void SetUp() override {
        openWindow(LibraryWindow::Favorites);
        // Hostile names: ImGui id and format syntax must be drawn as they are.
        media->stations.favourites = {station("A", 'a'), station("B##x", 'b'), station("C %s %n", 'c'),
                                       station("DDDD", 'd', "Rock")};
        frames(3);
    }

    // A point in row `row` of the station table of `rows` rows, `x` pixels from its left edge.
    ImVec2 rowPoint(int row, int rows, float x = 60) { return LibraryInputFixture::rowPoint("##stations", row, rows, x); }

    ImGuiTable* table() { return LibraryInputFixture::table("##stations"); }

    // Activates the item `id` of the station editor, as the keyboard would, and draws two frames.
    void inEditor(const char* id) { activate(ImGui::FindWindowByName("##stationeditor"), id); }

    // Opens the context menu of row `row` (of `rows`), then moves the mouse off every menu, so that
    // hovering steers nothing; the menu, or null.
    ImGuiWindow* openMenu(int row, int rows) {
        closeMenus();
        click(rowPoint(row, rows), ImGuiMouseButton_Right);
        gui.moveMouse({ImGui::GetIO().DisplaySize.x - 2, ImGui::GetIO().DisplaySize.y - 2});
        frames(1);
        return popup();
    }

    // A click beside every menu closes them all, as a user leaves a menu.
    void closeMenus() {
        if (popup() != nullptr) click({2, 2});
    }

    // The "Gruppe" submenu of row `row`, or null.
    ImGuiWindow* groupMenu(int row, int rows) {
        ImGuiWindow* menu = openMenu(row, rows);
        if (menu == nullptr) return nullptr;
        activate(menu, "Gruppe");
        return popup() != menu ? popup() : nullptr;
    }

    // The colours of what is drawn in cell `column` of row `row` (of `rows`).
    std::set<ImU32> cellColours(int column, int row, int rows) {
        std::set<ImU32> colours;
        ImGuiTable* t = table();
        if (t == nullptr) return colours;
        const ImGuiTableColumn& cell = t->Columns[column];
        const float y = rowPoint(row, rows).y;
        const float half = (t->RowPosY2 - t->RowPosY1) / 2 - 1;
        for (const ImDrawVert& v : t->InnerWindow->DrawList->VtxBuffer) {
            if (v.pos.x > cell.MinX + 1 && v.pos.x < cell.MaxX - 1 && std::abs(v.pos.y - y) < half) colours.insert(v.col);
        }
        return colours;
    }

    float starX() {
        ImGuiTable* t = table();
        return t == nullptr ? 0 : t->OuterRect.Max.x - t->OuterRect.Min.x - 17;
    }
};

TEST_F(StationTableInput, ClickSelectsDoubleClickPlaysAndTheRecentListGainsIt) {
    click(rowPoint(2, 4));
    EXPECT_EQ(window.selectedStation, media->stations.favourites[2].url);
    EXPECT_FALSE(media->currentStation);
    const ImVec2 at = rowPoint(1, 4);
    gui.moveMouse(at);
    frames(1);
    for (int i = 0; i < 2; ++i) {
        press(ImGuiMouseButton_Left, true);
        press(ImGuiMouseButton_Left, false);
    }
    ASSERT_TRUE(media->currentStation);
    EXPECT_EQ(media->currentStation->name, "B##x");
    ASSERT_EQ(media->stations.recent.size(), 1u);
    EXPECT_EQ(media->stations.favourites[1].playCount, 1);
    EXPECT_EQ(window.selectedStation, media->stations.favourites[1].url);
    window.view = LibraryWindow::RecentStations;
    frames(2);
    EXPECT_EQ(window.stationCount(*media), 1u);
}

TEST_F(StationTableInput, StarRemovesAndAddsAFavourite) {
    const std::string url = media->stations.favourites[3].url;
    window.view = LibraryWindow::RecentStations;
    media->stations.recent = {media->stations.favourites[3]};
    frames(2);
    click(rowPoint(0, 1, starX()));
    EXPECT_FALSE(media->isFavorite(url));
    click(rowPoint(0, 1, starX()));
    EXPECT_TRUE(media->isFavorite(url));
}

TEST_F(StationTableInput, DragReordersOnlyInTheOwnOrder) {
    frames(30);  // past the double-click time
    const auto dragRow = [&](int fromRow, int toRow) {
        drag(rowPoint(fromRow, 4), rowPoint(toRow, 4));
        frames(30);
    };
    dragRow(0, 2);
    EXPECT_EQ(media->stations.favourites[2].name, "A");
    EXPECT_EQ(media->stations.favourites[0].name, "B##x");
    window.favSort = 1;  // by name: rows are no favourites' indices any more
    frames(2);
    dragRow(0, 3);
    EXPECT_EQ(media->stations.favourites[2].name, "A");
}

TEST_F(StationTableInput, RightClickSelectsAndOpensTheMenu) {
    click(rowPoint(3, 4), ImGuiMouseButton_Right);
    EXPECT_EQ(window.selectedStation, media->stations.favourites[3].url);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
    EXPECT_EQ(window.stationGroups(*media), (std::vector<std::string>{"Rock"}));
}

TEST_F(StationTableInput, EditingTheNameKeepsALongAddressCountsAndPosition) {
    Station& long_ = media->stations.favourites[2];
    long_.url = "http://127.0.0.1:9/" + std::string(681, 'x');
    long_.playCount = 7;
    const std::string url = long_.url;
    ASSERT_EQ(url.size(), 700u);
    window.openStationEditor(&media->stations.favourites[2]);
    frames(2);
    inEditor("##name");
    key(ImGuiKey_End);  // activation selects the whole text
    ImGui::GetIO().AddInputCharactersUTF8("ä");
    frames(2);
    inEditor("Speichern");
    frames(1);
    EXPECT_FALSE(window.editorOpen);
    ASSERT_EQ(media->stations.favourites.size(), 4u);
    EXPECT_EQ(media->stations.favourites[2].url, url);
    EXPECT_EQ(media->stations.favourites[2].name, "C %s %nä");
    EXPECT_EQ(media->stations.favourites[2].playCount, 7);
}

TEST_F(StationTableInput, EditorRefusesUpperCaseSchemeAndDuplicates) {
    for (const std::string address : {"HTTP://127.0.0.1:9/new", "http://127.0.0.1:9/a"}) {
        window.openStationEditor(nullptr);
        window.editUrl = address;
        frames(2);
        inEditor("Speichern");
        EXPECT_TRUE(window.editorOpen) << address;
        EXPECT_EQ(media->stations.favourites.size(), 4u) << address;
        window.editorOpen = false;
        frames(1);
    }
    window.openStationEditor(nullptr);
    window.editUrl = " http://127.0.0.1:9/new\n";
    frames(2);
    inEditor("Speichern");
    EXPECT_FALSE(window.editorOpen);
    ASSERT_EQ(media->stations.favourites.size(), 5u);
    EXPECT_EQ(media->stations.favourites[4].url, "http://127.0.0.1:9/new");
    EXPECT_EQ(media->stations.favourites[4].name, "http://127.0.0.1:9/new");
}

const char* kFound = R"([{"name":"Eins %s%n##x","url_resolved":"http://127.0.0.1:9/eins","codec":"MP3",)"
                     R"("countrycode":"DE","bitrate":128,"tags":"jazz"},)"
                     R"({"name":"Zwei","url":"http://127.0.0.1:9/zwei","codec":"mp3"}])";

test::Reply directoryAnswer(const test::ReceivedRequest& request) {
    if (request.path == "/json/countries") return test::answer(200, "application/json", "[]");
    if (request.path == "/json/tags") return test::answer(200, "application/json", "[]");
    if (request.target.find("name=none") != std::string::npos) return test::answer(200, "application/json", "[]");
    return test::answer(200, "application/json", kFound);
}

// The directory search view against a loopback directory.
class DirectorySearchView : public StationTableInput {
protected:
    void SetUp() override {
        setenv("VELMORIA_RADIO_API", server.url("").c_str(), 1);
        i18n::setGerman(true);
        // The form is one line of about 900 pixels: a combo cut off at the edge could not open.
        ImGui::GetIO().DisplaySize = ImVec2(1600, 900);
        StationTableInput::SetUp();
        window.view = LibraryWindow::SearchStations;
    }

    std::vector<std::string> searches() const {
        std::vector<std::string> targets;
        for (const test::ReceivedRequest& r : server.requests()) {
            if (r.path == "/json/stations/search") targets.push_back(r.target);
        }
        return targets;
    }

    test::LoopbackServer server{directoryAnswer};
};

TEST_F(DirectorySearchView, FirstShowSearchesGermanyAndEnterSearchesTheTypedName) {
    ASSERT_TRUE(framesUntil([&] { return window.searchStateSeen == 2; }));
    ASSERT_EQ(searches().size(), 1u);
    EXPECT_NE(searches()[0].find("countrycode=DE"), std::string::npos) << searches()[0];
    ASSERT_EQ(window.searchResults.size(), 2u);
    EXPECT_EQ(window.searchResults[0].name, "Eins %s%n##x");
    EXPECT_NE(table(), nullptr);

    ImGuiContext& g = *ImGui::GetCurrentContext();
    activate(windowNamed("##libmain"), "##sname");
    ASSERT_NE(g.ActiveId, 0u);
    ImGui::GetIO().AddInputCharactersUTF8("none");
    frames(3);
    EXPECT_EQ(searches().size(), 1u);  // typing alone does not search
    key(ImGuiKey_Enter);
    ASSERT_TRUE(framesUntil([&] { return searches().size() == 2 && window.searchesSeen == 2 && window.searchStateSeen == 2; }));
    EXPECT_NE(searches()[1].find("name=none"), std::string::npos) << searches()[1];
    EXPECT_TRUE(window.searchResults.empty());
}

// A search that starts and ends between two frames (a quick answer, a slow frame) is still shown:
// the page never saw it running, and its results replace the ones before.
TEST_F(DirectorySearchView, ASearchThatEndedBetweenTwoFramesIsShown) {
    ASSERT_TRUE(framesUntil([&] { return window.searchStateSeen == 2; }));
    ASSERT_EQ(window.searchResults.size(), 2u);
    StationQuery query;
    query.name = "none";
    media->search.start(query);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (media->search.ended.load() < 2 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(media->search.ended.load(), 2u);
    frames(1);
    EXPECT_TRUE(window.searchResults.empty());
}

// The menu's items act on the favourite with the row's address; group names and the typed new group
// go through the submenu, the address through ImGui's clipboard.
TEST_F(StationTableInput, ContextMenuGroupsEditsRemovesAndCopies) {
    const std::vector<Station> before = media->stations.favourites;

    ImGuiWindow* groups = groupMenu(0, 4);
    ASSERT_NE(groups, nullptr);
    const int rock = 0;  // the only group so far
    ImGui::ActivateItemByID(ImHashStr("##g", 0, ImHashData(&rock, sizeof rock, groups->ID)));
    frames(2);
    EXPECT_EQ(media->stations.favourites[0].group, "Rock");
    EXPECT_EQ(popup(), nullptr);

    // A new group typed without Enter, then the menu left by a click elsewhere: the text waits.
    activate(groupMenu(1, 4), "##ng");
    ImGui::GetIO().AddInputCharactersUTF8("Jazz & Blues");
    frames(2);
    closeMenus();
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(media->stations.favourites[1].group, "");
    activate(groupMenu(2, 4), "##ng");  // the field comes back with the text, all of it selected
    key(ImGuiKey_Enter);
    EXPECT_EQ(media->stations.favourites[2].group, "Jazz & Blues");
    EXPECT_EQ(popup(), nullptr);
    activate(groupMenu(0, 4), "Ohne Gruppe");
    EXPECT_EQ(media->stations.favourites[0].group, "");
    EXPECT_EQ(window.stationGroups(*media), (std::vector<std::string>{"Jazz & Blues", "Rock"}));

    activate(openMenu(1, 4), "Bearbeiten …");
    EXPECT_TRUE(window.editorOpen);
    EXPECT_FALSE(window.editorIsNew);
    EXPECT_EQ(window.editorKey, before[1].url);
    EXPECT_EQ(window.editName, "B##x");
    window.editorOpen = false;
    frames(1);

    activate(openMenu(2, 4), "Stream-Adresse kopieren");
    ASSERT_NE(ImGui::GetClipboardText(), nullptr);
    EXPECT_STREQ(ImGui::GetClipboardText(), before[2].url.c_str());

    activate(openMenu(3, 4), "Aus Favoriten entfernen");
    EXPECT_FALSE(media->isFavorite(before[3].url));
    EXPECT_EQ(media->stations.favourites.size(), 3u);
    // Every change went to the stations file at once.
    const std::string file = test::readFile(media->stationsPath);

    EXPECT_NE(file.find("Jazz & Blues"), std::string::npos);
    EXPECT_EQ(file.find(before[3].url), std::string::npos);
}

// "Erreichbarkeit prüfen" against loopback streams: the marks replace the stars row by row while the
// frames go on, also while a silent address takes its time limit.
TEST_F(StationTableInput, ReachabilityMarksFromLoopbackStreams) {
    test::LoopbackServer streams([](const test::ReceivedRequest& request) {
        if (request.path == "/ok") return test::answer(200, "audio/mpeg", std::string(4096, '\xff'));
        return test::answer(404, "text/plain", "no");
    });
    test::LoopbackServer silent([](const test::ReceivedRequest&) { return test::stall(); });
    Station ok = station("Gut", 'g');
    ok.url = streams.url("/ok");
    Station gone = station("Weg", 'w');
    gone.url = streams.url("/gone");
    Station quiet = station("Still", 's');
    quiet.url = silent.url("/");
    media->stations.favourites = {ok, gone, quiet};
    frames(2);
    const ImU32 star = ImGui::ColorConvertFloat4ToU32(ui::color::kAccent);  // filled: they are favourites
    const ImU32 reachable = ImGui::ColorConvertFloat4ToU32(ui::color::kOk);
    const ImU32 unreachable = ImGui::ColorConvertFloat4ToU32(ui::color::kWarn);
    const ImU32 checking = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    for (int row = 0; row < 3; ++row) EXPECT_TRUE(cellColours(6, row, 3).contains(star)) << row;

    activate(windowNamed("##libmain"), "Erreichbarkeit prüfen##check");
    ASSERT_TRUE(window.stationCheck.running);
    const auto result = [&](std::size_t i) {
        std::lock_guard lock(window.stationCheck.mutex);
        return window.stationCheck.results.at(i).second;
    };
    ASSERT_TRUE(framesUntil([&] { return result(0) != StationCheck::Checking && result(1) != StationCheck::Checking; }));
    frames(1);
    ASSERT_TRUE(window.stationCheck.running);  // the silent address holds the check for seconds
    EXPECT_TRUE(cellColours(6, 0, 3).contains(reachable));
    EXPECT_TRUE(cellColours(6, 1, 3).contains(unreachable));
    const std::set<ImU32> waiting = cellColours(6, 2, 3);
    EXPECT_TRUE(waiting.contains(checking));
    EXPECT_FALSE(waiting.contains(star));

    ASSERT_TRUE(framesUntil([&] { return !window.stationCheck.running; }, std::chrono::seconds(30)));
    frames(1);
    EXPECT_EQ(result(2), StationCheck::Unreachable);
    EXPECT_TRUE(cellColours(6, 2, 3).contains(unreachable));
    EXPECT_FALSE(cellColours(6, 0, 3).contains(star));
}

// "Probehören" plays the typed address from an ICY station without storing a favourite.
TEST_F(StationTableInput, ListeningInPlaysTheTypedAddressWithoutStoringIt) {
    const std::vector<test::Song> songs = test::makeSongs(dir, 44100, 128, {440}, 2);
    ASSERT_EQ(songs.size(), 1u);
    ASSERT_GT(songs[0].bytes.size(), 10000u) << "sox or lame failed";
    test::Station onAir;
    onAir.songs = songs;
    onAir.metaint = 8192;
    onAir.loop = true;
    onAir.bytesPerSecond = 16000;  // 128 kbit/s after a first burst, as a station sends
    onAir.burstBytes = 64000;
    test::LoopbackServer icy([&](const test::ReceivedRequest&) { return test::stationReply(onAir); });

    window.openStationEditor(nullptr);
    window.editName = "  ";  // only spaces: played as typed
    window.editUrl = " " + icy.url("/live") + "\t";
    frames(2);
    inEditor("Probehören");
    EXPECT_TRUE(window.editorOpen);
    EXPECT_EQ(media->stations.favourites.size(), 4u);
    ASSERT_TRUE(media->currentStation);
    EXPECT_EQ(media->currentStation->url, icy.url("/live"));
    EXPECT_EQ(media->currentStation->name, "  ");
    ASSERT_FALSE(media->stations.recent.empty());
    EXPECT_EQ(media->stations.recent.front().url, icy.url("/live"));

    ASSERT_TRUE(framesUntil([&] {
        media->update();
        return media->player.radio() != nullptr && media->player.radio()->state == 2;
    }));
    ASSERT_FALSE(icy.requests().empty());
    EXPECT_EQ(icy.requests()[0].path, "/live");
    EXPECT_EQ(icy.requests()[0].header("Icy-MetaData"), "1");
    EXPECT_FALSE(media->isFavorite(icy.url("/live")));
}

// Bit rate index 3 asks for 192 kbit/s; a genre typed into the genre list is searched as a tag.
TEST_F(DirectorySearchView, BitRateAndTypedGenreGoIntoTheQuery) {
    ASSERT_TRUE(framesUntil([&] { return window.searchStateSeen == 2; }));
    ImGuiWindow* form = windowNamed("##libmain");
    activate(form, "##srate");
    ImGuiWindow* rates = popup();
    ASSERT_NE(rates, nullptr);
    const int index = 3;
    ImGui::ActivateItemByID(ImHashStr("≥ 192 kbit/s", 0, ImHashData(&index, sizeof index, rates->ID)));
    ASSERT_TRUE(framesUntil([&] { return searches().size() == 2 && window.searchesSeen == 2 && window.searchStateSeen == 2; }));
    EXPECT_EQ(window.searchBitrate, 3);
    const test::Headers first = test::queryPairs(searches()[1]);
    EXPECT_NE(std::find(first.begin(), first.end(), std::pair<std::string, std::string>("bitrateMin", "192")),
              first.end())
        << searches()[1];

    activate(form, "##sgenre");  // the list opens with its filter field taking the keys
    ASSERT_NE(popup(), nullptr);
    frames(1);
    ImGui::GetIO().AddInputCharactersUTF8("Dark Ambient");
    frames(2);
    EXPECT_EQ(searches().size(), 2u);
    key(ImGuiKey_Enter);
    ASSERT_TRUE(framesUntil([&] { return searches().size() == 3 && window.searchesSeen == 3 && window.searchStateSeen == 2; }));
    EXPECT_EQ(window.searchGenre, "dark ambient");
    const test::Headers second = test::queryPairs(searches()[2]);
    for (const auto& pair : {std::pair<std::string, std::string>("tag", "dark ambient"), {"bitrateMin", "192"},
                             {"countrycode", "DE"}}) {
        EXPECT_NE(std::find(second.begin(), second.end(), pair), second.end()) << pair.first << " in " << searches()[2];
    }
}

// In a window narrower than the form's one line the form wraps: no field or list lies cut off beyond
// the window's edge, where it could not be reached or opened.
TEST_F(DirectorySearchView, NarrowWindowWrapsTheForm) {
    ASSERT_TRUE(framesUntil([&] { return window.searchStateSeen == 2; }));
    for (const float width : {1000.0f, 640.0f, 320.0f}) {
        float extent = 0;
        float right = 0;
        int lines = 0;
        gui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({width, 400});
            ImGui::Begin("narrow form");
            const float top = ImGui::GetCursorPosY();
            window.drawSearchForm(*media);
            ImGuiWindow* w = ImGui::GetCurrentWindow();
            extent = w->DC.CursorMaxPos.x;
            right = w->WorkRect.Max.x;
            lines = static_cast<int>(std::lround((ImGui::GetCursorPosY() - top) / ImGui::GetFrameHeightWithSpacing()));
            ImGui::End();
        }, true);
        EXPECT_LE(extent, right + 0.5f) << "window " << width;
        EXPECT_EQ(lines > 1, width < 1000.0f) << "window " << width << ": " << lines << " lines";
    }
}

// What the window drew as text in one frame, through ImGui's log.
std::string drawnText(test::ImGuiFrame& gui, LibraryWindow& window, MediaController& media) {
    std::string text;
    gui.frame([&] {
        ImGui::LogToBuffer();
        LibraryRequests requests;
        window.draw(media, 1.0f, 0.0f, requests);
        text = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
    }, true);
    return text;
}

// Outside names and logos: an empty name, 2 KB of two-byte characters, ImGui id and format syntax are
// drawn as they are, control characters as a space for each run of them (the name stays on its one
// line); a country code the directory lacks is listed as the code;
// logos that are no http(s) address are never fetched, and ones that do not decode leave no logo.
TEST_F(StationTableInput, HostileNamesCountriesAndLogos) {
    test::LoopbackServer logos([](const test::ReceivedRequest& request) {
        if (request.path == "/page.png") return test::answer(200, "image/png", "<html><body>no picture</body></html>");
        return test::answer(404, "text/plain", "no");
    });
    std::string wide;
    for (int i = 0; i < 1024; ++i) wide += "ä";
    const std::string control = "Steuer\x01\x1b[31m\x7f\tzeichen";
    const std::string hostile = "50% ##y %s %n";
    std::vector<Station> list = {station("", 'e'), station(wide, 'w'), station(control, 'c'), station(hostile, 'h')};
    list[1].countryCode = "XX";
    list[0].favicon = "ftp://127.0.0.1:" + std::to_string(logos.port()) + "/a.png";
    list[1].favicon = "HTTP://127.0.0.1:" + std::to_string(logos.port()) + "/b.png";
    list[2].favicon = logos.url("/page.png");
    list[3].favicon = logos.url("/gone.png");
    media->stations.favourites = list;
    frames(2);

    const std::string drawn = drawnText(gui, window, *media);
    EXPECT_EQ(text::oneLine(control), "Steuer [31m zeichen");
    for (const std::string& name : {wide, text::oneLine(control), hostile}) {
        EXPECT_NE(drawn.find(name), std::string::npos) << name;
    }
    // And they show inside their column: glyphs in the text colour (none for the empty name).
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    for (int row = 0; row < 4; ++row) EXPECT_EQ(cellColours(1, row, 4).contains(text), row > 0) << row;

    ASSERT_TRUE(framesUntil([&] { return logos.requests().size() == 2; }));
    frames(20);
    EXPECT_EQ(logos.connections(), 2);  // neither the ftp nor the upper-case address was tried
    EXPECT_EQ(window.covers.entry(CoverCache::urlKey(list[0].favicon)), nullptr);
    EXPECT_EQ(window.covers.entry(CoverCache::urlKey(list[1].favicon)), nullptr);
    for (int i : {2, 3}) {
        const CoverCache::Entry* logo = window.covers.entry(CoverCache::urlKey(list[i].favicon));
        ASSERT_NE(logo, nullptr) << i;
        EXPECT_EQ(logo->image.texture.get(), 0u) << i;
    }

    // The country list names the unknown code by itself: its only entry (text "XX  (1)", drawn over an
    // id-only row) picks it.
    ImGuiWindow* page = windowNamed("##libmain");
    activate(page, "##fcountry");
    ImGuiWindow* countries = popup();
    ASSERT_NE(countries, nullptr);
    const int first = 0;
    ImGui::ActivateItemByID(ImHashStr("##entry", 0, ImHashData(&first, sizeof first, countries->ID)));
    frames(2);
    EXPECT_EQ(window.favCountry, "XX");
    const std::string filtered = drawnText(gui, window, *media);
    EXPECT_NE(filtered.find(wide), std::string::npos);
    EXPECT_EQ(filtered.find(hostile), std::string::npos);

    // The editor cuts the long name at a character boundary below 256 bytes.
    window.openStationEditor(&media->stations.favourites[1]);
    EXPECT_EQ(window.editName.size(), 254u);
    EXPECT_EQ(window.editName, wide.substr(0, 254));
    frames(2);
    window.editorOpen = false;

    // A double click on the nameless row plays it.
    window.favCountry.clear();
    frames(2);
    gui.moveMouse(rowPoint(0, 4));
    frames(1);
    for (int i = 0; i < 2; ++i) {
        press(ImGuiMouseButton_Left, true);
        press(ImGuiMouseButton_Left, false);
    }
    ASSERT_TRUE(media->currentStation);
    EXPECT_EQ(media->currentStation->url, list[0].url);
}

// Group names come from the stations file too: the group cell, the group submenu and the group
// filter's preview draw them as they are.
TEST_F(StationTableInput, GroupNamesAreDrawnAsTyped) {
    const std::string group = "50% ##x %s";
    media->stations.favourites[0].group = group;
    frames(2);
    const auto shown = [&] {
        const std::string text = drawnText(gui, window, *media);
        int count = 0;
        for (std::size_t at = text.find(group); at != std::string::npos; at = text.find(group, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(shown(), 1);  // the group cell
    ImGuiWindow* groups = groupMenu(3, 4);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(shown(), 2);  // and the submenu's item, the first of the sorted groups
    const int first = 0;
    ImGui::ActivateItemByID(ImHashStr("##g", 0, ImHashData(&first, sizeof first, groups->ID)));
    frames(2);
    EXPECT_EQ(media->stations.favourites[3].group, group);
    window.groupFilter = group;
    frames(2);
    EXPECT_EQ(shown(), 3);  // two group cells and the filter's preview
}

}  // namespace
}  // namespace velm

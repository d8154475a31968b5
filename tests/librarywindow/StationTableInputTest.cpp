// The radio views on a real media controller (offline player), driven through ImGui's input queue:
// presses and releases land in different frames.
#include "librarywindow/LibraryInputFixture.h"

#include <cstdlib>
#include <string_view>

#include "core/I18n.h"
#include "support/LoopbackServer.h"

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
    ASSERT_TRUE(framesUntil([&] { return searches().size() == 2 && window.searchStateSeen == 2; }));
    EXPECT_NE(searches()[1].find("name=none"), std::string::npos) << searches()[1];
    EXPECT_TRUE(window.searchResults.empty());
}

}  // namespace
}  // namespace velm

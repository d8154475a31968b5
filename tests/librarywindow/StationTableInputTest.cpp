// The radio views on a real media controller (offline player), driven through ImGui's input queue:
// presses and releases land in different frames.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "core/I18n.h"
#include "support/LoopbackServer.h"

#include "librarywindow/LibraryWindow.h"
#include "playback/MediaController.h"
#include "support/TempDir.h"
#include "ui/ImGuiFrame.h"

namespace velm {
namespace {

Station station(const std::string& name, char id, const std::string& group = "") {
    Station s;
    s.name = name;
    s.url = std::string("http://127.0.0.1:9/") + id;  // nothing listens on port 9
    s.group = group;
    return s;
}

class StationTableInput : public ::testing::Test {
protected:
    void SetUp() override {
        media = std::make_unique<MediaController>(dir / "data", PlayerOutput::Offline);
        // Hostile names: ImGui id and format syntax must be drawn as they are.
        media->stations.favourites = {station("A", 'a'), station("B##x", 'b'), station("C %s %n", 'c'),
                                       station("DDDD", 'd', "Rock")};
        window.open = true;
        window.view = LibraryWindow::Favorites;
        frames(3);
    }

    void TearDown() override {
        window.stopWorkers();
        media.reset();
    }

    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            gui.frame([&] {
                LibraryRequests requests;
                window.draw(*media, 1.0f, 0.0f, requests);
            }, true);
        }
    }

    ImGuiTable* table() {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
            ImGuiTable* t = g.Tables.TryGetMapData(i);
            if (t != nullptr && t->InnerWindow != nullptr &&
                std::string_view(t->InnerWindow->Name).find("##stations") != std::string_view::npos &&
                t->LastFrameActive == g.FrameCount) {
                return t;
            }
        }
        return nullptr;
    }

    // A point in row `row` of `rows`, `x` pixels from the table's left edge (all rows are visible).
    ImVec2 rowPoint(int row, int rows, float x = 60) {
        ImGuiTable* t = table();
        EXPECT_NE(t, nullptr);
        if (t == nullptr) return {};
        const float height = t->RowPosY2 - t->RowPosY1;
        return {t->OuterRect.Min.x + x, t->RowPosY1 - static_cast<float>(rows - 1 - row) * height + height / 2};
    }

    float starX() {
        ImGuiTable* t = table();
        return t == nullptr ? 0 : t->OuterRect.Max.x - t->OuterRect.Min.x - 17;
    }

    void press(ImGuiMouseButton button, bool down) {
        ImGui::GetIO().AddMouseButtonEvent(button, down);
        frames(1);
    }

    void click(ImVec2 at, ImGuiMouseButton button = ImGuiMouseButton_Left) {
        gui.moveMouse(at);
        frames(1);
        press(button, true);
        press(button, false);
        frames(1);
    }

    test::TempDir dir{"stationtable"};
    test::ImGuiFrame gui;
    std::unique_ptr<MediaController> media;
    LibraryWindow window;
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
    auto drag = [&](int fromRow, int toRow) {
        const ImVec2 from = rowPoint(fromRow, 4);
        const ImVec2 to = rowPoint(toRow, 4);
        gui.moveMouse(from);
        frames(1);
        press(ImGuiMouseButton_Left, true);
        for (int step = 1; step <= 6; ++step) {
            gui.moveMouse({from.x, from.y + (to.y - from.y) * static_cast<float>(step) / 6});
            frames(1);
        }
        press(ImGuiMouseButton_Left, false);
        frames(30);
    };
    drag(0, 2);
    EXPECT_EQ(media->stations.favourites[2].name, "A");
    EXPECT_EQ(media->stations.favourites[0].name, "B##x");
    window.favSort = 1;  // by name: rows are no favourites' indices any more
    frames(2);
    drag(0, 3);
    EXPECT_EQ(media->stations.favourites[2].name, "A");
}

TEST_F(StationTableInput, RightClickSelectsAndOpensTheMenu) {
    click(rowPoint(3, 4), ImGuiMouseButton_Right);
    EXPECT_EQ(window.selectedStation, media->stations.favourites[3].url);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
    EXPECT_EQ(window.stationGroups(*media), (std::vector<std::string>{"Rock"}));
}

// Activates the item `id` of the station editor, as the keyboard would.
void activateInEditor(const char* id) {
    ImGuiWindow* editor = ImGui::FindWindowByName("##stationeditor");
    ASSERT_NE(editor, nullptr);
    ImGui::ActivateItemByID(ImHashStr(id, 0, editor->ID));
}

TEST_F(StationTableInput, EditingTheNameKeepsALongAddressCountsAndPosition) {
    Station& long_ = media->stations.favourites[2];
    long_.url = "http://127.0.0.1:9/" + std::string(681, 'x');
    long_.playCount = 7;
    const std::string url = long_.url;
    ASSERT_EQ(url.size(), 700u);
    window.openStationEditor(&media->stations.favourites[2]);
    frames(2);
    activateInEditor("##name");
    frames(2);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_End, true);  // activation selects the whole text
    frames(1);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_End, false);
    frames(1);
    ImGui::GetIO().AddInputCharactersUTF8("ä");
    frames(2);
    activateInEditor("Speichern");
    frames(3);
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
        activateInEditor("Speichern");
        frames(2);
        EXPECT_TRUE(window.editorOpen) << address;
        EXPECT_EQ(media->stations.favourites.size(), 4u) << address;
        window.editorOpen = false;
        frames(1);
    }
    window.openStationEditor(nullptr);
    window.editUrl = " http://127.0.0.1:9/new\n";
    frames(2);
    activateInEditor("Speichern");
    frames(2);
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

    bool framesUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            frames(1);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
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

    // The field sits in one of the window's child windows: activate it in the one that has it.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.Windows.Size && g.ActiveId == 0; ++i) {
        if (std::string_view(g.Windows[i]->Name).find("##librarywindow") == std::string_view::npos) continue;
        ImGui::ActivateItemByID(ImHashStr("##sname", 0, g.Windows[i]->ID));
        frames(2);
    }
    ASSERT_NE(g.ActiveId, 0u);
    ImGui::GetIO().AddInputCharactersUTF8("none");
    frames(3);
    EXPECT_EQ(searches().size(), 1u);  // typing alone does not search
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    frames(1);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    ASSERT_TRUE(framesUntil([&] { return searches().size() == 2 && window.searchStateSeen == 2; }));
    EXPECT_NE(searches()[1].find("name=none"), std::string::npos) << searches()[1];
    EXPECT_TRUE(window.searchResults.empty());
}

}  // namespace
}  // namespace velm

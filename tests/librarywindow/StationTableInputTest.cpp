// The radio views on a real media controller (offline player), driven through ImGui's input queue:
// presses and releases land in different frames.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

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

}  // namespace
}  // namespace velm

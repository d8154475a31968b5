// The favourites view keeps its lists between frames: every change of the favourites (made through
// the controller or directly), of a filter, the order or the directory's lists shows in the next frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "librarywindow/LibraryWindow.h"
#include "librarywindow/RadioPage.h"
#include "playback/MediaController.h"
#include "support/TempDir.h"
#include "ui/ImGuiFrame.h"

namespace velm {
namespace {

// The URL is built from the name, so stations with different names also differ in the URL, by
// which removeFavorite is called below.
Station station(const std::string& name, const std::string& group, const std::string& country,
                const std::string& tags) {
    Station s;
    s.name = name;
    s.url = "http://127.0.0.1:9/" + name;
    s.group = group;
    s.countryCode = country;
    s.tags = tags;
    return s;
}

// Keeps the order, so comparing the result checks the sorting as well as the selection.
std::vector<std::string> names(const std::vector<Station>& list) {
    std::vector<std::string> out;
    for (const Station& s : list) out.push_back(s.name);
    return out;
}

// Deliberately not in alphabetical order, so that the stored order and the order by name give
// different results. Two stations share a country, and the tags of "c" hold two genres in one
// string.
const std::vector<Station> kFavourites = {station("b", "Rock", "DE", "rock"), station("a", "Jazz", "XY", "jazz"),
                                          station("c", "Rock", "DE", "rock, pop")};

TEST(FavouriteLists, RebuildsExactlyWhenAnInputChanges) {
    RadioDirectory directory{radio::DirectoryServers{}};  // no servers: only the built-in lists
    FavouriteLists lists;
    std::vector<Station> favourites = kFavourites;
    FavouriteFilter filter;
    // The first update has nothing to compare with and must build the lists. The same inputs once
    // more must report no change.
    ASSERT_TRUE(lists.update(favourites, filter, 0, directory));
    EXPECT_FALSE(lists.update(favourites, filter, 0, directory));
    EXPECT_EQ(names(lists.shown), (std::vector<std::string>{"b", "a", "c"}));
    // Three stations but two entries: "b" and "c" share DE.
    ASSERT_EQ(lists.countries.size(), 2u);
    EXPECT_EQ(lists.countries[0].name, "DE");  // the directory's names are not loaded yet

    struct Change {
        const char* what;
        std::function<void()> apply;
        std::vector<std::string> shown;
    };
    int order = 0;
    // The changes act on the same variables and add up in this order: the genre "pop" is applied
    // with the group "Rock" still set, and the search then replaces the whole filter. A play count
    // leaves the names as they were but must still cause a rebuild.
    const Change changes[] = {
        {"a station's name", [&] { favourites[1].name = "a2"; }, {"b", "a2", "c"}},
        {"a station's play count", [&] { favourites[2].playCount = 5; }, {"b", "a2", "c"}},
        {"a station added", [&] { favourites.push_back(station("d", "", "", "")); }, {"b", "a2", "c", "d"}},
        {"the group filter", [&] { filter.group = "Rock"; }, {"b", "c"}},
        {"the genre filter", [&] { filter.genre = "pop"; }, {"c"}},
        {"the search", [&] { filter = {"", "", "", "a2"}; }, {"a2"}},
        {"the order", [&] { filter = {}; order = 1; }, {"a2", "b", "c", "d"}},
        {"the directory's lists", [&] { directory.load(true); }, {"a2", "b", "c", "d"}},
    };
    for (const Change& change : changes) {
        change.apply();
        // Each change must be noticed exactly once: true right after it, false on the next call
        // with nothing altered.
        EXPECT_TRUE(lists.update(favourites, filter, order, directory)) << change.what;
        EXPECT_EQ(names(lists.shown), change.shown) << change.what;
        EXPECT_FALSE(lists.update(favourites, filter, order, directory)) << change.what;
    }
    // Sorted by name the list is a2, b, c, d, so index 2 is "c", whose count was set above. The
    // shown stations carry the new value, not one from an earlier build.
    EXPECT_EQ(lists.shown[2].playCount, 5);
    // Still two: the added station "d" has an empty country code and makes no entry.
    ASSERT_EQ(lists.countries.size(), 2u);
    EXPECT_EQ(lists.countries[0].name, "Deutschland");  // the loaded list names the code
    EXPECT_EQ(lists.countries[1].name, "XY");           // unknown to it: shown as the code
}

// The window on a real controller (offline player) and a headless GUI.
class FavouritesView : public ::testing::Test {
protected:
    void SetUp() override {
        media = std::make_unique<MediaController>(dir.path() / "data", PlayerOutput::Offline);
        media->stations.favourites = kFavourites;
        window.open = true;
        window.view = LibraryWindow::Favorites;
        // The first frame builds the lists, so a case can check them before changing anything.
        frame();
    }
    void TearDown() override {
        // The window's workers use the controller's library, so they have to stop before the
        // controller is destroyed.
        window.stopWorkers();
        media.reset();
    }
    // Draws one whole frame of the window, which is when the lists are brought up to date. The
    // requests it makes are dropped.
    void frame() {
        gui.frame([&] {
            LibraryRequests requests;
            window.draw(*media, 1.0f, 0.0f, requests);
        }, true);
    }

    test::TempDir dir{"favouritelists"};
    test::ImGuiFrame gui;
    std::unique_ptr<MediaController> media;
    LibraryWindow window;
};

TEST_F(FavouritesView, EveryChangeShowsInTheNextFrame) {
    EXPECT_EQ(names(window.favouriteLists.shown), (std::vector<std::string>{"b", "a", "c"}));
    media->stations.favourites[0].name = "B";  // directly, as an import or an edit in place would
    frame();
    EXPECT_EQ(window.favouriteLists.shown[0].name, "B");
    // Takes "c" from index 2 to the front, which pushes the other two back by one.
    media->moveFavorite(2, 0);
    frame();
    EXPECT_EQ(names(window.favouriteLists.shown), (std::vector<std::string>{"c", "B", "a"}));
    window.groupFilter = "Rock";
    frame();
    EXPECT_EQ(names(window.favouriteLists.shown), (std::vector<std::string>{"c", "B"}));
    // From here on the stored order and the shown order differ: "c" stays first among the
    // favourites but is shown after "B".
    window.favSort = 1;
    frame();
    EXPECT_EQ(names(window.favouriteLists.shown), (std::vector<std::string>{"B", "c"}));
    window.search = "zzz";
    frame();
    EXPECT_TRUE(window.favouriteLists.shown.empty());
    window.search.clear();
    // The group filter and the sorting still apply. Index 0 counts in the stored order, so it is
    // "c" that goes, although "B" is shown first.
    media->removeFavorite(media->stations.favourites[0].url);
    frame();
    EXPECT_EQ(names(window.favouriteLists.shown), (std::vector<std::string>{"B"}));
    media->stations.favourites.clear();
    frame();
    EXPECT_TRUE(window.favouriteLists.shown.empty());
    // The country list is derived from the favourites, so it has to empty along with them.
    EXPECT_TRUE(window.favouriteLists.countries.empty());
}

}  // namespace
}  // namespace velm

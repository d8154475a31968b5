// The music panel's radio tab and the directory combo against a station directory on 127.0.0.1: the
// first search by interface language, result copies on state changes, the row's info line, the playing
// station marked in both sections, the favourite star, outside text drawn as it is, and the combo's
// filter and free text.
#include <gtest/gtest.h>

#include "PanelHarness.h"
#include "core/I18n.h"
#include "core/Text.h"
#include "settingswindow/DrawnText.h"
#include "support/LoopbackServer.h"
#include "ui/DirectoryCombo.h"
#include "ui/Theme.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velm {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::PanelHarness;
using test::ReceivedRequest;
using test::Reply;

// Shared by the first search result and the favourite of the star test, whose names differ, so the
// address alone ties both rows to the playing station.
constexpr const char* kPlaying = "http://127.0.0.1:9/eins";

// Station names and tags with format directives: drawn as text, they show as they are.
const std::string kStations = std::string(R"([{"name":"Eins %s%n","url_resolved":")") + kPlaying +
                              R"(","codec":"MP3","countrycode":"DE","bitrate":128,"tags":"jazz,%n"},)"
                              R"({"name":"Zwei","url":"http://127.0.0.1:9/zwei","codec":"mp3"}])";

// Plays the station directory: searches for the names "none", "fail" and "garbage" get an empty
// list, a 503 and a page that is not JSON. What matches no rule gets the two stations above, so
// the panel's own first search succeeds.
Reply directoryAnswer(const ReceivedRequest& request) {
    if (request.path == "/json/countries")
        return test::answer(200, "application/json",
                            R"([{"iso_3166_1":"FR","name":"France","stationcount":10},)"
                            R"({"iso_3166_1":"DE","name":"Germany","stationcount":30}])");
    if (request.path == "/json/tags")
        return test::answer(200, "application/json", R"([{"name":"Jazz","stationcount":40}])");
    if (request.target.find("name=none") != std::string::npos) return test::answer(200, "application/json", "[]");
    if (request.target.find("name=fail") != std::string::npos) return test::answer(503, "text/plain", "busy");
    if (request.target.find("name=garbage") != std::string::npos) return test::answer(200, "text/html", "<html>");
    return test::answer(200, "application/json", kStations);
}

// Draws frames until `done` holds (at most five seconds).
bool frameUntil(PanelHarness& h, const std::function<bool()>& done) {
    // The panel takes over the search state while it draws, so the condition is asked after a
    // frame; the pause gives the search and the server time to work.
    for (int i = 0; i < 500; ++i) {
        h.frame();
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Gives each test its own loopback directory. The server member exists before SetUp() runs, so its
// address is in the environment by the time a test creates a harness.
class RadioTab : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VELMORIA_RADIO_API", server.url("").c_str(), 1);
        i18n::setGerman(true);
    }
    // The language outlives a test, so one that ends in English must not pass it on to the next.
    void TearDown() override { i18n::setGerman(true); }

    std::unique_ptr<PanelHarness> open() {
        auto h = std::make_unique<PanelHarness>();
        h->panel.musicPanelRadio = true;
        return h;
    }
    // Requests for the country and genre lists are left out. The result grows over the whole test,
    // as one server serves all its harnesses.
    std::vector<std::string> searches() const {
        std::vector<std::string> targets;
        for (const ReceivedRequest& r : server.requests())
            if (r.path == "/json/stations/search") targets.push_back(r.target);
        return targets;
    }
    // Vertices drawn in the colour of the playing station's row.
    static int playingVertices() {
        // Must be the very colour and opacity the panel gives the playing row, since vertices are
        // counted by exact match. The count describes the last drawn frame, so a change needs a
        // frame before it shows here.
        const ImU32 colour = ImGui::ColorConvertFloat4ToU32(ui::withAlpha(ui::color::kAccent, 0.14f));
        int count = 0;
        for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
            for (const ImDrawVert& v : list->VtxBuffer) count += v.col == colour;
        return count;
    }

    LoopbackServer server{directoryAnswer};
};

TEST_F(RadioTab, TheFirstShowSearchesGermanyInGermanAndEveryCountryInEnglish) {
    for (bool german : {true, false}) {
        i18n::setGerman(german);
        auto h = open();
        // The server remembers the German round, so this is 0 in the first round and 1 in the
        // second, and exactly one search may be added.
        const std::size_t before = searches().size();
        ASSERT_TRUE(frameUntil(*h, [&] { return h->panel.radioSearchState == 2; }));
        const std::vector<std::string> all = searches();
        ASSERT_EQ(all.size(), before + 1) << german;
        EXPECT_EQ(all.back().find("&countrycode=DE") != std::string::npos, german) << all.back();
        EXPECT_NE(all.back().find("&order=clickcount&reverse=true"), std::string::npos);
        EXPECT_EQ(h->panel.radioCountry, german ? "DE" : "");
        // The server's list says "Germany", yet the German preview has to read "Deutschland". An
        // empty country shows the label for all.
        EXPECT_EQ(ui::directoryPreview(i18n::tr("Alle Länder"), h->media->directory.countries(), h->panel.radioCountry),
                  german ? "Deutschland" : "All countries");
    }
}

TEST_F(RadioTab, ResultsAreCopiedOnlyWhenTheSearchStateChanges) {
    auto h = open();
    ASSERT_TRUE(frameUntil(*h, [&] { return h->panel.radioSearchState == 2; }));
    ASSERT_EQ(h->panel.radioResults.size(), 2u);
    EXPECT_EQ(h->panel.radioResults[0].name, "Eins %s%n");
    {
        // Empties the results behind the panel's back, without a state change. The lock ends with
        // the block, before the next frame is drawn on this same thread.
        std::lock_guard lock(h->media->search.mutex);
        h->media->search.results.clear();
    }
    for (int i = 0; i < 3; ++i) h->frame();
    EXPECT_EQ(h->panel.radioResults.size(), 2u);  // same state: the copy stays

    std::snprintf(h->panel.radioQuery, sizeof(h->panel.radioQuery), "%s", "none");
    h->media->search.start({"none", "", "", 0, 0});
    // State 2 is also what the first search left behind and would hold at once; the empty results
    // show that the new search has arrived.
    ASSERT_TRUE(frameUntil(*h, [&] { return h->panel.radioSearchState == 2 && h->panel.radioResults.empty(); }));

    // A failed search: the warning and the search's own text, drawn as text even when it looks like a format.
    h->media->search.start({"fail", "", "", 0, 0});
    ASSERT_TRUE(frameUntil(*h, [&] { return h->panel.radioSearchState == 3; }));
    {
        std::lock_guard lock(h->media->search.mutex);
        h->media->search.error = "%s%s%n%s";
    }
    for (int i = 0; i < 3; ++i) h->frame();
    EXPECT_EQ(h->panel.radioSearchState, 3);
}

// The reason of a failed search is kept in German (the log has it too) and shown in the interface's
// language under the warning.
TEST_F(RadioTab, AFailedSearchGivesItsReasonInTheInterfaceLanguage) {
    struct Case {
        bool german;
        const char* warning;
        const char* reason;
    };
    const Case cases[] = {{true, "Senderliste nicht erreichbar.", "Unbrauchbare Antwort der Senderdatenbank"},
                          {false, "Station directory unreachable.", "Unusable answer from the station database"}};
    for (const Case& c : cases) {
        i18n::setGerman(c.german);
        auto h = open();
        ASSERT_TRUE(frameUntil(*h, [&] { return h->panel.radioSearchState == 2; }));
        // The server answers this with status 200 and HTML, so the search fails on the content,
        // not on the status.
        h->media->search.start({"garbage", "", "", 0, 0});
        ASSERT_TRUE(frameUntil(*h, [&] { return h->panel.radioSearchState == 3; }));
        test::DrawnText drawn;
        h->frame();
        h->frame();
        EXPECT_TRUE(drawn.shows(c.warning)) << drawn.text();
        EXPECT_TRUE(drawn.shows(c.reason)) << drawn.text();
    }
}

TEST_F(RadioTab, AGenreTypedInTheComboStartsASearchForIt) {
    auto h = open();
    ASSERT_TRUE(frameUntil(*h, [&] { return h->panel.radioSearchState == 2; }));
    ImGuiWindow* panel = PanelHarness::window("##library");
    // ImGui hashes the label with the window's ID as seed, so this is the combo's ID as long as
    // the panel draws it outside any PushID() scope.
    const std::optional<ImVec2> combo = h->locate(panel, ImGui::GetIDWithSeed("##genre", nullptr, panel->ID));
    ASSERT_TRUE(combo);
    h->click(*combo);
    ASSERT_NE(PanelHarness::window("##Combo_"), nullptr);
    h->type("  Jazz ");
    h->tap(ImGuiKey_Enter);
    EXPECT_EQ(h->panel.radioGenre, "jazz");
    // The finished state alone could still be that of the first search. Two requests at the server
    // and two searches seen by the panel make sure that the genre search is the one finished.
    ASSERT_TRUE(frameUntil(*h, [&] { return searches().size() == 2 && h->panel.radioSearchesSeen == 2 && h->panel.radioSearchState == 2; }));
    // Country and tag together: choosing a genre keeps the German default country.
    EXPECT_NE(searches().back().find("&countrycode=DE&tag=jazz"), std::string::npos) << searches().back();
}

TEST_F(RadioTab, TheInfoLineNamesWhatIsKnownElseTheAddress) {
    struct Case {
        const char* country;
        int bitrate;
        const char* tags;
        const char* line;
    };
    // Known parts are joined in the order country, bitrate, tags, with a separator only between
    // two of them. A bitrate of 0 or -5 counts as unknown, so with the other two empty the address
    // is left.
    const Case cases[] = {
        {"DE", 128, "jazz,funk", "DE \xC2\xB7 128 kbit/s \xC2\xB7 jazz,funk"},
        {"", 128, "jazz", "128 kbit/s \xC2\xB7 jazz"},
        {"", 0, "jazz", "jazz"},
        {"FR", 0, "", "FR"},
        {"", 0, "", "http://127.0.0.1:9/x"},
        {"", -5, "", "http://127.0.0.1:9/x"},
    };
    for (const Case& c : cases) {
        Station s;
        s.url = "http://127.0.0.1:9/x";
        s.countryCode = c.country;
        s.bitrate = c.bitrate;
        s.tags = c.tags;
        EXPECT_EQ(ui::stationInfoLine(s), c.line);
    }
}

TEST_F(RadioTab, ThePlayingStationIsMarkedInBothSectionsAndTheStarRemovesAFavourite) {
    auto h = open();
    Station favourite;
    favourite.name = "Eins als Favorit";
    favourite.url = kPlaying;
    h->media->importStations({favourite}, "");
    ASSERT_TRUE(frameUntil(*h, [&] { return h->panel.radioSearchState == 2; }));
    h->frame();
    EXPECT_EQ(playingVertices(), 0);

    h->media->playStation(favourite);
    ASSERT_EQ(h->media->player.nowPlaying.kind, 2);
    h->frame();
    const int both = playingVertices();
    EXPECT_GT(both, 0);

    ImGuiWindow* list = PanelHarness::window("##library/##stations");
    ASSERT_NE(list, nullptr);
    // Each row's index is an ID scope inside the list; index 0 is the favourite at first, because
    // favourites are listed before the results.
    const ImGuiID star = ImGui::GetIDWithSeed("##fav", nullptr, ImGui::GetIDWithSeed(0, list->ID));
    const std::optional<ImVec2> at = h->locate(list, star);
    ASSERT_TRUE(at);
    h->click(*at);
    EXPECT_FALSE(h->media->isFavorite(kPlaying));
    h->frame();
    // Both marked rows add the same number of vertices, so with the favourite's row gone exactly
    // half of them remain.
    EXPECT_EQ(playingVertices() * 2, both);  // only the search result is left, still marked

    // The first result's star (index 0 now that no favourites are listed) adds it again.
    const std::optional<ImVec2> again = h->locate(PanelHarness::window("##library/##stations"), star);
    ASSERT_TRUE(again);
    h->click(*again);
    EXPECT_TRUE(h->media->isFavorite(kPlaying));
}

TEST_F(RadioTab, TheOwnStreamFieldPlaysItsTextUnchanged) {
    auto h = open();
    h->frame();
    // Written before the click, because an active ImGui text field works on its own copy and would
    // not take over the change.
    std::snprintf(h->panel.streamUrl, sizeof(h->panel.streamUrl), "%s", "http://127.0.0.1:9/own");
    ImGuiWindow* panel = PanelHarness::window("##library");
    const ImGuiID field = ImGui::GetIDWithSeed("##url", nullptr, panel->ID);
    const std::optional<ImVec2> at = h->locate(panel, field);
    ASSERT_TRUE(at);
    h->click(*at);
    h->tap(ImGuiKey_Enter);
    ASSERT_TRUE(h->media->currentStation);
    EXPECT_EQ(h->media->currentStation->url, "http://127.0.0.1:9/own");
    EXPECT_EQ(h->media->currentStation->name, "http://127.0.0.1:9/own");
    EXPECT_STREQ(h->panel.streamUrl, "http://127.0.0.1:9/own");
}

class DirectoryComboTest : public RadioTab {
protected:
    // Opens the combo drawn at the window's start and returns the centre of its row `k` (0 = all).
    ImVec2 openAndRow(PanelHarness& h, int k) {
        // A frame with the combo must have been drawn before, since its position is read from that
        // window.
        ImGuiWindow* window = PanelHarness::window("##test");
        h.click({window->DC.CursorStartPos.x + 20, window->DC.CursorStartPos.y + ImGui::GetFrameHeight() / 2});
        return row(k);
    }
    static ImVec2 row(int k) {
        ImGuiWindow* popup = PanelHarness::window("##Combo_");
        if (popup == nullptr) return {-1, -1};
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        const float f = ImGui::GetFontSize();
        // The filter field comes first, then the rows. With a font of 13, a spacing of 4 and a
        // field height of 19, row 1 is centred 19 + 4 + 17 + 6.5 = 46.5 pixels below the start.
        return {popup->Pos.x + 30,
                popup->DC.CursorStartPos.y + ImGui::GetFrameHeight() + spacing + k * (f + spacing) + f / 2};
    }
};

TEST_F(DirectoryComboTest, EntriesFromTheDirectoryAreFilteredAndChosen) {
    RadioDirectory directory(radio::DirectoryServers{{server.url("")}, false});
    directory.load(true);
    // The list arrives in the background, so the wait ends with both countries or after about five
    // seconds.
    for (int i = 0; i < 500 && directory.countries().size() != 2; ++i) std::this_thread::sleep_for(10ms);
    const std::vector<DirectoryEntry> countries = directory.countries();
    ASSERT_EQ(countries.size(), 2u);
    EXPECT_EQ(ui::directoryEntryLabel(countries[0]).find("  (") != std::string::npos, true);

    PanelHarness h;
    std::string value = "XX";
    char filter[64] = "old";
    bool changed = false;
    // `|=` keeps a report from any of the frames that click() and tap() draw; plain assignment
    // would leave only the last frame's answer.
    h.body = [&] { changed |= ui::directoryCombo("##country", "Alle Länder", countries, value, 200, filter, sizeof(filter), false); };
    h.frame();
    EXPECT_EQ(ui::directoryPreview("Alle Länder", countries, value), "XX");  // an unknown code shows itself

    openAndRow(h, 0);
    EXPECT_STREQ(filter, "");  // emptied on opening
    h.type("  FRANK ");  // focused at once; trimmed and lower-cased it matches "Frankreich" alone
    h.tap(ImGuiKey_Enter);  // no free text here: Enter takes nothing
    EXPECT_FALSE(changed);
    ASSERT_NE(PanelHarness::window("##Combo_"), nullptr);
    // Row 0 stays "Alle Länder" under the filter, so the single match is row 1.
    h.click(row(1));
    EXPECT_TRUE(changed);
    EXPECT_EQ(value, "FR");
    EXPECT_EQ(ui::directoryPreview("Alle Länder", countries, value), "Frankreich");

    changed = false;
    h.click(openAndRow(h, 0));  // "Alle Länder" clears the value
    EXPECT_TRUE(changed);
    EXPECT_EQ(value, "");
}

TEST_F(DirectoryComboTest, FreeTextIsTakenTrimmedAndLowerCased) {
    const std::vector<DirectoryEntry> genres = radio::builtInGenres();
    PanelHarness h;
    std::string value;
    char filter[64] = {};
    bool changed = false;
    h.body = [&] { changed |= ui::directoryCombo("##genre", "Alle Stilrichtungen", genres, value, 200, filter, sizeof(filter), true); };
    h.frame();
    openAndRow(h, 0);
    h.type(" \tNeo Soul Ä ");
    // The label keeps the typed case, while the value taken below is lower-cased.
    EXPECT_EQ(ui::freeTextLabel(text::trim(filter)), "\xE2\x80\x9ENeo Soul \xC3\x84\xE2\x80\x9C verwenden");
    h.tap(ImGuiKey_Enter);
    EXPECT_TRUE(changed);
    EXPECT_EQ(value, "neo soul \xC3\x84");  // ASCII letters only are lower-cased
    // Taking free text closes the popup, unlike Enter in the country combo, which leaves it open.
    EXPECT_EQ(PanelHarness::window("##Combo_"), nullptr);

    changed = false;
    openAndRow(h, 0);
    h.type("Jazz");
    h.click(row(1));  // the free-text entry comes first
    EXPECT_EQ(value, "jazz");
}

}  // namespace
}  // namespace velm

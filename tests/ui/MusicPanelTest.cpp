// The music panel's window and queue tab against a real media controller on the offline player: the
// window's first geometry and its clamp, selection by click, Ctrl-click, Shift range and the filter,
// double click, removing with Delete and Backspace, select all, the clear popup and the footer.
#include <gtest/gtest.h>

#include "PanelHarness.h"
#include "core/I18n.h"
#include "ui/DirectoryCombo.h"

#include <string>
#include <vector>

namespace velm {
namespace {

using test::PanelHarness;

// Steps back from the end over the continuation bytes and compares their count with the number the
// lead byte in front of them calls for. A text ending in a lone "\xC3" has no continuation byte
// where that lead needs one, so it fails. An empty text passes, a text of continuation bytes alone
// does not. Only the last character is looked at, since a cut can damage no other.
bool validUtf8End(const std::string& text) {
    // The last character is whole: no lead byte is followed by fewer continuation bytes than it says.
    std::size_t i = text.size();
    std::size_t continuation = 0;
    // Continuation bytes have the form 10xxxxxx, so the top two bits decide.
    while (i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    if (i == 0) return continuation == 0;
    // Where char is signed, a byte from 0x80 up would compare as negative without the cast, fall
    // below every threshold in the next line and pass for a single-byte character.
    const unsigned char lead = static_cast<unsigned char>(text[i - 1]);
    const std::size_t expected = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    return continuation == expected;
}

// The cases pin the formula at scale s. The width is 420 s, or the display less 32 s if that is
// smaller. The right margin is 16 s and the top 74 s. The height is the display less 90 s and the
// bar, but not under 200.
TEST(MusicPanelGeometry, FirstPlaceAndSizeFollowTheDisplayAndTheMediaBar) {
    struct Case {
        ImVec2 display;
        float s;
        float bar;
        ImVec2 position;
        ImVec2 size;
    };
    // With a bar of 100 the height is 720 - 90 - 100 = 530. At scale 2 the fixed lengths double,
    // so x is 2560 - 840 - 32 = 1688. The 200 high display would leave 110 and gets the minimum of
    // 200 instead. From y = 74 that window reaches past the lower edge, so this function does not
    // clamp; the next test covers the one that does.
    const Case cases[] = {
        {{1280, 720}, 1, 0, {1280 - 420 - 16, 74}, {420, 720 - 90}},
        {{1280, 720}, 1, 100, {1280 - 420 - 16, 74}, {420, 720 - 90 - 100}},
        {{1280, 720}, 1, -5, {1280 - 420 - 16, 74}, {420, 720 - 90}},        // a negative bar counts as none
        {{400, 720}, 1, 0, {400 - 368 - 16, 74}, {368, 630}},                // narrower than 452: W - 32
        {{1280, 200}, 1, 0, {1280 - 420 - 16, 74}, {420, 200}},             // short: at least 200
        {{2560, 1440}, 2, 0, {2560 - 840 - 32, 148}, {840, 1440 - 180}},
    };
    for (const Case& c : cases) {
        const ui::PanelGeometry g = ui::firstPanelGeometry(c.display, c.s, c.bar);
        EXPECT_FLOAT_EQ(g.position.x, c.position.x) << c.display.x << "x" << c.display.y;
        EXPECT_FLOAT_EQ(g.position.y, c.position.y);
        EXPECT_FLOAT_EQ(g.size.x, c.size.x);
        EXPECT_FLOAT_EQ(g.size.y, c.size.y);
    }
}

// The far edge is applied first and zero last. For x = 1000 the limit is 1280 - 420 = 860. For a
// window 1400 wide the limit would be -120, and zero has to win there, so that the window's top
// left corner stays reachable.
TEST(MusicPanelGeometry, TheWindowIsKeptOnTheDisplayNeverAtANegativePlace) {
    struct Case {
        ImVec2 position, size, display, kept;
    };
    const Case cases[] = {
        {{100, 50}, {420, 500}, {1280, 720}, {100, 50}},
        {{-30, -1}, {420, 500}, {1280, 720}, {0, 0}},
        {{1000, 400}, {420, 500}, {1280, 720}, {860, 220}},
        {{300, 300}, {1400, 900}, {1280, 720}, {0, 0}},  // larger than the display
        {{-300, 10}, {1400, 900}, {1280, 720}, {0, 0}},
    };
    for (const Case& c : cases) {
        const ImVec2 kept = ui::clampPanelPosition(c.position, c.size, c.display);
        EXPECT_FLOAT_EQ(kept.x, c.kept.x) << c.position.x << "," << c.position.y;
        EXPECT_FLOAT_EQ(kept.y, c.kept.y);
    }
}

// The limits count bytes, not characters, so a plain cut could leave half a character at the end.
// The row's prefix takes 6 bytes and leaves 593 of the 599 for two-byte characters. That is an odd
// number, so a cut at exactly 599 would keep a lead byte without its partner.
TEST(MusicPanelText, LabelsAreCutAtACharacterBoundary) {
    std::string name;
    for (int i = 0; i < 400; ++i) name += "\xC3\xA4";  // "ä", two bytes each
    const std::string row = ui::queueRowLabel(7, name);
    EXPECT_LE(row.size(), 599u);
    // The index is zero-based and the shown number starts at one, so index 7 gives 8, padded to a
    // fixed width.
    EXPECT_EQ(row.rfind("  8   ", 0), 0u);
    EXPECT_TRUE(validUtf8End(row));
    std::string ellipses;
    for (int i = 0; i < 250; ++i) ellipses += "\xE2\x80\xA6";  // "…", three bytes each
    // Zero, one or two leading single-byte characters move the three-byte characters against a
    // fixed byte limit. Whatever the limit is, one of the three shifts puts it on a boundary and
    // the other two inside a character.
    for (int shift = 0; shift < 3; ++shift) {  // the cut at every place inside a character
        EXPECT_TRUE(validUtf8End(ui::queueRowLabel(0, std::string(shift, 'x') + ellipses))) << shift;
        DirectoryEntry entry{"de", std::string(shift, 'x') + ellipses, 7};
        const std::string label = ui::directoryEntryLabel(entry);
        EXPECT_LE(label.size(), 159u);
        EXPECT_TRUE(validUtf8End(label)) << shift;
        EXPECT_TRUE(validUtf8End(ui::freeTextLabel(std::string(shift, 'x') + ellipses))) << shift;
    }
    // The language is set by a free function and belongs to no test object, so it carries over
    // from one test to the next. That is why this test ends by switching back to German.
    i18n::setGerman(true);
    // A selection takes precedence over the filter: with 3 selected the counts 5 and 20 do not
    // appear. With nothing selected, the filter flag chooses between "shown / total" and the plain
    // total with the double-click hint.
    EXPECT_EQ(ui::queueFooter(3, true, 5, 20), "3 markiert \xC2\xB7 Delete entfernt");
    EXPECT_EQ(ui::queueFooter(0, true, 5, 20), "5 / 20 Titel");
    EXPECT_EQ(ui::queueFooter(0, false, 1, 1), "1 Titel \xC2\xB7 Doppelklick spielt ab");  // no singular
    i18n::setGerman(false);
    EXPECT_EQ(ui::queueFooter(0, false, 20, 20), "20 tracks \xC2\xB7 double-click to play");
    EXPECT_EQ(ui::queueFooter(2, false, 20, 20), "2 selected \xC2\xB7 Delete removes");
    i18n::setGerman(true);
}

// The searched text joins title, artist and file name with single spaces, the artist between the
// other two. The second track has no artist, so two joining spaces meet and the query of two
// spaces finds it. The third track matches through the two spaces in its own name. Trimming the
// query would turn both space queries into an empty one that matches everything.
TEST(MusicPanelText, TheFilterLowerCasesLettersAndKeepsSpaces) {
    Playlist playlist;
    playlist.tracks = {{"/m/Alpha Song.mp3", "Blue", "Miles", false},
                       {"/m/beta.flac", "", "", false},
                       {"/m/x y  z.ogg", "", "", false}};
    // One vector serves all the cases, so filterQueue has to replace its content. If it appended,
    // the second case would already hold the rows of the first as well.
    std::vector<std::size_t> rows;
    const std::pair<const char*, std::vector<std::size_t>> cases[] = {
        {"", {0, 1, 2}},
        {"MILES", {0}},          // artist, any case
        {"alpha song.MP3", {0}}, // the file name with extension
        {"BETA", {1}},           // a title from the file name
        {"  ", {1, 2}},          // spaces are a query: an empty artist leaves two in a row
        {" ", {0, 1, 2}},        // "beta beta.flac" with the joining spaces
        {"zz", {}},
    };
    for (const auto& [query, expected] : cases) {
        ui::filterQueue(playlist, query, rows);
        EXPECT_EQ(rows, expected) << '"' << query << '"';
    }
}

// Twenty tracks named "Track 01" to "Track 20" fill the queue, so playlist index n is the track
// numbered n + 1. The directory is declared before the harness because members are destroyed in
// reverse order: the media controller goes first, while the directory object still exists.
class QueueTab : public ::testing::Test {
protected:
    void SetUp() override {
        i18n::setGerman(true);
        // The tests ask for windows and row positions straight away, so the filled queue has to be
        // laid out before SetUp returns.
        h.media->addPaths(test::writeTracks(music.path(), 20), false);
        h.frame();
        h.frame();
    }
    // Read from the controller's playlist, not from the panel, so a comparison shows what was
    // really removed and in what order the rest remains.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const Track& t : h.media->playlist.tracks) result.push_back(t.path.stem().string());
        return result;
    }
    // The set holds playlist indices, not row numbers. The two differ as soon as a filter hides
    // rows.
    std::set<std::size_t> selection() const { return h.panel.queueSelection; }

    test::TempDir music{"velm_panel_music"};
    PanelHarness h;
};

// A plain click and a Ctrl-click move the anchor, a Shift-click leaves it. After the click on 2,
// Shift on 5 gives 2..5, and Shift on 0 replaces that with 0..2 instead of extending it. The
// Ctrl-click on 7 makes 7 the start of the following range.
TEST_F(QueueTab, ClickCtrlClickAndShiftRangeSelect) {
    ASSERT_NE(PanelHarness::window("##library/##tracks"), nullptr);
    h.click(h.queueRow(2));
    EXPECT_EQ(selection(), (std::set<std::size_t>{2}));
    h.click(h.queueRow(5), {ImGuiMod_Shift});
    EXPECT_EQ(selection(), (std::set<std::size_t>{2, 3, 4, 5}));
    h.click(h.queueRow(0), {ImGuiMod_Shift});  // the other direction, from the same anchor
    EXPECT_EQ(selection(), (std::set<std::size_t>{0, 1, 2}));
    h.click(h.queueRow(7), {ImGuiMod_Ctrl});
    EXPECT_EQ(selection(), (std::set<std::size_t>{0, 1, 2, 7}));
    h.click(h.queueRow(9), {ImGuiMod_Ctrl, ImGuiMod_Shift});  // Ctrl+Shift adds the range 7..9
    EXPECT_EQ(selection(), (std::set<std::size_t>{0, 1, 2, 7, 8, 9}));
    h.click(h.queueRow(1));
    h.click(h.queueRow(1), {ImGuiMod_Ctrl});  // the only selected row: empty again
    EXPECT_TRUE(selection().empty());
    // Deselecting a row still leaves the anchor on it.
    EXPECT_EQ(h.panel.queueAnchor, 1u);
}

TEST_F(QueueTab, ShiftWithAnAnchorHiddenByTheFilterSelectsOnlyTheClickedRow) {
    h.click(h.queueRow(3));  // anchor: track 04
    ASSERT_EQ(h.panel.queueAnchor, 3u);
    ImGuiWindow* panel = PanelHarness::window("##library");
    ImGuiWindow* list = PanelHarness::window("##library/##tracks");
    // The filter field sits directly above the list, one item spacing away, so half a frame height
    // further up is its middle. The click there gives it the keyboard before the text is typed.
    const float fieldY = list->Pos.y - ImGui::GetStyle().ItemSpacing.y - ImGui::GetFrameHeight() / 2;
    h.click({panel->Pos.x + 100, fieldY});
    h.type("1");  // tracks 01, 10..19
    ASSERT_EQ(h.panel.queueRows.size(), 11u);
    // The shown rows are the indices 0, 9, 10, 11 and so on, so row 3 is index 11. The anchor,
    // index 3, is not among them, and the click acts like a plain one. It also moves the anchor to
    // 11, from where the next Shift-click on row 5 reaches index 13.
    h.click(h.queueRow(3), {ImGuiMod_Shift});  // track 12
    EXPECT_EQ(selection(), (std::set<std::size_t>{11}));
    EXPECT_EQ(h.panel.queueAnchor, 11u);
    h.click(h.queueRow(5), {ImGuiMod_Shift});  // rows shown between 12 and 14 only
    EXPECT_EQ(selection(), (std::set<std::size_t>{11, 12, 13}));
}

TEST_F(QueueTab, DoubleClickPlaysTheRow) {
    h.doubleClick(h.queueRow(4));
    EXPECT_EQ(h.media->playlist.current, 4u);
    EXPECT_EQ(h.media->player.nowPlaying.kind, 1);
    EXPECT_EQ(selection(), (std::set<std::size_t>{4}));
}

// The rows are clicked in the order 6, 1, 3. Removing shifts everything behind the removed place:
// taking out index 1 first would put Track 05 at index 3, and the wrong track would go next. The
// expected list catches that.
TEST_F(QueueTab, DeleteAndBackspaceRemoveTheSelectionButNotWhileTyping) {
    h.click(h.queueRow(6));
    h.click(h.queueRow(1), {ImGuiMod_Ctrl});
    h.click(h.queueRow(3), {ImGuiMod_Ctrl});
    h.tap(ImGuiKey_Delete);
    std::vector<std::string> expected;
    for (int i : {1, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}) {
        char name[16];
        std::snprintf(name, sizeof(name), "Track %02d", i);
        expected.push_back(name);
    }
    EXPECT_EQ(names(), expected);  // tracks 2, 4 and 7 gone, whatever order they were clicked in
    EXPECT_TRUE(selection().empty());
    EXPECT_EQ(h.panel.queueCount, 17u);

    h.click(h.queueRow(0));
    h.tap(ImGuiKey_Backspace);
    EXPECT_EQ(h.media->playlist.tracks.size(), 16u);
    // Track 02 went in the first removal, so Track 03 moves to the front once Track 01 is gone.
    EXPECT_EQ(names().front(), "Track 03");

    // Typing in the filter field: Delete and Backspace edit the text, the queue stays.
    h.click(h.queueRow(0));
    ImGuiWindow* panel = PanelHarness::window("##library");
    ImGuiWindow* list = PanelHarness::window("##library/##tracks");
    h.click({panel->Pos.x + 100, list->Pos.y - ImGui::GetStyle().ItemSpacing.y - ImGui::GetFrameHeight() / 2});
    // Backspace takes the typed letter out again and Delete finds an empty field. Neither key may
    // reach the queue, although one row is still selected.
    h.type("x");
    h.tap(ImGuiKey_Backspace);
    h.tap(ImGuiKey_Delete);
    EXPECT_EQ(h.media->playlist.tracks.size(), 16u);
    EXPECT_EQ(selection().size(), 1u);
    EXPECT_STREQ(h.panel.queueFilter, "");
}

TEST_F(QueueTab, CtrlASelectsTheShownRowsAndTheMenuOffersIt) {
    h.click(h.queueRow(0));
    h.tap(ImGuiKey_A, {ImGuiMod_Ctrl});
    EXPECT_EQ(selection().size(), 20u);
    h.click(h.queueRow(0));
    h.tap(ImGuiKey_A, {ImGuiMod_Ctrl, ImGuiMod_Shift});  // another modifier: no select-all
    EXPECT_EQ(selection().size(), 1u);

    // The filter text is written straight into the panel's buffer, so a frame has to pass before
    // the shown rows follow it. "track 1" matches Track 10 to Track 19, the indices 9 to 18, but
    // not Track 01, where a 0 follows the space.
    std::snprintf(h.panel.queueFilter, sizeof(h.panel.queueFilter), "%s", "track 1");
    h.frame();
    h.click(h.queueRow(0));
    h.tap(ImGuiKey_A, {ImGuiMod_Ctrl});
    EXPECT_EQ(selection(), (std::set<std::size_t>{9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
}

// The selection is the indices 2 to 4, Track 03 to Track 05, so Track 06 takes index 2 after the
// removal.
TEST_F(QueueTab, TheContextMenuRemovesTheSelection) {
    h.click(h.queueRow(2));
    h.click(h.queueRow(4), {ImGuiMod_Shift});
    h.rightClick(h.queueRow(3));  // a selected row keeps the selection
    EXPECT_EQ(selection().size(), 3u);
    ImGuiWindow* menu = PanelHarness::window("##Popup");
    ASSERT_NE(menu, nullptr);
    // One menu line is a font height plus the item spacing. Skipping one line puts the click on
    // the second entry.
    const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    h.click({menu->Pos.x + 30, menu->DC.CursorStartPos.y + line + ImGui::GetFontSize() / 2});  // "3 Titel entfernen"
    EXPECT_EQ(h.media->playlist.tracks.size(), 17u);
    EXPECT_EQ(names()[2], "Track 06");
}

TEST_F(QueueTab, ClearAsksFirstAndAnEmptyQueueOpensNoPopup) {
    ImGuiWindow* panel = PanelHarness::window("##library");
    // An item's id is its label hashed with the window's id as the seed. Computing it the same way
    // finds the button without depending on the layout of the title row.
    const ImGuiID clear = ImGui::GetIDWithSeed("##clear", nullptr, panel->ID);
    const std::optional<ImVec2> at = h.locate(panel, clear);
    ASSERT_TRUE(at);
    h.click(*at);
    ImGuiWindow* popup = PanelHarness::window("##Popup");
    ASSERT_NE(popup, nullptr);
    // The popup starts with one line of text. The buttons follow one spacing below it, and half a
    // frame height leads to their middle.
    const float buttonY = popup->DC.CursorStartPos.y + ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y +
                          ImGui::GetFrameHeight() / 2;
    h.click({popup->DC.CursorStartPos.x + 10, buttonY});  // "Leeren"
    EXPECT_TRUE(h.media->playlist.tracks.empty());
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);

    // The button's position from the full queue is used again. With nothing to clear, the click
    // must leave the popup stack empty.
    h.click(*at);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
    EXPECT_EQ(PanelHarness::window("##library/##tracks"), nullptr);  // the empty queue's hint instead
}

TEST_F(QueueTab, TheButtonsAskTheApplicationAndStepRepeat) {
    ImGuiWindow* panel = PanelHarness::window("##library");
    const ImGuiID repeat = ImGui::GetIDWithSeed("##repeat", nullptr, panel->ID);
    const std::optional<ImVec2> at = h.locate(panel, repeat);
    ASSERT_TRUE(at);
    // Repeat has three values and wraps: from 0 the clicks give 1, 2 and 0 again.
    for (int expected : {1, 2, 0}) {
        h.click(*at);
        EXPECT_EQ(h.media->playlist.repeat, expected);
    }
}

// The controller pointer and the open flag are each switched off alone, with the other condition
// met. The final frame with both in place proves that the harness can draw the window, so the
// earlier null results come from those conditions.
TEST(MusicPanel, NothingIsDrawnWithoutAMediaControllerOrWhenClosed) {
    PanelHarness h;
    h.context.media = nullptr;
    h.frame();
    EXPECT_EQ(PanelHarness::window("##library"), nullptr);
    // The context holds a plain pointer; the harness keeps the ownership, so the controller
    // survived the null above.
    h.context.media = h.media.get();
    h.panel.musicPanelOpen = false;
    h.frame();
    EXPECT_EQ(PanelHarness::window("##library"), nullptr);
    h.panel.musicPanelOpen = true;
    h.frame();
    EXPECT_NE(PanelHarness::window("##library"), nullptr);
}

TEST(MusicPanel, TheCloseButtonHidesThePanelAndTheTabStays) {
    PanelHarness h;
    h.panel.musicPanelRadio = false;
    // The address is on the local machine, and it is set before the first frame this test asks
    // for. The last argument replaces a value already present, and the setting stays for the rest
    // of the process.
    setenv("VELMORIA_RADIO_API", "http://127.0.0.1:9", 1);
    h.frame();
    ImGuiWindow* panel = PanelHarness::window("##library");
    const std::optional<ImVec2> close = h.locate(panel, ImGui::GetIDWithSeed("##close", nullptr, panel->ID));
    ASSERT_TRUE(close);
    h.click(*close);
    EXPECT_FALSE(h.panel.musicPanelOpen);
    EXPECT_EQ(PanelHarness::window("##library"), nullptr);
    EXPECT_FALSE(h.panel.musicPanelRadio);
}

}  // namespace
}  // namespace velm

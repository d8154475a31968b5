// The library window on a real media controller (offline player) and a library scanned from files
// made here, driven through ImGui's input queue: presses and releases land in different frames.
#include "librarywindow/LibraryInputFixture.h"

#include <atomic>
#include <future>
#include <fstream>

#include "support/TaggedMp3.h"

namespace velm {
namespace {

class WindowInput : public test::LibraryInputFixture {
protected:
    WindowInput() : LibraryInputFixture("libwin") {}

    void SetUp() override {
        const std::filesystem::path music = dir / "music";
        std::filesystem::create_directories(music);
        const char* names[][2] = {{"Anna", "Echo"}, {"Bert", "Echo"}, {"Carla", "Fox"},
                                  {"Dora", "Fox"},  {"Emil", "Gus"},  {"Fritz", "Gus"}};
        for (int i = 0; i < 6; ++i) {
            std::ofstream(music / ("t" + std::to_string(i) + ".mp3"), std::ios::binary)
                << test::taggedMp3(names[i][0], names[i][1]);
        }
        openWindow(LibraryWindow::All);
        ASSERT_TRUE(scanFolder(music, 6));
        window.sortColumn = 1;  // by title: Anna .. Fritz
        frames(3);
    }

    void seen(const LibraryRequests& requests) override {
        if (requests.karaokeToggled) karaokeToggled = true;
    }

    // The centre of a visible row of the table (all rows are visible here).
    ImVec2 rowCentre(std::string_view id, int row) {
        return rowPoint(id, row, static_cast<int>(window.rows.size()));
    }

    void click(ImVec2 at, bool shift = false, bool ctrl = false) {
        LibraryInputFixture::click(at, ImGuiMouseButton_Left, shift, ctrl);
    }

    std::vector<std::string> selectedTitles() {
        std::vector<std::string> titles;
        for (const LibraryTrack* row : window.rows) {
            if (window.selection.contains(LibraryWindow::selectionKey(row->path))) titles.push_back(row->tags.title);
        }
        return titles;
    }

    bool karaokeToggled = false;
};

using Titles = std::vector<std::string>;

TEST_F(WindowInput, ClicksSelectAndDoubleClickPlaysTheList) {
    ASSERT_EQ(window.rows.size(), 6u);
    click(rowCentre("##tracks", 1));
    EXPECT_EQ(selectedTitles(), (Titles{"Bert"}));
    click(rowCentre("##tracks", 4), true);
    EXPECT_EQ(selectedTitles(), (Titles{"Bert", "Carla", "Dora", "Emil"}));
    click(rowCentre("##tracks", 2), false, true);
    EXPECT_EQ(selectedTitles(), (Titles{"Bert", "Dora", "Emil"}));

    gui.moveMouse(rowCentre("##tracks", 3));
    frames(1);
    for (int i = 0; i < 2; ++i) {
        press(ImGuiMouseButton_Left, true);
        press(ImGuiMouseButton_Left, false);
    }
    ASSERT_EQ(media->playlist.tracks.size(), 6u);
    EXPECT_EQ(media->playlist.current, 3u);
    EXPECT_EQ(media->playlist.tracks[3].path.filename(), "t3.mp3");
}

TEST_F(WindowInput, QueueRowDroppedOnAnotherMovesIt) {
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 6; ++i) files.push_back(dir / "music" / ("t" + std::to_string(i) + ".mp3"));
    media->enqueue(files);
    window.view = LibraryWindow::Queue;
    window.rowSignature.clear();
    frames(2);
    ASSERT_EQ(window.rows.size(), 6u);
    // Queue row 2 (index 1) onto row 5 (index 4).
    drag(rowCentre("##queue", 1), rowCentre("##queue", 4));
    EXPECT_EQ(media->playlist.tracks[4].path.filename(), "t1.mp3");
    EXPECT_EQ(media->playlist.tracks[1].path.filename(), "t2.mp3");
    EXPECT_TRUE(media->playlistDirty);
}

TEST_F(WindowInput, RowsDroppedOnASidebarPlaylistAreAppended) {
    ASSERT_TRUE(media->library->savePlaylist("Mix", {}));
    frames(1);
    click(rowCentre("##tracks", 0));
    click(rowCentre("##tracks", 2), false, true);
    ASSERT_EQ(selectedTitles(), (Titles{"Anna", "Carla"}));
    frames(30);  // past the double-click time, so the press below starts a drag and nothing else
    const ImVec2 from = rowCentre("##tracks", 2);
    gui.moveMouse(from);
    frames(1);
    press(ImGuiMouseButton_Left, true);
    // Move into the sidebar and down until a playlist row accepts the drop.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* main = ImGui::FindWindowByName("##librarywindow");
    ASSERT_NE(main, nullptr);
    bool accepted = false;
    for (float y = main->Pos.y + 40; y < main->Pos.y + main->Size.y && !accepted; y += 6) {
        gui.moveMouse({main->Pos.x + 60, y});
        frames(1);
        accepted = g.DragDropAcceptIdPrev != 0 && g.DragDropActive;
    }
    ASSERT_TRUE(accepted);
    press(ImGuiMouseButton_Left, false);
    frames(1);
    const std::vector<std::filesystem::path> saved = media->library->loadPlaylist("Mix");
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].filename(), "t0.mp3");
    EXPECT_EQ(saved[1].filename(), "t2.mp3");
}

TEST_F(WindowInput, TypingFiltersAndHeaderSorts) {
    ImGuiWindow* main = ImGui::FindWindowByName("##librarywindow");
    ASSERT_NE(main, nullptr);
    activate(main, "##libsearch");
    ImGui::GetIO().AddInputCharactersUTF8("FOX");
    frames(3);
    EXPECT_EQ(window.search, "fox");
    EXPECT_EQ(window.rows.size(), 2u);

    // "Gespielt" sorts descending at its first click.
    ImGuiTable* t = table("##tracks");
    ASSERT_NE(t, nullptr);
    const ImGuiTableColumn& played = t->Columns[7];
    click({(played.MinX + played.MaxX) / 2, t->OuterRect.Min.y + 6});
    EXPECT_EQ(window.sortColumn, 7);
    EXPECT_FALSE(window.sortAscending);
}

TEST_F(WindowInput, KaraokeBoxOnlyAsksTheInterface) {
    ImGuiWindow* main = ImGui::FindWindowByName("##librarywindow");
    ASSERT_NE(main, nullptr);
    activate(main, "Karaoke");
    EXPECT_TRUE(karaokeToggled);
    EXPECT_FALSE(media->karaokeEnabled);
}

TEST_F(WindowInput, NewPlaylistWithTheNameOfAnExistingOneOpensIt) {
    ASSERT_TRUE(media->library->savePlaylist("a_b", {dir / "music" / "t0.mp3"}));
    ImGuiWindow* side = windowNamed("##libside");
    ASSERT_NE(side, nullptr);
    activate(side, "##newpl");
    ImGui::GetIO().AddInputCharactersUTF8("a/b");
    frames(1);
    key(ImGuiKey_Enter);
    frames(1);
    EXPECT_EQ(window.view, LibraryWindow::Playlist);
    EXPECT_EQ(window.selectedPlaylist, "a_b");
    EXPECT_EQ(media->library->loadPlaylist("a_b").size(), 1u);  // not replaced by an empty list
    EXPECT_EQ(window.rows.size(), 1u);
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

TEST_F(WindowInput, StatusLineCountsLengthScanAndKaraoke) {
    std::vector<LibraryTrack> timed(2);
    timed[0].tags.duration = 3000.2;
    timed[1].tags.duration = 599.3;  // 3599.5 s round up to an hour
    window.rows = {&timed[0], &timed[1]};
    window.selection.clear();
    EXPECT_EQ(window.statusText(*media), "2 Titel · 1:00:00");
    timed[1].tags.duration = 599.2;
    EXPECT_EQ(window.statusText(*media), "2 Titel · 59:59");
    timed[1].tags.duration = -9000;  // a negative sum counts as nothing
    EXPECT_EQ(window.statusText(*media), "2 Titel · 0:00");

    window.selection = {"x", "y"};
    EXPECT_EQ(window.statusText(*media), "2 Titel · 0:00   \xC2\xB7   2 ausgewählt");
    media->library->scanning = true;
    media->library->scannedFiles = 17;
    EXPECT_EQ(window.statusText(*media), "2 Titel · 0:00   \xC2\xB7   Lese Musikordner ein … 17");
    media->library->scanning = false;

    media->karaokeEnabled = true;
    {
        std::lock_guard lock(media->karaoke->mutex);
        media->karaoke->paths = {"/a", "/b", "/c"};
        media->karaoke->entries.clear();
        media->karaoke->entries["/a"].found = true;
    }
    EXPECT_EQ(window.statusText(*media), "2 Titel · 0:00   \xC2\xB7   Karaoke: 1 von 3 Titeln geprüft");
    {
        std::lock_guard lock(media->karaoke->mutex);
        media->karaoke->entries["/b"];
        media->karaoke->entries["/c"];
    }
    EXPECT_EQ(window.statusText(*media), "2 Titel · 0:00   \xC2\xB7   Karaoke: 1 von 3 Titeln haben Text");
    window.view = LibraryWindow::Queue;  // the queue is never filtered: the selection shows again
    EXPECT_EQ(window.statusText(*media), "2 Titel · 0:00   \xC2\xB7   2 ausgewählt");
    window.rows.clear();
}

// The playlist popups of the toolbar, found through ImGui's open popup stack.
class PlaylistPopups : public WindowInput {
protected:
    // Text typed into the active field, then Enter.
    void type(const char* text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frames(1);
        key(ImGuiKey_Enter);
        frames(1);
    }
    // Ctrl+A in the active field.
    void selectAll() {
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_A, true);
        frames(1);
        io.AddKeyEvent(ImGuiKey_A, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        frames(1);
    }
};

TEST_F(PlaylistPopups, SaveTheQueueRenameAndDelete) {
    media->enqueue({dir / "music" / "t0.mp3", dir / "music" / "t1.mp3"});
    ASSERT_TRUE(media->library->savePlaylist("Other", {}));
    window.view = LibraryWindow::Queue;
    window.rowSignature.clear();
    frames(2);
    activate(windowNamed("##libmain"), "Als Playlist speichern");
    activate(popup(), "##n");
    type("Fest");
    EXPECT_EQ(media->library->loadPlaylist("Fest").size(), 2u);
    EXPECT_EQ(popup(), nullptr);

    window.view = LibraryWindow::Playlist;
    window.selectedPlaylist = "Fest";
    window.rowSignature.clear();
    frames(2);
    EXPECT_EQ(window.rows.size(), 2u);
    // Renaming onto another playlist's name fails and keeps the popup open.
    activate(windowNamed("##libmain"), "Umbenennen");
    EXPECT_STREQ(window.renameBuffer.data(), "Fest");
    activate(popup(), "##n");
    selectAll();
    type("Other");
    EXPECT_EQ(window.selectedPlaylist, "Fest");
    EXPECT_NE(popup(), nullptr);
    EXPECT_EQ(media->library->loadPlaylist("Fest").size(), 2u);
    activate(popup(), "##n");
    selectAll();
    type("Neu");
    EXPECT_EQ(window.selectedPlaylist, "Neu");
    EXPECT_EQ(media->library->loadPlaylist("Neu").size(), 2u);
    EXPECT_EQ(popup(), nullptr);

    activate(windowNamed("##libmain"), "Löschen");
    ImGuiWindow* question = popup();
    activate(question, "Löschen");
    EXPECT_EQ(window.view, LibraryWindow::All);
    EXPECT_FALSE(std::filesystem::exists(media->library->playlistFile("Neu")));
    EXPECT_TRUE(std::filesystem::exists(media->library->playlistFile("Other")));
}

// The window's workers use the library: stopping them first lets the controller go safely.
TEST_F(WindowInput, StopWorkersWaitsForARunningTask) {
    std::atomic<bool> done{false};
    Library* library = media->library.get();
    const std::filesystem::path file = dir / "music" / "t0.mp3";
    window.restoreTask = std::async(std::launch::async, [library, file, &done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a slow file
        library->refreshTrack(file);
        done = true;
        return RestoreResult{};
    });
    window.stopWorkers();
    EXPECT_TRUE(done);
    media.reset();
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

// Outside names go through ids by index and unformatted text: "##" and "%" in a playlist name change
// nothing, and a huge playlist of garbage lines is drawn clipped with every entry kept.
TEST_F(WindowInput, HostileNamesAndAHugePlaylist) {
    const std::string name = "50% ##x %s";
    std::string text = "#EXTM3U\n";
    const std::string longTitle(2048, 'W');
    for (int i = 0; i < 200000; ++i) {
        switch (i % 4) {
        case 0: text += "/nowhere/" + std::to_string(i) + ".mp3\n"; break;
        case 1: text += "\x01\x02\x1b[31m%s%n##" + std::to_string(i) + "\n"; break;
        case 2: text += "/x/" + longTitle + "\n"; break;
        default: text += (dir / "music" / "t1.mp3").string() + "\n"; break;
        }
    }
    std::filesystem::create_directories(media->library->playlistFile(name).parent_path());
    std::ofstream(media->library->playlistFile(name), std::ios::binary) << text;
    frames(1);

    ImGuiWindow* side = windowNamed("##libside");
    ASSERT_NE(side, nullptr);
    const int index = 0;  // the only playlist
    ImGui::ActivateItemByID(ImHashStr("##pl", 0, ImHashData(&index, sizeof index, side->ID)));
    frames(3);
    EXPECT_EQ(window.view, LibraryWindow::Playlist);
    EXPECT_EQ(window.selectedPlaylist, name);
    ASSERT_EQ(window.rows.size(), 200000u);
    EXPECT_EQ(window.rows[2]->path.native().size(), 3 + longTitle.size());
    EXPECT_EQ(window.rows[3]->tags.title, "Bert");  // a known file keeps its tags

    // Scroll to the end and draw: the clipper draws only what shows.
    window.searchBuffer.fill('\0');
    ImGui::GetIO().AddMouseWheelEvent(0, -100000);
    frames(3);
    EXPECT_EQ(window.rows.size(), 200000u);
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

TEST_F(PlaylistPopups, FoldersPageAddsAndRemovesFolders) {
    window.view = LibraryWindow::Folders;
    window.rowSignature.clear();
    frames(2);
    LibraryRequests requests;
    ImGuiWindow* page = windowNamed("##libmain");
    ASSERT_NE(page, nullptr);
    // The icon button is "##btn" under the scope of its label.
    ImGui::ActivateItemByID(ImHashStr("##btn", 0, ImHashStr("Ordner hinzufügen", 0, page->ID)));
    gui.frame([&] { window.draw(*media, 1.0f, 0.0f, requests); }, true);
    gui.frame([&] { window.draw(*media, 1.0f, 0.0f, requests); }, true);
    EXPECT_TRUE(requests.addFolder);

    // The only folder goes (the files stay), and the rescan drops its tracks.
    const int index = 0;
    ImGui::ActivateItemByID(ImHashStr("##rm", 0, ImHashData(&index, sizeof index, page->ID)));
    frames(2);
    {
        std::lock_guard lock(media->library->mutex);
        EXPECT_TRUE(media->library->folders.empty());
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "music" / "t0.mp3"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!media->library->snapshot()->empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    frames(1);
    window.view = LibraryWindow::All;
    window.rowSignature.clear();
    frames(2);
    EXPECT_TRUE(window.rows.empty());
}

}  // namespace
}  // namespace velm

// The album grid and the album lookup dialog on a real media controller, driven through ImGui's
// input queue (presses and releases in different frames), with loopback MusicBrainz and cover
// stand-ins.
#include "librarywindow/LibraryInputFixture.h"

#include <fstream>

#include <fmt/format.h>

#include "online/MusicServices.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using test::jsonAnswer;
using test::ReceivedRequest;

constexpr const char* kId = "0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5b";

// An MP3 stand-in with an ID3v2.3 tag of text frames, then a few bytes in place of audio.
std::string mp3(const std::vector<std::pair<std::string, std::string>>& frames) {
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string body;
    for (const auto& [id, text] : frames) {
        body += id + be32(static_cast<std::uint32_t>(text.size() + 1)) + std::string(2, '\0') + '\0' + text;
    }
    const auto size = static_cast<std::uint32_t>(body.size());
    std::string tag = "ID3\x03";
    tag += std::string(2, '\0');
    for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((size >> shift) & 0x7F);
    return tag + body + std::string(64, '\0');
}

class AlbumInput : public test::LibraryInputFixture {
protected:
    AlbumInput() : LibraryInputFixture("albumgrid") {}

    void SetUp() override {
        const fs::path music = dir / "music";
        fs::create_directories(music);
        // File names in another order than discs and tracks, and one album title by another artist.
        const struct {
            const char* file;
            const char* title;
            const char* artist;
            const char* disc;
            const char* track;
        } tracks[] = {
            {"a.mp3", "Second disc", "Band", "2", "1"}, {"b.mp3", "Two", "Band", "1", "2"},
            {"c.mp3", "One", "Band", "1", "1"},         {"d.mp3", "Unnumbered", "Band", "", ""},
            {"e.mp3", "Else", "Other", "1", "1"},
        };
        for (const auto& t : tracks) {
            std::vector<std::pair<std::string, std::string>> frames = {
                {"TIT2", t.title}, {"TPE1", t.artist}, {"TALB", "Blue"}};
            if (t.disc[0] != '\0') frames.emplace_back("TPOS", t.disc);
            if (t.track[0] != '\0') frames.emplace_back("TRCK", t.track);
            std::ofstream(music / t.file, std::ios::binary) << mp3(frames);
        }
        openWindow(LibraryWindow::Albums);
        ASSERT_TRUE(scanFolder(music, 5));
        frames(3);
        ASSERT_EQ(window.albums.size(), 2u);
    }

    // The centre of card `index` in the first grid row.
    ImVec2 cardCentre(int index) {
        ImGuiWindow* grid = windowNamed("##albums");
        EXPECT_NE(grid, nullptr);
        if (grid == nullptr) return {};
        return {grid->DC.CursorStartPos.x + 75 + index * (150 + 14), grid->DC.CursorStartPos.y + 75};
    }

    int cardOf(const std::string& artist) {
        for (std::size_t i = 0; i < window.albums.size(); ++i) {
            if (window.albums[i].artist == artist) return static_cast<int>(i);
        }
        return -1;
    }

    // A click without a frame after the release: the dialog's last click ends a test, and a frame
    // after it would have the grid load the cover the save just wrote, which needs GL to upload.
    void click(ImVec2 at, ImGuiMouseButton button = ImGuiMouseButton_Left) {
        gui.moveMouse(at);
        frames(1);
        press(button, true);
        press(button, false);
    }

    // A button in the dialog's last line: the save button first, then the second one.
    ImVec2 dialogButton(int which) {
        ImGuiWindow* dialog = windowNamed("##albumlookup");
        EXPECT_NE(dialog, nullptr);
        if (dialog == nullptr) return {};
        const ImGuiStyle& style = ImGui::GetStyle();
        const float y = dialog->Pos.y + dialog->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2;
        float x = dialog->Pos.x + style.WindowPadding.x + 6;
        if (which == 1) {
            const std::string label = fmt::format("{} ({})", "Ausgewählte speichern", checkedCount());
            x += ImGui::CalcTextSize(label.c_str()).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
        }
        return {x, y};
    }

    int checkedCount() {
        std::lock_guard lock(window.albumMutex);
        int count = 0;
        for (const auto& entry : window.albumFiles) count += entry.checked && entry.match >= 0;
        return count;
    }

    int status() {
        std::lock_guard lock(window.albumMutex);
        return window.albumStatus;
    }

    bool waitFor(int wanted) {
        return framesUntil([&] { return status() == wanted; }, std::chrono::seconds(30));
    }

    test::MusicServices services;
};

TEST_F(AlbumInput, ClickOpensTheAlbumOnlyAfterTheDoubleClickTime) {
    const int band = cardOf("Band");
    click(cardCentre(band));
    EXPECT_TRUE(window.selectedAlbum.empty());  // a second click may still follow
    frames(30);                                 // half a second at 60 frames per second
    EXPECT_EQ(window.selectedAlbum, "Band\nBlue");
}

TEST_F(AlbumInput, DoubleClickPlaysDiscOneFirstWithShuffleOff) {
    media->playlist.setShuffle(true, 7);
    const int band = cardOf("Band");
    gui.moveMouse(cardCentre(band));
    frames(1);
    for (int i = 0; i < 2; ++i) {
        press(ImGuiMouseButton_Left, true);
        press(ImGuiMouseButton_Left, false);
    }
    frames(30);
    EXPECT_TRUE(window.selectedAlbum.empty());  // the double click does not open the album
    EXPECT_FALSE(media->playlist.shuffle);
    std::vector<std::string> order;
    for (const Track& track : media->playlist.tracks) order.push_back(track.path.filename().string());
    EXPECT_EQ(order, (std::vector<std::string>{"d.mp3", "c.mp3", "b.mp3", "a.mp3"}));
    EXPECT_EQ(media->playlist.current, 0u);
}

TEST_F(AlbumInput, CardMenuStartsTheLookupThenSaveAndClose) {
    services.releaseSearch = [](const ReceivedRequest&) {
        return jsonAnswer(fmt::format(R"({{"releases":[{{"id":"{}","title":"Blue","artist-credit":[{{"name":"Band"}}],
            "track-count":4,"score":100,"media":[{{"format":"CD"}},{{"format":"CD"}}]}}]}})", kId));
    };
    services.release = [](const ReceivedRequest&) {
        return jsonAnswer(fmt::format(R"({{"id":"{}","title":"Blue","date":"1999","artist-credit":[{{"name":"Band"}}],
            "media":[{{"position":1,"tracks":[{{"position":1,"title":"One"}},{{"position":2,"title":"Two"}}]}},
                     {{"position":2,"tracks":[{{"position":1,"title":"Second disc"}}]}}]}})", kId));
    };
    click(cardCentre(cardOf("Band")), ImGuiMouseButton_Right);
    ImGuiWindow* menu = popup();
    ASSERT_NE(menu, nullptr);
    click(ImVec2(menu->Pos.x + 30, menu->Pos.y + ImGui::GetStyle().WindowPadding.y + 6));
    ASSERT_TRUE(window.albumLookupOpen);
    ASSERT_TRUE(waitFor(3));
    {
        std::lock_guard lock(window.albumMutex);
        std::vector<std::string> names;
        for (const auto& entry : window.albumFiles) names.push_back(entry.file.filename().string());
        EXPECT_EQ(names, (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3", "d.mp3"}));  // path order
    }
    frames(2);
    EXPECT_EQ(std::string(window.albumField.data()), "Blue");
    EXPECT_EQ(std::string(window.artistField.data()), "Band");
    ASSERT_EQ(checkedCount(), 3);  // the unnumbered file has no track on the release

    click(dialogButton(0));
    ASSERT_TRUE(waitFor(7));
    {
        std::lock_guard lock(window.albumMutex);
        EXPECT_EQ(window.albumStatusText(), "Alle 3 Dateien gespeichert.");
    }
    EXPECT_EQ(media->library->snapshot()->size(), 5u);
    click(dialogButton(1));  // "Schließen"
    EXPECT_FALSE(window.albumLookupOpen);
}

TEST_F(AlbumInput, CancelDuringASaveStopsAndCloses) {
    services.releaseSearch = [](const ReceivedRequest&) {
        return jsonAnswer(fmt::format(R"({{"releases":[{{"id":"{}","title":"Blue","score":100}}]}})", kId));
    };
    services.release = [](const ReceivedRequest&) {
        return jsonAnswer(fmt::format(
            R"({{"id":"{}","title":"Blue","media":[{{"position":1,"tracks":[{{"position":1,"title":"One"}}]}}]}})", kId));
    };
    services.picture = [](const ReceivedRequest&) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return test::answer(200, "image/png", test::pngPicture());
    };
    window.startAlbumLookup({dir / "music" / "c.mp3"}, "", "");
    ASSERT_TRUE(waitFor(3));
    frames(2);
    click(dialogButton(0));
    ASSERT_EQ(status(), 6);
    frames(1);
    click(dialogButton(1));  // "Abbrechen"
    EXPECT_FALSE(window.albumLookupOpen);
    EXPECT_EQ(status(), 7);
    std::lock_guard lock(window.albumMutex);
    EXPECT_EQ(window.albumStatusText(), "Abgebrochen nach 0 Dateien.");
}

}  // namespace
}  // namespace velm

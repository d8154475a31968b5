// The track context menu driven through ImGui's input queue without a display: a right click on a
// row, then "Vorherige Tags wiederherstellen" brings back the tags a batch wrote (read by ffprobe).
#include "librarywindow/TagWindowFixture.h"

#include <imgui_internal.h>

#include "library/TagWriter.h"

namespace velm {
namespace {

class TrackMenu : public test::TagWindowFixture {
protected:
    void press(ImVec2 at, int button) {
        gui.moveMouse(at);
        frames(1);
        ImGui::GetIO().AddMouseButtonEvent(button, true);
        frames(1);
        ImGui::GetIO().AddMouseButtonEvent(button, false);
        frames(2);
    }

    // The centre of the first row of the track table.
    ImVec2 firstRow() {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
            ImGuiTable* t = g.Tables.TryGetMapData(i);
            if (t != nullptr && t->InnerWindow != nullptr && std::string_view(t->InnerWindow->Name).find("##tracks") != std::string_view::npos &&
                t->LastFrameActive == g.FrameCount) {
                const float height = t->RowPosY2 - t->RowPosY1;
                const int last = static_cast<int>(window.rows.size()) - 1;
                return {t->OuterRect.Min.x + 40, t->RowPosY1 - static_cast<float>(last) * height + height / 2};
            }
        }
        ADD_FAILURE() << "no track table";
        return {};
    }

    // The centre of the open popup's menu item with this label, found by hovering down the popup.
    bool clickMenuItem(const char* label) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ImGuiWindow* popup = g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
        if (popup == nullptr) return false;
        const ImGuiID id = popup->GetID(label);
        for (float y = popup->Pos.y + 2; y < popup->Pos.y + popup->Size.y; y += 4) {
            const ImVec2 at(popup->Pos.x + 30, y);
            gui.moveMouse(at);
            frames(1);
            if (g.HoveredId == id) {
                press(at, 0);
                return true;
            }
        }
        return false;
    }
};

TEST_F(TrackMenu, RestoreBringsThePreviousTagsBack) {
    const std::filesystem::path music = dir / "music";
    std::filesystem::create_directories(music);
    std::filesystem::path file = make({"k.mp3", "Kilo Song", "Anna"});
    std::filesystem::rename(file, music / "k.mp3");
    file = music / "k.mp3";
    TrackTags tags = readTags(file);
    tags.album = "Neu";
    ASSERT_EQ(writeTags(file, tags, std::nullopt, media->library->backupDir()), "");
    ASSERT_EQ(test::ffprobeTag(file, "album"), "Neu");

    media->library->addFolder(music);
    waitFor([&] { return media->library->snapshot()->size() == 1; });
    window.open = true;
    frames(3);
    press(firstRow(), 1);
    ASSERT_TRUE(clickMenuItem("Vorherige Tags wiederherstellen"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (message.empty() && std::chrono::steady_clock::now() < deadline) frames(1);
    EXPECT_EQ(message, "Tags wiederhergestellt: 1");
    EXPECT_EQ(test::ffprobeTag(file, "album"), "");
    EXPECT_EQ(test::ffprobeTag(file, "title"), "Kilo Song");
}

}  // namespace
}  // namespace velm

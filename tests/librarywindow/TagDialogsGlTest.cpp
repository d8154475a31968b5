// The tag editor and the batch completion inside the whole interface on the test display, with the
// lookup seam on loopback stand-ins: pictures of the editor for one and three files with proposals
// and of the batch mid-search and done (tag-*.png in the build folder, to be looked at), and input
// through ImGui's queue (press and release in different frames): a proposal taken, "übernehmen",
// "Speichern", and "Abbrechen" while the batch still searches.
#include "librarywindow/TagCompletionFixture.h"

#include <imgui_internal.h>

#include <atomic>
#include <memory>
#include <optional>

#include "UiHarness.h"
#include "library/TagWriter.h"
#include "support/TestPaths.h"

namespace velm {
namespace {

using test::PlannedFile;

constexpr int kWidth = 940;
constexpr int kHeight = 680;

class TagDialogs : public test::TagCompletionFixture {
protected:
    void SetUp() override {
        TagCompletionFixture::SetUp();
        ASSERT_TRUE(harness.open(kWidth, kHeight)) << harness.error;
        ASSERT_TRUE(harness.showPicture()) << harness.error;
        harness.addMedia(dir / "uidata");
        harness.context.focused = true;
        harness.context.idleSeconds = 0;
        for (int i = 0; i < 12; ++i) harness.frame(0.5f);  // past the splash
        library().tagLookup = window.tagLookup;
    }

    LibraryWindow& library() { return harness.ui->library; }

    void framesUntil(const std::function<bool()>& done, int seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline) harness.frame();
        ASSERT_TRUE(done()) << "timed out";
    }

    void picture(const std::string& name) {
        for (int i = 0; i < 3; ++i) harness.frame();
        EXPECT_TRUE(harness.writePng(std::filesystem::path(velm::test::binaryDir()) / ("tag-" + name + ".png")));
    }

    static ImGuiWindow* windowNamed(std::string_view part) {
        for (ImGuiWindow* w : GImGui->Windows) {
            if (w->WasActive && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
        }
        return nullptr;
    }

    // Moves the mouse along a line until ImGui reports the item with this label (in the window's own
    // id scope) hovered; then clicks it there.
    bool clickItem(const char* windowName, const char* label, ImVec2 from, ImVec2 to, int steps = 60) {
        ImGuiWindow* owner = ImGui::FindWindowByName(windowName);
        if (owner == nullptr) return false;
        const ImGuiID id = owner->GetID(label);
        for (int step = 0; step <= steps; ++step) {
            const float t = static_cast<float>(step) / static_cast<float>(steps);
            const ImVec2 at(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
            harness.mouseTo(at.x, at.y);
            harness.frame();
            if (GImGui->HoveredId == id) {
                harness.click(at.x, at.y);
                harness.frame();
                return true;
            }
        }
        ADD_FAILURE() << "not found: " << label << " hovered window "
                      << (GImGui->HoveredWindow != nullptr ? GImGui->HoveredWindow->Name : "none") << " from " << from.x << ","
                      << from.y << " to " << to.x << "," << to.y;
        return false;
    }

    // A row of buttons at the height of the item below `above` (a child window), scanned left to right.
    bool clickFooterButton(const char* windowName, ImGuiWindow* above, const char* label) {
        ImGuiWindow* owner = ImGui::FindWindowByName(windowName);
        const float y = above->Pos.y + above->Size.y + GImGui->Style.ItemSpacing.y + ImGui::GetFrameHeight() / 2;
        return clickItem(windowName, label, ImVec2(owner->Pos.x + 4, y), ImVec2(owner->Pos.x + owner->Size.x - 4, y));
    }

    test::UiHarness harness;
};

TEST_F(TagDialogs, EditorTakesAProposalAndItsCoverAndSaves) {
    const std::filesystem::path file = make({"k.mp3", "Kilo Song", "Anna", true, 80});
    library().openTagEditor({file}, *harness.media);
    ImGuiWindow* cands = nullptr;
    harness.frame();
    ASSERT_NE(ImGui::FindWindowByName("##tageditor"), nullptr);
    library().startTagSearch();
    framesUntil([&] { return library().selectedCandidate == 0 && library().onlineCover.texture; });
    picture("editor-one");

    // Take the second line's proposal: it has the same cover, so the download starts over.
    TagCandidate second = library().candidates.front();
    second.tags.album = "Zweites Album";
    second.score = 70;
    library().candidates.push_back(second);
    harness.frame();
    cands = windowNamed("##cands");
    ASSERT_NE(cands, nullptr);
    const float line = ImGui::GetTextLineHeightWithSpacing();
    harness.click(cands->Pos.x + 60, cands->Pos.y + GImGui->Style.WindowPadding.y + line * 1.5f);
    harness.frame();
    EXPECT_EQ(library().selectedCandidate, 1);
    EXPECT_EQ(library().tagRows[2].proposal, "Zweites Album");
    framesUntil([&] { return library().onlineCover.texture && !library().coverTask.valid(); });
    EXPECT_TRUE(library().useOnlineCover) << "no cover in the file: pre-checked";

    // "übernehmen" off and on again, then "Speichern".
    ImGuiWindow* fields = windowNamed("##fields");
    ASSERT_NE(fields, nullptr);
    const float x = fields->Pos.x + fields->Size.x + 16 + 10;
    ASSERT_TRUE(clickItem("##tageditor", "übernehmen", ImVec2(x, fields->Pos.y), ImVec2(x, fields->Pos.y + 420), 50));
    EXPECT_FALSE(library().useOnlineCover);
    ASSERT_TRUE(clickItem("##tageditor", "übernehmen", ImVec2(x, fields->Pos.y), ImVec2(x, fields->Pos.y + 420), 50));
    EXPECT_TRUE(library().useOnlineCover);
    ASSERT_TRUE(clickFooterButton("##tageditor", windowNamed("##cands"), "Speichern"));
    framesUntil([&] { return !library().tagEditorOpen; });
    const TrackTags tags = readTags(file);
    EXPECT_EQ(tags.title, "Kilo Song");
    EXPECT_EQ(tags.album, "Zweites Album");
    EXPECT_TRUE(tags.hasCover);
    EXPECT_TRUE(latestTagBackup(file, harness.media->library->backupDir()).has_value());

    std::vector<std::filesystem::path> three;
    for (const char* name : {"l.mp3", "m.mp3", "n.flac"}) three.push_back(make({name, std::string(name, 1) + "ima Song", "Anna", true, 80}));
    library().openTagEditor(three, *harness.media);
    library().startTagSearch();
    framesUntil([&] { return library().selectedCandidate == 0 && !library().coverTask.valid(); });
    picture("editor-three");
}

TEST_F(TagDialogs, BatchPicturesAndCancelWhileSearching) {
    std::vector<std::filesystem::path> files;
    for (const char* name : {"o.mp3", "p.mp3", "q.mp3", "r.mp3", "s.mp3"}) {
        files.push_back(make({name, std::string(name, 1) + "scar Song", "Anna", true, 80}));
    }
    // The first file is answered at once; every later search is held until the click is done, so the
    // search still runs when the button is met however slowly the frames are drawn.
    const auto released = std::make_shared<std::atomic<bool>>(false);
    const auto asked = std::make_shared<std::atomic<int>>(0);
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { flag->store(true); }  // whatever way the test ends, the server's handler returns
    } releaseAtEnd{released};
    services.recordings = [this, released, asked](const test::ReceivedRequest& request) {
        const bool first = asked->fetch_add(1) == 0;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!first && !released->load() && std::chrono::steady_clock::now() < bound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return recordingAnswer(test::queryValue(request, "query"));
    };
    library().startBatch(files, *harness.media);
    framesUntil([&] { return library().batchDone.load() >= 1 && asked->load() >= 2; });  // the second one is held
    picture("batch-searching");
    ImGuiWindow* batch = ImGui::FindWindowByName("##tagbatch");
    ASSERT_NE(batch, nullptr);
    // The button row is the window's last line.
    const float y = batch->DC.CursorPosPrevLine.y + batch->DC.PrevLineSize.y / 2;
    ASSERT_TRUE(clickItem("##tagbatch", "Abbrechen", ImVec2(batch->Pos.x + 4, y), ImVec2(batch->Pos.x + batch->Size.x - 4, y)));
    EXPECT_FALSE(library().batchOpen);
    // The click cancels the search held at the server: it ends without waiting for its answer.
    waitFor([&] { return library().batchDone.load() == 2; });
    released->store(true);  // the held answers may go; a batch that went on would take them
    library().stopWorkers();
    EXPECT_EQ(library().batchDone.load(), 2) << "only the lookup running at the click ends";

    library().startBatch({files[0], files[1]}, *harness.media);
    framesUntil([&] { return library().batchDone.load() == 2; });
    picture("batch-done");
}

}  // namespace
}  // namespace velm

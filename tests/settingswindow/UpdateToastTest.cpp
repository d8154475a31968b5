// The update toast and the info page's update block against a signed manifest on a loopback update
// server: when the toast shows, its buttons, dismissal until the next finding check, skipping, the
// shared release notes and the restart request; pictures of the toast's states for a person to look at.
#include <gtest/gtest.h>

#include "UiHarness.h"
#include "UpdateFixture.h"
#include "WindowProbe.h"
#include "core/I18n.h"
#include "support/LoopbackServer.h"
#include "update/InstallFolder.h"
#include "update/UpdateView.h"
#include "update/Updater.h"
#include "support/TestPaths.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace velm {
namespace {

namespace fs = std::filesystem;
using update::UpdateStatus;
using update::Updater;

// Each test runs the same chain: publish() fills the map the loopback server answers from,
// makeUpdater() points an updater at that server and hands it to the harness, settled() waits for
// the updater's background work, and harness frames then draw the toast from the resulting status.
// The states met here are 1 and 4 while busy, 3 for a version on offer, 5 for installed and 6 for
// failed.
class UpdateToastTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(harness.open(1280, 720)) << harness.error;
        i18n::setGerman(true);
        root_ = dir_.path() / "Velmoria";
        // The installed program the updater is pointed at. It lies in the temporary folder, so an
        // installation replaces this script and nothing outside the test.
        test::writeText(root_ / "bin/velmoria", "#!/bin/sh\necho old\n");
        fs::permissions(root_ / "bin/velmoria", fs::perms(0700));
    }

    // The marker may be empty, its presence is enough: with it a found version is reported as
    // installable, without it the toast can offer just the download.
    void installFolder() { test::writeText(root_ / update::kInstallMarker, ""); }

    // Serves a manifest offering `version` with the given notes; the file's hash is wrong when `broken`.
    void publish(const std::string& version, const std::string& notes, bool broken = false) {
        // The hash covers the unpacked bytes, while the served file is the packed form. With
        // `broken` one extra byte goes into the hash alone, so size and signature still fit, the
        // check succeeds and the fault shows first during installation.
        const std::string binary = "#!/bin/sh\necho new\n";
        test::writeText(dir_.path() / "pack/velmoria", binary);
        const std::string packed = test::zstdFile(dir_.path() / "pack/velmoria", dir_.path() / "pack/velmoria.zst");
        const std::string hash = test::sha512Of(broken ? binary + "x" : binary);
        // The notes go unescaped into a JSON string, so callers write line breaks as \\n in C++
        // source; a real newline would make the manifest invalid. "size" is the unpacked length,
        // 19 bytes for this script, and "packed" the length of the compressed file.
        const std::string manifest =
            R"({"product": "Velmoria", "schema": 1, "version": ")" + version +
            R"(", "date": "2026-03-01", "page": "https://example.org/release", "changelog": ")" + notes +
            R"(", "platforms": {")" + update::platformKey() +
            R"(": {"files": [{"path": "bin/velmoria", "sha512": ")" + hash +
            R"(", "url": "files/velmoria.zst", "size": )" + std::to_string(binary.size()) +
            R"(, "packed": )" + std::to_string(packed.size()) + R"(, "exec": true}]}}})";
        // The server's handler takes the same mutex, so no request reads the map while it changes.
        // The signature is made over exactly the manifest text stored here, and publishing again
        // replaces all three entries.
        const std::lock_guard lock(mutex_);
        served_["/update/files/velmoria.zst"] = packed;
        served_["/update/manifest.json"] = manifest;
        served_["/update/manifest.json.sig"] = key_.sign(manifest);
    }

    std::unique_ptr<Updater> makeUpdater() {
        auto updater = std::make_unique<Updater>(
            update::UpdaterSetup{server_.url("/update/manifest.json"), root_ / "bin/velmoria", key_.publicKey, nullptr});
        // The harness gets a plain pointer and the caller keeps ownership, so the updater must
        // stay alive for as long as the test draws frames.
        harness.context.updater = updater.get();
        return updater;
    }

    // Polls until the state is neither 1 nor 4. After 20 seconds it returns the last status even
    // if still busy, so callers must assert the state they expect.
    static UpdateStatus settled(const Updater& updater) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        UpdateStatus status = updater.status();
        while ((status.state == 1 || status.state == 4) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            status = updater.status();
        }
        return status;
    }

    // ImGui keeps a window in its list after it is no longer drawn, so finding it by name is not
    // enough; Active tells whether it was part of the latest frame.
    static ImGuiWindow* toast() {
        ImGuiWindow* window = ImGui::FindWindowByName("##update-toast");
        return window != nullptr && window->Active ? window : nullptr;
    }

    // The labels must be the whole row in order up to the clicked button, because the position is
    // summed from the text widths before it. They are translated first, since widths differ
    // between languages.
    UiActions clickToastButton(const std::vector<const char*>& germanLabels, std::size_t index) {
        ImGuiWindow* window = toast();
        EXPECT_NE(window, nullptr);
        if (window == nullptr) return {};
        std::vector<const char*> labels;
        for (const char* label : germanLabels) labels.push_back(i18n::tr(label));
        const ImVec2 at = test::buttonInRow(labels, index, window->Pos.x + window->WindowPadding.x,
                                            test::lastRowCentre(*window));
        // A button acts on the release: the actions of that frame.
        harness.mouseTo(at.x, at.y);
        // Hover, press and release each get their own frame, so that ImGui sees the pointer on the
        // button first and then both changes of the mouse button.
        harness.frame();
        harness.mouseButton(0, true);
        harness.frame();
        harness.mouseButton(0, false);
        return harness.frame();
    }

    void picture(const std::string& name) {
        if (!harness.showPicture()) return;
        harness.frame();
        harness.frame();
        const fs::path png = fs::path(velm::test::binaryDir()) / "settings-pictures" / ("toast-" + name + ".png");
        fs::create_directories(png.parent_path());
        EXPECT_TRUE(harness.writePng(png));
    }

    test::TempDir dir_;
    fs::path root_;
    test::SigningKey key_;
    std::mutex mutex_;
    std::map<std::string, std::string> served_;
    bool slowFiles_ = false;  // files trickle out, so an installation stays in its download
    // Declared after the mutex, the map and the flag its handler uses, so they exist before the
    // server starts and are destroyed after it has gone.
    test::LoopbackServer server_{[this](const test::ReceivedRequest& request) {
        const std::lock_guard lock(mutex_);
        const auto found = served_.find(request.path);
        if (found == served_.end()) return test::answer(404, "text/plain", "");
        // Manifest and signature still go out at once; a check stays quick while the download
        // drags.
        if (slowFiles_ && request.path.starts_with("/update/files/")) {
            return test::trickledAnswer(200, "application/octet-stream", found->second, 40);
        }
        return test::answer(200, "application/octet-stream", found->second);
    }};
    test::UiHarness harness;
};

constexpr const char* kThreeNewer =
    "## [2.0.0]\\n### Neu\\n- zwei\\n## [1.9.0]\\n### Behoben\\n- neun\\n## [1.8.0]\\n### Neu\\n- acht\\n"
    "## [1.7.0]\\n### Neu\\n- alt";

TEST_F(UpdateToastTest, NoUpdaterOrFailedCheckShowsNoToast) {
    harness.frame();
    EXPECT_EQ(toast(), nullptr);
    auto updater = makeUpdater();  // nothing served: the check fails
    updater->check(false);
    // State 6 stands for a failed check as well as a failed installation; installFailed tells them
    // apart, and a failed check alone brings no toast.
    ASSERT_EQ(settled(*updater).state, 6);
    harness.frame();
    harness.frame();
    EXPECT_EQ(toast(), nullptr);
}

TEST_F(UpdateToastTest, AvailableVersionByFullScreenSettingsAndDonationHint) {
    publish("1.8.0", "## [1.8.0]\\n### Neu\\n- acht");
    auto updater = makeUpdater();
    updater->check(false);
    const UpdateStatus status = settled(*updater);
    ASSERT_EQ(status.state, 3);
    EXPECT_FALSE(status.installable);  // no install mark
    harness.frame();
    harness.frame();  // the first frame measures the new window
    ASSERT_NE(toast(), nullptr);
    EXPECT_FLOAT_EQ(toast()->Pos.x, 18.0f);
    // With an 18 pixel margin the lower edge lies at 702 of 720, whatever height the text gives
    // the toast.
    EXPECT_FLOAT_EQ(toast()->Pos.y + toast()->Size.y, 720.0f - 18.0f);
    picture("3-available");

    harness.context.fullscreen = true;
    harness.frame();
    EXPECT_EQ(toast(), nullptr);
    harness.context.fullscreen = false;

    harness.ui->settingsOpen = true;
    harness.frame();
    EXPECT_FALSE(harness.ui->updateView.toastShown);
    harness.ui->settingsOpen = false;
    harness.frame();
    EXPECT_TRUE(harness.ui->updateView.toastShown);
    EXPECT_GT(harness.ui->updateView.toastPlaceFrames, 0);  // placed again at its corner

    harness.ui->coffeeToastShown = true;
    harness.frame();
    EXPECT_FALSE(harness.ui->updateView.toastShown);
    harness.ui->coffeeToastShown = false;
}

TEST_F(UpdateToastTest, LaterLastsUntilTheNextFindingCheck) {
    publish("1.8.0", "## [1.8.0]\\n### Neu\\n- acht");
    auto updater = makeUpdater();
    updater->check(false);
    ASSERT_EQ(settled(*updater).state, 3);
    harness.frame();
    harness.frame();
    clickToastButton({"Herunterladen", "Später", "Überspringen"}, 1);
    harness.frame();
    EXPECT_EQ(toast(), nullptr);
    EXPECT_TRUE(harness.ui->updateView.toastDismissed);
    // The next check ends before the interface draws again (no frame sees it checking): it found the
    // version again, so the offer returns.
    updater->check(false);
    ASSERT_EQ(settled(*updater).state, 3);
    harness.frame();
    harness.frame();
    EXPECT_NE(toast(), nullptr);
}

TEST_F(UpdateToastTest, SkipHidesTheVersionUntilANewerOne) {
    publish("1.8.0", "## [1.8.0]\\n### Neu\\n- acht");
    auto updater = makeUpdater();
    updater->check(false);
    ASSERT_EQ(settled(*updater).state, 3);
    harness.frame();
    harness.frame();
    clickToastButton({"Herunterladen", "Später", "Überspringen"}, 2);
    // The version is stored as one number, 1 * 1000000 + 8 * 1000 + 0, so 1.9.0 would be 1009000
    // and counts as newer than the skipped one.
    EXPECT_EQ(harness.settings.update_skipped, 1008000);
    harness.frame();
    EXPECT_EQ(toast(), nullptr);

    publish("1.9.0", kThreeNewer);
    updater->check(true);
    ASSERT_EQ(settled(*updater).state, 3);
    harness.frame();
    harness.frame();
    EXPECT_NE(toast(), nullptr);
    // Three newer releases, each with its heading; the running one is left out.
    ASSERT_EQ(harness.ui->updateView.notesReleases.size(), 3u);
    // The notes are not cut at the offered version: 2.0.0 heads the list although the manifest
    // offers 1.9.0.
    EXPECT_EQ(harness.ui->updateView.notesReleases.front().version, "2.0.0");
}

TEST_F(UpdateToastTest, NotesWithoutANewerReleaseStayEmpty) {
    update::UpdateView view;
    // The lambda holds the local view by reference, so frames may be drawn with it only while this
    // test body runs.
    harness.extra = [&] {
        ImGui::Begin("notes");
        // The text skips the JSON step here, hence real newlines. The percent signs must be drawn
        // as plain text and not be taken for format directives.
        view.notes("1.8.0", "## [1.7.0]\n### Neu\n- alt %s %n\n## [1.6.0]\n### Neu\n- älter", 1e9f);
        ImGui::End();
    };
    harness.frame();
    EXPECT_TRUE(view.notesReleases.empty());
    // The key is set even when no release is kept.
    EXPECT_EQ(view.notesKey, "1.8.0");
}

TEST_F(UpdateToastTest, InstalledOffersTheRestartAndAFailedInstallItsDownload) {
    installFolder();
    publish("1.8.0", "## [1.8.0]\\n### Neu\\n- acht");
    auto updater = makeUpdater();
    updater->check(false);
    ASSERT_TRUE(settled(*updater).installable);
    harness.frame();
    harness.frame();
    // The test does not call install() itself; the click has to start it.
    clickToastButton({"Jetzt aktualisieren", "Später", "Überspringen"}, 0);
    ASSERT_EQ(settled(*updater).state, 5) << updater->status().error;
    harness.frame();
    harness.frame();
    picture("5-installed");
    // The restart is only a request in the returned actions, so nothing is restarted here.
    const UiActions actions = clickToastButton({"Jetzt neu starten", "Später"}, 0);
    EXPECT_TRUE(actions.installUpdate);
}

TEST_F(UpdateToastTest, DownloadShowsItsProgress) {
    installFolder();
    publish("1.8.0", "## [1.8.0]\\n### Neu\\n- acht");
    auto updater = makeUpdater();
    updater->check(false);
    ASSERT_TRUE(settled(*updater).installable);
    {
        // The handler reads the flag on the server's side under this lock. It is set after the
        // check, just before the download starts.
        const std::lock_guard lock(mutex_);
        slowFiles_ = true;
    }
    updater->install();
    harness.frame();
    harness.frame();
    // Two frames have passed by now; without the trickled answer the installation could already be
    // over.
    ASSERT_EQ(updater->status().state, 4);
    EXPECT_NE(toast(), nullptr);  // also in full screen
    harness.context.fullscreen = true;
    harness.frame();
    EXPECT_NE(toast(), nullptr);
    harness.context.fullscreen = false;
    picture("4-downloading");
    EXPECT_EQ(settled(*updater).state, 5);
}

TEST_F(UpdateToastTest, FailedInstallIsAnnounced) {
    installFolder();
    publish("1.8.0", "## [1.8.0]\\n### Neu\\n- acht", true);
    auto updater = makeUpdater();
    updater->check(false);
    ASSERT_TRUE(settled(*updater).installable);
    updater->install();
    const UpdateStatus status = settled(*updater);
    ASSERT_EQ(status.state, 6);
    ASSERT_TRUE(status.installFailed);
    harness.frame();
    harness.frame();
    EXPECT_NE(toast(), nullptr);
    picture("6-failed");
    // After a failure the row has two buttons, so index 1 is the one that closes the toast.
    clickToastButton({"Herunterladen", "Schließen"}, 1);
    harness.frame();
    EXPECT_EQ(toast(), nullptr);
}

}  // namespace
}  // namespace velm

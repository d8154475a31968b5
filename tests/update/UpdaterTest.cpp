// Whole checks and installations against a loopback update server with a manifest signed by a key made
// at test time, on an install folder in a temporary folder; relaunch of a fake executable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "UpdateFixture.h"
#include "core/Log.h"
#include "support/LoopbackServer.h"
#include "update/InstallFolder.h"
#include "update/Relaunch.h"
#include "update/Updater.h"
#include "support/TestPaths.h"

namespace velm::update {
namespace {

namespace fs = std::filesystem;
using test::quoted;

// Makes every folder look unwritable, which must turn an offer into one for manual installation
// only. Writing itself is left to the base class.
class NoWriteLayer : public FileLayer {
public:
    bool canWriteIn(const fs::path&) override { return false; }
};

// A "lib" folder that refuses new files, as a folder of another owner would (root ignores permissions).
class NoWriteInLib : public FileLayer {
public:
    // Only the last part of the path counts, so a folder named "lib" is locked at any depth, and
    // other folders get the base class's answer.
    bool canWriteIn(const fs::path& folder) override { return folder.filename() != "lib" && FileLayer::canWriteIn(folder); }
    std::error_code writeFile(const fs::path& path, std::span<const std::uint8_t> bytes) override {
        // Refuses the same folder as canWriteIn, so the question and the attempt give the same
        // answer.
        if (path.parent_path().filename() == "lib") return std::make_error_code(std::errc::permission_denied);
        return FileLayer::writeFile(path, bytes);
    }
};

// SetUp lays out an old installation, publish() fills served_ with packed files and a signed
// manifest, and server_ answers from served_. setup() points an Updater at that server and folder;
// the tests then compare status, log and folder content.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log goes into the test's own folder, where logText() reads the messages back.
        log::openFile(dir_ / "log.txt");
        root_ = dir_ / "Velmoria";
        // The mark is what makes this an install folder; a test that removes it gets offers for
        // manual installation only.
        test::writeText(root_ / kInstallMarker, "");
        for (const auto& [path, text] : oldFiles()) test::writeText(root_ / path, text);
        // Differs on purpose from the 0755 expected after an update, so the test can tell that the
        // installation sets the mode.
        fs::permissions(root_ / "bin/velmoria", fs::perms(0700));
        // The zstd program needs the old library as a file to make the patch from. It lies outside
        // root_, so it never counts as installed.
        test::writeText(dir_ / "pack/lib-old", oldFiles().at("lib/libvelm.so"));
    }

    // Built anew on each call, but always with the same bytes, since sampleText depends only on
    // size and seed. So the same function serves for setup, for patches and for comparison.
    static std::map<std::string, std::string> oldFiles() {
        return {{"bin/velmoria", "#!/bin/sh\necho old\n"},
                {"lib/libvelm.so", test::sampleText(200000, 3)},
                {"lib/libother.so", "other old"},
                {"lib/libthird.so", "third old"},
                {"share/velmoria/current.txt", "current"}};
    }

    // Against oldFiles() four files change, added.txt is new and current.txt stays the same, so an
    // update installs five files. The library differs in 3000 of 200000 bytes, which makes a patch
    // worthwhile.
    static std::map<std::string, std::string> newFiles() {
        std::string lib = oldFiles().at("lib/libvelm.so");
        lib.replace(5000, 3000, test::sampleText(3000, 4));
        return {{"bin/velmoria", "#!/bin/sh\necho new\n"},
                {"lib/libvelm.so", lib},
                {"lib/libother.so", "other new"},
                {"lib/libthird.so", "third new"},
                {"share/velmoria/current.txt", "current"},
                {"share/velmoria/added.txt", "added"}};
    }

    // A manifest entry for one more file of the update, with the content of "added.txt".
    static std::string extraEntry(const std::string& path) {
        const std::string added = newFiles().at("share/velmoria/added.txt");
        // The path goes into the JSON without escaping, so it must not contain quotes or
        // backslashes. The packed size is only an upper limit for the download and may be far
        // larger than the real frame.
        return R"({"path": ")" + path + R"(", "sha512": ")" + test::sha512Of(added) +
               R"(", "url": "files/added.txt.zst", "size": )" + std::to_string(added.size()) + R"(, "packed": 100000})";
    }

    // Compresses the new files (and a patch for the library) and serves a signed manifest for them.
    void publish(const std::string& version = "1.8.0", const std::string& extraFile = "", bool brokenPatch = false) {
        std::string files;
        // The map is sorted by path, so the manifest lists bin/velmoria, libother.so, libthird.so,
        // libvelm.so, added.txt, current.txt. Tests that fail or hang at a certain file depend on
        // this order.
        for (const auto& [path, text] : newFiles()) {
            // Packed files are served under their bare names, so two new files must not share a
            // name even in different folders.
            const std::string name = fs::path(path).filename().string();
            test::writeText(dir_ / "pack" / name, text);
            const std::string packed = test::zstdFile(dir_ / "pack" / name, dir_ / "pack" / (name + ".zst"));
            served_["/update/files/" + name + ".zst"] = packed;
            std::string patches;
            if (path == "lib/libvelm.so") {
                std::string patch = test::zstdPatch(dir_ / "pack/lib-old", dir_ / "pack" / name, dir_ / "pack/lib.patch");
                // Flips one bit in the middle and leaves the length alone, so the manifest's patch
                // size still fits and the damage shows only when the patch is used.
                if (brokenPatch) patch[patch.size() / 2] = static_cast<char>(patch[patch.size() / 2] ^ 0x40);
                served_["/update/files/lib.patch"] = patch;
                patches = R"(, "patches": [{"from": ")" + test::sha512Of(oldFiles().at(path)) +
                          R"(", "url": "files/lib.patch", "size": )" + std::to_string(patch.size()) + "}]";
                // Kept, like packedSizes_, for the tests that work out the expected number of
                // downloaded bytes.
                patchSize_ = patch.size();
            }
            if (!files.empty()) files += ",";
            files += R"({"path": ")" + path + R"(", "sha512": ")" + test::sha512Of(text) +
                     R"(", "url": "files/)" + name + R"(.zst", "size": )" + std::to_string(text.size()) +
                     R"(, "packed": )" + std::to_string(packed.size()) +
                     (path == "bin/velmoria" ? R"(, "exec": true)" : "") + patches + "}";
            packedSizes_[path] = packed.size();
        }
        // The text may hold several entries already joined by commas; it ends up behind the
        // regular files.
        if (!extraFile.empty()) files += "," + extraFile;
        // In the raw string "\n" stays a JSON escape and becomes a line feed only when the
        // manifest is parsed.
        const std::string manifest = R"({"product": "Velmoria", "schema": 1, "version": ")" + version +
                                     R"(", "date": "2026-03-01", "page": "https://example.org/release",
            "changelog": "## [)" + version + R"(]\n### Neu\n- alles", "platforms": {"macos": {"files": []}, ")" +
                                     platformKey() + R"(": {"download": "http://example.org/plain", "files": [)" +
                                     files + "]}}}";
        served_["/update/manifest.json"] = manifest;
        // The signature covers exactly the bytes served, so a test that changes the manifest has
        // to sign it again, unless it wants the signature to fail.
        served_["/update/manifest.json.sig"] = key_.sign(manifest);
    }

    // The environment belongs to the whole process, so an address left set would reach the tests
    // that run later.
    void TearDown() override { ::unsetenv("VELMORIA_UPDATE_URL"); }

    // The program's own setup with the fake server's address from the environment; the key, the
    // install folder and the file layer of the test.
    UpdaterSetup setup(FileLayer* layer = nullptr) {
        ::setenv("VELMORIA_UPDATE_URL", server_.url("/update/manifest.json").c_str(), 1);
        // builtIn() reads the environment when it is called, so the address has to be set before
        // this line.
        UpdaterSetup result = UpdaterSetup::builtIn();
        result.exePath = root_ / "bin/velmoria";
        result.publicKey = key_.publicKey;
        // Only the pointer is stored. The tests declare their layer before the Updater, so that it
        // is destroyed after it.
        if (layer != nullptr) result.files = layer;
        return result;
    }

    // Waits while a check (1) or an installation (4) runs. The resting states are 0 before any
    // check, 2 up to date, 3 offer, 5 installed and 6 failed. It relies on check() and install()
    // changing the state before they return, otherwise the old state would come back at once.
    // After 20 seconds it returns whatever is there, so a hang becomes a failed expectation.
    static UpdateStatus settled(const Updater& updater) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        UpdateStatus status = updater.status();
        while ((status.state == 1 || status.state == 4) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            status = updater.status();
        }
        return status;
    }

    // Checks, expects the offer and installs it; the status the installation ends in.
    UpdateStatus installOffered() {
        // The Updater lives only in this call, so its destructor has run by the time the caller
        // looks at the folder.
        Updater updater(setup());
        updater.check(false);
        EXPECT_EQ(settled(updater).state, 3);
        updater.install();
        return settled(updater);
    }

    // Without the mark the result compares directly with oldFiles() or newFiles(). A staged file
    // or backup left behind would show as an extra entry.
    std::map<std::string, std::string> installedFiles() const { return test::folderFiles(root_, kInstallMarker); }

    std::string logText() const { return test::readFile(dir_ / "log.txt"); }

    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : server_.requests()) paths.push_back(request.path);
        return paths;
    }

    test::TempDir dir_;
    fs::path root_;
    test::SigningKey key_;
    std::mutex servedMutex_;
    std::map<std::string, std::string> served_;
    std::map<std::string, std::size_t> packedSizes_;
    std::size_t patchSize_ = 0;
    std::string hangPath_;  // a download that never answers
    // Declared last and so destroyed first: the handler uses the mutex, the map and hangPath_,
    // which must still exist while the server runs.
    test::LoopbackServer server_{[this](const test::ReceivedRequest& request) {
        const std::lock_guard lock(servedMutex_);
        if (request.path == hangPath_) return test::Reply{{}, 0, true};
        const auto found = served_.find(request.path);
        if (found == served_.end()) return test::answer(404, "text/plain", "");
        return test::answer(200, "application/octet-stream", found->second);
    }};
};

TEST_F(UpdaterTest, ChecksPatchesInstallsAndStaysInstalled) {
    publish();
    Updater updater(setup());
    EXPECT_EQ(updater.status().state, 0);
    updater.check(true);
    UpdateStatus status = settled(updater);
    ASSERT_EQ(status.state, 3) << status.error;
    EXPECT_TRUE(status.manual);
    EXPECT_TRUE(status.installable);
    EXPECT_EQ(status.version, "1.8.0");
    EXPECT_EQ(status.date, "2026-03-01");
    EXPECT_EQ(status.changelog, "## [1.8.0]\n### Neu\n- alles");
    EXPECT_EQ(status.page, "https://example.org/release");

    updater.install();
    status = settled(updater);
    ASSERT_EQ(status.state, 5) << status.error;
    EXPECT_EQ(installedFiles(), newFiles());
    EXPECT_EQ(fs::status(root_ / "bin/velmoria").permissions() & fs::perms::all, fs::perms(0755));
    // The library counts with its patch size instead of its packed size, and current.txt is
    // missing because it needs no download.
    const std::uint64_t expected = packedSizes_["bin/velmoria"] + patchSize_ + packedSizes_["lib/libother.so"] +
                                   packedSizes_["lib/libthird.so"] + packedSizes_["share/velmoria/added.txt"];
    EXPECT_EQ(status.totalBytes, expected);
    EXPECT_EQ(status.doneBytes, expected);
    const auto paths = requestedPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/update/files/lib.patch"), 1);
    // With a usable patch the whole library is not fetched, and the unchanged file is not
    // requested at all.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/update/files/libvelm.so.zst"), 0);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/update/files/current.txt.zst"), 0);

    // Taken after the installation, so that any later request shows up as a difference.
    const std::size_t before = server_.requests().size();
    updater.check(false);  // after an installation nothing more happens in this run
    EXPECT_EQ(settled(updater).state, 5);
    EXPECT_EQ(server_.requests().size(), before);

    // Everything current already: installed at once, with nothing downloaded.
    Updater again(setup());
    // The new version is offered again although its files are in place, because the offer compares
    // against the running program's version. Only the plan made from the file hashes turns out
    // empty.
    again.check(false);
    ASSERT_EQ(settled(again).state, 3);
    again.install();
    status = settled(again);
    EXPECT_EQ(status.state, 5);
    EXPECT_EQ(status.totalBytes, 0u);
    // Just the manifest and its signature.
    EXPECT_EQ(server_.requests().size(), before + 2);
    EXPECT_NE(logText().find("[info] Update: Version 1.8.0 verfügbar\n"), std::string::npos);
    EXPECT_NE(logText().find("[info] Update auf 1.8.0 installiert (5 Dateien)\n"), std::string::npos);
    EXPECT_NE(logText().find("[info] Update auf 1.8.0 installiert (0 Dateien)\n"), std::string::npos);
}

TEST_F(UpdaterTest, BrokenPatchCostsTheWholeFile) {
    publish("1.8.0", "", true);
    Updater updater(setup());
    updater.check(false);
    ASSERT_EQ(settled(updater).state, 3);
    updater.install();
    const UpdateStatus status = settled(updater);
    ASSERT_EQ(status.state, 5) << status.error;
    EXPECT_EQ(installedFiles(), newFiles());
    // The reason in parentheses depends on where the damage is noticed, so the test checks only
    // the text before and after it.
    EXPECT_NE(logText().find("[warn] Update: Patch für lib/libvelm.so unbrauchbar ("), std::string::npos);
    EXPECT_NE(logText().find("), lade die ganze Datei\n"), std::string::npos);
    // The total holds both the useless patch and the whole library, as the second download comes
    // on top of the first.
    EXPECT_EQ(status.totalBytes, packedSizes_["bin/velmoria"] + patchSize_ + packedSizes_["lib/libvelm.so"] +
                                     packedSizes_["lib/libother.so"] + packedSizes_["lib/libthird.so"] +
                                     packedSizes_["share/velmoria/added.txt"]);
}

TEST_F(UpdaterTest, BadFileLeavesTheInstallationUntouched) {
    // The frame is the intact one of added.txt and the size of 5 matches its content, so only the
    // made-up hash can cause the refusal. The entry comes last, behind files that are all good.
    const std::string bad = R"({"path": "zz/bad.bin", "sha512": ")" + std::string(128, 'a') +
                            R"(", "url": "files/added.txt.zst", "size": 5, "packed": 100})";
    publish("1.8.0", bad);
    const UpdateStatus status = installOffered();
    EXPECT_EQ(status.state, 6);
    EXPECT_TRUE(status.installFailed);
    EXPECT_EQ(status.error, "zz/bad.bin: Prüfsumme stimmt nicht");
    // The good files before the bad one must not have been put in place either.
    EXPECT_EQ(installedFiles(), oldFiles());
}

TEST_F(UpdaterTest, WhatTheInstallationWouldRefuseTheCheckFindsFirst) {
    // A folder link inside the install folder would carry the file outside it; a folder where the file
    // should be cannot be replaced. The check says so, and the offer is for a manual installation only.
    const fs::path outside = dir_ / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, root_ / "share/link");
    // A folder at the very path where the update wants to put a file.
    fs::create_directories(root_ / "share/velmoria/folder.txt");
    const std::pair<std::string, std::string> cases[] = {
        {"share/link/pwn", "share/link/pwn: Pfad führt über einen symbolischen Link"},
        {"share/link/deeper/pwn", "share/link/deeper/pwn: Pfad führt über einen symbolischen Link"},
        {"share/velmoria/folder.txt", "share/velmoria/folder.txt: an dieser Stelle liegt ein Ordner"},
    };
    // Every round publishes a new manifest and uses a fresh Updater. The log keeps growing, but
    // each expected message names its own path, so an earlier round cannot satisfy a later one.
    for (const auto& [path, why] : cases) {
        publish("1.8.0", extraEntry(path));
        Updater updater(setup());
        updater.check(false);
        const UpdateStatus status = settled(updater);
        EXPECT_EQ(status.state, 3) << path;
        EXPECT_FALSE(status.installable) << path;
        EXPECT_NE(logText().find("[warn] Update: " + why + "\n"), std::string::npos) << path;
        // Without a writable way to install, the call is ignored and the offer stays as it was.
        updater.install();
        EXPECT_EQ(updater.status().state, 3) << path;
        EXPECT_TRUE(fs::is_empty(outside)) << path;
        // The folder walk does not follow directory links, so what lies behind the link is checked
        // separately through the emptiness of the outside folder.
        EXPECT_EQ(installedFiles(), oldFiles()) << path;
    }

    // A folder link made after the check is refused by the installation itself.
    publish("1.8.0", extraEntry("share/later/pwn"));
    Updater updater(setup());
    updater.check(false);
    // The folder share/later does not exist yet, so the check finds no obstacle. The link appears
    // only afterwards, which is why the installation has to look at the path again.
    ASSERT_TRUE(settled(updater).installable);
    fs::create_directory_symlink(outside, root_ / "share/later");
    updater.install();
    const UpdateStatus refused = settled(updater);
    EXPECT_EQ(refused.state, 6);
    EXPECT_EQ(refused.error, "share/later/pwn: Pfad führt über einen symbolischen Link");
    EXPECT_TRUE(fs::is_empty(outside));

    // A staged name planted as a link is never written through.
    fs::remove(root_ / "share/later");
    // New content is first written under the target's name plus ".vl-new". This link points to a
    // file that does not exist, so writing through it would create that file in the outside
    // folder.
    fs::create_symlink(outside / "staged", root_ / "share/velmoria/planted.txt.vl-new");
    publish("1.8.0", extraEntry("share/velmoria/planted.txt"));
    const UpdateStatus status = installOffered();
    EXPECT_EQ(status.state, 6);
    // The check does not look at staged names, so the offer comes as usual and the failure appears
    // only when writing.
    EXPECT_TRUE(status.error.starts_with("kann nicht schreiben: ")) << status.error;
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(UpdaterTest, AFileThatIsALinkIsReplacedByTheNewFileNotWrittenThrough) {
    // A library's version link inside the install folder, and a link to a file outside it: the new
    // files take the links' places; neither file they pointed to changes.
    test::writeText(root_ / "lib/libversion.so.1.7", "version old");
    // The relative target is resolved from the link's own folder, as with ordinary library version
    // links.
    fs::create_symlink("libversion.so.1.7", root_ / "lib/libversion.so.1");
    const fs::path outside = dir_ / "outside";
    test::writeText(outside / "victim", "outside");
    fs::create_symlink(outside / "victim", root_ / "share/velmoria/linked.txt");
    // Two entries joined by a comma, passed as one text.
    publish("1.8.0", extraEntry("lib/libversion.so.1") + "," + extraEntry("share/velmoria/linked.txt"));

    const UpdateStatus status = installOffered();
    ASSERT_EQ(status.state, 5) << status.error;
    for (const char* path : {"lib/libversion.so.1", "share/velmoria/linked.txt"}) {
        // is_symlink looks at the path itself while reading follows links, so both checks are
        // needed to show that a real file with the new content took the place.
        EXPECT_FALSE(fs::is_symlink(root_ / path)) << path;
        EXPECT_EQ(test::readFile(root_ / path), "added") << path;
    }
    EXPECT_EQ(test::readFile(root_ / "lib/libversion.so.1.7"), "version old");
    EXPECT_EQ(test::readFile(outside / "victim"), "outside");
    // Neither staged files nor backups may remain, whatever their exact ending after ".vl-".
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        EXPECT_EQ(entry.path().filename().string().find(".vl-"), std::string::npos) << entry.path();
    }
}

TEST_F(UpdaterTest, ThirdOfFiveRenamesFailing) {
    publish();
    // Only renames of staged files count, not those of backups. In manifest order the first two
    // are velmoria and libother.so, the third is libthird.so, which is the name in the error
    // below.
    test::FailingRename layer(3);
    Updater updater(setup(&layer));
    updater.check(false);
    ASSERT_EQ(settled(updater).state, 3);
    updater.install();
    const UpdateStatus status = settled(updater);
    EXPECT_EQ(status.state, 6);
    EXPECT_TRUE(status.installFailed);
    EXPECT_EQ(status.error, "kann libthird.so nicht ablegen");
    // Two files were already replaced when the third failed, so equality here proves that they
    // were put back.
    EXPECT_EQ(installedFiles(), oldFiles());  // no backup and no staged file is left either
    updater.install();  // refused in state 6
    EXPECT_EQ(updater.status().state, 6);
}

TEST_F(UpdaterTest, ChecksThatFail) {
    publish();
    const std::string goodManifest = served_["/update/manifest.json"];
    std::string escaping = goodManifest;
    // Replaces the five characters of "files", which gives "../../added.txt.zst", an address that
    // leaves the update's folder.
    escaping.replace(escaping.find("files/added.txt.zst"), 5, "../..");
    // Each row fails at a different stage: a signature over one extra space, a wrong signature on
    // text that is not JSON, a good signature on the same text, a signature file that is too long,
    // a manifest one byte over 1 MiB, and a correctly signed manifest with a refused address.
    const struct {
        std::string manifest;
        std::string signature;
        const char* error;
    } cases[] = {
        {goodManifest, key_.sign(goodManifest + " "), "Signatur des Manifests ist ungültig"},
        {"not json", key_.sign("other"), "Signatur des Manifests ist ungültig"},  // checked before parsing
        {"not json", key_.sign("not json"), "Manifest unbrauchbar: Manifest ist kein gültiges JSON"},
        {goodManifest, key_.sign(goodManifest) + std::string(1024, ' '), "Signatur nicht erreichbar: Antwort zu groß"},
        {std::string(1048577, ' '), key_.sign(""), "Manifest nicht erreichbar: Antwort zu groß"},
        {escaping, key_.sign(escaping), "Manifest unbrauchbar: unzulässige Download-Adresse"},
    };
    for (const auto& c : cases) {
        {
            // Manifest and signature change together under the lock. The block ends before the
            // check starts, because the server's handler needs the same mutex to answer.
            const std::lock_guard lock(servedMutex_);
            served_["/update/manifest.json"] = c.manifest;
            served_["/update/manifest.json.sig"] = c.signature;
        }
        Updater updater(setup());
        updater.check(false);
        const UpdateStatus status = settled(updater);
        EXPECT_EQ(status.state, 6);
        // State 6 is shared by failed checks and failed installations; this flag tells them apart.
        EXPECT_FALSE(status.installFailed);
        EXPECT_EQ(status.error, c.error);
    }
    Updater missing({server_.url("/nothing.json"), root_ / "bin/velmoria", key_.publicKey, nullptr});
    missing.check(false);
    EXPECT_EQ(settled(missing).error, "Manifest nicht erreichbar: Server antwortet mit HTTP 404");
}

TEST_F(UpdaterTest, FailedCheckKeepsTheOfferAndWrongKeyVerifiesNothing) {
    publish();
    Updater updater(setup());
    updater.check(false);
    ASSERT_EQ(settled(updater).state, 3);
    {
        const std::lock_guard lock(servedMutex_);
        // Only the signature goes missing; the manifest itself can still be fetched.
        served_.erase("/update/manifest.json.sig");
    }
    updater.check(true);
    const UpdateStatus status = settled(updater);
    EXPECT_EQ(status.state, 6);
    EXPECT_EQ(status.error, "Signatur nicht erreichbar: Server antwortet mit HTTP 404");
    // The failed check changes state and error but keeps the details of the earlier offer, so the
    // user can still be shown the version and its page.
    EXPECT_EQ(status.version, "1.8.0");
    EXPECT_EQ(status.page, "https://example.org/release");

    // Puts the signature back, so that the next failure can come only from the key.
    publish();
    UpdaterSetup unsigned_ = setup();
    unsigned_.publicKey = kPublicKey;  // a build without the setting
    Updater builtIn(unsigned_);
    builtIn.check(false);
    EXPECT_EQ(settled(builtIn).error, "Signatur des Manifests ist ungültig");
}

TEST_F(UpdaterTest, SameOrOlderVersionIsUpToDate) {
    // None of these counts as newer, not even the one with a leading "v" and just two parts. The
    // version stays empty because it is filled in only for an offer.
    for (const char* version : {"1.7.0", "1.6.9", "v1.7"}) {
        publish(version);
        Updater updater(setup());
        updater.check(false);
        const UpdateStatus status = settled(updater);
        EXPECT_EQ(status.state, 2) << version;
        EXPECT_EQ(status.version, "") << version;
    }
}

TEST_F(UpdaterTest, NewerVersionWithoutFilesForThisSystemIsUpToDate) {
    // Two ways of having nothing for this system: its entry exists but lists no files, or only
    // another system has files. The version is far higher, so the comparison alone would lead to
    // an offer.
    for (const std::string& platforms : {R"({")" + platformKey() + R"(": {"files": []}})",
                                         std::string(R"({"macos": {"files": [{"path": "a", "sha512": ")") +
                                             std::string(128, 'a') + R"(", "url": "u", "size": 1, "packed": 1}]}})"}) {
        // Date, page and changelog are left out, and the manifest is still accepted: the check
        // ends in state 2, not 6.
        const std::string manifest =
            R"({"product": "Velmoria", "schema": 1, "version": "9.0.0", "platforms": )" + platforms + "}";
        {
            const std::lock_guard lock(servedMutex_);
            served_["/update/manifest.json"] = manifest;
            served_["/update/manifest.json.sig"] = key_.sign(manifest);
        }
        Updater updater(setup());
        updater.check(false);
        const UpdateStatus status = settled(updater);
        EXPECT_EQ(status.state, 2) << platforms;
        EXPECT_EQ(status.version, "");
        updater.install();  // nothing to install
        EXPECT_EQ(updater.status().state, 2);
    }
}

TEST_F(UpdaterTest, ManualOnlyWithoutAWritableInstallFolder) {
    publish();
    NoWriteLayer layer;
    // A newer version is still announced when it cannot be installed here; only the installable
    // flag and the log line differ.
    Updater updater(setup(&layer));
    updater.check(false);
    EXPECT_EQ(settled(updater).state, 3);
    EXPECT_FALSE(updater.status().installable);
    EXPECT_NE(logText().find("[info] Update: Version 1.8.0 verfügbar (nur manuell installierbar)\n"), std::string::npos);
    updater.install();
    EXPECT_EQ(updater.status().state, 3);

    // A folder of the update's files that refuses new files, though the install folder takes them.
    NoWriteInLib libLocked;
    // The install folder itself is writable, so the check has to ask for every folder the update
    // would write to.
    Updater locked(setup(&libLocked));
    locked.check(false);
    EXPECT_EQ(settled(locked).state, 3);
    EXPECT_FALSE(locked.status().installable);
    EXPECT_NE(logText().find("[warn] Update: kann nicht schreiben: " + (root_ / "lib").string() + "\n"), std::string::npos);

    // A build folder without the install mark is updated by hand too.
    fs::remove(root_ / kInstallMarker);
    Updater unmarked(setup());
    unmarked.check(false);
    EXPECT_EQ(settled(unmarked).state, 3);
    EXPECT_FALSE(unmarked.status().installable);
    // Measured after the check has settled, so its own log lines do not count.
    const std::size_t logged = logText().size();
    EXPECT_FALSE(unmarked.relaunch());
    EXPECT_EQ(logText().size(), logged);  // no install folder: nothing to say
}

TEST_F(UpdaterTest, AddressFromTheEnvironment) {
    ::setenv("VELMORIA_UPDATE_URL", "", 1);
    // A variable that is set but empty is treated as if it were not set, and the built-in address
    // applies.
    EXPECT_TRUE(manifestAddress().starts_with("https://"));
    ::setenv("VELMORIA_UPDATE_URL", "http://127.0.0.1:1/m.json", 1);
    // The address from the environment is taken as it is, even without https; the tests' loopback
    // server depends on that.
    EXPECT_EQ(manifestAddress(), "http://127.0.0.1:1/m.json");
    EXPECT_EQ(UpdaterSetup::builtIn().manifestUrl, "http://127.0.0.1:1/m.json");
    ::unsetenv("VELMORIA_UPDATE_URL");
    EXPECT_TRUE(productPage().starts_with("https://"));
}

TEST_F(UpdaterTest, DestructionCancelsAHangingDownload) {
    // Declared outside the inner block, so the server outlives the Updater and cannot end the wait
    // by shutting down.
    test::LoopbackServer hanging([](const test::ReceivedRequest&) { return test::Reply{{}, 0, true}; });
    const auto start = std::chrono::steady_clock::now();
    {
        // The block's end runs the destructor while the request is still open, which is the moment
        // under test.
        Updater updater({hanging.url("/m.json"), root_ / "bin/velmoria", key_.publicKey, nullptr});
        updater.check(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(updater.status().state, 1);
        updater.check(true);  // ignored while a check runs
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // One connection and an unchanged manual flag show that the second check was dropped, not
        // queued or merged into the first.
        EXPECT_EQ(hanging.connections(), 1);
        EXPECT_FALSE(updater.status().manual);
    }
    // The server never answers, so the destructor can return this quickly only by cancelling the
    // download.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(UpdaterTest, DestructionDuringAnInstallationLeavesTheOldVersion) {
    publish();
    // This file comes right after bin/velmoria in the manifest, so one file is already staged when
    // the download hangs.
    hangPath_ = "/update/files/libother.so.zst";
    const auto start = std::chrono::steady_clock::now();
    {
        Updater updater(setup());
        updater.check(false);
        ASSERT_EQ(settled(updater).state, 3);
        updater.install();
        // The staged file shows that the first download is finished. The time limit keeps the loop
        // from running forever if it never appears.
        while (!fs::exists(root_ / "bin/velmoria.vl-new") &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Still installing, so the destructor below really interrupts the work.
        EXPECT_EQ(updater.status().state, 4);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The staged executable must be gone again as well, since it would show up as an extra file.
    EXPECT_EQ(installedFiles(), oldFiles());
    // The Updater and its status no longer exist, so the log is the only place left to see how the
    // installation ended.
    EXPECT_NE(logText().find("[warn] Update: lib/libother.so: abgebrochen\n"), std::string::npos);
}

TEST_F(UpdaterTest, RelaunchStartsTheInstalledExecutableWithTheFlag) {
    const fs::path record = dir_ / "arguments";
    // The fake program writes its own path and its arguments to a file, which shows what was
    // started and how.
    test::writeText(root_ / "bin/velmoria", "#!/bin/sh\necho \"$0 $*\" > " + quoted(record) + "\n");
    fs::permissions(root_ / "bin/velmoria", fs::perms(0755));
    Updater updater(setup());
    // Only leaves a request behind; the new process starts when the request is taken and handed to
    // execRelaunch.
    ASSERT_TRUE(updater.relaunch());
    const fs::path executable = takeRelaunchRequest();
    EXPECT_EQ(executable, root_ / "bin/velmoria");
    // Taking the request clears it, so a second call gets an empty path.
    EXPECT_EQ(takeRelaunchRequest(), fs::path());

    // execRelaunch replaces the calling process, so it runs in a child. If it returns, the child
    // ends with 99, and _exit skips the cleanup that belongs to the parent. Exit code 0 therefore
    // proves that the script ran.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execRelaunch(executable);
        ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(test::readFile(record), (root_ / "bin/velmoria").string() + " --after-update\n");

    // Without the execute permission the relaunch is refused before any request is made, this time
    // with a warning in the log.
    fs::permissions(root_ / "bin/velmoria", fs::perms(0644));
    EXPECT_FALSE(updater.relaunch());
    EXPECT_NE(logText().find("[warn] Neustart nach dem Update fehlgeschlagen\n"), std::string::npos);
}

}  // namespace
}  // namespace velm::update

namespace velm::update {
namespace {

TEST(InstallFolder, TheInstallStepMarksItsFolderAndABuildFolderStaysManual) {
    test::TempDir prefix;
    // Runs the project's real install step into an empty folder, so cmake must be on the path and
    // the build finished.
    ASSERT_TRUE(test::run("cmake --install " + test::quoted(velm::test::binaryDir()) + " --prefix " +
                          test::quoted(prefix.path()) + " > /dev/null"));
    // The root is found from the executable's path, two levels up, and only where the install step
    // has left its mark.
    EXPECT_EQ(installRootOf(prefix / "bin/velmoria"), prefix.path());
    EXPECT_EQ(mainExecutable(prefix.path()), prefix / "bin/velmoria");
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "bin/velmoria"));
    // The executable in the build folder has no install root; an empty path means that updates
    // stay manual.
    EXPECT_EQ(installRootOf(std::filesystem::path(velm::test::binaryDir()) / "src/app/velmoria"), std::filesystem::path());
    // Another program name in the same marked folder is not accepted either.
    EXPECT_EQ(installRootOf(prefix / "bin/other"), std::filesystem::path());
    EXPECT_TRUE(platformKey().starts_with("linux-"));
    // "linux-" has six characters, so something has to follow the dash.
    EXPECT_GT(platformKey().size(), 6u);
}

}  // namespace
}  // namespace velm::update

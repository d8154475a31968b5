// The swap of staged files into an install folder: a rename that fails, a crash after every single
// file operation followed by the clean-up of the next start, leftovers, and the write probe.
#include <gtest/gtest.h>

#include <map>

#include "UpdateFixture.h"
#include "core/Log.h"
#include "update/FileLayer.h"
#include "update/Swap.h"

namespace velm::update {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kPaths = {"bin/velmoria", "lib/a.so", "lib/b.so", "share/c.txt", "share/new.txt"};

// Stops changing anything after a number of operations, as if the process had died there.
class FreezingLayer : public FileLayer {
public:
    explicit FreezingLayer(int allowed) : allowed_(allowed) {}
    std::error_code rename(const fs::path& from, const fs::path& to) override {
        return step() ? FileLayer::rename(from, to) : frozen();
    }
    std::error_code link(const fs::path& existing, const fs::path& name) override {
        return step() ? FileLayer::link(existing, name) : frozen();
    }
    std::error_code remove(const fs::path& path) override { return step() ? FileLayer::remove(path) : frozen(); }
    std::error_code writeFile(const fs::path& path, std::span<const std::uint8_t> bytes) override {
        return step() ? FileLayer::writeFile(path, bytes) : frozen();
    }
    int operations() const { return done_; }

private:
    bool step() {
        if (done_ >= allowed_) return false;
        ++done_;
        return true;
    }
    static std::error_code frozen() { return std::make_error_code(std::errc::io_error); }
    int allowed_;
    int done_ = 0;
};

class Swap : public ::testing::Test {
protected:
    // Four installed files (the fifth is new) and five staged ones.
    std::vector<StagedFile> stage() {
        std::vector<StagedFile> staged;
        for (const std::string& path : kPaths) {
            if (path != "share/new.txt") test::writeText(dir_ / path, "old " + path);
            fs::path stagedPath = dir_ / path;
            stagedPath += ".vl-new";
            test::writeText(stagedPath, "new " + path);
            staged.push_back({path, stagedPath});
        }
        return staged;
    }

    // Every file of the folder with its content.
    std::map<std::string, std::string> files() const { return test::folderFiles(dir_.path()); }

    std::map<std::string, std::string> installed(const char* version) const {
        std::map<std::string, std::string> expected;
        for (const std::string& path : kPaths) {
            if (std::string(version) == "new" || path != "share/new.txt") expected[path] = version + (" " + path);
        }
        return expected;
    }

    test::TempDir dir_;
};

TEST_F(Swap, CompleteSwapLeavesOnlyTheNewFiles) {
    EXPECT_EQ(swapIn(dir_.path(), stage(), FileLayer::system()), "");
    EXPECT_EQ(files(), installed("new"));
}

TEST_F(Swap, ThirdOfFiveRenamesFailingRestoresEveryFile) {
    test::FailingRename layer(3);
    const auto staged = stage();
    EXPECT_EQ(swapIn(dir_.path(), staged, layer), "kann b.so nicht ablegen");
    for (const auto& file : staged) FileLayer::system().remove(file.staged);
    EXPECT_EQ(files(), installed("old"));
}

TEST_F(Swap, LinksAsTargetsAreReplacedAndAFailedSwapPutsThemBackAsLinks) {
    // A library's version link and a dangling link among the targets: the swap renames the new files over
    // the links (never writing through them), and a rollback puts each link back as it was.
    const auto stageOverLinks = [this] {
        fs::remove(dir_ / "lib/a.so");
        fs::remove(dir_ / "share/c.txt");
        std::vector<StagedFile> staged = stage();
        test::writeText(dir_ / "lib/a.so.1.7", "old a");
        fs::remove(dir_ / "lib/a.so");
        fs::create_symlink("a.so.1.7", dir_ / "lib/a.so");
        fs::remove(dir_ / "share/c.txt");
        fs::create_symlink("gone.txt", dir_ / "share/c.txt");
        return staged;
    };
    const auto linksAreBack = [this](int step) {
        EXPECT_TRUE(fs::is_symlink(dir_ / "lib/a.so")) << step;
        EXPECT_EQ(fs::read_symlink(dir_ / "lib/a.so"), "a.so.1.7") << step;
        EXPECT_TRUE(fs::is_symlink(dir_ / "share/c.txt")) << step;
        EXPECT_EQ(fs::read_symlink(dir_ / "share/c.txt"), "gone.txt") << step;
        EXPECT_EQ(test::readFile(dir_ / "lib/a.so.1.7"), "old a") << step;
    };

    test::FailingRename lastFails(5);
    EXPECT_EQ(swapIn(dir_.path(), stageOverLinks(), lastFails), "kann new.txt nicht ablegen");
    linksAreBack(-1);

    // The same after a crash at any step and the clean-up of the next start, unless the swap was committed.
    for (int allowed = 0;; ++allowed) {
        FreezingLayer crashing(allowed);
        const bool completed = swapIn(dir_.path(), stageOverLinks(), crashing).empty();
        cleanUpInstallFolder(dir_.path(), FileLayer::system());
        if (completed) break;
        if (fs::is_symlink(dir_ / "lib/a.so")) {
            linksAreBack(allowed);
        } else {
            EXPECT_EQ(test::readFile(dir_ / "lib/a.so"), "new lib/a.so") << allowed;
            EXPECT_EQ(test::readFile(dir_ / "share/c.txt"), "new share/c.txt") << allowed;
        }
    }

    EXPECT_EQ(swapIn(dir_.path(), stageOverLinks(), FileLayer::system()), "");
    std::map<std::string, std::string> expected = installed("new");
    expected["lib/a.so.1.7"] = "old a";
    EXPECT_EQ(files(), expected);  // the links are files now, and no backup of a link is left
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
    }
}

TEST_F(Swap, CrashAfterAnyStepThenCleanUpGivesOneWholeVersion) {
    int operations = 0;
    {
        // The operations of a complete swap.
        FreezingLayer counter(1000);
        const auto staged = stage();
        EXPECT_EQ(swapIn(dir_.path(), staged, counter), "");
        operations = counter.operations();
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
    }
    ASSERT_GT(operations, 10);
    for (int allowed = 0; allowed <= operations; ++allowed) {
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        FreezingLayer layer(allowed);
        swapIn(dir_.path(), stage(), layer);
        cleanUpInstallFolder(dir_.path(), FileLayer::system());
        const auto after = files();
        EXPECT_TRUE(after == installed("old") || after == installed("new")) << "crash after step " << allowed;
        // Every installed file is whole at every moment: old before the commit, else new.
    }
}

TEST_F(Swap, FailedSwapIsRolledBackEvenWhenTheRollBackIsCutShort) {
    for (int allowed = 0; allowed < 40; ++allowed) {
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        // The fourth staged file is a folder, so its rename fails and the rollback runs into the freeze.
        const auto staged = stage();
        fs::remove(staged[3].staged);
        fs::create_directories(staged[3].staged / "x");
        FreezingLayer layer(allowed);
        swapIn(dir_.path(), staged, layer);
        fs::remove_all(staged[3].staged);
        cleanUpInstallFolder(dir_.path(), FileLayer::system());
        EXPECT_EQ(files(), installed("old")) << "crash after step " << allowed;
    }
}

TEST_F(Swap, StaleBackupThatCannotBeRemovedGetsTheNextName) {
    struct LinkNames : FileLayer {
        std::error_code link(const fs::path& existing, const fs::path& name) override {
            names.push_back(name.filename().string());
            return FileLayer::link(existing, name);
        }
        std::vector<std::string> names;
    } layer;
    const auto staged = stage();
    fs::create_directories(dir_ / "lib/a.so.vl-old/keep");
    EXPECT_EQ(swapIn(dir_.path(), staged, layer), "");
    EXPECT_EQ(layer.names,
              (std::vector<std::string>{"velmoria.vl-old", "a.so.vl-old1", "b.so.vl-old", "c.txt.vl-old"}));
    EXPECT_TRUE(fs::is_directory(dir_ / "lib/a.so.vl-old/keep"));
    fs::remove_all(dir_ / "lib/a.so.vl-old");
    EXPECT_EQ(files(), installed("new"));
}

TEST_F(Swap, CleanUpRemovesLeftoversAndRestoresALoneBackup) {
    log::openFile(dir_ / "log.txt");
    test::writeText(dir_ / "bin/velmoria", "installed");
    test::writeText(dir_ / "bin/velmoria.vl-old", "stale");
    test::writeText(dir_ / "bin/velmoria.vl-old3", "stale");
    test::writeText(dir_ / "a/b/c/deep.so.vl-new", "half");
    test::writeText(dir_ / "a/b/c/only.so.vl-old", "the only copy");
    test::writeText(dir_ / "a/keep.txt", "keep");
    test::writeText(dir_ / "a/vl-old.txt", "keep too");
    cleanUpInstallFolder(dir_.path(), FileLayer::system());
    const std::string logged = test::readFile(dir_ / "log.txt");
    fs::remove(dir_ / "log.txt");
    EXPECT_NE(logged.find("[info] Update-Rest entfernt: velmoria.vl-old\n"), std::string::npos);
    EXPECT_NE(logged.find("[info] Update-Rest entfernt: velmoria.vl-old3\n"), std::string::npos);
    EXPECT_NE(logged.find("[info] Update-Rest entfernt: deep.so.vl-new\n"), std::string::npos);
    EXPECT_NE(logged.find("[info] Update-Sicherung zurückgelegt: only.so.vl-old\n"), std::string::npos);
    EXPECT_EQ(logged.find("entfernt: only.so"), std::string::npos);
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"a/b/c/only.so", "the only copy"},
                                                           {"a/keep.txt", "keep"},
                                                           {"a/vl-old.txt", "keep too"},
                                                           {"bin/velmoria", "installed"}}));
    cleanUpInstallFolder({}, FileLayer::system());  // no install folder: nothing happens
}

TEST(WriteProbe, NeverTouchesAnExistingFileOrLink) {
    test::TempDir dir;
    test::TempDir outside;
    test::writeText(outside / "victim", "precious");
    fs::create_symlink(outside / "victim", dir / ".vl-write-test");
    EXPECT_TRUE(FileLayer::system().canWriteIn(dir.path()));
    EXPECT_EQ(test::readFile(outside / "victim"), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_FALSE(FileLayer::system().canWriteIn(dir / "missing"));
}

}  // namespace
}  // namespace velm::update

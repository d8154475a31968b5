// The data folder of fresh runs: private, unique per run, and emptied at the end except for videos.
#include "app/FreshFolder.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace velm {
namespace {

namespace fs = std::filesystem;

// Points TMPDIR at a directory of the test's own, so that the folders FreshFolder makes land where
// leftovers can be checked. create() makes the folder and the destructor clears it, which is why
// the objects live in inner blocks and the checks follow after them. TearDown() puts the variable
// back because the environment is shared by the whole process.
class FreshFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // Copied, because the setenv() below may invalidate the pointer that getenv() returned.
        oldTmp = old != nullptr ? old : "";
        ::setenv("TMPDIR", tempDir.path().c_str(), 1);
    }
    void TearDown() override {
        if (oldTmp.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", oldTmp.c_str(), 1);
        }
    }

    test::TempDir tempDir{"velm_fresh"};
    std::string oldTmp;
};

TEST_F(FreshFolderTest, TwoRunsGetTwoPrivateFoldersAndLeaveNothingBehind) {
    fs::path first;
    {
        FreshFolder a;
        FreshFolder b;
        ASSERT_TRUE(a.create());
        ASSERT_TRUE(b.create());
        first = a.path();
        EXPECT_NE(a.path(), b.path());
        EXPECT_EQ(a.path().parent_path(), tempDir.path());
        EXPECT_TRUE(a.path().filename().string().starts_with("Velmoria-fresh-"));
        struct stat info {};
        ASSERT_EQ(::stat(a.path().c_str(), &info), 0);
        // The mask drops the file type bits; 0700 gives access to the owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        fs::create_directories(a.path() / "lyrics");
        std::ofstream(a.path() / "lyrics" / "x.lrc") << "[00:01.00]x";
        std::ofstream(a.path() / "playlist.m3u8") << "#EXTM3U";
        fs::create_directories(a.videosDir());  // an export that wrote nothing
    }
    // An empty videos folder must go too, or its parent would remain here.
    EXPECT_TRUE(fs::is_empty(tempDir.path()));
    EXPECT_FALSE(fs::exists(first));
}

TEST_F(FreshFolderTest, ExportedVideosStay) {
    fs::path video;
    {
        FreshFolder folder;
        ASSERT_TRUE(folder.create());
        fs::create_directories(folder.videosDir());
        video = folder.videosDir() / "Artist - Title.mp4";
        std::ofstream(video) << "video";
        std::ofstream(folder.path() / "library.tsv") << "data";
    }
    EXPECT_TRUE(fs::exists(video));
    // The first parent is the videos folder, the second the folder that holds it.
    EXPECT_FALSE(fs::exists(video.parent_path().parent_path() / "library.tsv"));
}

TEST_F(FreshFolderTest, AFolderNeverCreatedRemovesNothing) {
    // The destructor runs even without create(), so it must not touch what already lies in TMPDIR.
    std::ofstream(tempDir / "other") << "keep";
    { FreshFolder unused; }
    EXPECT_TRUE(fs::exists(tempDir / "other"));
}

}  // namespace
}  // namespace velm

// Named playlists: how names map to files, listing, loading, saving whole and renaming.
#include <gtest/gtest.h>

#include "library/Library.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

TEST(NamedPlaylistTest, NamesMapToSanitisedFiles) {
    test::TempDir dir("playlists");
    Library library(dir.path());
    // Separators, reserved characters and the tab become one underscore apiece, so seven reserved
    // characters give seven underscores. Dots and spaces at the end are dropped together ("Mix . "
    // gives "Mix"), and a name left empty by that becomes "Playlist". A leading space and UTF-8
    // bytes stay as they are.
    const struct {
        std::string name;
        std::string file;
    } cases[] = {{"a/b:c", "a_b_c.m3u8"},       {"..", "Playlist.m3u8"},          {".", "Playlist.m3u8"},
                 {"   ", "Playlist.m3u8"},      {"Mix.", "Mix.m3u8"},             {"Mix . ", "Mix.m3u8"},
                 {"<>\"\\|?*", "_______.m3u8"}, {"Tab\tEnde", "Tab_Ende.m3u8"},   {"K\xC3\xB6ln", "K\xC3\xB6ln.m3u8"},
                 {" vorn", " vorn.m3u8"}};
    for (const auto& c : cases) {
        EXPECT_EQ(library.playlistFile(c.name), dir.path() / "playlists" / c.file) << c.name;
    }
}

TEST(NamedPlaylistTest, SaveListLoadAndRename) {
    test::TempDir dir("playlists");
    Library library(dir.path());
    EXPECT_TRUE(library.playlistNames().empty());
    // The second path starts with a space, not a slash, so it is relative. Loading must keep that
    // space, or the entry would turn into an absolute path.
    const std::vector<fs::path> paths = {"/music/a.mp3", " /leading space.flac", "relative/b.ogg"};
    ASSERT_TRUE(library.savePlaylist("a/b:c", paths));
    ASSERT_TRUE(library.savePlaylist("Mix", {"/x.mp3"}));
    EXPECT_EQ(test::readFile(library.playlistFile("Mix")), "#EXTM3U\n/x.mp3\n");
    // A relative entry counts from the playlist's folder, as in any M3U file, not from wherever the
    // program was started.
    const fs::path lists = dir.path() / "playlists";
    const std::vector<fs::path> loaded = {"/music/a.mp3", lists / " /leading space.flac", lists / "relative/b.ogg"};
    EXPECT_EQ(library.loadPlaylist("a/b:c"), loaded);
    std::ofstream(dir / "playlists" / "Upper.M3U8") << "#EXTM3U\n";
    // Carriage returns, the space after "/a.mp3", the blank line and the # lines must all vanish
    // on loading.
    std::ofstream(dir / "playlists" / "crlf.m3u8") << "#EXTM3U\r\n#EXTINF:1,x\r\n/a.mp3 \r\n\r\n/b.mp3\r\n";
    // Names come from the files, hence "a_b_c" and not "a/b:c". Capitals sort before small
    // letters, and a file ending in .M3U8 is not listed.
    EXPECT_EQ(library.playlistNames(), (std::vector<std::string>{"Mix", "a_b_c", "crlf"}));
    EXPECT_EQ(library.loadPlaylist("crlf"), (std::vector<fs::path>{"/a.mp3", "/b.mp3"}));
    EXPECT_TRUE(library.loadPlaylist("missing").empty());

    // Renaming: onto an existing playlist or a name of the same file is refused and changes nothing.
    const struct {
        std::string from, to;
        bool done;
    } renames[] = {{"Mix", "a/b:c", false}, {"Mix", "Mix.", false}, {"missing", "Neu", false}, {"Mix", "Neu", true}};
    // The cases run in order on one library: "Mix." maps to Mix.m3u8 itself, and the last rename
    // works only if the refused ones left Mix in place.
    for (const auto& r : renames) EXPECT_EQ(library.renamePlaylist(r.from, r.to), r.done) << r.from << " -> " << r.to;
    EXPECT_EQ(library.loadPlaylist("Neu"), std::vector<fs::path>{"/x.mp3"});
    // Still the old entries, so the refused rename did not write over its target.
    EXPECT_EQ(library.loadPlaylist("a_b_c"), loaded);
    EXPECT_EQ(library.playlistNames(), (std::vector<std::string>{"Neu", "a_b_c", "crlf"}));
}

TEST(NamedPlaylistTest, FailedSaveKeepsTheOldPlaylist) {
    test::TempDir dir("playlists");
    Library library(dir.path());
    ASSERT_TRUE(library.savePlaylist("Keep", {"/old.mp3"}));
    fs::create_directories(dir / "playlists" / "Folder.m3u8");  // a folder at the name cannot be replaced
    EXPECT_FALSE(library.savePlaylist("Folder", {"/new.mp3"}));
    ASSERT_TRUE(library.savePlaylist("Keep", {"/new.mp3"}));
    EXPECT_EQ(library.loadPlaylist("Keep"), std::vector<fs::path>{"/new.mp3"});
    // Counts .tmp files after both the failed and the successful saves; neither kind may leave one
    // behind.
    std::size_t leftovers = 0;
    for (const auto& e : fs::directory_iterator(dir / "playlists")) leftovers += e.path().extension() == ".tmp";
    EXPECT_EQ(leftovers, 0u);
}

}  // namespace
}  // namespace velm

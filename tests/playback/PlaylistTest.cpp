/*
 * Exercises the play queue against real files in temporary folders, plus the rule that the
 * audio-file dialog offers the same extensions. Tracks enter through addPaths, addTracks or load;
 * the tests then compare the track list, the separate order vector of indices into it, and the
 * current position. Several tests set current directly, so the order follows only once
 * rebuildOrder, setShuffle or addTracks has run. The save and load tests pass a queue through an
 * M3U8 file and compare paths, since titles are read again from the audio files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/AsyncFileDialog.h"
#include "playback/Playlist.h"
#include "support/TaggedMp3.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

using test::writeFile;

// The relative path is worked out from the text alone, without asking the disk, so a symbolic link
// shows under its own name and missing files can be listed too.
std::vector<std::string> names(const Playlist& playlist, const fs::path& base) {
    std::vector<std::string> out;
    for (const Track& track : playlist.tracks) out.push_back(track.path.lexically_relative(base).string());
    return out;
}

// A title is enough for a name and an artist alone is not: without a title the file name minus its
// extension is used, even when the artist is set. The bytes E2 80 93 are an en dash in UTF-8; the
// space after them also ends the last hex escape.
TEST(Track, DisplayName) {
    EXPECT_EQ((Track{"/m/x.mp3", "Title", "Artist", false}).displayName(), "Artist \xE2\x80\x93 Title");
    EXPECT_EQ((Track{"/m/My Song.flac", "", "Artist", false}).displayName(), "My Song");
    EXPECT_EQ((Track{"/m/x.mp3", "Title", "", false}).displayName(), "Title");
    EXPECT_EQ((Track{"/m/noext", "", "", false}).displayName(), "noext");
}

TEST(Playlist, SupportedExtensions) {
    // Only the last extension counts, in any letter case, so "a.mp3.txt" is refused. ".mp3" is
    // refused as well, because std::filesystem treats a leading dot as part of the name and sees
    // no extension there.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"a.mp3", true},  {"a.MP3", true},   {"a.Flac", true},    {"a.wav", true},  {"a.ogg", true},
        {"a.oga", true},  {"a.opus", true},  {"a.m4a", true},     {"a.aac", true},  {"/x/a.mp4", true},
        {"a.m4b", false}, {"noext", false},  {"a.mp3.txt", false}, {"mp3", false},  {".mp3", false},
    };
    for (const auto& [name, supported] : cases) EXPECT_EQ(Playlist::isSupportedAudio(name), supported) << name;
    const std::vector<std::string_view> expected = {".mp3", ".flac", ".wav", ".ogg", ".oga", ".opus", ".m4a", ".aac", ".mp4"};
    EXPECT_EQ(std::vector<std::string_view>(Playlist::audioExtensions().begin(), Playlist::audioExtensions().end()), expected);
}

// Eight tracks come from five arguments: one single file, five from the music folder, the missing
// file and the repeated single file; skip.txt is dropped. Duplicates stay, and a missing file is
// accepted by its name. Within the folder, paths sort component by component, so "a/z/deep.FLAC"
// precedes "a-b/c.mp3"; as plain text "a-b" would come first, because '-' sorts before '/'.
TEST(Playlist, FoldersAddSortedBlocksWhereTheyStood) {
    test::TempDir folder{"playlist"};
    const fs::path music = folder / "music";
    for (const char* name : {"a-b/c.mp3", "a/b.mp3", "a/z/deep.FLAC", "a/cover.jpg", "a/notes.txt", "top.ogg"}) {
        writeFile(music / name, "x");
    }
    fs::create_directories(music / "a" / "folder.mp3");  // a folder with an audio name is no file
    fs::create_symlink(music / "top.ogg", music / "a" / "link.ogg");
    writeFile(folder / "single.wav", "x");
    Playlist playlist;
    // Set before anything is added, to show that adding leaves the position alone.
    playlist.current = 0;
    const std::size_t added = playlist.addPaths(
        {folder / "single.wav", music, folder / "missing.mp3", folder / "single.wav", folder / "skip.txt"}, false);
    EXPECT_EQ(added, 8u);
    EXPECT_EQ(names(playlist, folder.path()),
              (std::vector<std::string>{"single.wav", "music/a/b.mp3", "music/a/link.ogg", "music/a/z/deep.FLAC",
                                        "music/a-b/c.mp3", "music/top.ogg", "missing.mp3", "single.wav"}));
    EXPECT_EQ(playlist.current, 0u);
    EXPECT_EQ(playlist.order.size(), 8u);
    EXPECT_EQ(playlist.addPaths({folder / "skip.txt"}, false), 0u);
}

TEST(Playlist, TagsAreReadWhenAsked) {
    test::TempDir folder{"playlist"};
    writeFile(folder / "song.mp3", test::taggedMp3("Waterloo", "ABBA"));
    Playlist playlist;
    // The same file goes in twice, and the second argument decides whether its tags are read: the
    // first entry has title and artist, the second stays empty.
    playlist.addPaths({folder / "song.mp3"}, true);
    playlist.addPaths({folder / "song.mp3"}, false);
    ASSERT_EQ(playlist.tracks.size(), 2u);
    EXPECT_EQ(playlist.tracks[0].title, "Waterloo");
    EXPECT_EQ(playlist.tracks[0].artist, "ABBA");
    EXPECT_TRUE(playlist.tracks[1].title.empty());
    EXPECT_FALSE(playlist.tracks[0].queued);
}

// Builds tracks t0.mp3, t1.mp3 and so on without touching the disk, so tests of order and position
// need no files.
Playlist withTracks(std::size_t count) {
    Playlist playlist;
    std::vector<Track> tracks;
    for (std::size_t i = 0; i < count; ++i) tracks.push_back(Track{"t" + std::to_string(i) + ".mp3", {}, {}, false});
    playlist.addTracks(std::move(tracks));
    return playlist;
}

// Sorts a copy, after which slot i must hold i: {0, 1, 1} fails at slot 2. The size check at the
// end catches an order that is too short, such as {0, 1} for three tracks.
bool isPermutation(const Playlist& playlist) {
    std::vector<std::size_t> sorted = playlist.order;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i] != i) return false;
    }
    return sorted.size() == playlist.tracks.size();
}

TEST(Playlist, ShuffleOrder) {
    Playlist two = withTracks(2);
    // Shuffling puts the current track first, so with two tracks and current 1 the only possible
    // order is {1, 0}, whatever the seed.
    two.current = 1;
    two.setShuffle(true, 7);
    EXPECT_EQ(two.order, (std::vector<std::size_t>{1, 0}));

    Playlist a = withTracks(40);
    Playlist b = withTracks(40);
    a.setShuffle(true, 7);
    b.setShuffle(true, 7);
    // A second shuffle with the same seed must give the same order, so shuffling may not start
    // from the already shuffled one.
    b.setShuffle(true, 7);
    EXPECT_EQ(a.order, b.order);
    EXPECT_TRUE(isPermutation(a));
    std::vector<std::size_t> identity(40);
    for (std::size_t i = 0; i < 40; ++i) identity[i] = i;
    EXPECT_NE(a.order, identity);

    for (std::size_t current : {0u, 17u, 39u}) {
        a.current = current;
        // Assigning current does not touch the order, so it has to be rebuilt before its front can
        // match.
        a.rebuildOrder();
        EXPECT_EQ(a.order.front(), current);
        EXPECT_TRUE(isPermutation(a));
    }
    // The loop left current at 39. Adding a track rebuilds the order to 41 entries and must keep
    // 39 in front.
    a.addTracks({Track{"new.mp3", {}, {}, false}});
    EXPECT_EQ(a.order.front(), 39u);
    EXPECT_TRUE(isPermutation(a));

    // Turning shuffle off still stores the seed, and the order returns to plain list order.
    a.setShuffle(false, 9);
    EXPECT_EQ(a.seed, 9u);
    EXPECT_EQ(a.order.size(), 41u);
    EXPECT_EQ(a.order[5], 5u);

    Playlist c = withTracks(40);
    c.setShuffle(true, 0);
    Playlist d = withTracks(40);
    d.setShuffle(true, 0);
    EXPECT_NE(c.seed, d.seed);  // drawn afresh (equal by chance once in 2^32)
}

TEST(Playlist, MoveCarriesTheCurrentTrack) {
    struct Case {
        std::size_t from, to, current, expected;
    };
    // The target is the index the track has after the move. Moving 0 to 2 turns t0 t1 t2 t3 t4
    // into t1 t2 t0 t3 t4, so current 1 becomes 0; moving 3 to 1 gives t0 t3 t1 t2 t4, so current
    // 1 becomes 2. Positions outside the moved range stay.
    const std::vector<Case> cases = {{0, 2, 1, 0}, {0, 2, 0, 2}, {0, 2, 3, 3}, {3, 1, 1, 2}, {3, 1, 3, 1}, {3, 1, 4, 4}};
    for (const Case& c : cases) {
        Playlist playlist = withTracks(5);
        playlist.current = c.current;
        // Copied beforehand, since the move puts another track at this index.
        const fs::path moved = playlist.tracks[c.from].path;
        playlist.move(c.from, c.to);
        EXPECT_EQ(playlist.tracks[c.to].path, moved);
        EXPECT_EQ(playlist.current, c.expected) << c.from << "->" << c.to << " current " << c.current;
    }
    Playlist playlist = withTracks(3);
    // An index equal to the size or beyond it, on either side, leaves the list unchanged, and so
    // does a move onto itself.
    playlist.move(0, 3);
    playlist.move(5, 0);
    playlist.move(1, 1);
    EXPECT_EQ(playlist.tracks[0].path, "t0.mp3");
    EXPECT_EQ(playlist.tracks[2].path, "t2.mp3");
}

TEST(Playlist, SaveAndLoad) {
    test::TempDir folder{"playlist"};
    writeFile(folder / "a.mp3", test::taggedMp3("Title A", "Artist A"));
    writeFile(folder / "b.flac", "x");
    writeFile(folder / "gone.mp3", "x");
    Playlist playlist;
    playlist.addPaths({folder / "a.mp3", folder / "b.flac", folder / "gone.mp3"}, true);
    const fs::path file = folder / "playlist.m3u8";
    ASSERT_TRUE(playlist.save(file));
    EXPECT_EQ(test::readFile(file), "#EXTM3U\n#EXTINF:-1,Artist A \xE2\x80\x93 Title A\n" + (folder / "a.mp3").string() +
                                        "\n#EXTINF:-1,b\n" + (folder / "b.flac").string() + "\n#EXTINF:-1,gone\n" +
                                        (folder / "gone.mp3").string() + "\n");
    // Deleted after saving, so the file still lists it. Unlike addPaths, load drops an entry whose
    // file is gone.
    fs::remove(folder / "gone.mp3");

    Playlist loaded;
    // A position left from before would point past the two loaded tracks, so load has to clear it.
    loaded.current = 5;
    ASSERT_TRUE(loaded.load(file));
    EXPECT_EQ(names(loaded, folder.path()), (std::vector<std::string>{"a.mp3", "b.flac"}));
    EXPECT_EQ(loaded.tracks[0].title, "Title A");  // from the tags, not from the file
    EXPECT_FALSE(loaded.current);
    EXPECT_EQ(loaded.order.size(), 2u);

    // The folder may hold nothing besides the two songs and the queue file, so save must leave no
    // extra file behind. Sorting is needed because directory iteration has no fixed order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.mp3", "b.flac", "playlist.m3u8"}));
}

TEST(Playlist, LoadReadsWhatItCanAndSkipsTheRest) {
    test::TempDir folder{"playlist"};
    writeFile(folder / "a.mp3", "x");
    writeFile(folder / "dir" / "inner.opus", "x");
    // Covers Windows line ends, blanks around a path, an empty line, a folder that expands to its
    // files, a path with a null character, a missing file, and a last line without a line feed.
    // The null character is added as a string of length one, because a literal would end at it.
    const std::string text = "#EXTM3U\r\n#EXTINF:-1,ignored\r\n  " + (folder / "a.mp3").string() + " \t\r\n\r\n" +
                             (folder / "dir").string() + "\r\n" + (folder / "a.mp3").string() + std::string(1, '\0') +
                             "x\n" + (folder / "missing.mp3").string() + "\n" + (folder / "a.mp3").string();
    writeFile(folder / "queue.m3u8", text);
    Playlist playlist;
    ASSERT_TRUE(playlist.load(folder / "queue.m3u8"));
    EXPECT_EQ(names(playlist, folder.path()), (std::vector<std::string>{"a.mp3", "dir/inner.opus", "a.mp3"}));

    EXPECT_FALSE(playlist.load(folder / "none.m3u8"));
    EXPECT_FALSE(playlist.load(folder / "dir"));  // a folder is no queue file
    EXPECT_EQ(playlist.tracks.size(), 3u);  // an unreadable file leaves the queue
}

// Names a line of the file cannot hold as they are (a line feed, a carriage return) come back whole
// from a save and a load; they never split.
TEST(Playlist, EveryFileNameSurvivesASaveAndALoad) {
    test::TempDir folder{"playlist"};
    // The percent sign and the non-ASCII letter share a name with a line break, so the form in
    // which save writes the break must leave them intact too.
    const std::vector<std::string> names = {"plain.mp3", "two\nlines.mp3", "carriage\rreturn.mp3", "end\n\r.mp3",
                                            "100% sure\n.mp3", "\xC3\xA4 umlaut\n.mp3"};
    std::vector<fs::path> paths;
    for (const std::string& name : names) {
        paths.push_back(folder / "music" / name);
        writeFile(paths.back(), "x");
    }
    // A title with a line break from the tags must not split its entry either.
    Playlist playlist;
    playlist.addPaths(paths, false);
    playlist.tracks[0].title = "Title\nwith a break";
    const fs::path file = folder / "playlist.m3u8";
    ASSERT_TRUE(playlist.save(file));
    const std::string text = test::readFile(file);
    // One header line plus two lines per track: six names make 13 line feeds. One unescaped break
    // in a name or title would raise the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<std::ptrdiff_t>(1 + 2 * names.size())) << text;
    Playlist loaded;
    ASSERT_TRUE(loaded.load(file));
    std::vector<fs::path> back;
    for (const Track& track : loaded.tracks) back.push_back(track.path);
    EXPECT_EQ(back, paths);
}

// Every way into the queue stores absolute, normalised paths: a relative path would dangle once the
// program starts elsewhere, and the library would not know "./a//b.mp3" as "a/b.mp3".
TEST(Playlist, PathsAreStoredAbsoluteAndNormalised) {
    test::TempDir folder{"playlist"};
    writeFile(folder / "mixed" / "a.mp3", "x");
    writeFile(folder / "mixed" / "b.opus", "x");
    writeFile(folder / "block" / "c.flac", "x");
    const fs::path relative = folder.path().lexically_relative(fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    const struct {
        fs::path given;
        fs::path stored;
    } cases[] = {
        {relative / "mixed" / "a.mp3", folder / "mixed" / "a.mp3"},
        {"./" + relative.string() + "/mixed//b.opus", folder / "mixed" / "b.opus"},
        {folder / "block" / ".." / "mixed" / "." / "a.mp3", folder / "mixed" / "a.mp3"},
        {relative / "block" / "", folder / "block" / "c.flac"},        // a folder: its files
        {relative / "not-yet-there.mp3", folder / "not-yet-there.mp3"},  // a name only
    };
    Playlist playlist;
    for (const auto& c : cases) {
        // Each case must add exactly one track, or back() would not belong to it; that is why the
        // folder "block" holds a single file.
        ASSERT_EQ(playlist.addPaths({c.given}, false), 1u) << c.given;
        EXPECT_EQ(playlist.tracks.back().path, c.stored) << c.given;
    }
    const fs::path file = folder / "playlist.m3u8";
    ASSERT_TRUE(playlist.save(file));
    for (const fs::path& line : Playlist::pathLines(test::readFile(file))) EXPECT_TRUE(line.is_absolute()) << line;
}

// A relative entry of a queue file counts from the file's folder, as in any M3U file. Queue files of
// earlier versions held paths relative to the working folder of the run that wrote them: such an
// entry is taken from the working folder when only there it names a file.
TEST(Playlist, RelativeEntriesCountFromTheQueueFilesFolder) {
    test::TempDir folder{"playlist"};
    const fs::path lists = folder / "data";
    writeFile(lists / "music" / "a.mp3", "x");
    writeFile(lists / "music" / "b.opus", "x");
    writeFile(folder / "outside" / "c.mp3", "x");
    writeFile(folder / "legacy" / "d.mp3", "x");
    writeFile(lists / "both" / "e.mp3", "x");
    writeFile(folder / "both" / "e.mp3", "x");
    const fs::path fromWorkingFolder = folder.path().lexically_relative(fs::current_path());
    // The two e.mp3 entries differ only in their folder. The plain "both/e.mp3" is found beside
    // the queue file, while the longer one leads to its file only from the working folder, so both
    // must load, each with its own path.
    const std::string text = "#EXTM3U\nmusic/a.mp3\n./music//b.opus\n../outside/c.mp3\n" +
                             (fromWorkingFolder / "legacy" / "d.mp3").string() + "\nboth/e.mp3\n" +
                             (fromWorkingFolder / "both" / "e.mp3").string() + "\n";
    writeFile(lists / "queue.m3u8", text);
    Playlist playlist;
    ASSERT_TRUE(playlist.load(lists / "queue.m3u8"));
    std::vector<fs::path> loaded;
    for (const Track& track : playlist.tracks) loaded.push_back(track.path);
    EXPECT_EQ(loaded, (std::vector<fs::path>{lists / "music" / "a.mp3", lists / "music" / "b.opus",
                                             folder / "outside" / "c.mp3", folder / "legacy" / "d.mp3",
                                             lists / "both" / "e.mp3", folder / "both" / "e.mp3"}));
}

TEST(Playlist, FailedSaveKeepsTheOldFile) {
    test::TempDir folder{"playlist"};
    Playlist playlist = withTracks(2);
    // Save does not create a missing parent folder; it returns false.
    EXPECT_FALSE(playlist.save(folder / "missing" / "playlist.m3u8"));
    // The target name is taken by a folder with content, which a file cannot replace. Save has to
    // report failure and leave that content in place.
    fs::create_directories(folder / "taken.m3u8" / "inside");
    EXPECT_FALSE(playlist.save(folder / "taken.m3u8"));
    EXPECT_TRUE(fs::is_directory(folder / "taken.m3u8" / "inside"));
}

// The audio-file dialog lives in the core, below the player: its filter must offer what the queue plays.
TEST(PlaylistDialogTest, TheAudioFileDialogOffersThePlayedExtensions) {
    std::vector<std::string> played;
    // The queue's extensions carry a dot and the dialog's do not, so ".mp3" is compared as "mp3".
    // The order of the two lists must match as well.
    for (const std::string_view extension : Playlist::audioExtensions()) played.emplace_back(extension.substr(1));
    const DialogRules rules = dialogRules(DialogKind::AudioFiles);
    EXPECT_EQ(std::vector<std::string>(rules.extensions.begin(), rules.extensions.end()), played);
}

}  // namespace
}  // namespace velm

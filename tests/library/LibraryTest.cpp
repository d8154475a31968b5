#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library/Library.h"
#include "library/LibraryFile.h"
#include "support/TaggedMp3.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

using test::writeFile;

// Sets the file's modification time to whole seconds since 1970.
void setMtime(const fs::path& path, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void waitForScan(const Library& library) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (library.scanning && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(library.scanning);
}

std::vector<std::string> relativePaths(const Library& library, const fs::path& base) {
    std::vector<std::string> out;
    for (const LibraryTrack& track : *library.snapshot()) out.push_back(track.path.lexically_relative(base).string());
    return out;
}

const LibraryTrack* entry(const Library::Snapshot& tracks, const fs::path& path) {
    for (const LibraryTrack& track : *tracks) {
        if (track.path == path) return &track;
    }
    return nullptr;
}

class LibraryTest : public ::testing::Test {
protected:
    // Scans the folders in `data` and waits for the result and its save.
    void scanNow(Library& library) {
        library.rescan();
        waitForScan(library);
        library.scanThread.join();
        ASSERT_TRUE(library.waitForSaves(std::chrono::seconds(30)));  // the scan has the worker save
    }

    test::TempDir folder{"library"};
    fs::path data = folder / "data";
    fs::path music = folder / "music";
};

TEST_F(LibraryTest, ScanReadsSortsAndSavesAndALaterRunLoadsIt) {
    for (const char* name : {"a-b/c.mp3", "a/b.mp3", "a/notes.txt", "top.FLAC"}) writeFile(music / name, test::taggedMp3(name, "Artist"));
    fs::create_directories(music / "linked");
    fs::create_directory_symlink(music / "a", music / "linked" / "dir");  // folder links are not followed
    const auto before = std::chrono::system_clock::now();
    {
        Library library(data);
        EXPECT_TRUE(library.rescanAgain);
        EXPECT_TRUE(library.snapshot()->empty());
        library.addFolder(music);
        waitForScan(library);
        EXPECT_EQ(relativePaths(library, music), (std::vector<std::string>{"a/b.mp3", "a-b/c.mp3", "top.FLAC"}));
        EXPECT_EQ(library.scannedFiles.load(), 3);
        const Library::Snapshot tracks = library.snapshot();
        EXPECT_EQ((*tracks)[0].tags.title, "a/b.mp3");
        EXPECT_EQ((*tracks)[0].displayTitle(), "a/b.mp3");
        EXPECT_GE((*tracks)[0].added, std::chrono::duration<double>(before.time_since_epoch()).count() - 1);
        EXPECT_EQ((*tracks)[0].size, fs::file_size(music / "a" / "b.mp3"));
        EXPECT_EQ(library.backupDir(), data / "tag-backups");
    }
    Library reloaded(data);
    EXPECT_EQ(reloaded.folders, std::vector<fs::path>{music});
    EXPECT_EQ(relativePaths(reloaded, music), (std::vector<std::string>{"a/b.mp3", "a-b/c.mp3", "top.FLAC"}));
    EXPECT_EQ(reloaded.generation.load(), 1u);
    EXPECT_FALSE(reloaded.dirty);
}

TEST_F(LibraryTest, NestedFoldersListEachFileOnce) {
    writeFile(music / "inner" / "x.mp3", "x");
    writeFile(music / "y.mp3", "y");
    Library library(data);
    library.folders = {music, music / "inner", music / "inner/"};
    scanNow(library);
    EXPECT_EQ(relativePaths(library, music), (std::vector<std::string>{"inner/x.mp3", "y.mp3"}));
}

TEST_F(LibraryTest, ChangedFilesAreReadAgainAndKeepTheirStatistics) {
    const fs::path touched = music / "touched.mp3";
    const fs::path same = music / "same.mp3";
    writeFile(touched, test::taggedMp3("Old", "A"));
    writeFile(same, test::taggedMp3("Kept", "A"));
    setMtime(touched, 1600000000);
    setMtime(same, 1600000000);
    Library library(data);
    library.folders = {music};
    scanNow(library);
    library.recordPlay(touched);
    const double added = entry(library.snapshot(), touched)->added;
    // Give both a measured gain as loudness measuring would.
    {
        std::lock_guard lock(library.mutex);
        std::vector<LibraryTrack> next = *library.tracks;
        for (LibraryTrack& track : next) track.measuredGain = -5.0f;
        library.tracks = std::make_shared<const std::vector<LibraryTrack>>(std::move(next));
    }
    writeFile(touched, test::taggedMp3("New", "A"));  // same size
    setMtime(touched, 1600000001);
    writeFile(same, test::taggedMp3("Gone", "A"));  // same size and time: not read again
    setMtime(same, 1600000000);
    scanNow(library);
    const Library::Snapshot tracks = library.snapshot();
    EXPECT_EQ(entry(tracks, touched)->tags.title, "New");
    EXPECT_EQ(entry(tracks, touched)->playCount, 1);
    EXPECT_EQ(entry(tracks, touched)->added, added);
    EXPECT_FALSE(entry(tracks, touched)->measuredGain);
    EXPECT_EQ(entry(tracks, same)->tags.title, "Kept");
    EXPECT_EQ(entry(tracks, same)->measuredGain, -5.0f);
    EXPECT_EQ(entry(tracks, touched)->mtime, 1600000001LL * 1000000000LL);
}

TEST_F(LibraryTest, DeletedFilesAndRemovedFoldersDropOut) {
    writeFile(music / "a.mp3", "a");
    writeFile(music / "b.mp3", "b");
    writeFile(folder / "other" / "c.mp3", "c");
    Library library(data);
    library.folders = {music, folder / "other"};
    scanNow(library);
    EXPECT_EQ(library.snapshot()->size(), 3u);
    fs::remove(music / "b.mp3");
    library.removeFolder(folder / "other");
    waitForScan(library);
    EXPECT_EQ(relativePaths(library, music), std::vector<std::string>{"a.mp3"});
}

// An unplugged disk or a share that is down: the folder is missing, or an empty mount point is left.
TEST_F(LibraryTest, UnreachableFoldersKeepTheirEntries) {
    const fs::path disk = folder / "disk";
    writeFile(disk / "x.mp3", "x");
    writeFile(disk / "sub" / "y.mp3", "y");
    writeFile(music / "z.mp3", "z");
    Library library(data);
    library.folders = {disk, music};
    scanNow(library);
    library.recordPlay(disk / "x.mp3");

    fs::rename(disk, folder / "unplugged");
    scanNow(library);
    EXPECT_EQ(library.snapshot()->size(), 3u);
    EXPECT_EQ(entry(library.snapshot(), disk / "x.mp3")->playCount, 1);

    fs::create_directory(disk);  // the empty mount point
    scanNow(library);
    EXPECT_EQ(library.snapshot()->size(), 3u);

    fs::remove(disk);
    fs::rename(folder / "unplugged", disk);
    fs::remove(disk / "sub" / "y.mp3");
    scanNow(library);
    EXPECT_EQ(relativePaths(library, folder.path()), (std::vector<std::string>{"disk/x.mp3", "music/z.mp3"}));
    EXPECT_EQ(entry(library.snapshot(), disk / "x.mp3")->playCount, 1);
}

TEST_F(LibraryTest, EmptyFolderListPublishesAnEmptyLibrary) {
    writeFile(music / "a.mp3", "a");
    Library library(data);
    library.folders = {music};
    scanNow(library);
    library.folders.clear();
    ::testing::internal::CaptureStderr();
    scanNow(library);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(library.snapshot()->empty());
    EXPECT_NE(log.find("Bibliothek: 0 Titel"), std::string::npos) << log;
}

TEST_F(LibraryTest, RescanDuringAScanFollowsLater) {
    for (int i = 0; i < 300; ++i) writeFile(music / ("f" + std::to_string(i) + ".mp3"), "x");
    Library library(data);
    library.folders = {music};
    library.rescan();
    const std::thread::id first = library.scanThread.get_id();
    library.rescan();
    if (library.scanning) {
        EXPECT_TRUE(library.rescanAgain);
        EXPECT_EQ(library.scanThread.get_id(), first);
    }
    waitForScan(library);
    EXPECT_EQ(library.snapshot()->size(), 300u);
}

TEST_F(LibraryTest, PlaysDuringAScanAreKept) {
    for (int i = 0; i < 300; ++i) writeFile(music / ("f" + std::to_string(i) + ".mp3"), test::taggedMp3("T", "A"));
    Library library(data);
    library.folders = {music};
    scanNow(library);
    const fs::path played = music / "f7.mp3";
    const std::uint64_t generation = library.generation;
    library.rescan();
    library.recordPlay(played);  // lands in the old snapshot while the scan runs, or in the new one
    library.recordPlay(played);
    waitForScan(library);
    EXPECT_EQ(entry(library.snapshot(), played)->playCount, 2);
    EXPECT_EQ(library.generation, generation + 3);
}

TEST_F(LibraryTest, RecordPlayAndRefreshTrack) {
    const fs::path song = music / "song.mp3";
    writeFile(song, test::taggedMp3("Before", "A"));
    Library library(data);
    library.folders = {music};
    scanNow(library);
    const std::uint64_t generation = library.generation;
    library.recordPlay(song);
    library.recordPlay(song);
    library.recordPlay(music / "unknown.mp3");
    EXPECT_EQ(library.generation, generation + 2);
    EXPECT_EQ(entry(library.snapshot(), song)->playCount, 2);
    EXPECT_GT(entry(library.snapshot(), song)->lastPlayed, 1.7e9);

    {
        std::lock_guard lock(library.mutex);
        std::vector<LibraryTrack> next = *library.tracks;
        next[0].measuredGain = -3.0f;
        library.tracks = std::make_shared<const std::vector<LibraryTrack>>(std::move(next));
    }
    writeFile(song, test::taggedMp3("After edit", "A"));
    const Library::Snapshot held = library.snapshot();
    library.refreshTrack(song);
    library.refreshTrack(music / "unknown.mp3");
    const LibraryTrack* refreshed = entry(library.snapshot(), song);
    EXPECT_EQ(refreshed->tags.title, "After edit");
    EXPECT_EQ(refreshed->playCount, 2);
    EXPECT_FALSE(refreshed->measuredGain);
    EXPECT_EQ(entry(held, song)->tags.title, "Before");  // a held snapshot never changes
    EXPECT_EQ(library.generation, generation + 3);
}

TEST_F(LibraryTest, SaveWritesOnlyWhenDirty) {
    Library library(data);
    library.dirty = false;
    library.save();
    EXPECT_FALSE(fs::exists(data / "library.tsv"));
    library.addFolder(music);
    waitForScan(library);
    library.addFolder(music);  // already listed: no scan
    EXPECT_FALSE(library.scanning);
    library.save();
    EXPECT_FALSE(library.dirty);
    EXPECT_EQ(test::readFile(data / "library.tsv"), "#Velmoria-Library 2\nF\t" + music.string() + "\n");
}

// The temporary name is unique, so the target itself is blocked: a folder cannot be replaced by a file.
TEST_F(LibraryTest, FailedSaveKeepsTheChangesPending) {
    writeFile(music / "a.mp3", "a");
    Library library(data);
    library.folders = {music};
    scanNow(library);
    library.recordPlay(music / "a.mp3");
    fs::remove(data / "library.tsv");  // written by the scan
    fs::create_directories(data / "library.tsv" / "blocker");
    ::testing::internal::CaptureStderr();
    library.save();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(library.dirty);
    EXPECT_NE(log.find("[warn] Bibliothek konnte nicht gespeichert werden"), std::string::npos) << log;
    fs::remove_all(data / "library.tsv");
    library.save();
    EXPECT_FALSE(library.dirty);
    const LibraryFileContent saved = parseLibraryFile(test::readFile(data / "library.tsv"));
    ASSERT_EQ(saved.tracks.size(), 1u);
    EXPECT_EQ(saved.tracks[0].playCount, 1);
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(data)) names.push_back(item.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"library.tsv"});
}

TEST_F(LibraryTest, ALibraryFileThatIsNoFileGivesAnEmptyLibrary) {
    fs::create_directories(data / "library.tsv" / "inside");
    Library library(data);
    EXPECT_TRUE(library.snapshot()->empty());
    EXPECT_EQ(library.generation.load(), 0u);
}

TEST_F(LibraryTest, DestroyingDuringAScanPublishesNothing) {
    for (int i = 0; i < 2000; ++i) writeFile(music / ("f" + std::to_string(i) + ".mp3"), "x");
    {
        Library library(data);
        library.folders = {music};
        library.dirty = false;
        library.rescan();
    }
    // Either the scan was stopped (nothing published, nothing to save) or it had already finished.
    if (fs::exists(data / "library.tsv")) {
        EXPECT_EQ(parseLibraryFile(test::readFile(data / "library.tsv")).tracks.size(), 2000u);
    }
}

// A library file this run cannot use is kept as library.tsv.bad with one warning, and the save at the
// end writes a new file beside it instead of an empty library over it.
TEST_F(LibraryTest, AnUnusableLibraryFileIsKeptAsideNotEmptied) {
    const std::string good = "#Velmoria-Library 2\nF\t/old/music\n";
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string reason;  // in the warning
    };
    const std::vector<Case> cases = {
        {"no library text", [](const fs::path& file) { writeFile(file, "\x89PNG\r\n\x1a\n binary \x01\x02"); },
         "keine Bibliotheksdatei"},
        {"larger than any library",
         [&good](const fs::path& file) {
             writeFile(file, good);
             fs::resize_file(file, (std::uintmax_t{1} << 30) + 1);  // sparse: costs no disk
         },
         "größer als"},
        {"not readable for this user",
         [&good](const fs::path& file) {
             writeFile(file, good);
             fs::permissions(file, fs::perms::none);
         },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        if (c.name == "not readable for this user" && ::geteuid() == 0) continue;  // root reads anything
        test::TempDir own{"library_bad"};
        const fs::path file = own / "library.tsv";
        c.make(file);
        const std::uintmax_t size = fs::file_size(file);
        ::testing::internal::CaptureStderr();
        {
            Library library(own.path());
            EXPECT_TRUE(library.snapshot()->empty()) << c.name;
            EXPECT_TRUE(library.folders.empty()) << c.name;
            library.addFolder(music);
            waitForScan(library);
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(fs::exists(own / "library.tsv.bad")) << c.name << "\n" << log;
        EXPECT_EQ(fs::file_size(own / "library.tsv.bad"), size) << c.name;
        EXPECT_EQ(parseLibraryFile(test::readFile(file)).folders, std::vector<fs::path>{music}) << c.name;
        const std::string warning = "[warn] Bibliothek unbrauchbar (";
        EXPECT_NE(log.find(warning), std::string::npos) << c.name << "\n" << log;
        EXPECT_EQ(log.find(warning), log.rfind(warning)) << "one warning\n" << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << "\n" << log;
        EXPECT_NE(log.find("aufbewahrt als " + (own / "library.tsv.bad").string()), std::string::npos) << log;
    }
    // A file of this program stays where it is, also one that lists nothing yet.
    for (const std::string& text : {good, std::string("#Velmoria-Library 2\n"), std::string("\n")}) {
        test::TempDir own{"library_good"};
        writeFile(own / "library.tsv", text);
        Library library(own.path());
        EXPECT_FALSE(fs::exists(own / "library.tsv.bad")) << text;
    }
}

// Folders from the command line are stored absolute and normalised: a relative entry would name
// another folder when the program starts elsewhere, and a trailing slash listed every file twice.
TEST_F(LibraryTest, MusicFoldersAreStoredAbsoluteAndNormalised) {
    writeFile(music / "a.mp3", test::taggedMp3("A", "Artist"));
    const fs::path relative = music.lexically_relative(fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    Library library(data);
    library.addFolder(music / "");
    waitForScan(library);
    for (const fs::path& spelling : {relative, relative / "", relative / ".." / "music" / "."}) {
        library.addFolder(spelling);
        waitForScan(library);
    }
    EXPECT_EQ(library.folders, std::vector<fs::path>{music});
    ASSERT_EQ(library.snapshot()->size(), 1u);
    EXPECT_EQ(library.snapshot()->front().path, music / "a.mp3");
    library.removeFolder(relative / "");
    waitForScan(library);
    EXPECT_TRUE(library.folders.empty());
    EXPECT_TRUE(library.snapshot()->empty());
}

// What a scan found is on disk when the scan counts as done, not only at a clean exit: a crash or a
// kill after it costs nothing of the walk.
TEST_F(LibraryTest, AFinishedScanIsOnDiskBeforeTheProgramEnds) {
    for (const char* name : {"one.mp3", "two.mp3"}) writeFile(music / name, test::taggedMp3(name, "Artist"));
    Library library(data);
    library.addFolder(music);
    waitForScan(library);
    // The scan thread writes right after it publishes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    LibraryFileContent onDisk;
    while (onDisk.tracks.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        onDisk = parseLibraryFile(test::readFile(data / "library.tsv"));
    }
    EXPECT_EQ(onDisk.folders, std::vector<fs::path>{music});
    ASSERT_EQ(onDisk.tracks.size(), 2u);
    EXPECT_EQ(onDisk.tracks[0].path, music / "one.mp3");
}

// One file reached under several names (a music folder added through a link, a folder listed inside
// another through a link, links to files, hard links) is listed once, under the same name whatever
// order the walk meets the names in: the name in the earlier folder, then the one that is no link,
// then the smaller path. Adding a folder that leads to a listed one changes nothing.
TEST_F(LibraryTest, AFileReachedUnderSeveralNamesIsListedOnce) {
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "sub/d.mp3", "sub/e.mp3", "sub/f.mp3"}) {
        writeFile(music / name, test::taggedMp3(name, "Artist"));
    }
    const fs::path link = folder / "link";  // the music folder under another name
    fs::create_directory_symlink(music, link);
    const fs::path subLink = folder / "elsewhere" / "sub-link";  // a folder inside it, through a link
    fs::create_directories(subLink.parent_path());
    fs::create_directory_symlink(music / "sub", subLink);
    const fs::path aliases = folder / "aliases";  // links to files and a hard link
    writeFile(aliases / "real.mp3", test::taggedMp3("Real", "Artist"));
    fs::create_symlink(aliases / "real.mp3", aliases / "0-first-by-name.mp3");
    fs::create_symlink("real.mp3", aliases / "z-relative.mp3");
    fs::create_hard_link(aliases / "real.mp3", aliases / "x-hard.mp3");
    const std::vector<std::string> six = {"a.mp3", "b.mp3", "c.mp3", "sub/d.mp3", "sub/e.mp3", "sub/f.mp3"};
    const auto under = [](const std::string& base, const std::vector<std::string>& names) {
        std::vector<std::string> out;
        for (const std::string& name : names) out.push_back(base + "/" + name);
        return out;
    };
    struct Case {
        std::string name;
        std::vector<fs::path> folders;
        std::vector<std::string> listed;  // relative to the test's folder
    };
    const std::vector<Case> cases = {
        {"the folder and a link to it", {music, link}, under("music", six)},
        {"a link to the folder and the folder", {link, music}, under("link", six)},
        {"a folder inside another through a link", {music, subLink}, under("music", six)},
        {"the inner folder first", {subLink, music},
         {"elsewhere/sub-link/d.mp3", "elsewhere/sub-link/e.mp3", "elsewhere/sub-link/f.mp3", "music/a.mp3",
          "music/b.mp3", "music/c.mp3"}},
        {"links to a file and a hard link", {aliases}, {"aliases/real.mp3"}},
    };
    for (const Case& c : cases) {
        test::TempDir own{"library_names"};
        Library library(own.path());
        library.folders = c.folders;
        scanNow(library);
        EXPECT_EQ(relativePaths(library, folder.path()), c.listed) << c.name;
        EXPECT_EQ(library.scannedFiles.load(), static_cast<std::int32_t>(c.listed.size())) << c.name;
    }

    Library library(data);
    EXPECT_TRUE(library.addFolder(music));
    waitForScan(library);
    EXPECT_FALSE(library.addFolder(link));
    EXPECT_FALSE(library.addFolder(link / "sub" / ".."));
    EXPECT_FALSE(library.scanning);
    EXPECT_EQ(library.folders, std::vector<fs::path>{music});
    EXPECT_EQ(relativePaths(library, music), six);
    EXPECT_TRUE(library.addFolder(subLink));  // inside a listed folder: allowed, its files stay listed once
    waitForScan(library);
    EXPECT_EQ(relativePaths(library, music), six);
}

// A library of an earlier version lists a file once per name, each entry with the plays made under
// that name: the entry that stays has them all.
TEST_F(LibraryTest, EntriesOfOneFileUnderTwoNamesKeepAllTheirPlays) {
    writeFile(music / "a.mp3", test::taggedMp3("A", "Artist"));
    const fs::path link = folder / "link";
    fs::create_directory_symlink(music, link);
    Library library(data);
    {
        std::lock_guard lock(library.mutex);
        library.folders = {music, link};
        std::vector<LibraryTrack> earlier(2);
        earlier[0].path = link / "a.mp3";
        earlier[0].playCount = 3;
        earlier[0].lastPlayed = 1700000200;
        earlier[0].added = 1600000000;
        earlier[1].path = music / "a.mp3";
        earlier[1].playCount = 2;
        earlier[1].lastPlayed = 1700000100;
        earlier[1].added = 1650000000;
        library.tracks = std::make_shared<const std::vector<LibraryTrack>>(std::move(earlier));
    }
    scanNow(library);
    const Library::Snapshot tracks = library.snapshot();
    ASSERT_EQ(tracks->size(), 1u);
    EXPECT_EQ(tracks->front().path, music / "a.mp3");
    EXPECT_EQ(tracks->front().playCount, 5);
    EXPECT_EQ(tracks->front().lastPlayed, 1700000200);
    EXPECT_EQ(tracks->front().added, 1600000000);
    EXPECT_EQ(tracks->front().tags.title, "A");
}

// A play counts on the listed entry whatever name the file was played under: relative, not
// normalised, through a link to its folder or through a link to the file.
TEST_F(LibraryTest, APlayUnderAnotherNameCountsOnTheListedEntry) {
    writeFile(music / "a.mp3", test::taggedMp3("A", "Artist"));
    const fs::path link = folder / "link";
    fs::create_directory_symlink(music, link);
    fs::create_symlink(music / "a.mp3", folder / "alias.mp3");
    Library library(data);
    library.folders = {link};
    scanNow(library);
    const fs::path relative = (link / "a.mp3").lexically_relative(fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    const std::vector<fs::path> names = {link / "a.mp3", music / "a.mp3", music / "." / "a.mp3", folder / "alias.mp3",
                                         relative, fs::path("./") / relative};
    for (const fs::path& name : names) library.recordPlay(name);
    ASSERT_EQ(library.snapshot()->size(), 1u);
    EXPECT_EQ(library.snapshot()->front().path, link / "a.mp3");
    EXPECT_EQ(library.snapshot()->front().playCount, static_cast<std::int32_t>(names.size()));
    EXPECT_TRUE(library.pendingPlays.empty());

    // A tag edit under the relative name given to "--edit-tags" refreshes the entry too.
    writeFile(music / "a.mp3", test::taggedMp3("Edited", "Artist"));
    library.refreshTrack(fs::path("./") / relative);
    EXPECT_EQ(library.snapshot()->front().tags.title, "Edited");
}

// On a first start the program plays a file before the scan of the folder added with it has listed
// it: the play counts once the scan lists the file. A play of a file no folder holds is dropped by
// the first scan that started after it, and the plays kept are bounded.
TEST_F(LibraryTest, APlayBeforeTheScanListsTheFileCountsWhenItDoes) {
    writeFile(music / "first.mp3", test::taggedMp3("First", "Artist"));
    writeFile(music / "second.mp3", test::taggedMp3("Second", "Artist"));
    writeFile(folder / "outside.mp3", test::taggedMp3("Outside", "Artist"));
    Library library(data);
    const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    library.recordPlay(music / "first.mp3");
    library.recordPlay(music / "first.mp3");
    library.recordPlay(folder / "outside.mp3");
    EXPECT_EQ(library.generation.load(), 0u);  // nothing listed yet, nothing published
    library.addFolder(music);
    waitForScan(library);
    const Library::Snapshot tracks = library.snapshot();
    ASSERT_EQ(tracks->size(), 2u);
    EXPECT_EQ(entry(tracks, music / "first.mp3")->playCount, 2);
    EXPECT_GE(entry(tracks, music / "first.mp3")->lastPlayed, before);
    EXPECT_EQ(entry(tracks, music / "second.mp3")->playCount, 0);
    EXPECT_TRUE(library.pendingPlays.empty());  // the outside file's play went with the scan

    // A scan that runs when the play comes may not list the file yet (its folder was added meanwhile):
    // the play waits for the next scan.
    const fs::path other = folder / "other";
    writeFile(other / "third.mp3", test::taggedMp3("Third", "Artist"));
    library.rescan();
    library.addFolder(other);  // during a scan: the next one takes it
    library.recordPlay(other / "third.mp3");
    waitForScan(library);
    if (library.rescanAgain) library.rescan();  // as the media controller's update does
    waitForScan(library);
    ASSERT_NE(entry(library.snapshot(), other / "third.mp3"), nullptr);
    EXPECT_EQ(entry(library.snapshot(), other / "third.mp3")->playCount, 1);

    for (int i = 0; i < 300; ++i) library.recordPlay(folder / ("gone" + std::to_string(i) + ".mp3"));
    std::lock_guard lock(library.mutex);
    ASSERT_EQ(library.pendingPlays.size(), Library::kMaxPendingPlays);
    EXPECT_EQ(library.pendingPlays.back().path, folder / "gone299.mp3");  // the oldest made room
}

// Saving from the UI thread only asks the library's worker: it returns while the library is locked
// elsewhere (formatting needs the lock), and the worker writes once the lock is free. Saves from
// several threads at once land in order: the file never goes back to an older state, and the last
// one written holds the newest.
TEST_F(LibraryTest, SavesRunOnTheWorkerAndNeverLandAnOlderTextLast) {
    const fs::path song = music / "song.mp3";
    writeFile(song, test::taggedMp3("Song", "Artist"));
    Library library(data);
    library.folders = {music};
    scanNow(library);
    library.recordPlay(song);
    {
        std::unique_lock locked(library.mutex);
        library.requestSave();  // would wait for the lock, which this thread holds, if it wrote here
        EXPECT_EQ(parseLibraryFile(test::readFile(data / "library.tsv")).tracks.at(0).playCount, 0);
    }
    ASSERT_TRUE(library.waitForSaves(std::chrono::seconds(30)));
    EXPECT_EQ(parseLibraryFile(test::readFile(data / "library.tsv")).tracks.at(0).playCount, 1);

    constexpr int kPlays = 60;
    std::atomic<bool> writing{true};
    std::atomic<int> wentBack{0};
    std::thread reader([&] {
        int seen = 0;
        while (writing) {
            const LibraryFileContent onDisk = parseLibraryFile(test::readFile(data / "library.tsv"));
            if (onDisk.tracks.size() != 1) continue;
            if (onDisk.tracks[0].playCount < seen) ++wentBack;
            seen = std::max(seen, onDisk.tracks[0].playCount);
        }
    });
    // The worker on behalf of the UI thread, and a thread that saves itself as a shutdown does.
    std::thread asking([&] {
        for (int i = 0; i < kPlays; ++i) {
            library.recordPlay(song);
            library.requestSave();
        }
    });
    std::thread saving([&] {
        for (int i = 0; i < kPlays; ++i) {
            library.recordPlay(song);
            library.save();
        }
    });
    asking.join();
    saving.join();
    EXPECT_TRUE(library.waitForSaves(std::chrono::seconds(60)));
    writing = false;
    reader.join();
    EXPECT_EQ(wentBack.load(), 0);
    EXPECT_EQ(parseLibraryFile(test::readFile(data / "library.tsv")).tracks.at(0).playCount, 1 + 2 * kPlays);
}

}  // namespace
}  // namespace velm

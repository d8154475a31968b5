// The album lookup's engine without a GUI: real MP3 (lame) and FLAC (flac, metaflac) files of two
// discs and one surplus file, completed from loopback MusicBrainz and Cover Art Archive stand-ins,
// written with backups and read back with ffprobe and metaflac.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "library/Library.h"
#include "library/TagFixtures.h"
#include "library/TagReader.h"
#include "librarywindow/LibraryWindow.h"
#include "online/MusicServices.h"
#include "online/UnusableAnswers.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using fx::commandOutput;
using fx::ffprobeTag;
using test::jsonAnswer;
using test::ReceivedRequest;

// The release that fits the four tagged files. The release handler tells the two ids apart by the
// end of the request path, so their endings must differ.
constexpr const char* kId = "0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5b";
constexpr const char* kOtherId = "ffffffff-0000-1111-2222-333333333333";

// True only if the shell reports exit status 0. The command's output is thrown away, so a tool's
// own error message does not reach the test log.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The quotes keep names with spaces, such as "01 One.mp3", one shell argument. The path itself
// must hold no single quote, which would end the quoting early.
std::string quotedPath(const fs::path& path) { return "'" + path.string() + "'"; }

// Binary mode, because the bytes of a cover are compared exactly. A file that cannot be opened
// gives an empty string, not an error.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Doubled braces are fmt's escape for literal ones. The title's placeholder has no quotes around
// it: test::quoted has to supply them. The length is in milliseconds, so 2000 fits the two-second
// tone.
std::string track(int position, const std::string& title, int milliseconds) {
    return fmt::format(R"({{"position":{},"number":"{}","title":{},"length":{}}})", position, position,
                       test::quoted(title), milliseconds);
}

// `tracks` holds finished JSON objects from track(). The position is what the lookup later
// proposes as the disc number.
std::string medium(int position, const std::vector<std::string>& tracks) {
    return fmt::format(R"({{"format":"CD","position":{},"tracks":{}}})", position, test::jsonArray(tracks));
}

// Outermost of the three builders: track() objects go into medium(), and those into `media` here.
std::string releaseAnswer(const std::string& id, const std::vector<std::string>& media) {
    return fmt::format(R"({{"id":{},"title":"Album","date":"2004-05-17","artist-credit":[{{"name":"Band"}}],"media":{}}})",
                       test::quoted(id), test::jsonArray(media));
}

// One entry of a search answer. The four tracks and two CDs agree with the release served for kId.
// Both candidates get the same score and details, so only their ids and the releases loaded
// afterwards set them apart.
std::string candidate(const std::string& id, const std::string& title) {
    return fmt::format(R"({{"id":{},"title":{},"artist-credit":[{{"name":"Band"}}],"track-count":4,"status":"Official",
        "release-group":{{"primary-type":"Album"}},"score":100,"media":[{{"format":"CD"}},{{"format":"CD"}}],
        "date":"2004-05-17","country":"DE"}})",
                       test::quoted(id), test::quoted(title));
}

// Files made once for all cases; every case works on fresh copies.
class AlbumLookupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sources_ = new test::TempDir("velm_album_sources");
        const fs::path& dir = sources_->path();
        const std::string wav = quotedPath(dir / "tone.wav");
        // The chain stops at the first tool that fails, and SetUp reports it. "02 Two.mp3" gets no
        // track number on purpose of the checks: a track number found there later can only come
        // from a save.
        ready_ = run("ffmpeg -nostdin -y -v quiet -f lavfi -i sine=frequency=440:duration=2 " + wav) &&
                 run("ffmpeg -nostdin -y -v quiet -f lavfi -i color=c=red:s=64x64 -frames:v 1 " +
                     quotedPath(dir / "cover.jpg")) &&
                 run("lame --quiet -b 128 --tt One --ta Band --tl Album --tn 1 " + wav + " " +
                     quotedPath(dir / "01 One.mp3")) &&
                 run("lame --quiet -b 128 --tt Two --ta Band --tl Album " + wav + " " + quotedPath(dir / "02 Two.mp3"));
        // The FLACs carry no track number, and the surplus file no disc either. All five files are
        // made from the same two-second tone, so the length cannot single out the surplus one; its
        // title does.
        for (const auto& [name, title, disc] : {std::tuple{"03 Three.flac", "Three", "2"},
                                                std::tuple{"04 Four.flac", "Four", "2"},
                                                std::tuple{"05 Extra.flac", "Bonus noise", ""}}) {
            const std::string file = quotedPath(dir / name);
            // Once a step has failed, the remaining commands are skipped and ready_ stays false.
            // An empty disc leaves DISCNUMBER out altogether instead of writing an empty tag.
            ready_ = ready_ && run("flac -s -f " + wav + " -o " + file) &&
                     run(std::string("metaflac '--set-tag=TITLE=") + title + "' --set-tag=ARTIST=Band --set-tag=ALBUM=Album" +
                         (disc[0] != '\0' ? std::string(" --set-tag=DISCNUMBER=") + disc : std::string()) + " " + file);
        }
    }
    static void TearDownTestSuite() {
        delete sources_;
        sources_ = nullptr;
    }

    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no case works
        // on half-made files.
        ASSERT_TRUE(ready_) << "ffmpeg, lame, flac or metaflac failed";
        // files_ keeps this order, and the cases index by it: 0 to 3 are the tracks of the
        // matching release in order, 4 is the surplus file.
        for (const char* name : {"01 One.mp3", "02 Two.mp3", "03 Three.flac", "04 Four.flac", "05 Extra.flac"}) {
            fs::copy_file(source(name), dir_ / "album" / name);
            files_.push_back(dir_ / "album" / name);
        }
        jpeg_ = readAll(source("cover.jpg"));
        // The query is ignored: whatever is searched for, both candidates come back, kId first.
        services_.releaseSearch = [](const ReceivedRequest&) {
            return jsonAnswer(R"({"count":2,"releases":[)" + candidate(kId, "Album") + "," +
                              candidate(kOtherId, "Album") + "]}");
        };
        services_.release = [](const ReceivedRequest& request) {
            // One track of 600 seconds with a foreign title, against files of two seconds: nothing
            // here can match.
            if (request.path.ends_with(kOtherId)) {
                return jsonAnswer(releaseAnswer(kOtherId, {medium(1, {track(1, "Entirely different", 600000)})}));
            }
            // Track positions start again at 1 on the second disc, so "Three" is disc 2, track 1,
            // although it is the third file.
            return jsonAnswer(releaseAnswer(kId, {medium(1, {track(1, "One", 2000), track(2, "Two", 2000)}),
                                                  medium(2, {track(1, "Three", 2000), track(2, "Four", 2000)})}));
        };
        // jpeg_ is read at the time of each request. It is declared before services_ and therefore
        // outlives it.
        services_.picture = [this](const ReceivedRequest&) { return test::answer(200, "image/jpeg", jpeg_); };
    }

    // The suite's shared originals. Cases copy or read them but must not change them, or later
    // cases would start from altered files.
    static fs::path source(const char* name) { return *sources_ / name; }

    // Waits for the status, recording every status seen on the way.
    bool waitFor(int status, std::vector<int>* seen = nullptr) {
        // The limit turns a lookup that hangs into a failed assertion instead of a test that never
        // ends.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            int now = 0;
            {
                // The lock covers only the read and is released before the sleep, so the status
                // can change between two polls.
                std::lock_guard lock(window_.albumMutex);
                now = window_.albumStatus;
            }
            // Repeats in a row are recorded once: polls of 1, 1, 2, 2, 3 give 1, 2, 3. A status
            // that lasts less than a poll interval can be missed, so a case that checks the
            // sequence has to slow the services down.
            if (seen != nullptr && (seen->empty() || seen->back() != now)) seen->push_back(now);
            if (now == status) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Returns a copy made under the lock, so a case can inspect the entries at leisure without
    // holding the mutex.
    std::vector<LibraryWindow::AlbumFile> files() {
        std::lock_guard lock(window_.albumMutex);
        return window_.albumFiles;
    }

    std::string statusText() {
        std::lock_guard lock(window_.albumMutex);
        return window_.albumStatusText();
    }

    // For a FLAC, metaflac prints nothing when there is no PICTURE block. For an MP3, ffprobe
    // reports an embedded cover as a video stream, so the word "video" among the stream types
    // means a picture.
    bool hasPicture(const fs::path& file) {
        if (file.extension() == ".flac") {
            return !commandOutput("metaflac --list --block-type=PICTURE " + quotedPath(file)).empty();
        }
        return commandOutput("ffprobe -v quiet -show_entries stream=codec_type -of default=nw=1:nk=1 " + quotedPath(file))
                   .find("video") != std::string::npos;
    }

    static test::TempDir* sources_;
    static bool ready_;
    test::TempDir dir_{"velm_album_lookup"};
    // Here for its initialiser: members are built in declaration order, so the data folder exists
    // before library_ is given it. create_directories returns false for a folder that already
    // exists, which would skip the second call; dir_ must start out empty.
    bool madeFolder_ = fs::create_directories(dir_ / "album") && fs::create_directories(dir_ / "data");
    std::vector<fs::path> files_;
    std::string jpeg_;
    test::MusicServices services_;
    Library library_{dir_ / "data"};
    LibraryWindow window_;  // last: its worker stops before the services and the library go
};
test::TempDir* AlbumLookupTest::sources_ = nullptr;
bool AlbumLookupTest::ready_ = false;

TEST_F(AlbumLookupTest, FolderGivesItsAudioFilesInPathOrder) {
    const fs::path folder = dir_ / "folder";
    // A directory with an audio file's name must not be taken for a file.
    fs::create_directories(folder / "sub.mp3");
    // Covers an upper-case extension, two files that are not audio and a name that is not valid
    // UTF-8. The single "x" in each shows that the choice goes by name, not by content.
    for (const char* name : {"02 b.flac", "01 a.mp3", "cover.jpg", "notes.txt", "C.MP3", "05 \xFF.ogg"}) {
        std::ofstream(folder / name) << "x";
    }
    // A link to a file is listed under its own name; one whose target is missing is left out.
    fs::create_symlink(folder / "01 a.mp3", folder / "03 link.mp3");
    fs::create_symlink(folder / "missing.mp3", folder / "04 broken.mp3");
    services_.releaseSearch = [](const ReceivedRequest&) { return jsonAnswer(R"({"releases":[]})"); };
    const struct {
        const char* name;
        fs::path folder;
        std::vector<std::string> expected;  // empty: no lookup opens
    } cases[] = {
        {"missing folder", dir_ / "nowhere", {}},
        {"folder without audio", dir_ / "data", {}},
        {"mixed folder", folder, {"01 a.mp3", "02 b.flac", "03 link.mp3", "05 \xFF.ogg", "C.MP3"}},
    };
    for (const auto& c : cases) {
        // Reset so that the check below sees only what this call does, not a dialog left open by
        // an earlier case.
        window_.albumLookupOpen = false;
        window_.openAlbumLookupFor(c.folder);
        EXPECT_EQ(window_.albumLookupOpen, !c.expected.empty()) << c.name;
        if (c.expected.empty()) continue;
        ASSERT_TRUE(waitFor(5)) << c.name;  // no tags, so no album text to search for
        std::vector<std::string> names;
        for (const auto& entry : files()) names.push_back(entry.file.filename().string());
        EXPECT_EQ(names, c.expected) << c.name;
    }
}

TEST_F(AlbumLookupTest, CompletesTwoDiscsAndLeavesTheSurplusFile) {
    services_.work = std::chrono::milliseconds(300);  // searching and loading last long enough to be seen
    // With no album or artist given, the search texts have to come from the files' tags, which
    // queryAlbum and queryArtist confirm below.
    window_.startAlbumLookup(files_, "", "");
    EXPECT_TRUE(window_.albumLookupOpen);
    std::vector<int> seen;
    ASSERT_TRUE(waitFor(3, &seen));
    // The worker may leave status 0 before the first poll, so the sequence may start at 1. The
    // later steps have to show up in order.
    EXPECT_TRUE(seen == (std::vector<int>{0, 1, 2, 3}) || seen == (std::vector<int>{1, 2, 3})) << seen.size();
    {
        std::lock_guard lock(window_.albumMutex);
        EXPECT_EQ(window_.queryAlbum, "Album");
        EXPECT_EQ(window_.queryArtist, "Band");
        EXPECT_TRUE(window_.queryTextsPending);
        EXPECT_TRUE(window_.embedCover);  // no file has a cover yet
        EXPECT_EQ(window_.releaseCandidates.size(), 2u);
        EXPECT_EQ(window_.selectedRelease, 0);
    }
    const auto entries = files();
    ASSERT_EQ(entries.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].match, i) << i;
        EXPECT_TRUE(entries[i].checked) << i;
        // Two tracks to a disc: i = 3 gives disc 3 / 2 + 1 = 2 and track 3 % 2 + 1 = 2, while
        // `match` counts on across the discs from 0 to 3.
        EXPECT_EQ(entries[i].proposed.disc, i / 2 + 1) << i;
        EXPECT_EQ(entries[i].proposed.track, i % 2 + 1) << i;
        EXPECT_EQ(entries[i].proposed.discTotal, 2) << i;
    }
    EXPECT_EQ(entries[4].match, -1);
    EXPECT_FALSE(entries[4].checked);
    // An unmatched file is proposed its own present tags, so it has nothing to change.
    EXPECT_EQ(entries[4].proposed, entries[4].current);

    const auto searches = services_.logOf("/ws/2/release");
    // One search and one release: the second candidate is not loaded until it is chosen.
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(searches[0].request.path, "/ws/2/release");
    EXPECT_NE(test::queryValue(searches[0].request, "query").find("Album"), std::string::npos);
    EXPECT_EQ(searches[1].request.path, std::string("/ws/2/release/") + kId);
    for (const auto& entry : searches) EXPECT_TRUE(entry.request.header("User-Agent").starts_with("Velmoria/"));
}

// A search answer that is not the service's JSON is a failed search, never "no such release".
TEST_F(AlbumLookupTest, AnUnusableSearchAnswerShowsTheFailureNotNoHit) {
    const std::string failed = "MusicBrainz nicht erreichbar oder keine Daten.";
    const std::string noHit = "Keine passende Veröffentlichung gefunden – Album oder Interpret anpassen.";
    for (const test::UnusableAnswer& c : test::unusableObjectAnswers()) {
        services_.releaseSearch = [&c](const ReceivedRequest&) { return c.reply(); };
        window_.startAlbumLookup(files_, "Album", "Band");
        ASSERT_TRUE(waitFor(5)) << c.name;
        EXPECT_EQ(statusText(), failed) << c.name;
    }
    // A well-formed answer with an empty list is a real "no hit" and gives status 4, where an
    // unusable answer gives 5.
    services_.releaseSearch = [](const ReceivedRequest&) { return jsonAnswer(R"({"count":0,"releases":[]})"); };
    window_.albumSearchAsync("Album", "Band");
    ASSERT_TRUE(waitFor(4));
    EXPECT_EQ(statusText(), noHit);

    // The dialog's own search fails the same way.
    const test::UnusableAnswer& broken = test::unusableObjectAnswers().front();
    services_.releaseSearch = [&broken](const ReceivedRequest&) { return broken.reply(); };
    window_.albumSearchAsync("Album", "Band");
    // The status was 4 before this search, so reaching 5 proves that the new answer was handled.
    ASSERT_TRUE(waitFor(5));
    EXPECT_EQ(statusText(), failed);
}

TEST_F(AlbumLookupTest, AnotherCandidateThatMatchesNoFile) {
    window_.startAlbumLookup(files_, "Album", "Band");
    ASSERT_TRUE(waitFor(3));
    window_.albumLoadAsync(1);
    {
        std::lock_guard lock(window_.albumMutex);
        // The status must have left 3 by the time albumLoadAsync returns, or the next waitFor(3)
        // would end on the first load's result.
        EXPECT_EQ(window_.albumStatus, 2);
        EXPECT_EQ(window_.selectedRelease, 1);
    }
    ASSERT_TRUE(waitFor(3));
    for (const auto& entry : files()) {
        EXPECT_EQ(entry.match, -1) << entry.file;
        EXPECT_FALSE(entry.checked) << entry.file;
    }
    // Nothing is checked, so a save writes nothing.
    window_.startAlbumSave(&library_);
    ASSERT_TRUE(waitFor(7));
    // The file was made without a disc number, which reads as 0; a save of the first candidate
    // would have made it 1.
    EXPECT_EQ(readTags(files_[0]).disc, 0);
}

TEST_F(AlbumLookupTest, SaveWritesTagsAndTheFrontCoverWithBackups) {
    window_.startAlbumLookup(files_, "", "");
    ASSERT_TRUE(waitFor(3));
    window_.startAlbumSave(&library_);
    // Status 7 says only that the save is over; it is also reached after failures and after a
    // stop. The status text tells how it went.
    ASSERT_TRUE(waitFor(7));
    EXPECT_EQ(statusText(), "Alle 4 Dateien gespeichert.");
    const auto entries = files();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].status, "gespeichert ✓") << i;
        EXPECT_FALSE(entries[i].checked) << i;
        EXPECT_TRUE(entries[i].current.hasCover) << i;
        // The album was "Album" before the save too, so this shows that the tag survived the
        // rewrite, as seen by a reader outside the program.
        EXPECT_EQ(ffprobeTag(files_[i], "album"), "Album") << i;
        EXPECT_TRUE(hasPicture(files_[i])) << i;
    }
    // This file had its disc number from the start but no track number. The track, and the disc
    // total of the first file, are what the save added.
    EXPECT_EQ(ffprobeTag(files_[3], "disc"), "2");
    EXPECT_EQ(ffprobeTag(files_[3], "track"), "2");
    EXPECT_EQ(readTags(files_[0]).discTotal, 2);
    const fs::path exported = dir_ / "exported.jpg";
    ASSERT_TRUE(run("metaflac --export-picture-to=" + quotedPath(exported) + " " + quotedPath(files_[2])));
    // The cover is stored byte for byte as served, not encoded again.
    EXPECT_EQ(readAll(exported), jpeg_);
    EXPECT_TRUE(entries[4].status.empty());
    EXPECT_FALSE(hasPicture(files_[4]));
    std::size_t backups = 0;
    for (const auto& entry : fs::directory_iterator(library_.backupDir())) backups += entry.is_regular_file();
    // At least one backup for each of the four written files; more are allowed.
    EXPECT_GE(backups, 4u);
}

TEST_F(AlbumLookupTest, CoversThatAreNoPictureAreNotWritten) {
    // Both bodies arrive with status 200 and as image/jpeg, and the first even starts with a
    // JPEG's opening bytes (4 + 76 = 80 bytes). Neither the declared type nor the signature may be
    // enough to accept a cover.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"80 bytes", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(76, 'x')},
        {"an HTML page", "<html><head><title>Not found</title></head><body>" + std::string(400, ' ') + "</body></html>"},
    };
    for (const auto& c : cases) {
        services_.picture = [&c](const ReceivedRequest&) { return test::answer(200, "image/jpeg", c.body); };
        // The second round runs on files the first has already tagged; they are matched, saved and
        // counted again all the same.
        window_.startAlbumLookup(files_, "", "");
        ASSERT_TRUE(waitFor(3)) << c.name;
        window_.startAlbumSave(&library_);
        ASSERT_TRUE(waitFor(7)) << c.name;
        EXPECT_EQ(statusText(), "Alle 4 Dateien gespeichert.") << c.name;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ffprobeTag(files_[i], "album"), "Album") << c.name << i;
            EXPECT_FALSE(hasPicture(files_[i])) << c.name << i;
        }
    }
}

TEST_F(AlbumLookupTest, FailedFileIsCountedAndTheOthersWritten) {
    window_.startAlbumLookup(files_, "", "");
    ASSERT_TRUE(waitFor(3));
    // Removed after the matching, so the entry is still checked and the failure comes up in the
    // save itself.
    fs::remove(files_[1]);
    window_.startAlbumSave(&library_);
    ASSERT_TRUE(waitFor(7));
    EXPECT_EQ(statusText(), "3 von 4 Dateien gespeichert, 1 Fehler.");
    const auto entries = files();
    // The wording of the error is left open; it only has to be there and differ from success.
    EXPECT_NE(entries[1].status, "gespeichert ✓");
    EXPECT_FALSE(entries[1].status.empty());
    EXPECT_EQ(entries[0].status, "gespeichert ✓");
    EXPECT_EQ(entries[3].status, "gespeichert ✓");
}

TEST_F(AlbumLookupTest, StopDuringASaveWritesNoFurtherFile) {
    // Set on the thread that answers requests and read here, hence atomic. The handler holds its
    // own share, so the flag lives on even if the handler is still sleeping when the test body
    // ends.
    const auto coverAsked = std::make_shared<std::atomic<bool>>(false);
    services_.picture = [this, coverAsked](const ReceivedRequest&) {
        coverAsked->store(true);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return test::answer(200, "image/jpeg", jpeg_);
    };
    window_.startAlbumLookup(files_, "", "");
    ASSERT_TRUE(waitFor(3));
    // Only a request made by the save may count, not one made during the lookup.
    coverAsked->store(false);
    window_.startAlbumSave(&library_);
    // Stopped while the save waits for the front cover, before it writes a file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!coverAsked->load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(coverAsked->load()) << "the save did not ask for the cover";
    // Assigning an empty jthread requests a stop on the old thread and joins it. The save has
    // therefore ended when this line is done, and the status can be checked without waiting.
    window_.albumThread = std::jthread();  // what "Abbrechen" does
    {
        std::lock_guard lock(window_.albumMutex);
        EXPECT_EQ(window_.albumStatus, 7);
    }
    EXPECT_EQ(statusText(), "Abgebrochen nach 0 Dateien.");
    // The FLACs of disc 2 already had their number, so only a "1" would give away a write to the
    // first disc's files. The second file's missing track number is the other sign that nothing
    // was written.
    for (const fs::path& file : files_) EXPECT_NE(ffprobeTag(file, "disc"), "1") << file;
    EXPECT_TRUE(ffprobeTag(files_[1], "track").empty());
}

}  // namespace
}  // namespace velm

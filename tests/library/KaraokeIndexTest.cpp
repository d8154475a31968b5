#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/KaraokeIndex.h"
#include "online/LyricsService.h"
#include "online/StandIns.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using test::ReceivedRequest;

// The index asking a stand-in lyrics database.
class TestKaraokeIndex : public KaraokeIndex {
public:
    TestKaraokeIndex(fs::path file, fs::path cache, WebEndpoint stand)
        : KaraokeIndex(std::move(file), std::move(cache), std::move(stand)) {}
};

LibraryTrack track(const std::string& path, const std::string& artist, const std::string& title) {
    LibraryTrack entry;
    entry.path = path;
    entry.tags.artist = artist;
    entry.tags.title = title;
    entry.tags.duration = 200;
    return entry;
}

// Swaps in a whole new list instead of editing the old one, so a reader that still holds the
// earlier shared pointer keeps a consistent list. The generation goes up under the same lock, so
// list and number change together.
void setTracks(Library& library, std::vector<LibraryTrack> tracks) {
    std::lock_guard lock(library.mutex);
    library.tracks = std::make_shared<const std::vector<LibraryTrack>>(std::move(tracks));
    ++library.generation;
}

// Polls every 5 ms and returns false once the limit has passed. The condition runs with no lock
// held here, so it may take a mutex itself, and a condition that already holds returns without
// sleeping.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Copies the paths in queue order under the index's mutex, so the caller must not hold that mutex
// already.
std::vector<std::string> jobPaths(const KaraokeIndex& index) {
    std::lock_guard lock(index.mutex);
    std::vector<std::string> out;
    for (const KaraokeIndex::Job& job : index.jobs) out.push_back(job.path.string());
    return out;
}

class KaraokeIndexTest : public ::testing::Test {
protected:
    KaraokeIndexTest() {
        // Installed before a test creates an index, so the first request already finds it. A test
        // that needs other answers replaces the handler before calling makeIndex().
        database.get = [this](const ReceivedRequest& request) {
            {
                std::lock_guard lock(timesMutex);
                requestTimes.push_back(std::chrono::steady_clock::now());
            }
            // The second query pair carries the title. at() throws if a request has fewer than two
            // pairs.
            const std::string title = test::queryPairs(request.target).at(1).second;
            // The title picks the kind of answer: "Plain two" gets words without times, while
            // "One" gets the timed line "[00:01.00]One".
            if (title.starts_with("Plain")) return test::jsonAnswer(test::lyricsEntry("", "Just words"));
            return test::jsonAnswer(test::lyricsEntry("[00:01.00]" + title, ""));
        };
    }
    // Each call uses the same list file and lyrics cache, so an index made after another one was
    // destroyed starts from what that one saved.
    std::unique_ptr<TestKaraokeIndex> makeIndex() {
        return std::make_unique<TestKaraokeIndex>(data / "karaoke.txt", data / "lyrics", database.endpoint());
    }

    // Members are initialised in this order: data and library are built from folder, so folder has
    // to come first. Destruction runs the other way, and the directory goes last.
    test::TempDir folder{"karaoke"};
    fs::path data = folder / "data";
    Library library{folder / "library"};
    std::mutex timesMutex;
    std::vector<std::chrono::steady_clock::time_point> requestTimes;
    // Declared after timesMutex and requestTimes because its handler writes to both: it is
    // destroyed before them.
    test::LyricsDatabase database;
};

TEST_F(KaraokeIndexTest, OnlineChecksAreSpacedAndGoBackwards) {
    setTracks(library, {track("/m/1.mp3", "A", "One"), track("/m/2.mp3", "A", "Plain two"), track("/m/3.mp3", "A", "Three")});
    auto index = makeIndex();
    // The first flag lets the worker run, the second lets it ask the database as well as look
    // locally.
    index->update(library, true, true);
    ASSERT_TRUE(waitFor([&] { return index->progress().checked == 3; }));
    const std::vector<ReceivedRequest> requests = database.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(test::queryPairs(requests[0].target).at(1).second, "Three");  // the last track first
    EXPECT_EQ(test::queryPairs(requests[2].target).at(1).second, "One");
    {
        std::lock_guard lock(timesMutex);
        // Compares neighbours, so three requests give two gaps of at least 1.2 s each.
        for (std::size_t i = 1; i < requestTimes.size(); ++i) {
            EXPECT_GE(requestTimes[i] - requestTimes[i - 1], std::chrono::milliseconds(1200)) << i;
        }
    }
    EXPECT_TRUE(index->has("/m/1.mp3"));
    EXPECT_FALSE(index->has("/m/2.mp3"));  // lyrics without times are no karaoke
    const KaraokeIndex::Progress progress = index->progress();
    EXPECT_EQ(progress.total, 3);
    // "One" and "Three" have timed lyrics. "Plain two" counts as checked but not as found.
    EXPECT_EQ(progress.found, 2);
    // What is recorded is written when the queue is done.
    ASSERT_TRUE(waitFor([&] { return test::readFile(data / "karaoke.txt").find("/m/1.mp3") != std::string::npos; }));
    const std::string text = test::readFile(data / "karaoke.txt");
    // S marks a track with karaoke and N one without; the 1 after it says that the database was
    // asked. Rows are sorted by path, so the first belongs to /m/1.mp3.
    EXPECT_TRUE(text.starts_with("#Velmoria-Karaoke 1\nS\t1\t"));
    EXPECT_NE(text.find("N\t1\t"), std::string::npos);
}

TEST_F(KaraokeIndexTest, RecheckRules) {
    // The ages are taken from the current time so that they sit on either side of the recheck
    // limit: a miss 29 days old still counts, one 31 days old is due again.
    const long long now = std::time(nullptr);
    fs::create_directories(data);
    // The temporary stream closes at the end of the statement, so the file is complete before an
    // index reads it. Two lines end in CRLF: if the carriage return stayed in the path,
    // /m/29days.mp3 would match no entry and turn up in the queue.
    std::ofstream(data / "karaoke.txt") << "#Velmoria-Karaoke 1\r\n"
                                        << "N\t1\t" << now - 29 * 86400 << "\t/m/29days.mp3\r\n"
                                        << "N\t1\t" << now - 31 * 86400 << "\t/m/31days.mp3\n"
                                        << "N\t0\t" << now << "\t/m/local.mp3\n"
                                        << "S\t1\t" << now - 400 * 86400 << "\t/m/found.mp3\n";
    setTracks(library, {track("/m/29days.mp3", "A", "B"), track("/m/31days.mp3", "A", "B"), track("/m/local.mp3", "A", "B"),
                        track("/m/found.mp3", "A", "B"), track("/m/new.mp3", "A", "B")});
    auto index = makeIndex();
    index->update(library, false, true);  // off: the queue is built but not worked
    // Queued are the miss that is too old, the miss that was only checked locally and the track
    // without an entry. The hit stays out although it is 400 days old. The queue follows the
    // library's order; the worker takes it from the end.
    EXPECT_EQ(jobPaths(*index), (std::vector<std::string>{"/m/31days.mp3", "/m/local.mp3", "/m/new.mp3"}));
    index->update(library, false, false);
    // With online checks off, age and a missing online check no longer matter: four of the five
    // tracks have an entry, which leaves the new one.
    EXPECT_EQ(jobPaths(*index), std::vector<std::string>{"/m/new.mp3"});
    EXPECT_EQ(index->progress().checked, 4);
    EXPECT_FALSE(index->progress().busy);
    EXPECT_TRUE(database.requests().empty());
}

TEST_F(KaraokeIndexTest, ToggleRebuildsTheQueueAndAnUnchangedFrameDoesNot) {
    setTracks(library, {track("/m/a.mp3", "A", "B")});
    auto index = makeIndex();
    index->update(library, false, false);
    {
        // Emptied by hand so that a rebuild would be visible: if the next identical update() built
        // the queue again, /m/a.mp3 would be back in it.
        std::lock_guard lock(index->mutex);
        index->jobs.clear();
    }
    index->update(library, false, false);
    EXPECT_TRUE(jobPaths(*index).empty());
    index->update(library, true, false);  // the flag change rebuilds the queue, and the worker takes it
    EXPECT_TRUE(waitFor([&] { return index->progress().checked == 1; }));
}

// A track without an artist is not looked up online, yet its entry says checkedOnline. Otherwise
// it would count as a local-only miss and be queued again whenever online checks are on.
TEST_F(KaraokeIndexTest, WithoutArtistOnlyLocalButCountsAsCheckedOnline) {
    setTracks(library, {track("/m/x.mp3", "", "Title only")});
    auto index = makeIndex();
    index->update(library, true, true);
    ASSERT_TRUE(waitFor([&] { return index->progress().checked == 1; }));
    EXPECT_TRUE(database.requests().empty());
    std::lock_guard lock(index->mutex);
    EXPECT_TRUE(index->entries.at("/m/x.mp3").checkedOnline);
    EXPECT_FALSE(index->entries.at("/m/x.mp3").found);
}

// A failed lookup records nothing and pauses the worker for a minute; stop ends the pause at once.
TEST_F(KaraokeIndexTest, FailureLeavesNoEntryAndStopEndsThePause) {
    // Both kinds of request fail, so one lookup costs two requests: the direct one and then the
    // search.
    database.get = [](const ReceivedRequest&) { return test::jsonAnswer("{}", 503); };
    database.search = [](const ReceivedRequest&) { return test::jsonAnswer("[]", 503); };
    setTracks(library, {track("/m/1.mp3", "A", "One"), track("/m/2.mp3", "A", "Two")});
    auto index = makeIndex();
    index->update(library, true, true);
    ASSERT_TRUE(waitFor([&] { return database.requests().size() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(database.requests().size(), 2u);  // pausing: the second track waits
    EXPECT_EQ(index->progress().checked, 0);
    const auto start = std::chrono::steady_clock::now();
    // Destroys the index within the measured time. A destructor that sat out the minute's pause
    // would exceed the 30 s limit.
    index.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(fs::exists(data / "karaoke.txt"));
    // "Two" is last in the list and therefore asked about first. Its failure must not be cached as
    // a miss, or later lookups would take it for an answer.
    EXPECT_FALSE(fs::exists(data / "lyrics" / (LyricsService::cacheName("A", "Two") + ".none")));
}

TEST_F(KaraokeIndexTest, StopEndsTheOnlinePause) {
    setTracks(library, {track("/m/1.mp3", "A", "One"), track("/m/2.mp3", "A", "Two")});
    auto index = makeIndex();
    index->update(library, true, true);
    ASSERT_TRUE(waitFor([&] { return index->progress().checked == 1; }));
    index.reset();  // in the 1.2 s pause: returns without the second request
    EXPECT_EQ(database.requests().size(), 1u);
    auto reloaded = makeIndex();
    // No update() ran on this index, so the entry can only come from the file. One result is far
    // below a batch of 25; stopping has to write it too.
    EXPECT_TRUE(reloaded->has("/m/2.mp3"));
}

TEST_F(KaraokeIndexTest, FileReadingAndMarks) {
    fs::create_directories(data);
    // The path is everything after the third TAB, so it may contain TABs itself. Rows without a
    // path are dropped, the later of two rows for one path wins, and a mark other than a capital S
    // reads as not found. Three entries remain.
    std::ofstream(data / "karaoke.txt") << "#Velmoria-Karaoke 1 and more\n"
                                        << "S\t1\t100\t/m/tab\there.mp3\n"
                                        << "S\t1\t100\n"
                                        << "S\t1\t100\t\n"
                                        << "S\t0\t5.9\t/m/twice.mp3\n"
                                        << "N\t1\tx\t/m/twice.mp3\n"
                                        << "s\t1\t1\t/m/lower.mp3\n";
    {
        auto index = makeIndex();
        EXPECT_TRUE(index->has("/m/tab\there.mp3"));
        EXPECT_FALSE(index->has("/m/twice.mp3"));
        EXPECT_FALSE(index->has("/m/lower.mp3"));
        {
            std::lock_guard lock(index->mutex);
            EXPECT_EQ(index->entries.size(), 3u);
            // From the second row, where "x" is no number and gives 0; the first row's "5.9" is
            // gone with it.
            EXPECT_EQ(index->entries.at("/m/twice.mp3").time, 0);
        }
        const std::uint64_t generation = index->generation;
        // The first call adds an entry and raises the generation. Repeating the same mark changes
        // nothing, and an empty path is ignored, so the three calls raise it by one.
        index->mark("/m/new.mp3", true);
        index->mark("/m/new.mp3", true);
        index->mark("", true);
        EXPECT_EQ(index->generation, generation + 1);
        {
            // One change waits, unless the worker, starting late, has written it already.
            std::lock_guard lock(index->mutex);
            EXPECT_LE(index->pendingChanges, 1);
        }
        EXPECT_TRUE(index->has("/m/new.mp3"));
    }
    // Read after the inner scope, since the index's destructor writes the pending mark.
    const std::string text = test::readFile(data / "karaoke.txt");
    const std::string head = "#Velmoria-Karaoke 1\nN\t1\t1\t/m/lower.mp3\nS\t0\t";
    ASSERT_TRUE(text.starts_with(head)) << text;
    // std::stoll stops at the TAB after the time, so the rest of the line does no harm.
    const long long marked = std::stoll(text.substr(head.size()));  // whole seconds of the mark
    EXPECT_LE(std::abs(marked - static_cast<long long>(std::time(nullptr))), 5);
    EXPECT_TRUE(text.ends_with("\t/m/new.mp3\nS\t1\t100\t/m/tab\there.mp3\nN\t1\t0\t/m/twice.mp3\n")) << text;
    // A foreign file gives an empty index and is kept aside, not replaced by the next batch.
    const std::string foreign = "#Velmoria-Library 2\nS\t1\t1\t/m/a.mp3\n";
    std::ofstream(data / "karaoke.txt") << foreign;
    // The temporary index is destroyed at the end of the statement, so its final save has had its
    // chance before the next check.
    EXPECT_FALSE(makeIndex()->has("/m/a.mp3"));
    EXPECT_EQ(test::readFile(data / "karaoke.txt.bad"), foreign);
    // A list of a later version is this program's own: it stays where it is.
    std::ofstream(data / "karaoke.txt") << "#Velmoria-Karaoke 2\n";
    EXPECT_FALSE(makeIndex()->has("/m/a.mp3"));
    EXPECT_FALSE(fs::exists(data / "karaoke.txt.bad.2"));
}

TEST_F(KaraokeIndexTest, FailedWriteKeepsTheResultsPending) {
    // A folder that is not empty stands where the file should go, and a rename cannot put a file
    // in its place.
    fs::create_directories(data / "karaoke.txt" / "blocker");
    setTracks(library, {track("/m/x.mp3", "", "Local only")});
    ::testing::internal::CaptureStderr();
    {
        auto index = makeIndex();
        index->update(library, true, false);
        // An entry alone is not enough: the worker may still be busy with the write, so the
        // condition also waits until it is idle.
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(index->mutex);
            return !index->entries.empty() && !index->working;
        }));
        // Declared after the index and so released before the index's destructor runs.
        std::lock_guard lock(index->mutex);
        EXPECT_GE(index->pendingChanges, 1);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[warn] Karaoke-Liste konnte nicht gespeichert werden"), std::string::npos) << log;
}

// How many writes of the file `name` began since the watch did: each crash-safe write creates a
// temporary file of its own name beside it (the renames into place are not counted, since the
// system merges equal events that wait to be read).
int countWrites(int watch, const std::string& name) {
    int count = 0;
    // Aligned for inotify_event, because the bytes are read through a pointer to that type.
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        // The descriptor has to be non-blocking: an empty queue then makes read() return -1, which
        // ends the count. A blocking one would hang here.
        if (got <= 0) return count;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_CREATE) != 0 && event->len > 0) {
                const std::string created = event->name;
                if (created.starts_with(name + ".") && created.ends_with(".tmp")) ++count;
            }
            // Events vary in length: len counts the name together with its padding, so header plus
            // len leads to the next event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// The file is rewritten in batches (every 25 results or after 5 s, and when the queue is done), not
// once per result: 200 local checks take a handful of writes.
TEST_F(KaraokeIndexTest, ResultsAreWrittenInBatches) {
    constexpr int kTracks = 200;
    std::vector<LibraryTrack> tracks;
    for (int i = 0; i < kTracks; ++i) tracks.push_back(track("/m/" + std::to_string(i) + ".mp3", "", ""));
    setTracks(library, tracks);
    fs::create_directories(data);
    // The watch is in place before the index exists, so no write can go uncounted.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, data.c_str(), IN_CREATE), 0);
    const auto start = std::chrono::steady_clock::now();
    auto index = makeIndex();
    index->update(library, true, false);
    // The last batch is written when the queue is done, without waiting for the end of the program.
    ASSERT_TRUE(waitFor([&] { return KaraokeIndex::parseFile(test::readFile(data / "karaoke.txt")).size() == kTracks; }));
    // The run time widens the upper limit: under 5 s it is 200 / 25 + 1 + 0 + 1 = 10 writes, for a
    // run of 12 s it is 12.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int writes = countWrites(watch, "karaoke.txt");
    ::close(watch);
    EXPECT_GE(writes, 1);
    // Full batches, the end, and one for every 5 s the run took on a slow machine.
    EXPECT_LE(writes, kTracks / 25 + 1 + static_cast<int>(seconds / 5) + 1) << seconds << " s";
}

// A path with a line break keeps its one line in the file and comes back whole.
TEST(KaraokeIndexFile, PathsWithLineBreaksSurvive) {
    KaraokeIndex::Entries entries;
    // The values are found, checkedOnline and time, in that order.
    entries["/m/plain.mp3"] = {true, true, 1700000000};
    entries["/m/two\nlines.mp3"] = {true, false, 1700000001};
    entries["/m/carriage\r.mp3"] = {false, true, 1700000002};
    entries["/m/tab\there\n.mp3"] = {false, false, 1700000003};
    // A percent sign and bytes beyond ASCII must come back unchanged as well.
    entries["/m/100% \xC3\xA4.mp3"] = {true, true, 1700000004};
    const std::string text = KaraokeIndex::formatFile(entries);
    // One line for the header and one for each of the five entries: a raw line break in a path
    // would raise the count above 6.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<std::ptrdiff_t>(1 + entries.size())) << text;
    EXPECT_NE(text.find("\t/m/plain.mp3\n"), std::string::npos) << "plain paths stay as they were";
    const KaraokeIndex::Entries back = KaraokeIndex::parseFile(text);
    ASSERT_EQ(back.size(), entries.size()) << text;
    for (const auto& [path, entry] : entries) {
        ASSERT_TRUE(back.contains(path)) << path << "\n" << text;
        const KaraokeIndex::Entry& read = back.at(path);
        EXPECT_EQ(read.found, entry.found) << path;
        EXPECT_EQ(read.checkedOnline, entry.checkedOnline) << path;
        EXPECT_EQ(read.time, entry.time) << path;
    }
}

}  // namespace
}  // namespace velm

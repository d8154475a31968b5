// A child process writes tags in a loop, in place and through a rewrite, and is killed with SIGKILL at
// random moments. Every time the file must hold its audio unchanged and tags of one of the states
// written, and the newest backup must bring a complete earlier state back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <ctime>
#include <map>
#include <random>
#include <thread>

#include "TagFixtures.h"
#include "library/TagReader.h"
#include "library/TagWriter.h"
#include "support/TempDir.h"

#ifndef VELM_CRASH_KILLS
#define VELM_CRASH_KILLS 300
#endif

namespace velm {
namespace {

using namespace fx;
namespace fs = std::filesystem;

constexpr int kKills = VELM_CRASH_KILLS;
constexpr int kMaxDelayMicros = 4000;

TrackTags titled(const std::string& title) {
    TrackTags tags = everyWrittenField();
    tags.title = title;
    return tags;
}

// Small tags with no cover fit in place; the large cover makes the next write outgrow the padding.
[[noreturn]] void writeForever(const fs::path& file, const fs::path& backups, unsigned first) {
    const Bytes cover(30000, 0x42);
    for (unsigned i = first;; ++i) {
        if (i % 2 == 0) {
            writeTags(file, titled("Klein"), Bytes{}, backups);
        } else {
            writeTags(file, titled("Gross"), cover, backups);
        }
    }
}

bool endsWith(const Bytes& data, const Bytes& suffix) {
    return data.size() >= suffix.size() && std::equal(suffix.begin(), suffix.end(), data.end() - std::ptrdiff_t(suffix.size()));
}

Bytes readAll(const fs::path& path) {
    const std::string text = test::readFile(path);
    return Bytes(text.begin(), text.end());
}

void waitForTheNextSecond() {
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

bool knownTitle(const std::string& title) { return title == "Original" || title == "Klein" || title == "Gross"; }

void crashLoop(const fs::path& file, const fs::path& backups, const Bytes& audio) {
    std::mt19937 random(1234);
    int leftovers = 0;
    int mended = 0;
    std::map<std::string, int> seen;
    for (int kill = 0; kill < kKills; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) writeForever(file, backups, static_cast<unsigned>(kill));  // odd kills begin with the rewrite
        // Every tenth child runs longer, so that also later writes are cut under a loaded machine.
        const unsigned reach = kill % 10 == 9 ? 10 * kMaxDelayMicros : kMaxDelayMicros;
        std::this_thread::sleep_for(std::chrono::microseconds(random() % reach));
        // On a slow machine (a sanitizer build under load) every child may be cut before its first
        // write is whole; the last one runs until one backup is complete, so the loop checks writes too.
        if (kill == kKills - 1) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!latestTagBackup(file, backups) && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        ASSERT_TRUE(endsWith(readAll(file), audio)) << "kill " << kill;
        const std::string title = readTags(file).title;
        const bool intact = knownTitle(title);
        ++seen[title];
        mended += intact ? 0 : 1;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path().extension() == ".velmoria-tmp") {
                ++leftovers;
                fs::remove(entry.path());
            }
        }
        // Every few kills, and after every torn head, the newest backup must restore a whole state.
        if (!intact || kill % 5 == 0) {
            const std::optional<fs::path> latest = latestTagBackup(file, backups);
            if (!latest) continue;  // killed before the first backup was complete
            std::string restored = restoreTags(file, *latest, backups);
            if (!restored.empty()) {
                // One second offers at most 100 backup names per file, and the children may have taken
                // them all: the restore's own backup gets a name in the next second.
                waitForTheNextSecond();
                restored = restoreTags(file, *latest, backups);
            }
            ASSERT_EQ(restored, "") << "kill " << kill;
            ASSERT_TRUE(endsWith(readAll(file), audio));
            ASSERT_TRUE(knownTitle(readTags(file).title)) << "kill " << kill;
        }
    }
    ::testing::Test::RecordProperty("leftover_temporary_files", leftovers);
    ::testing::Test::RecordProperty("torn_heads_mended", mended);
    std::cout << kKills << " kills: " << leftovers << " leftover temporary files, " << mended
              << " torn heads mended by a restore; states after the kills:";
    for (const auto& [state, count] : seen) std::cout << " " << state << " " << count;
    std::cout << "\n";
    // The kills must have let writes through (their timing on a loaded machine decides how many).
    EXPECT_TRUE(latestTagBackup(file, backups).has_value());
    EXPECT_LE(leftovers, kKills);
}

TEST(TagWriterCrashTest, Mp3SurvivesKills) {
    test::TempDir dir("tagcrash");
    const Bytes audio = noise(300000, 3);
    const fs::path file = writeFile(dir / "song.mp3",
                                    id3Tag(3, id3Frame(3, "TIT2", id3Text("Original")) + Bytes(100, 0)) + audio);
    crashLoop(file, dir / "backups", audio);
}

TEST(TagWriterCrashTest, FlacSurvivesKills) {
    test::TempDir dir("tagcrash");
    const Bytes audio = noise(300000, 4);
    const fs::path file = writeFile(dir / "song.flac", bytes("fLaC") + flacBlock(0, streamInfo(44100, 441000)) +
                                                           flacBlock(4, vorbisBody({"TITLE=Original"}), true) + audio);
    crashLoop(file, dir / "backups", audio);
}

}  // namespace
}  // namespace velm

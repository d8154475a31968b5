#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/ReplaceFile.h"
#include "core/Settings.h"
#include "core/SettingsFile.h"
#include "support/DeadProcess.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(ReplaceFile, CreatesAndReplacesWithoutLeftovers) {
    test::TempDir folder{"replace"};
    const fs::path target = folder / "cache.lrc";
    ASSERT_TRUE(replaceFile(target, "first"));
    EXPECT_EQ(test::readFile(target), "first");
    ASSERT_TRUE(replaceFile(target, std::string("sec\0ond", 7)));
    EXPECT_EQ(test::readFile(target), std::string("sec\0ond", 7));
    ASSERT_TRUE(replaceFile(target, ""));
    EXPECT_EQ(test::readFile(target), "");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"cache.lrc"});
}

TEST(ReplaceFile, FailureKeepsTheOldFile) {
    test::TempDir folder{"replace"};
    EXPECT_FALSE(replaceFile(folder / "missing" / "file", "data"));
    EXPECT_FALSE(fs::exists(folder / "missing"));
    // A folder at the target's name cannot be replaced by a file: the folder stays, nothing is left beside it.
    fs::create_directory(folder / "taken");
    fs::create_directory(folder / "taken" / "inside");
    EXPECT_FALSE(replaceFile(folder / "taken", "data"));
    EXPECT_TRUE(fs::is_directory(folder / "taken" / "inside"));
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"taken"});
}

// Writers of one target from several threads, a reader between them: every read sees one whole version.
TEST(ReplaceFile, ConcurrentWritersNeverShowAPart) {
    test::TempDir folder{"replace"};
    const fs::path target = folder / "shared";
    std::vector<std::string> versions;
    for (char c = 'a'; c < 'e'; ++c) versions.emplace_back(256 * 1024, c);
    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (writing) {
            const std::string seen = test::readFile(target);
            if (!seen.empty() && std::find(versions.begin(), versions.end(), seen) == versions.end()) ++torn;
        }
    });
    std::vector<std::thread> writers;
    for (const std::string& version : versions) {
        writers.emplace_back([&target, &version] {
            for (int i = 0; i < 40; ++i) EXPECT_TRUE(replaceFile(target, version));
        });
    }
    for (std::thread& writer : writers) writer.join();
    writing = false;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"shared"});
}

// A store kept elsewhere through a link (a synced folder, a dotfiles repository) stays linked: both
// writers, the shared one (library.tsv) and the private one (settings.ini), replace the link's target.
TEST(ReplaceFile, SymbolicLinksStayAndTheirTargetIsReplaced) {
    using Writer = std::function<bool(const fs::path&, const std::string&)>;
    const std::vector<std::pair<std::string, Writer>> writers = {
        {"shared", [](const fs::path& path, const std::string& text) { return replaceFile(path, text); }},
        {"private", [](const fs::path& path, const std::string& text) { return replacePrivateFile(path, text); }},
        {"settings", [](const fs::path& path, const std::string& text) {
             Settings settings;
             settings.alarm_station_name = text;
             return saveSettings(settings, path);
         }},
    };
    for (const auto& [name, write] : writers) {
        test::TempDir folder{"replace_link"};
        const fs::path real = folder / "real" / "store";
        test::writeFile(real, "old");
        fs::create_directories(folder / "data");
        struct Link {
            fs::path at;
            fs::path to;
        };
        // Absolute, relative to the link's own folder, and a chain of two links.
        const std::vector<Link> links = {{folder / "data" / "absolute", real},
                                         {folder / "data" / "relative", fs::path("..") / "real" / "store"},
                                         {folder / "data" / "chain", "relative"}};
        for (const Link& link : links) {
            fs::create_symlink(link.to, link.at);
            const std::string text = "via " + link.at.filename().string();
            ASSERT_TRUE(write(link.at, text)) << name << " " << link.at;
            EXPECT_TRUE(fs::is_symlink(link.at)) << name << " " << link.at;
            EXPECT_EQ(fs::read_symlink(link.at), link.to) << name;
            if (name == "settings") {
                Settings expected;
                expected.alarm_station_name = text;
                EXPECT_EQ(test::readFile(real), serialize(expected)) << link.at;
            } else {
                EXPECT_EQ(test::readFile(real), text) << name << " " << link.at;
            }
            EXPECT_EQ(fs::weakly_canonical(writeTarget(link.at)), fs::weakly_canonical(real)) << link.at;
        }
        // Nothing was left beside the links or the target.
        std::vector<std::string> data = namesIn(folder / "data");
        std::sort(data.begin(), data.end());
        EXPECT_EQ(data, (std::vector<std::string>{"absolute", "chain", "relative"})) << name;
        EXPECT_EQ(namesIn(folder / "real"), std::vector<std::string>{"store"}) << name;
    }
}

TEST(ReplaceFile, StaleTemporariesOfDeadWritersAreRemoved) {
    test::TempDir folder{"replace_stale"};
    const std::string dead = std::to_string(test::deadProcess());
    const std::string alive = std::to_string(::getppid());
    const std::string own = std::to_string(::getpid());
    const std::vector<std::string> removed = {"library.tsv." + dead + "-0.tmp", "library.tsv." + dead + "-17.tmp"};
    const std::vector<std::string> kept = {
        "library.tsv",
        "library.tsv." + alive + "-3.tmp",   // its writer may still rename it
        "library.tsv." + own + "-0.tmp",     // this process's own
        "library.tsv.tmp",                   // not the shared writer's name
        "library.tsv." + dead + "-x.tmp",    // not a counter
        "library.tsv." + dead + ".tmp",
        "library.tsv.bad",
        "stations.tsv." + dead + "-1.tmp",   // another store's: removed when that store starts
        "library.tsvx." + dead + "-1.tmp",
    };
    for (const std::string& name : removed) test::writeFile(folder / name, "part");
    for (const std::string& name : kept) test::writeFile(folder / name, "keep");
    fs::create_directory(folder / ("library.tsv." + dead + "-9.tmp"));  // no file: left alone
    EXPECT_EQ(removeStaleTemporaries(folder / "library.tsv"), 2);
    std::vector<std::string> names = namesIn(folder.path());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = kept;
    expected.push_back("library.tsv." + dead + "-9.tmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(removeStaleTemporaries(folder / "missing" / "library.tsv"), 0);
}

}  // namespace
}  // namespace velm

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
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

// Every copy set aside is kept under a name of its own: "<name>.bad" first, then ".bad.2" and on; a
// name that is taken (also by a folder) is passed over, and only when all twenty are taken does the
// newest extra copy give way.
TEST(ReplaceFile, KeepAsideKeepsEveryCopyUpToTwenty) {
    const auto aside = [](const fs::path& file, int copy) {
        return fs::path(file.string() + ".bad" + (copy > 1 ? "." + std::to_string(copy) : ""));
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;  // what lies beside the store beforehand
        int expected;                                  // the copy the store becomes
    };
    const Case cases[] = {
        {"nothing set aside yet", [](const fs::path&) {}, 1},
        {"the first copy is there", [&](const fs::path& f) { test::writeFile(aside(f, 1), "first"); }, 2},
        {"a gap after the first",
         [&](const fs::path& f) {
             test::writeFile(aside(f, 1), "first");
             test::writeFile(aside(f, 3), "third");
         },
         2},
        {"a folder holds the first name", [&](const fs::path& f) { fs::create_directories(aside(f, 1) / "inside"); },
         2},
        {"a link that leads nowhere holds it", [&](const fs::path& f) { fs::create_symlink("missing", aside(f, 1)); }, 2},
        {"every name is taken",
         [&](const fs::path& f) {
             for (int copy = 1; copy <= 20; ++copy) test::writeFile(aside(f, copy), "copy " + std::to_string(copy));
         },
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder{"keep_aside"};
        const fs::path store = folder / "library.tsv";
        c.arrange(store);
        std::vector<std::pair<fs::path, std::string>> before;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            if (entry.is_regular_file()) before.emplace_back(entry.path(), test::readFile(entry.path()));
        }
        test::writeFile(store, "unusable");
        const std::optional<fs::path> copy = keepAside(store);
        ASSERT_TRUE(copy);
        EXPECT_EQ(*copy, aside(store, c.expected));
        EXPECT_EQ(test::readFile(*copy), "unusable");
        EXPECT_FALSE(fs::exists(fs::symlink_status(store)));
        for (const auto& [file, content] : before) {
            if (file != *copy) {
                EXPECT_EQ(test::readFile(file), content) << file << " must stay as it was";
            }
        }
    }
    // One store set aside at three starts in a row: three copies, the oldest under the first name.
    test::TempDir folder{"keep_aside_runs"};
    const fs::path store = folder / "settings.ini";
    for (int run = 1; run <= 3; ++run) {
        test::writeFile(store, "run " + std::to_string(run));
        EXPECT_EQ(keepAside(store), aside(store, run));
    }
    for (int run = 1; run <= 3; ++run) EXPECT_EQ(test::readFile(aside(store, run)), "run " + std::to_string(run));
}

// Where no name can be had or the folder refuses the rename, the store stays where it is, unchanged.
TEST(ReplaceFile, KeepAsideThatFailsLeavesTheStoreInPlace) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        bool asRootToo;  // root may rename in any folder
    };
    const Case cases[] = {
        {"the last name is a folder and every other is taken",
         [](const fs::path& f) {
             for (int copy = 1; copy <= 20; ++copy) {
                 fs::create_directories(f.string() + ".bad" + (copy > 1 ? "." + std::to_string(copy) : "") + "/x");
             }
         },
         true},
        {"the folder may not be written",
         [](const fs::path& f) { fs::permissions(f.parent_path(), fs::perms::owner_read | fs::perms::owner_exec); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.asRootToo && ::geteuid() == 0) continue;
        test::TempDir folder{"keep_aside_fails"};
        const fs::path store = folder / "data" / "stations.tsv";
        test::writeFile(store, "unusable");
        c.arrange(store);
        errno = 0;
        EXPECT_FALSE(keepAside(store));
        EXPECT_NE(errno, 0) << "errno tells why";
        fs::permissions(store.parent_path(), fs::perms::owner_all);
        EXPECT_EQ(test::readFile(store), "unusable");
    }
}

}  // namespace
}  // namespace velm

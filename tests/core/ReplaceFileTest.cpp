#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/ReplaceFile.h"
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

}  // namespace
}  // namespace velm

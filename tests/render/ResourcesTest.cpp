// The generated resource table holds every file of the resource folders byte for byte, plus the two
// interface fonts from the system, and is searched by exact name.
#include "render/Resources.h"

#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;

// Checks the generated resource table against the source tree in both directions: files found on
// disk are looked up by name and compared byte for byte, then the set of table names must equal
// the set of disk names. This catches missing, stale and duplicate rows. The other tests cover the
// font data and the lookup itself, where a failed search shows as an empty span.
std::vector<std::uint8_t> readFile(const fs::path& path) {
    const std::string text = test::readFile(path);
    return {text.begin(), text.end()};
}

// Copies the span because std::span has no operator==, while vectors can be compared and printed
// by the test macros.
std::vector<std::uint8_t> bytes(std::span<const std::uint8_t> data) {
    return {data.begin(), data.end()};
}

TEST(Resources, TableHoldsEveryFileOfTheResourceFoldersByteForByte) {
    const fs::path root = velm::test::sourceDir();
    std::set<std::string> onDisk;
    for (const char* folder : {"shaders", "thumbs", "images", "docs", "fonts"}) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& item : fs::recursive_directory_iterator(root / folder)) {
            if (!item.is_regular_file() || item.path().filename().string().starts_with(".")) continue;
            // generic_string() puts forward slashes on every platform, the form the table's names
            // use.
            const std::string name = fs::relative(item.path(), root).generic_string();
            onDisk.insert(name);
            SCOPED_TRACE(name);
            EXPECT_EQ(bytes(findResource(name)), readFile(item.path()));
        }
    }
    std::set<std::string> inTable;
    for (const ResourceEntry& entry : kEntries) {
        // The name is built from its stored length, so it need not end in a null character.
        const std::string name(entry.name, entry.nameLength);
        EXPECT_TRUE(inTable.insert(name).second) << "twice: " << name;
    }
    // These two names are added by hand because their data comes from the system and not from the
    // fonts folder.
    onDisk.insert({"fonts/ui.ttf", "fonts/mono.ttf"});
    EXPECT_EQ(inTable, onDisk);
    // Guards against a wrong root, where no folder would be found and little would have been
    // compared.
    EXPECT_TRUE(onDisk.count("shaders/particle_sim.glsl"));
}

TEST(Resources, FontsComeFromTheSystemsTrueTypeFiles) {
    for (const char* name : {"fonts/ui.ttf", "fonts/mono.ttf"}) {
        SCOPED_TRACE(name);
        const std::span<const std::uint8_t> font = findResource(name);
        // This must stop the test on failure, since first(4) needs at least four bytes.
        ASSERT_GT(font.size(), 10000u);
        // TrueType outlines (version 1.0), not CFF ("OTTO"), which the interface's rasteriser cannot read.
        EXPECT_EQ(bytes(font.first(4)), (std::vector<std::uint8_t>{0, 1, 0, 0}));
    }
}

TEST(Resources, NamesMatchExactly) {
    ASSERT_FALSE(findResource("shaders/particle_sim.glsl").empty());
    for (const char* name : {"./shaders/particle_sim.glsl", "Shaders/particle_sim.glsl", "shaders\\particle_sim.glsl",
                             "shaders/particle_sim.gls", "shaders/particle_sim.glsl ", "", "shaders/"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(findResource(name).empty());
    }
    // The two rows share a name but differ in length, so the size tells which one was found.
    const ResourceEntry rows[] = {{"a", 1, reinterpret_cast<const std::uint8_t*>("first"), 5},
                                  {"a", 1, reinterpret_cast<const std::uint8_t*>("second"), 6}};
    EXPECT_EQ(findResource(rows, "a").size(), 5u);  // the first row wins
    EXPECT_TRUE(findResource(ResourceTable{}, "a").empty());
}

}  // namespace
}  // namespace velm

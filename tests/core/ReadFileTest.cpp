#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/ReadFile.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

TEST(ReadWholeFile, BytesLimitsAndWhatIsNoFile) {
    test::TempDir folder{"readfile"};
    const std::string bytes("a\0b\r\n\xFF", 6);
    std::ofstream(folder / "file", std::ios::binary) << bytes;
    std::ofstream(folder / "empty", std::ios::binary);
    fs::create_directory(folder / "folder");
    EXPECT_EQ(readWholeFile(folder / "file"), bytes);
    EXPECT_EQ(readWholeFile(folder / "file", 6), bytes);
    EXPECT_FALSE(readWholeFile(folder / "file", 5));
    EXPECT_EQ(readWholeFile(folder / "empty"), std::string());
    EXPECT_FALSE(readWholeFile(folder / "missing"));
    EXPECT_FALSE(readWholeFile(folder / "folder"));
    EXPECT_FALSE(readWholeFile("/dev/zero", 1024));  // endless, and no regular file
    fs::create_symlink(folder / "file", folder / "link");
    EXPECT_EQ(readWholeFile(folder / "link"), bytes);
}

}  // namespace
}  // namespace velm

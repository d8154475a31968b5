/*
 * Reads small files from a temporary folder through two functions. readWholeFile gives the bytes
 * or nothing; readRegularFileEnds gives a status, the bytes and the number of bytes left out. Both
 * follow symbolic links and refuse folders and devices.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/FileRead.h"
#include "core/ReadFile.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

TEST(ReadWholeFile, BytesLimitsAndWhatIsNoFile) {
    test::TempDir folder{"readfile"};
    // The length 6 is given because the text would otherwise end at the zero byte after "a".
    const std::string bytes("a\0b\r\n\xFF", 6);
    std::ofstream(folder / "file", std::ios::binary) << bytes;
    std::ofstream(folder / "empty", std::ios::binary);
    fs::create_directory(folder / "folder");
    EXPECT_EQ(readWholeFile(folder / "file"), bytes);
    // The limit is inclusive: 6 bytes pass with a limit of 6, and with 5 the file is refused, not
    // cut short.
    EXPECT_EQ(readWholeFile(folder / "file", 6), bytes);
    EXPECT_FALSE(readWholeFile(folder / "file", 5));
    // An empty file gives an empty string, which differs from the missing value of a failed read.
    EXPECT_EQ(readWholeFile(folder / "empty"), std::string());
    EXPECT_FALSE(readWholeFile(folder / "missing"));
    EXPECT_FALSE(readWholeFile(folder / "folder"));
    EXPECT_FALSE(readWholeFile("/dev/zero", 1024));  // endless, and no regular file
    fs::create_symlink(folder / "file", folder / "link");
    EXPECT_EQ(readWholeFile(folder / "link"), bytes);
}

// A file within head and tail comes whole; a longer one as its first and last bytes, with the number
// left out between them; what is no regular file is refused as by readRegularFile.
TEST(ReadRegularFileEnds, WholeOrHeadAndTail) {
    test::TempDir folder{"readends"};
    std::ofstream(folder / "ten", std::ios::binary) << "0123456789";
    fs::create_directory(folder / "folder");
    fs::create_symlink(folder / "ten", folder / "link");
    struct Case {
        fs::path path;
        std::size_t head, tail;
        FileReadStatus status;
        std::string bytes;
        std::uintmax_t skipped;
    };
    // For ten bytes, 4 + 6 covers the file exactly and nothing is skipped. With 2 + 3 the result
    // is "01" followed by "789", and 10 - 5 = 5 bytes are skipped. A head of 0 leaves just the
    // tail. Refused paths come with no bytes and a count of 0.
    const Case cases[] = {
        {folder / "ten", 4, 6, FileReadStatus::Ok, "0123456789", 0},
        {folder / "ten", 2, 3, FileReadStatus::Ok, "01789", 5},
        {folder / "ten", 0, 4, FileReadStatus::Ok, "6789", 6},
        {folder / "link", 1, 1, FileReadStatus::Ok, "09", 8},
        {folder / "missing", 1, 1, FileReadStatus::Missing, "", 0},
        {folder / "folder", 1, 1, FileReadStatus::NotRegular, "", 0},
        {"/dev/zero", 1, 1, FileReadStatus::NotRegular, "", 0},
    };
    for (const Case& c : cases) {
        const FileContent content = readRegularFileEnds(c.path, c.head, c.tail);
        EXPECT_EQ(content.status, c.status) << c.path << " " << c.head << "+" << c.tail;
        EXPECT_EQ(content.bytes, c.bytes) << c.path << " " << c.head << "+" << c.tail;
        EXPECT_EQ(content.skipped, c.skipped) << c.path << " " << c.head << "+" << c.tail;
    }
}

}  // namespace
}  // namespace velm

// The user's screenshots: time names, a counter instead of replacing a file, and a result that says
// "saved" only when the PNG is really on disk.
#include "app/ScreenshotWriter.h"

#include <gtest/gtest.h>

#include "core/I18n.h"
#include "render/Image.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>

namespace velm {
namespace {

namespace fs = std::filesystem;

class ScreenshotWriterTest : public ::testing::Test {
protected:
    // File names carry the local time and the toasts are translated, so zone and language are
    // fixed once for all cases here. tzset makes the C library take up the changed TZ.
    static void SetUpTestSuite() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        i18n::setGerman(true);
    }

    static std::vector<std::uint8_t> picture(int width, int height) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
        // The cast keeps the low eight bits, so the bytes run through changing values: i = 37
        // gives 259, stored as 3.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
        return pixels;
    }

    // One whole round with a valid picture of 8 x 4 pixels. wait() has to come before
    // takeResult(), as the outcome is only expected once the write has ended. The second take must
    // be empty, and value_or keeps a missing result from being dereferenced after the failed
    // expectation.
    ScreenshotWriter::Result saveAndWait(const fs::path& folder) {
        writer.save(folder, kWhen, 8, 4, picture(8, 4));
        writer.wait();
        const auto result = writer.takeResult();
        EXPECT_TRUE(result.has_value());
        EXPECT_FALSE(writer.takeResult().has_value()) << "each outcome comes back once";
        return result.value_or(ScreenshotWriter::Result{});
    }

    static constexpr std::time_t kWhen = 1781610245;  // 2026-06-16 11:44:05 UTC
    test::TempDir tempDir{"velm_screenshot"};
    // Declared after the folder and therefore destroyed before it, so the writer is gone when the
    // folder's own destructor runs.
    ScreenshotWriter writer;
};

TEST_F(ScreenshotWriterTest, NamesCarryTheLocalTimeAndACounterWhenTaken) {
    EXPECT_EQ(screenshotName(kWhen), "Velmoria_2026-06-16_11-44-05.png");
    EXPECT_EQ(screenshotName(kWhen, 2), "Velmoria_2026-06-16_11-44-05_2.png");
}

TEST_F(ScreenshotWriterTest, ScreenshotsInTheSameSecondNeverReplaceAFile) {
    const fs::path earlier = tempDir / "Velmoria_2026-06-16_11-44-05.png";
    std::ofstream(earlier) << "not ours";
    // The plain name is taken by the earlier file, so this save gets _2. The next one has the same
    // second and finds both names taken, so it gets _3.
    const ScreenshotWriter::Result first = saveAndWait(tempDir.path());
    const ScreenshotWriter::Result second = saveAndWait(tempDir.path());
    EXPECT_EQ(test::readFile(earlier), "not ours");
    EXPECT_EQ(first.path, tempDir / "Velmoria_2026-06-16_11-44-05_2.png");
    EXPECT_EQ(second.path, tempDir / "Velmoria_2026-06-16_11-44-05_3.png");
    for (const auto& result : {first, second}) {
        EXPECT_TRUE(result.written);
        const std::string bytes = test::readFile(result.path);
        // Decoding the file shows that a whole PNG was written, not just a name reserved.
        const DecodedImage image = decodeImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        EXPECT_EQ(image.width, 8);
        EXPECT_EQ(image.height, 4);
    }
    EXPECT_EQ(ScreenshotWriter::toastText(first), "Screenshot gespeichert: Velmoria_2026-06-16_11-44-05_2.png");
}

TEST_F(ScreenshotWriterTest, AFailedWriteIsReportedAsFailedAndLeavesNoFile) {
    // A regular file stands where the folder should be, so no file can be created below it.
    const fs::path notAFolder = tempDir / "file";
    std::ofstream(notAFolder) << "x";
    const ScreenshotWriter::Result result = saveAndWait(notAFolder);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(ScreenshotWriter::toastText(result), "Speichern fehlgeschlagen");

    // Pixels that do not fill the picture: the reserved name is given back.
    writer.save(tempDir.path(), kWhen, 8, 4, {1, 2, 3});
    // 8 x 4 pixels need 128 bytes and only 3 were handed over, so this save fails although the
    // folder is fine.
    writer.wait();
    const auto shortPicture = writer.takeResult();
    // Must stop the test when empty, because the lines below dereference the result.
    ASSERT_TRUE(shortPicture.has_value());
    EXPECT_FALSE(shortPicture->written);
    EXPECT_FALSE(fs::exists(shortPicture->path));
}

}  // namespace
}  // namespace velm

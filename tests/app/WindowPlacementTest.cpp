// Which monitor holds the window, whether a saved position is restored, and the window icon.
#include "app/WindowPlacement.h"

#include <gtest/gtest.h>

#include "app/WindowIcon.h"

#include <vector>

namespace velm {
namespace {

// Checks window geometry as plain arithmetic, without opening a window. Rectangles are x, y, width
// and height in one shared coordinate space, where monitors left of or above the main one have
// negative origins. The overlap function and the saved-origin lookup return an index into the
// given list; they differ when nothing matches, as the first falls back to 0 and the second gives
// -1.
TEST(WindowPlacementTest, TheMonitorWithTheLargestOverlapWinsAndTheFirstOneOnTies) {
    const std::vector<ScreenRect> monitors{{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}, {-1280, 0, 1280, 1024}};
    EXPECT_EQ(mostOverlappingMonitor({100, 100, 800, 600}, monitors), 0);
    EXPECT_EQ(mostOverlappingMonitor({1800, 100, 800, 600}, monitors), 1);   // 120 vs 680 columns
    EXPECT_EQ(mostOverlappingMonitor({-300, 100, 800, 600}, monitors), 0);  // 500 vs 300 columns
    EXPECT_EQ(mostOverlappingMonitor({-700, 100, 800, 600}, monitors), 2);
    // Columns 1520 to 2320 split into 400 on each monitor.
    EXPECT_EQ(mostOverlappingMonitor({1520, 0, 800, 600}, monitors), 0) << "equal areas keep the first";
    EXPECT_EQ(mostOverlappingMonitor({9000, 9000, 100, 100}, monitors), 0) << "nothing overlaps";
    EXPECT_EQ(mostOverlappingMonitor({0, 0, 100, 100}, {}), -1);
}

TEST(WindowPlacementTest, SavedOriginsNearTheWorkAreaEdgesAreRestoredOnlyInside) {
    const ScreenRect area{0, 25, 1920, 1055};  // below a top bar
    struct Case {
        int x, y;
        bool fits;
    };
    // With this area x may run from -50 to 1819 and y from 15 to 1029: 50 pixels beyond the left
    // edge and 10 above the top are tolerated, while more than 100 must remain to the right and
    // more than 50 below.
    const Case cases[] = {
        {100, 100, true},  {-50, 15, true},    {-51, 100, false}, {100, 14, false},
        {1819, 100, true}, {1820, 100, false}, {100, 1029, true}, {100, 1030, false},
    };
    for (const Case& c : cases) EXPECT_EQ(originFitsWorkArea(c.x, c.y, area), c.fits) << c.x << "," << c.y;
}

TEST(WindowPlacementTest, NegativeOriginsOnMonitorsLeftOfOrAboveTheMainOneAreRestored) {
    // Main monitor below a top bar, one to its left, one above it.
    const std::vector<ScreenRect> areas{{0, 25, 1920, 1055}, {-1280, 0, 1280, 1024}, {0, -1080, 1920, 1080}};
    struct Case {
        int x, y;
        int monitor;
    };
    // The same margins apply to each area. (-1, -1) fits none: it is too high for the main one,
    // too far right for the left one and too low for the upper one.
    const Case cases[] = {
        {100, 100, 0},    {-1000, 200, 1}, {-1280, -10, 1}, {-1331, 200, -1}, {300, -900, 2},
        {-30, 15, 0},     {-1, -1, -1},    {-1, 200, 0},    {-5000, 0, -1},   {100, -1091, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(monitorForSavedOrigin(c.x, c.y, areas), c.monitor) << c.x << "," << c.y;
    }
    EXPECT_EQ(monitorForSavedOrigin(100, 100, {}), -1) << "no monitor";
}

TEST(WindowPlacementTest, IconIsAGlowingRingWithATransparentCentre) {
    const std::vector<std::uint8_t> icon = windowIconPixels();
    ASSERT_EQ(icon.size(), std::size_t{kWindowIconSize * kWindowIconSize * 4});
    // Rows of 48 pixels with 4 bytes each, alpha last; the 48 must match kWindowIconSize.
    const auto alpha = [&](int column, int row) { return icon[static_cast<std::size_t>((row * 48 + column) * 4 + 3)]; };
    EXPECT_LT(alpha(24, 24), 40);  // centre
    EXPECT_GT(alpha(40, 24), 240); // on the ring (radius 0.33 of the side lies 16 pixels out)
    EXPECT_LT(alpha(0, 0), 40);    // corner
    // Byte 4768 starts the pixel at column 40, row 24; blue is its third byte.
    const std::size_t onRing = static_cast<std::size_t>((24 * 48 + 40) * 4);
    EXPECT_GE(icon[onRing + 2], 250) << "blue dominates";
}

}  // namespace
}  // namespace velm

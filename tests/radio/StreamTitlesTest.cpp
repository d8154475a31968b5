// Title timing: byte offsets become played-frame numbers once decoded, titles are released when
// played, a jump starts over from a new anchor, and a flood stays bounded.
#include <gtest/gtest.h>

#include "radio/StreamTitles.h"

namespace velm {
namespace {

TEST(StreamTitles, MapsByteOffsetsToFramesThroughTheAnchor) {
    StreamTitles titles;
    EXPECT_EQ(titles.current(1000000), "");
    titles.arrived(16000, "T");
    titles.decoded(15999, 1152);  // not yet decoded
    EXPECT_EQ(titles.current(1000000), "");
    titles.decoded(17000, 1152);  // 16000 x 1152 / 17000 = 1084.2
    EXPECT_EQ(titles.current(1083), "");
    EXPECT_EQ(titles.current(1084), "T");
    EXPECT_EQ(titles.current(0), "T");  // the title heard stays until the next
}

TEST(StreamTitles, NothingMovesWithoutProgressBeyondTheAnchor) {
    StreamTitles titles;
    titles.reset(1000, 500, "Jetzt", {{1200, "Später"}});
    EXPECT_EQ(titles.current(0), "Jetzt");
    titles.decoded(1000, 900);  // bytes not beyond the anchor
    titles.decoded(2000, 500);  // frames not beyond the anchor
    EXPECT_EQ(titles.current(1000000), "Jetzt");
    titles.decoded(2000, 1500);  // 500 + 200 x 1000 / 1000
    EXPECT_EQ(titles.current(699), "Jetzt");
    EXPECT_EQ(titles.current(700), "Später");
}

TEST(StreamTitles, ATitleAtOrBeforeTheAnchorPlaysWithTheFirstFrameAfterIt) {
    StreamTitles titles;
    titles.reset(5000, 300, "", {{4000, "Alt"}, {5000, "Anker"}});
    titles.decoded(6000, 400);
    EXPECT_EQ(titles.current(299), "");
    EXPECT_EQ(titles.current(300), "Anker");
}

TEST(StreamTitles, ResetDropsWhatWasQueued) {
    StreamTitles titles;
    titles.arrived(100, "A");
    titles.decoded(200, 100);
    titles.arrived(300, "B");
    titles.reset(0, 1000, "Zurück", {});
    titles.decoded(1000, 5000);
    EXPECT_EQ(titles.current(1000000), "Zurück");
}

TEST(StreamTitles, AFloodOfTitlesStaysBounded) {
    StreamTitles titles;
    for (uint64_t i = 0; i < 10000; ++i) titles.arrived(i * 16 + 1, "Titel " + std::to_string(i));
    titles.decoded(10000 * 16, 10000);
    EXPECT_EQ(titles.current(10000), "Titel 9999");
    for (uint64_t i = 0; i < 10000; ++i) titles.arrived(200000 + i, "Neu " + std::to_string(i));
    titles.decoded(200000 + 20000, 30000);
    // Only the newest survive the cap; the last of them is heard at the end.
    EXPECT_EQ(titles.current(30000), "Neu 9999");
}

}  // namespace
}  // namespace velm

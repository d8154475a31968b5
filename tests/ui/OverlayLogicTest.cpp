// The overlays' timing, placement and text rules without drawing: title-card timeline, lyrics line
// and scroll, clock time and places, QR geometry and encoding, party rows, wish queue.
#include "core/Settings.h"
#include "core/Text.h"
#include "online/Lyrics.h"
#include "playback/MediaController.h"
#include "playback/Fixtures.h"
#include "support/TempDir.h"
#include "ui/ClockOverlay.h"
#include "ui/CoverArt.h"
#include "ui/LyricsOverlay.h"
#include "ui/QrOverlay.h"
#include "ui/TitleCard.h"
#include "ui/WishToasts.h"

#include <gtest/gtest.h>
#include <qrcodegen.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <thread>

namespace velm {
namespace {

using test::TempDir;

// Taken by value and moved in, so a test can pass literals or temporaries. Fields not named here
// keep the defaults of TrackDisplay.
TrackDisplay track(std::string title, std::string artist = {}, std::filesystem::path path = {}) {
    TrackDisplay display;
    display.title = std::move(title);
    display.artist = std::move(artist);
    display.path = std::move(path);
    return display;
}

// --- Title card ---------------------------------------------------------------------------------

TEST(TitleCard, TitleOnlyEntersHoldsAndLeavesOnTime) {
    // A title alone has no extra elements, so no stagger is added to the times. With 5 seconds
    // chosen, the card enters for 0.55 s, holds until 5.55 s and needs another 0.5 s to leave,
    // which puts its end at 6.05 s.
    TitleCard card;
    CoverArt noCover;
    card.trackChanged("Lied", 5);
    card.frameStep(0, track("Lied"), noCover, false, {}, 5);  // no cover loading: starts at once
    ASSERT_EQ(card.titleCardAge, 0.0f);
    EXPECT_EQ(card.extraElements(), 0);
    EXPECT_FLOAT_EQ(card.titleCardHold, 5.55f);

    struct Case {
        float age;
        float opacity;
        float slide;
        bool ended;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, false},     // entering
        {0.55f, 1.0f, 0.0f, false},    // in place
        {5.55f, 1.0f, 0.0f, false},    // held to here
        {5.8f, 0.875f, -0.125f, false},  // half of the leaving: exit 0.5³
        {6.05f, 0.0f, -1.0f, false},   // gone
        {6.06f, 0.0f, -1.0f, true},    // and removed
    };
    // The age is set directly instead of being stepped, so each row is checked without accumulated
    // rounding. At 5.8 s half of the 0.5 s exit has passed: 0.5³ = 0.125 is taken off the opacity,
    // giving 0.875, and the slide is -0.125. The card counts as ended only after 6.05 s, not at
    // that moment itself.
    for (const Case& c : cases) {
        card.titleCardAge = c.age;
        const auto phase = card.phases()[TitleCard::kTitle];
        EXPECT_NEAR(phase.opacity, c.opacity, 1e-4) << c.age;
        EXPECT_NEAR(phase.slide, c.slide, 1e-4) << c.age;
        EXPECT_EQ(card.ended(), c.ended) << c.age;
    }
}

TEST(TitleCard, ATrackChangeMakesTheShowingCardLeaveFastAndTheNextWait) {
    TitleCard card;
    CoverArt noCover;
    card.trackChanged("Eins", 6);
    card.frameStep(0, track("Eins", "Band"), noCover, false, {}, 6);
    card.frameStep(2.0f, track("Eins", "Band"), noCover, false, {}, 6);
    ASSERT_FLOAT_EQ(card.titleCardAge, 2.0f);

    // The hold is cut to the age already reached, 2.0 s, so the exit starts now instead of after
    // the chosen six seconds. The new title is pending from 0 while titleCard still holds the old
    // record.
    card.trackChanged("Zwei", 6);
    EXPECT_TRUE(card.titleCardFast);
    EXPECT_FLOAT_EQ(card.titleCardHold, 2.0f);
    EXPECT_EQ(card.titleCardPending, 0.0f);
    // Artist and title: the last leaves 0.04 s after the first, each in 0.3 s.
    card.titleCardAge = 2.33f;
    // With two elements the last one starts leaving at 2.0 + 0.04 s and needs 0.3 s, so the card
    // ends at 2.34 s. The ages 2.33 and 2.35 lie on either side of that.
    EXPECT_FALSE(card.ended());
    card.titleCardAge = 2.35f;
    EXPECT_TRUE(card.ended());
    // While the old card still shows, the new one keeps waiting.
    card.frameStep(0.1f, track("Zwei"), noCover, false, {}, 6);
    // The step was called with the record of the new track, yet the card on show must not take it
    // over. Otherwise the title would change in the middle of the exit.
    EXPECT_EQ(card.titleCard.title, "Eins");
    EXPECT_GT(card.titleCardPending, 0.0f);
}

TEST(TitleCard, WaitsAtMostSixTenthsOfASecondForALoadingCover) {
    TitleCard card;
    CoverArt cover;
    // This loader takes up to five seconds, far longer than the card may wait, and returns no
    // bytes. It looks at the cancel flag every 10 ms, so a cancelled request ends soon instead of
    // sleeping to the end.
    cover.request("file:slow", [](const std::atomic<bool>& cancel) {
        for (int i = 0; i < 500 && !cancel; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::vector<std::uint8_t>();
    });
    ASSERT_TRUE(cover.pending.valid());
    card.trackChanged("Lied", 6);
    // The waiting time is the sum of the steps passed in, not real time. After two steps it is 0.5
    // s, below the limit of 0.6 s; the third makes it 0.75 s, and the card starts at age 0 without
    // a cover.
    card.frameStep(0.25f, track("Lied"), cover, false, {}, 6);
    card.frameStep(0.25f, track("Lied"), cover, false, {}, 6);
    EXPECT_LT(card.titleCardAge, 0.0f) << "still waiting at 0.5 s";
    card.frameStep(0.25f, track("Lied"), cover, false, {}, 6);
    EXPECT_EQ(card.titleCardAge, 0.0f) << "started at 0.75 s without the cover";
    EXPECT_EQ(card.titleCardCover, 0);
}

TEST(TitleCard, AWishInPartyModeAddsTheChipAndOneStagger) {
    const ui::WishedBy wishedBy = [](const std::filesystem::path& path) {
        return path == "/musik/a.mp3" ? std::string("Lena") : std::string();
    };
    // The same path and the same lookup are used in both rounds, so only the party flag decides
    // whether the wisher's name reaches the card. The chip is one more element and moves the hold
    // by one stagger: 5.55 + 0.09 = 5.64 s.
    for (const bool party : {true, false}) {
        TitleCard card;
        CoverArt noCover;
        card.trackChanged("Lied", 5);
        card.frameStep(0, track("Lied", {}, "/musik/a.mp3"), noCover, party, wishedBy, 5);
        EXPECT_EQ(card.titleCardWish, party ? "Lena" : "") << party;
        EXPECT_FLOAT_EQ(card.titleCardHold, party ? 5.64f : 5.55f) << party;
    }
}

TEST(TitleCard, NoCardForATrackWithoutTitleOrWithCardsOff) {
    TitleCard card;
    card.trackChanged("", 6);
    // A pending time of -1 means that no card is waiting, while 0 and above count the wait. Both a
    // missing title and a display time of 0 seconds must leave it there, or a later frameStep
    // could start a card.
    EXPECT_EQ(card.titleCardPending, -1.0f);
    card.trackChanged("Lied", 0);
    EXPECT_EQ(card.titleCardPending, -1.0f);
}

TEST(TitleCard, AlbumLine) {
    struct Case {
        const char* album;
        const char* source;
        bool known;
        const char* line;
    };
    // The source counts only when the track is known, and the dot appears only between two parts
    // that are both present. The bytes C2 B7 are the middle dot in UTF-8; the space after them
    // also ends the hex escape, which would otherwise take in a following hex digit.
    const Case cases[] = {
        {"Album", "Spotify", true, "Album  \xC2\xB7  Spotify"},
        {"", "Spotify", true, "Spotify"},
        {"Album", "Spotify", false, "Album"},
        {"Album", "", true, "Album"},
        {"", "", false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(overlayAlbumLine(c.album, c.source, c.known), c.line);
}

// --- Lyrics -------------------------------------------------------------------------------------

const Lyrics& sevenLines() {
    // Parsed once, on the first call, and then shared, so the returned reference stays valid for
    // the whole run. The lines are two seconds apart, from 10 s to 22 s, which the positions in
    // the tests rely on.
    static const Lyrics lyrics = parseLrc(
        "[00:10.00]eins\n[00:12.00]zwei\n[00:14.00]drei\n[00:16.00]vier\n[00:18.00]fünf\n[00:20.00]sechs\n"
        "[00:22.00]sieben\n");
    return lyrics;
}

TEST(LyricsOverlay, TheCurrentLineRunsAheadOfTheSound) {
    const Lyrics& lyrics = sevenLines();
    ASSERT_EQ(lyrics.lines.size(), 7u);
    struct Case {
        double position;
        int line;
    };
    // The look-ahead is added to the position before the lookup. The pair 9.87 and 9.88 pins it
    // down: the line at 10 s becomes current at the second but not the first, so the look-ahead is
    // about 0.12 s. Before the first line the index is -1, and after the last line it stays on
    // that one.
    const Case cases[] = {{0, -1}, {9.87, -1}, {9.88, 0}, {11.87, 0}, {11.89, 1}, {21.9, 6}, {300, 6}};
    for (const Case& c : cases) {
        EXPECT_EQ(LyricsOverlay::currentLine(lyrics, c.position + LyricsOverlay::kLookAhead), c.line) << c.position;
    }
    EXPECT_EQ(LyricsOverlay::currentLine(Lyrics{}, 5), -1);
}

TEST(LyricsOverlay, ScrollsForJumpsOfUpToThreeLinesAndCutsBiggerOnes) {
    LyricsOverlay overlay;
    // The first line to appear has no predecessor to scroll from, so the offset stays 0 although
    // the index goes from -1 to 0.
    ASSERT_TRUE(overlay.advance(0.016f, true, true, 0, false));
    EXPECT_EQ(overlay.lyricsLine, 0);
    EXPECT_EQ(overlay.lyricsScroll, 0.0f);
    // A step of zero seconds separates the jump from the decay: the offset becomes the number of
    // lines moved. The next step of 0.1 s shrinks it by exp(-0.7), a rate of seven per second.
    overlay.advance(0, true, true, 1, false);
    EXPECT_FLOAT_EQ(overlay.lyricsScroll, 1.0f);  // the new line starts one spacing below
    overlay.advance(0.1f, true, true, 1, false);
    EXPECT_NEAR(overlay.lyricsScroll, std::exp(-0.7f), 1e-5);
    overlay.lyricsScroll = 0;
    overlay.advance(0, true, true, 5, false);  // a seek of four lines
    EXPECT_EQ(overlay.lyricsScroll, 0.0f);
    overlay.advance(0, true, true, 2, false);  // three back
    EXPECT_FLOAT_EQ(overlay.lyricsScroll, -3.0f);
    // Hidden: the line is forgotten, so showing again does not scroll.
    EXPECT_FALSE(overlay.advance(0.016f, false, false, 2, false));
    EXPECT_EQ(overlay.lyricsLine, -1);
}

TEST(LyricsOverlay, FadesInAtFourPerSecondAndOutAtEight) {
    LyricsOverlay overlay;
    overlay.advance(0.5f, true, true, 0, false);
    // Both fades approach their goal exponentially, so the result follows from rate times seconds:
    // 4 × 0.5 = 2 gives 1 - exp(-2), about 0.86, and fading out 8 × 0.1 = 0.8 leaves exp(-0.8),
    // about 0.45.
    EXPECT_NEAR(overlay.lyricsAlpha, 1 - std::exp(-2.0f), 1e-5);
    overlay.lyricsAlpha = 1;
    overlay.advance(0.1f, false, true, 0, false);
    EXPECT_NEAR(overlay.lyricsAlpha, std::exp(-0.8f), 1e-5);
}

TEST(LyricsOverlay, TheDropFlashDecays) {
    LyricsOverlay overlay;
    overlay.lyricsAlpha = 1;
    overlay.advance(0.02f, true, true, 0, true);
    // The flash is set to 1 and already decays within the same call: 2.5 × 0.02 = 0.05. With the
    // 20 steps that follow, 0.42 s have passed, which leaves about 0.35. The wider tolerance there
    // allows for the rounding of 21 multiplications.
    EXPECT_NEAR(overlay.lyricsFlash, std::exp(-0.05f), 1e-5);
    for (int i = 0; i < 20; ++i) overlay.advance(0.02f, true, true, 0, false);
    EXPECT_NEAR(overlay.lyricsFlash, std::exp(-2.5f * 0.42f), 1e-4);
}

TEST(LyricsOverlay, LongLinesShrinkToNoLessThanFiftyFivePercent) {
    EXPECT_EQ(LyricsOverlay::shrink(100, 200), 1.0f);
    // The factor is the available width over the text's width, 200 / 300, and never enlarges a
    // short line. For a width of 1000 it would be 0.2, so the lower limit of 0.55 applies.
    EXPECT_NEAR(LyricsOverlay::shrink(300, 200), 2.0f / 3.0f, 1e-6);
    EXPECT_EQ(LyricsOverlay::shrink(1000, 200), 0.55f);
}

TEST(LyricsOverlay, TheKaraokeFillFollowsTheWordsAndLightsUpInThePalette) {
    const Lyrics lyrics = parseLrc("[00:10.00]<00:10.00>Hal<00:11.00>lo <00:12.00>Welt\n[00:14.00]weiter\n");
    ASSERT_EQ(lyrics.lines.size(), 2u);
    // Starting below the valid range lets the first comparison pass. From then on the fill may
    // stand still but never go back. Steps of 0.25 are exact in binary, so the loop does reach
    // 14.0, where the next line begins and the fill must be complete.
    float last = -1;
    for (double t = 9.5; t <= 14.0; t += 0.25) {
        const float sung = lyrics.progress(0, t);
        EXPECT_GE(sung, last) << t;
        EXPECT_GE(sung, 0.0f);
        EXPECT_LE(sung, 1.0f);
        last = sung;
    }
    EXPECT_EQ(lyrics.progress(0, 9.9), 0.0f);
    EXPECT_GT(lyrics.progress(0, 11.5), 0.0f);
    EXPECT_LT(lyrics.progress(0, 11.5), 1.0f);
    EXPECT_EQ(lyrics.progress(0, 14.0), 1.0f);

    const std::array<Color3, 3> palette = {Color3{1, 0, 0}, Color3{0, 1, 0}, Color3{0, 0, 1}};
    // The first argument runs along the line from 0 to 1 and picks the first, second and third
    // palette colour at 0, 0.5 and 1. Each is mixed 35 % towards white, so a channel of 0 becomes
    // 0.35; a full flash raises that share to 0.65.
    const Color3 first = LyricsOverlay::sliceColour(0, palette, 0);
    EXPECT_NEAR(first.r, 1.0f, 1e-6);
    EXPECT_NEAR(first.g, 0.35f, 1e-6);
    const Color3 middle = LyricsOverlay::sliceColour(0.5f, palette, 0);
    EXPECT_NEAR(middle.g, 1.0f, 1e-6);
    EXPECT_NEAR(middle.r, 0.35f, 1e-6);
    const Color3 flashed = LyricsOverlay::sliceColour(1, palette, 1);
    EXPECT_NEAR(flashed.b, 1.0f, 1e-6);
    EXPECT_NEAR(flashed.r, 0.65f, 1e-6);
}

// --- Clock --------------------------------------------------------------------------------------

class ClockInUtc : public ::testing::Test {
protected:
    // The old value is copied into a string before TZ is set, because the pointer from getenv may
    // no longer be valid after setenv. tzset makes the C library take over the new zone.
    void SetUp() override {
        const char* old = std::getenv("TZ");
        saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // A variable that was not set before is removed again rather than set to an empty text, since
    // the two do not mean the same to the C library. Later tests in the process then see the zone
    // they started with.
    void TearDown() override {
        if (saved) setenv("TZ", saved->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> saved;
};

std::chrono::system_clock::time_point at(int hour, int minute, int second, int millis = 0) {
    using namespace std::chrono;
    // sys_days counts whole days in UTC, so the given time of day is what localTime returns only
    // while the fixture has set the zone to UTC.
    return sys_days{year{2026} / December / 16} + hours{hour} + minutes{minute} + seconds{second} +
           milliseconds{millis};
}

TEST_F(ClockInUtc, LocalTimeAndHands) {
    const ClockTime time = ClockOverlay::localTime(at(9, 30, 15));
    EXPECT_EQ(time.hour, 9);
    EXPECT_EQ(time.minute, 30);
    EXPECT_EQ(time.second, 15);
    EXPECT_EQ(time.millis, 0);
    const ClockOverlay::Hands hands = ClockOverlay::hands(time);
    // Degrees clockwise from twelve. The hour hand is at 9.5 × 30 = 285, plus 0.125 for the 15
    // seconds; the minute hand at 30 × 6 = 180, plus 1.5; the second hand at 15 × 6 = 90. In the
    // later case hour 21 counts as 9 on the dial.
    EXPECT_NEAR(hands.hour, 285.125f, 1e-3);
    EXPECT_NEAR(hands.minute, 181.5f, 1e-3);
    EXPECT_NEAR(hands.second, 90.0f, 1e-3);
    // The seconds hand ticks; the minute hand moves with the milliseconds.
    const ClockOverlay::Hands later = ClockOverlay::hands(ClockOverlay::localTime(at(21, 30, 15, 600)));
    EXPECT_NEAR(later.second, 90.0f, 1e-3);
    EXPECT_NEAR(later.minute, 181.56f, 1e-3);  // 0.6 s more: 0.06°
    EXPECT_NEAR(later.hour, 285.13f, 1e-3);    // and a twelfth of it
}

TEST_F(ClockInUtc, Digits) {
    const ClockTime time = ClockOverlay::localTime(at(7, 5, 9));
    EXPECT_EQ(ClockOverlay::digits(time, false), "07:05");
    EXPECT_EQ(ClockOverlay::digits(time, true), "07:05:09");
    EXPECT_EQ(ClockOverlay::digits(ClockOverlay::localTime(at(23, 59, 59)), true), "23:59:59");
}

TEST(ClockOverlay, SixPlacesClearOfTheMediaBar) {
    const ImVec2 display(1920, 1080);
    struct Case {
        int position;
        float bar;
        float x;
        float y;
    };
    // The box is 100 by 40. On the right x = 1920 - 18 - 100 = 1802, and in the lower corners y =
    // 1080 - 18 - 40 = 1022. Positions outside 0 to 5 go to the nearest valid one, so 6 acts as 5
    // and -1 as 0. The bar's height lifts the lower places only: 1022 - 100 = 922.
    const Case cases[] = {
        {0, 0, 18, 74},     {1, 0, 910, 18},     {2, 0, 1802, 74},    {3, 0, 18, 1022},
        {4, 0, 910, 984},   {5, 0, 1802, 1022},  {6, 0, 1802, 1022},  {-1, 0, 18, 74},
        {3, 100, 18, 922},  {4, 50, 910, 934},   {1, 100, 910, 18},
    };
    for (const Case& c : cases) {
        const ImVec2 pos = ClockOverlay::place(c.position, display, 100, 40, 1, c.bar);
        EXPECT_EQ(pos.x, c.x) << c.position;
        EXPECT_EQ(pos.y, c.y) << c.position << " bar " << c.bar;
    }
    EXPECT_EQ(ClockOverlay::place(2, display, 100, 40, 2, 0).y, 148.0f);  // scaled with the interface
}

TEST(ClockOverlay, DodgesTheCodeInItsCorner) {
    const ImVec2 display(1920, 1080);
    const ClockOverlay::Rect bottomRight = {1700, 900, 1900, 1060};
    const ClockOverlay::Rect topRight = {1700, 74, 1900, 300};
    const ClockOverlay::Rect none = {};
    const ImVec2 bottom = ClockOverlay::place(5, display, 100, 40, 1, 0);
    // In a lower corner the clock moves above the code with a gap of 12, to 848. In an upper
    // corner it moves below it: 300 + 12 = 312. An empty rectangle, or one the clock does not
    // touch, leaves y as it was.
    EXPECT_EQ(ClockOverlay::dodge(5, bottom, 100, 40, bottomRight, 1), 900.0f - 12 - 40);
    EXPECT_EQ(ClockOverlay::dodge(5, bottom, 100, 40, none, 1), bottom.y);
    const ImVec2 top = ClockOverlay::place(2, display, 100, 40, 1, 0);
    EXPECT_EQ(ClockOverlay::dodge(2, top, 100, 40, topRight, 1), 312.0f);
    const ImVec2 left = ClockOverlay::place(3, display, 100, 40, 1, 0);
    EXPECT_EQ(ClockOverlay::dodge(3, left, 100, 40, bottomRight, 1), left.y);  // another corner
}

// --- QR code and party card ---------------------------------------------------------------------

TEST(QrOverlay, Geometry) {
    struct Case {
        int size;
        float height;
        float side;
    };
    // Sizes 0, 1 and 2 stand for 120, 170 and 240, and other numbers are brought into that range.
    // The side is also limited to 40 % of the height: 500 allows 200, and 250 allows 100.
    const Case cases[] = {{2, 800, 240}, {2, 500, 200}, {7, 800, 240}, {-1, 800, 120}, {1, 1080, 170}, {0, 250, 100}};
    for (const Case& c : cases) EXPECT_EQ(QrOverlay::cornerSide(c.size, 1, c.height), c.side) << c.size << " " << c.height;
    // The unit is the height over 1000, kept between 0.62 and 1.25 and then multiplied by the
    // interface scale. The height is divided by the scale first: at scale 2 a height of 1000
    // counts as 500, which falls below the lower limit.
    EXPECT_FLOAT_EQ(ui::cardUnit(1, 700), 0.7f);
    EXPECT_FLOAT_EQ(ui::cardUnit(1, 500), 0.62f);
    EXPECT_FLOAT_EQ(ui::cardUnit(1, 1500), 1.25f);
    EXPECT_FLOAT_EQ(ui::cardUnit(2, 1000), 2 * 0.62f);
}

TEST(QrOverlay, TheRelayLinkComesBeforeTheLanAddress) {
    EXPECT_EQ(QrOverlay::address("https://relay/x", {"http://192.168.1.2:8765/?k=t"}), "https://relay/x");
    EXPECT_EQ(QrOverlay::address("", {"http://192.168.1.2:8765/?k=t", "http://10.0.0.2:8765/?k=t"}),
              "http://192.168.1.2:8765/?k=t");
    EXPECT_EQ(QrOverlay::address("", {}), "");
}

TEST(QrCode, EncodesOncePerNewAddressAsQrcodegenDoes) {
    QrCode code;
    const std::string address = "http://192.168.178.20:8765/?k=Zq3tY8pW2mK9";
    code.update(address);
    code.update(address);
    EXPECT_EQ(code.encodings, 1);
    const auto reference = qrcodegen::QrCode::encodeText(address.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
    // The sizes must agree before the modules are compared, since the loops use the code's own
    // size to index both.
    ASSERT_EQ(code.size, reference.getSize());
    for (int y = 0; y < code.size; ++y) {
        for (int x = 0; x < code.size; ++x) ASSERT_EQ(code.dark(x, y), reference.getModule(x, y)) << x << "," << y;
    }
    code.update("http://10.0.0.7:8766/?k=other");
    EXPECT_EQ(code.encodings, 2);
    EXPECT_GT(code.size, 0);
}

TEST(QrCode, AnAddressTooLongForAnyVersionLeavesNoCode) {
    QrCode code;
    // Even the largest QR version holds fewer than 3000 bytes. The failed attempt still counts as
    // the encoding for this address, so the second update with the same text returns without
    // trying again.
    code.update(std::string(3000, 'x'));
    EXPECT_EQ(code.size, 0);
    EXPECT_TRUE(code.modules.empty());
    code.update(std::string(3000, 'x'));
    EXPECT_EQ(code.encodings, 1);  // not tried again every frame
}

class PartyRows : public ::testing::Test {
protected:
    // Five stereo files of 0.1 s, the first of them started. The update after addPaths lets the
    // controller settle before a test reads the playing track.
    void SetUp() override {
        for (int i = 0; i < 5; ++i) {
            const auto file = files / ("track" + std::to_string(i) + ".wav");
            ASSERT_TRUE(test::writeWav(file, std::vector<float>(4800 * 2, 0.1f), 48000, 2));
            paths.push_back(file);
        }
        media = std::make_unique<MediaController>(data.path(), PlayerOutput::Offline);
        ASSERT_EQ(media->addPaths(paths, true), 5u);
        media->update();
    }
    TempDir data{"velm_party"};
    TempDir files{"velm_party_files"};
    std::vector<std::filesystem::path> paths;
    // Declared after the two folders, so it is destroyed before them and is gone by the time the
    // files are cleaned up.
    std::unique_ptr<MediaController> media;
};

TEST_F(PartyRows, TheNextThreeTracksWithTheirWishers) {
    ASSERT_EQ(media->player.nowPlaying.kind, 1);
    ASSERT_EQ(media->playlist.current, 0u);
    const std::map<std::filesystem::path, std::string> wishes = {{paths[1], "Lena"}, {paths[3], "Tom"}};
    const ui::WishedBy wishedBy = [&](const std::filesystem::path& path) {
        const auto it = wishes.find(path);
        return it != wishes.end() ? it->second : std::string();
    };
    // The playing track is not listed: with track 0 current, the rows are tracks 1, 2 and 3. Track
    // 2 has no entry in the map and keeps an empty wisher.
    const auto rows = QrOverlay::upcoming(media.get(), wishedBy);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].path, paths[1]);
    EXPECT_EQ(rows[0].title, "track1");  // no title tag: the file's name
    EXPECT_EQ(rows[0].wisher, "Lena");
    EXPECT_EQ(rows[1].wisher, "");
    EXPECT_EQ(rows[2].wisher, "Tom");

    // With track 3 of five current, only one is left, so the list is shorter than three and does
    // not wrap round. An empty lookup function is allowed here, as is a null controller.
    media->playTrack(3);
    media->update();
    const auto tail = QrOverlay::upcoming(media.get(), {});
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0].path, paths[4]);
    EXPECT_EQ(tail[0].wisher, "");
    EXPECT_TRUE(QrOverlay::upcoming(nullptr, wishedBy).empty());
}

// --- Wish toasts --------------------------------------------------------------------------------

TEST(WishToasts, FiveWishesKeepFourEachShownInTurn) {
    WishToasts toasts;
    // A fifth wish pushes out the oldest one, so the queue begins with "2".
    for (int i = 1; i <= 5; ++i) toasts.show(std::to_string(i), "Lied", "", {}, i);
    ASSERT_EQ(toasts.wishToasts.size(), 4u);
    EXPECT_EQ(toasts.wishToasts.front().who, "2");
    // The first three are shown 3.2 s each (others wait), the last 5.5 s.
    for (const char* who : {"2", "3", "4"}) {
        EXPECT_EQ(toasts.displayTime(), 3.2f);
        // At exactly the display time the wish is still there; only the next small step removes
        // it. That step returns false because nothing is shown in the frame of the change, and the
        // next wish starts at age 0, so 3.2 s fit exactly again.
        EXPECT_TRUE(toasts.advance(3.2f, true)) << who;
        EXPECT_EQ(toasts.wishToasts.front().who, who);
        EXPECT_FALSE(toasts.advance(0.01f, true)) << who;
    }
    EXPECT_EQ(toasts.displayTime(), 5.5f);
    EXPECT_TRUE(toasts.advance(5.5f, true));
    EXPECT_FALSE(toasts.advance(0.01f, true));
    EXPECT_TRUE(toasts.wishToasts.empty());
}

TEST(WishToasts, ASingleWishFadesInHoldsAndFadesOut) {
    WishToasts toasts;
    toasts.show("Lena", "Lied", "Band", {}, 1);
    struct Case {
        float age;
        float opacity;
    };
    // Fading in takes 0.35 s, so 0.175 is half way. Fading out takes the last 0.4 s of 5.5: 5.3 s
    // is the middle of it.
    const Case cases[] = {{0.175f, 0.5f}, {0.35f, 1}, {5.1f, 1}, {5.3f, 0.5f}, {5.5f, 0}};
    for (const Case& c : cases) {
        toasts.wishToasts.front().age = c.age;
        EXPECT_NEAR(toasts.opacity(), c.opacity, 1e-5) << c.age;
    }
}

TEST(WishToasts, ASecondWishEndsALongShownFirstAtOnce) {
    WishToasts toasts;
    toasts.show("Lena", "Eins", "", {}, 2);
    EXPECT_TRUE(toasts.advance(4.0f, true));
    toasts.show("Tom", "Zwei", "", {}, 3);
    // A waiting wish shortens the display time from 5.5 s to 3.2 s. The first has already been
    // shown for 4.0 s, so the very next step removes it, and the second one starts at age 0.
    EXPECT_FALSE(toasts.advance(0.016f, true));
    ASSERT_EQ(toasts.wishToasts.size(), 1u);
    EXPECT_EQ(toasts.wishToasts.front().who, "Tom");
    EXPECT_EQ(toasts.wishToasts.front().age, 0.0f);
}

TEST(WishToasts, LeavingPartyModeEmptiesTheQueue) {
    WishToasts toasts;
    toasts.show("Lena", "Eins", "", {}, 1);
    toasts.show("Tom", "Zwei", "", {}, 2);
    EXPECT_FALSE(toasts.advance(0.016f, false));
    EXPECT_TRUE(toasts.wishToasts.empty());
    // Party mode coming back does not bring the old wishes back: the queue was emptied, not
    // paused.
    EXPECT_FALSE(toasts.advance(0.016f, true));
}

TEST(WishToasts, Texts) {
    EXPECT_EQ(WishToasts::header("Lena"), "Lena wünscht sich ");
    EXPECT_EQ(WishToasts::header(""), "Neuer Wunsch: ");
    EXPECT_EQ(WishToasts::secondLine("Band", 1), "Band \xC2\xB7 als Nächstes");
    EXPECT_EQ(WishToasts::secondLine("Band", 4), "Band \xC2\xB7 Platz 4 in der Liste");
    EXPECT_EQ(WishToasts::secondLine("", 3), "Platz 3 in der Liste");
    EXPECT_EQ(WishToasts::secondLine("Band", 0), "Band");
    EXPECT_EQ(WishToasts::secondLine("", 0), "");
    // A long name is cut to the 159-byte buffer without splitting a character.
    std::string name;
    for (int i = 0; i < 120; ++i) name += "ä";
    const std::string header = WishToasts::header(name);
    // The name alone is 240 bytes, as each "ä" takes two. 159 is odd, so a plain cut at the limit
    // would leave half a character. Unchanged by ensureUtf8 and ending in a whole "ä", the header
    // is valid and has lost the words after the name.
    EXPECT_LE(header.size(), 159u);
    EXPECT_EQ(text::ensureUtf8(header), header);
    EXPECT_EQ(header.rfind("ä"), header.size() - 2);
}

}  // namespace
}  // namespace velm

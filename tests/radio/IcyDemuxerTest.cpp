// ICY demultiplexing: audio and titles apart however the body is cut, blocks without a usable
// title, and the closing-quote rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radio/IcyDemuxer.h"

namespace velm {
namespace {

// Each test builds a stream body by hand from runs of audio and length-prefixed metadata blocks,
// runs it through a fresh demuxer, and compares the two collected outputs with the parts it was
// built from. The piece size varies where the cut positions matter. Audio pieces are joined before
// comparing, so only the byte sequence counts, not how many callbacks delivered it.
struct Demuxed {
    std::string audio;
    std::vector<std::string> titles;
};

// Feeds the body in pieces of `piece` bytes (0 = whole).
Demuxed demux(int64_t metaint, const std::string& body, size_t piece = 0) {
    Demuxed out;
    // Both callbacks append to out, which is declared first and so outlives the demuxer.
    IcyDemuxer demuxer(
        metaint, [&](std::span<const uint8_t> audio) { out.audio.append(audio.begin(), audio.end()); },
        [&](std::string_view title) { out.titles.emplace_back(title); });
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    if (piece == 0) piece = body.size();
    // The last piece may be shorter. An empty body leaves piece at 0, but the loop then never
    // runs.
    for (size_t at = 0; at < body.size(); at += piece) {
        demuxer.feed({bytes + at, std::min(piece, body.size() - at)});
    }
    return out;
}

// Every 97th byte breaks the uniform run, starting with a NUL at index 0, so lost or shifted audio
// shows up in a comparison.
std::string audioRun(char fill, size_t count) {
    std::string run(count, fill);
    for (size_t i = 0; i < count; i += 97) run[i] = static_cast<char>(i % 256);
    return run;
}

// A metadata block of `blocks` x 16 bytes holding `content`, NUL-padded.
std::string block(const std::string& content, int blocks) {
    // Content longer than blocks x 16 would be cut off here; zero blocks leave just the length
    // byte.
    std::string text = content;
    text.resize(static_cast<size_t>(blocks) * 16, '\0');
    return std::string(1, static_cast<char>(blocks)) + text;
}

TEST(IcyDemuxer, SplitsAudioAndTitleAtAnyChunkBoundary) {
    const std::string before = audioRun('a', 16000);
    const std::string after = audioRun('b', 16000);
    const std::string body = before + block("StreamTitle='Elf Zeichen';", 2) + after + block("", 0);
    // One-byte pieces separate the length byte from its text. 7 and 4096 do not divide 16000, so a
    // piece straddles audio and metadata.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}}) {
        const Demuxed out = demux(16000, body, piece);
        EXPECT_EQ(out.audio, before + after) << "pieces of " << piece;
        ASSERT_EQ(out.titles.size(), 1u) << "pieces of " << piece;
        EXPECT_EQ(out.titles[0], "Elf Zeichen");
    }
}

TEST(IcyDemuxer, BlocksWithoutAUsableTitleKeepTheDemuxerInStep) {
    const std::vector<std::string> blocks = {
        std::string(1, '\0'),                               // length 0: an empty block
        block("StreamUrl='http://x';", 2),                  // no title key
        block("StreamTit", 1),                              // the key cut short
        block("StreamTitle='ohne Ende", 2),                 // no closing quote
        block("StreamTitle='    ';", 2),                    // only spaces
    };
    for (const std::string& meta : blocks) {
        // The second block proves the step: one byte miscounted in the first would garble the y
        // run or lose "Danach". The final 10 bytes fall short of an interval and must still come
        // out.
        const std::string body = audioRun('x', 100) + meta + audioRun('y', 100) + block("StreamTitle='Danach';", 2) +
                                 audioRun('z', 10);
        const Demuxed out = demux(100, body, 3);
        EXPECT_EQ(out.audio, audioRun('x', 100) + audioRun('y', 100) + audioRun('z', 10));
        ASSERT_EQ(out.titles.size(), 1u);
        EXPECT_EQ(out.titles[0], "Danach");
    }
}

TEST(IcyDemuxer, TitleEndsAtTheFirstQuoteSemicolon) {
    struct Case {
        std::string block;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"StreamTitle='Rock 'n' Roll';StreamUrl='';", "Rock 'n' Roll"},
        {"StreamTitle='It's me'", "It"},  // without "';" the first quote ends it
        {"StreamTitle='  Leerzeichen  ';", "Leerzeichen"},
        {"StreamTitle='Erster';StreamTitle='Zweiter';", "Erster"},
        {"x StreamTitle='Mitte';", "Mitte"},
        {"streamtitle='klein';", ""},  // the key is case-sensitive
        {"StreamTitle=", ""},          // shorter than the key itself
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IcyDemuxer::titleOf(c.block), c.title) << c.block;
        // Rounds up to whole blocks: 21 bytes of text give 36 / 16 = 2, padded to 32. titleOf
        // above sees the same text without padding.
        const int blocks = static_cast<int>((c.block.size() + 15) / 16);
        const Demuxed out = demux(10, audioRun('a', 10) + block(c.block, blocks) + audioRun('b', 10));
        EXPECT_EQ(out.audio.size(), 20u);
        EXPECT_EQ(out.titles.size(), c.title.empty() ? 0u : 1u);
    }
}

TEST(IcyDemuxer, WithoutIntervalEveryByteIsAudio) {
    // The length byte and the NUL padding must come through as audio too.
    const std::string body = "abc" + block("StreamTitle='Nein';", 2) + "def";
    for (int64_t metaint : {int64_t{0}, int64_t{-5}}) {
        const Demuxed out = demux(metaint, body, 4);
        EXPECT_EQ(out.audio, body);
        EXPECT_TRUE(out.titles.empty());
    }
}

TEST(IcyDemuxer, TitlesAreRawBytesUpToTheLongestBlock) {
    // 255 x 16 bytes: the longest block a length byte can announce.
    const std::string latin1 = "StreamTitle='Caf\xe9 " + std::string(4000, 'x') + "';";
    // The length byte 255 is negative as a signed char; read that way, the block would be missized
    // and "5678" lost.
    const Demuxed out = demux(4, "1234" + block(latin1, 255) + "5678");
    ASSERT_EQ(out.titles.size(), 1u);
    EXPECT_EQ(out.titles[0], "Caf\xe9 " + std::string(4000, 'x'));
    EXPECT_EQ(out.audio, "12345678");
}

}  // namespace
}  // namespace velm

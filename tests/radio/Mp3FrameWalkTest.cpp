// The frame walk between a radio stream and its MP3 decoder, on frames built here (a header and
// silence): what it passes on, where a new kind of frames takes over, and what it leaves out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radio/Mp3FrameWalk.h"

namespace velm {
namespace {

// A frame of a given header with a body of zero bytes; sizes as the bit rate gives them.
struct Kind {
    uint8_t b1, b2, b3;
    size_t bytes;
};
constexpr Kind kMain{0xFB, 0x90, 0x00, 417};    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz, stereo
constexpr Kind kRate{0xFB, 0x94, 0x00, 384};    // the same at 48 kHz
constexpr Kind kMono{0xFB, 0x90, 0xC0, 417};    // 44.1 kHz, mono
constexpr Kind kMpeg2{0xF3, 0x80, 0x00, 208};   // MPEG-2 layer III, 64 kbit/s, 22.05 kHz
constexpr Kind kLayer2{0xFD, 0xA0, 0x00, 626};  // MPEG-1 layer II, 192 kbit/s, 44.1 kHz
constexpr Kind kFree{0xFB, 0x00, 0x00, 1306};   // MPEG-1 layer III, free format (400 kbit/s), 44.1 kHz

std::string frames(const Kind& kind, int count, char mark = 'a') {
    std::string frame(kind.bytes, '\0');
    frame[0] = '\xFF';
    frame[1] = static_cast<char>(kind.b1);
    frame[2] = static_cast<char>(kind.b2);
    frame[3] = static_cast<char>(kind.b3);
    std::string out;
    for (int i = 0; i < count; ++i) {
        frame[100] = static_cast<char>(mark + i % 20);  // tells the frames apart
        out += frame;
    }
    return out;
}

// The encoder's tag frame: "Info" after the 32 bytes of side information of a stereo MPEG-1 frame.
std::string tagFrame() {
    std::string frame = frames(kMain, 1);
    frame.replace(36, 4, "Info");
    return frame;
}

std::string noise(size_t bytes) {
    std::string out;
    for (size_t i = 0; i < bytes; ++i) out += static_cast<char>(i % 5 == 0 ? 0xFF : (i * 73 + 11) & 0xFF);
    return out;
}

// What the walk passes on, the stream cut into pieces: each kind's frames as one text, in order. The
// stream goes on with the start of another frame: a frame is passed on once what follows it is known.
struct Walked {
    std::vector<std::string> kinds;
    std::vector<uint32_t> rates;
    size_t mostHeld = 0;
};

Walked walk(const std::string& body, size_t piece) {
    const std::string stream = body + frames(kMain, 1).substr(0, 4);
    Walked result;
    Mp3FrameWalk walk(0);
    std::string current;
    uint8_t buffer[700];
    const auto drain = [&] {
        for (;;) {
            const size_t got = walk.take(buffer);
            current.append(reinterpret_cast<const char*>(buffer), got);
            if (got > 0) continue;
            if (!walk.kindEnds()) return;
            result.kinds.push_back(current);
            result.rates.push_back(walk.kind()->sampleRate);
            current.clear();
            walk.startNextKind();
        }
    };
    for (size_t at = 0; at < stream.size(); at += piece) {
        const std::string_view part = std::string_view(stream).substr(at, piece);
        walk.feed({reinterpret_cast<const uint8_t*>(part.data()), part.size()});
        result.mostHeld = std::max(result.mostHeld, walk.heldBytes());
        drain();
    }
    if (!current.empty()) {
        result.kinds.push_back(current);
        result.rates.push_back(walk.kind()->sampleRate);
    }
    return result;
}

// The byte counts of the kinds, for messages (the frames themselves are long runs of zeros).
std::string sizes(const std::vector<std::string>& kinds) {
    std::string text;
    for (const std::string& kind : kinds) text += std::to_string(kind.size()) + " ";
    return text;
}

TEST(Mp3FrameWalkTest, PassesOnOneKindOfFramesAndLetsOnlyLastingRunsTakeOver) {
    const std::string before = frames(kMain, 30, 'a');
    const std::string after = frames(kMain, 30, 'A');
    struct Case {
        std::string name;
        std::string stream;
        std::vector<std::string> kinds;
        std::vector<uint32_t> rates;
    };
    const std::vector<Case> cases = {
        {"one kind", before + after, {before + after}, {44100}},
        {"one frame at another rate", before + frames(kRate, 1) + after, {before + after}, {44100}},
        {"three frames at another rate", before + frames(kRate, 3) + after, {before + after}, {44100}},
        {"nine frames at another rate", before + frames(kRate, 9) + after, {before + after}, {44100}},
        {"ten frames at another rate", before + frames(kRate, 10) + after,
         {before, frames(kRate, 10), after}, {44100, 48000, 44100}},
        {"three mono frames", before + frames(kMono, 3) + after, {before + after}, {44100}},
        {"three MPEG-2 frames", before + frames(kMpeg2, 3) + after, {before + after}, {44100}},
        {"three layer II frames", before + frames(kLayer2, 3) + after, {before + after}, {44100}},
        {"a lasting run of mono frames", before + frames(kMono, 12) + after,
         {before, frames(kMono, 12), after}, {44100, 44100, 44100}},
        {"bytes that are no frames", noise(900) + before + noise(1500) + after + noise(40), {before + after}, {44100}},
        {"a short run at the very start", frames(kRate, 4) + before + after, {before + after}, {44100}},
        {"a frame cut short", before + frames(kMain, 1).substr(0, 200) + after, {before + after}, {44100}},
        {"the encoder's tag frames", tagFrame() + before + tagFrame() + after, {before + after}, {44100}},
        {"a lasting change with garbage between", before + noise(300) + frames(kRate, 20),
         {before, frames(kRate, 20)}, {44100, 48000}},
        {"free format", frames(kFree, 30) + frames(kRate, 3) + frames(kFree, 30), {frames(kFree, 30) + frames(kFree, 30)},
         {44100}},
        {"a lasting run of free format", before + frames(kFree, 12) + after,
         {before, frames(kFree, 12), after}, {44100, 44100, 44100}},
        {"no frames at all", noise(30000), {}, {}},
    };
    for (const Case& c : cases) {
        for (const size_t piece : {size_t{1}, size_t{5}, size_t{333}, size_t{2048}, c.stream.size()}) {
            SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece));
            const Walked walked = walk(c.stream, piece);
            EXPECT_TRUE(walked.kinds == c.kinds) << sizes(walked.kinds) << " instead of " << sizes(c.kinds);
            EXPECT_EQ(walked.rates, c.rates);
            EXPECT_LE(walked.mostHeld, Mp3FrameWalk::kMaxHeldBytes + piece);
        }
    }
}

TEST(Mp3FrameWalkTest, OffsetsCountEveryByteAndAGapStartsTheSearchAgain) {
    const auto feed = [](Mp3FrameWalk& walk, const std::string& bytes) {
        walk.feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    };
    Mp3FrameWalk walk(1000);
    feed(walk, noise(50) + frames(kMain, 12) + frames(kRate, 10));
    std::vector<uint8_t> out(20000);
    EXPECT_EQ(walk.take(out), 12 * kMain.bytes);
    ASSERT_TRUE(walk.kindEnds());
    EXPECT_EQ(walk.pendingOffset(), 1000 + 50 + 12 * kMain.bytes);
    walk.startNextKind();
    EXPECT_EQ(walk.kind()->sampleRate, 48000u);
    EXPECT_EQ(walk.take(out), 9 * kRate.bytes);  // the last one waits for what follows it

    // The bytes between are gone: the new place is searched, the kind stays.
    walk.skipTo(500000);
    EXPECT_EQ(walk.heldBytes(), 0u);
    const std::string later = frames(kRate, 1).substr(100) + frames(kRate, 2) + frames(kRate, 1).substr(0, 4);
    feed(walk, later);
    EXPECT_EQ(walk.take(out), 2 * kRate.bytes);
    EXPECT_EQ(walk.kind()->sampleRate, 48000u);
    EXPECT_EQ(walk.pendingOffset(), 500000 + later.size() - 4);
}

}  // namespace
}  // namespace velm

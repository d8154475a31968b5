// Whole radio streams from a station on 127.0.0.1: MP3 at both rates and bit rates, heads, playlists,
// refusals, reconnects, the decoder's data source, time shift and song capture, and prompt ends.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <miniaudio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "radio/RadioStream.h"
#include "radio/StationFixture.h"

namespace velm {
namespace {

using namespace std::chrono_literals;
using test::Reply;
using test::Station;

const std::vector<double> kPitches = {440, 660, 880, 550};

// The one Latin-1 title of the fixtures as UTF-8; the others are ASCII.
std::string utf8Title(const std::string& title) {
    return title == "Caf\xe9 del Mar" ? "Café del Mar" : title;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool ended(const RadioStream& stream) {
    return stream.state.load() == 3;
}

uint32_t streamRate(RadioStream& stream) {
    ma_format format;
    ma_uint32 channels = 0, rate = 0;
    ma_data_source_get_data_format(stream.dataSource(), &format, &channels, &rate, nullptr, 0);
    EXPECT_EQ(format, ma_format_f32);
    EXPECT_EQ(channels, 2u);
    return rate;
}

// Pulls frames as the player would, but only what is decoded: waits for the decoder instead of
// playing silence.
std::vector<float> pull(RadioStream& stream, size_t frames) {
    std::vector<float> out(frames * 2);
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (done < frames && std::chrono::steady_clock::now() < deadline) {
        const auto ready = static_cast<size_t>(stream.bufferedSeconds() * streamRate(stream));
        const size_t n = std::min(frames - done, ready > 2048 ? ready - 2048 : 0);
        if (n == 0) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        ma_uint64 read = 0;
        ma_data_source_read_pcm_frames(stream.dataSource(), out.data() + done * 2, n, &read);
        done += read;
    }
    out.resize(done * 2);
    return out;
}

// Songs encoded once for the whole program: 44.1 kHz at 128 kbit/s and 48 kHz at 320 kbit/s.
class RadioStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new test::TempDir("radio");
        songs128 = test::makeSongs(*folder, 44100, 128, kPitches, 4);
        songs320 = test::makeSongs(*folder, 48000, 320, kPitches, 4);
        long128 = test::makeSongs(*folder, 44100, 128, kPitches, 20);
        id3Song = test::encodeSong(*folder, 44100, 128, 440, 4, true);
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        for (const auto* list : {&songs128, &songs320, &long128}) {
            for (const test::Song& song : *list) ASSERT_GT(song.bytes.size(), 10000u) << "sox or lame failed";
        }
    }

    static inline test::TempDir* folder = nullptr;
    static inline std::vector<test::Song> songs128;
    static inline std::vector<test::Song> songs320;
    static inline std::vector<test::Song> long128;
    static inline std::string id3Song;
};

TEST_F(RadioStreamTest, PlaysMp3StationsWithTheirNamesAndPitch) {
    struct Case {
        std::string name;
        Station station;
        uint32_t rate;
        double bytesPerSecond;
        std::string stationName;
    };
    Station icy{songs128, 8192};
    icy.icyName = "Caf\xe9 Radio";  // Latin-1 from the head and in titles becomes UTF-8
    icy.songs[0].title = "Caf\xe9 del Mar";
    Station http{songs320, 16000};
    http.icyHead = false;
    Station withTag{songs128, 8192};
    withTag.songs[0].bytes = id3Song;
    Station midFrame{songs128, 8192};
    midFrame.skipFirst = 209;  // the first bytes of the stream are the tail of a frame
    Station untyped{songs128, 0};
    untyped.contentType.clear();
    untyped.icyName.clear();
    const std::vector<Case> cases = {
        {"ICY head, 44.1 kHz, 128 kbit/s", icy, 44100, 16000, "Café Radio"},
        {"HTTP/1.1 head, 48 kHz, 320 kbit/s", http, 48000, 40000, "Testwelle"},
        {"ID3v2 tag in front", withTag, 44100, 16000, "Testwelle"},
        {"starts mid-frame", midFrame, 44100, 16000, "Testwelle"},
        {"no content type, no metadata", untyped, 44100, 16000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(c.station); });
        RadioStream stream(server.url("/live"));
        ASSERT_TRUE(waitFor([&] { return stream.state.load() >= 2; }));
        ASSERT_EQ(stream.state.load(), 2) << stream.errorText();
        EXPECT_GE(stream.bufferedSeconds(), 1.5);
        EXPECT_EQ(streamRate(stream), c.rate);
        EXPECT_EQ(stream.station(), c.stationName);
        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].header("Icy-MetaData"), "1");
        EXPECT_EQ(requests[0].header("Accept"), "*/*");

        const std::vector<float> second = pull(stream, c.rate * 2);
        ASSERT_EQ(second.size(), c.rate * 4u);
        const std::vector<float> late(second.begin() + c.rate, second.end());
        const test::Pitch pitch = test::dominantPitch(late, c.rate, kPitches);
        EXPECT_EQ(pitch.hz, 440);
        EXPECT_NEAR(pitch.amplitude, 0.5, 0.1);
        // Measured once more than 4 s are decoded, judged with the 8 s ring full again. The zeros the
        // station pads its songs with count as stream bytes too.
        ASSERT_TRUE(waitFor([&] { return stream.bytesPerSecond.load() > 0 && stream.bufferedSeconds() > 7.5; }));
        EXPECT_NEAR(stream.bytesPerSecond.load(), c.bytesPerSecond, c.bytesPerSecond * 0.12);
        EXPECT_EQ(stream.errorText(), "");
        const auto titles = stream.archive.titles();
        ASSERT_EQ(titles.empty(), c.station.metaint == 0);
        if (!titles.empty()) {
            EXPECT_EQ(titles[0].text, utf8Title(c.station.songs[0].title));
        }
    }
}

// A tiny station site: playlists, refusals and bodies that are no MP3.
class Site {
public:
    explicit Site(const Station& station)
        : server([this, station](const test::ReceivedRequest& request) { return serve(request, station); }) {}

    std::string url(const std::string& path) const { return server.url(path); }
    int hits(const std::string& path) const {
        int count = 0;
        for (const auto& request : server.requests()) count += request.path == path ? 1 : 0;
        return count;
    }

private:
    Reply serve(const test::ReceivedRequest& request, const Station& station) {
        const std::string& path = request.path;
        const std::string mp3 = server.url("/mp3");
        if (path == "/mp3") return test::stationReply(station);
        if (path == "/list.PLS") {
            return test::answer(200, "text/plain", "[playlist]\nFile1=   " + mp3 + "  \nTitle1=Test\nLength1=-1\n");
        }
        if (path == "/typed") return test::answer(200, "audio/x-scpls", "[playlist]\nfile1=" + mp3 + "\n");
        if (path == "/typed-m3u") return test::answer(200, "audio/x-mpegurl", "#EXTM3U\n#EXTINF:-1,Test\n" + mp3 + "\n");
        if (path.starts_with("/chain")) {
            // /chainN-K.m3u: playlist K of a chain of N, the last one names the stream.
            const int n = path[6] - '0';
            const int k = path[8] - '0';
            const std::string next = k == n ? mp3 : server.url(fmt::format("/chain{}-{}.m3u", n, k + 1));
            return test::answer(200, "audio/x-mpegurl", "#EXTM3U\n" + next + "\n");
        }
        if (path == "/huge.m3u") {
            // More than 64 KiB before the address: never read that far.
            return test::answer(200, "audio/x-mpegurl", "#EXTM3U\n" + std::string(70000, '#') + "\n" + mp3 + "\n");
        }
        if (path == "/empty.m3u") return test::answer(200, "audio/x-mpegurl", "#EXTM3U\n# nichts\nHTTP://127.0.0.1/gross\n");
        if (path == "/hls") {
            return test::answer(200, "application/vnd.apple.mpegurl",
                                "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n" + mp3 + "\n");
        }
        if (path == "/aac") return test::rawStream("audio/aacp", std::string(100000, 'a'));
        if (path == "/ogg") return test::rawStream("application/ogg", std::string(100000, 'o'));
        if (path == "/html") {
            std::string page;
            while (page.size() < (3u << 20)) page += "<p>Keine Musik hier, nur Text.</p>\n";
            return test::rawStream("text/html", page);
        }
        if (path == "/bigtag") {
            // An ID3v2 header announcing a 64 MiB tag (sizes are 7 bits per byte), then filler.
            std::string body = std::string("ID3\x04\x00\x00", 6) + std::string("\x20\x00\x00\x00", 4);
            body += std::string(3u << 20, '\0');
            return test::rawStream("audio/mpeg", body);
        }
        if (path == "/noise") {
            // Bytes full of frame syncs and of headers that never lead to a next one.
            std::string body;
            const std::string header = "\xFF\xFB\x90\x00";
            while (body.size() < (3u << 20)) body += header + std::string(296, static_cast<char>(body.size() % 255));
            return test::rawStream("audio/mpeg", body);
        }
        if (path == "/short") {
            // Less than 16 KiB of MP3, then a closed connection; the retry is refused.
            if (hits("/short") > 1) return test::answer(404, "text/plain", "weg");
            Station tiny = station;
            tiny.dropAfter = 10000;
            return test::stationReply(tiny);
        }
        return test::answer(404, "text/plain", "nicht da");
    }

    test::LoopbackServer server;
};

TEST_F(RadioStreamTest, PlaylistsLeadToTheStream) {
    Site site(Station{songs128, 8192});
    for (const std::string path : {"/list.PLS?token=1", "/typed", "/typed-m3u", "/chain3-1.m3u"}) {
        SCOPED_TRACE(path);
        RadioStream stream(site.url(path));
        ASSERT_TRUE(waitFor([&] { return stream.state.load() >= 2; }));
        EXPECT_EQ(stream.state.load(), 2) << stream.errorText();
    }
}

TEST_F(RadioStreamTest, RefusesWhatItCannotPlayWithTheReason) {
    Site site(Station{songs128, 8192});
    const std::string unsupported = " wird nicht unterstützt – bitte einen MP3-Stream wählen";
    const std::string noStream = "Playlist enthält keinen abspielbaren Stream";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/gone", "Server antwortet mit 404"},
        {"/aac", "Dieses Stream-Format (audio/aacp)" + unsupported},
        {"/ogg", "Dieses Stream-Format (application/ogg)" + unsupported},
        {"/hls", noStream},
        {"/chain4-1.m3u", noStream},
        {"/empty.m3u", noStream},
        {"/huge.m3u", "Antwort zu groß"},
        {"/missing.pls", noStream},
        {"/html", "Kein MP3-Stream erkannt"},
        {"/bigtag", "Kein MP3-Stream erkannt"},
        {"/noise", "Kein MP3-Stream erkannt"},
        {"/short", "Server antwortet mit 404"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        RadioStream stream(site.url(path));
        ASSERT_TRUE(waitFor([&] { return ended(stream); }, 20s));
        EXPECT_EQ(stream.errorText(), message);
        EXPECT_EQ(stream.bufferedSeconds(), 0);
    }
    EXPECT_EQ(site.hits("/gone"), 1);  // a refusal is not retried
    EXPECT_EQ(site.hits("/short"), 2);
}

TEST_F(RadioStreamTest, AnUnreachableServerEndsWithTheTransferError) {
    int port = 0;
    {
        test::LoopbackServer closed([](const test::ReceivedRequest&) { return Reply{}; });
        port = closed.port();
    }
    RadioStream stream(fmt::format("http://127.0.0.1:{}/live", port));
    ASSERT_TRUE(waitFor([&] { return ended(stream); }));
    EXPECT_FALSE(stream.errorText().empty());
}

TEST_F(RadioStreamTest, AServerThatStallsBeforeAnyAudioIsCutByTheLowSpeedLimit) {
    test::LoopbackServer server([](const test::ReceivedRequest&) {
        return Reply{{"ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n"}, 0, true};
    });
    RadioStream stream(server.url("/live"));
    ASSERT_TRUE(waitFor([&] { return ended(stream); }, 40s));
    EXPECT_NE(stream.errorText(), "");
    EXPECT_EQ(server.connections(), 1);  // no audio ever came: no second attempt
}

TEST_F(RadioStreamTest, ReconnectsFiveTimesAndEndsAtTheSixthDrop) {
    Station station{songs128, 8192};
    station.titleEveryBlock = true;
    station.dropAfter = 40000;
    test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
    RadioStream stream(server.url("/live"));
    ASSERT_TRUE(waitFor([&] { return ended(stream); }, 30s));
    EXPECT_EQ(stream.errorText(), "Der Stream wurde beendet");
    EXPECT_EQ(server.connections(), 6);
    // Titles of later connections continue the offsets of the earlier ones.
    const auto titles = stream.archive.titles();
    ASSERT_GE(titles.size(), 12u);
    for (size_t i = 1; i < titles.size(); ++i) EXPECT_GT(titles[i].offset, titles[i - 1].offset);
    EXPECT_GT(titles.back().offset, 5u * 39000u);
    EXPECT_EQ(stream.archive.end(), stream.bytesReceived);
}

// A server that drips a byte now and then stays above the transfer's low-speed limit: without
// decodable audio for the silence limit (here shortened) the connection counts as lost.
TEST_F(RadioStreamTest, AStreamThatOnlyDripsCountsAsLost) {
    Station station{songs128, 8192};
    station.dripAfter = 24000;  // 1.5 s of audio at once, then 20 bytes a second
    test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
    RadioStream stream(server.url("/live"), 500ms);
    ASSERT_TRUE(waitFor([&] { return server.connections() >= 2; }, 20s));
    EXPECT_NE(stream.state.load(), 3) << stream.errorText();
    // Each reconnection brings audio again, then the drip; the sixth drip ends the stream.
    ASSERT_TRUE(waitFor([&] { return ended(stream); }, 40s));
    EXPECT_EQ(stream.errorText(), "Der Stream wurde beendet");
    EXPECT_EQ(server.connections(), 6);
}

TEST_F(RadioStreamTest, EndsPromptlyWhateverItIsWaitingFor) {
    Station finite{songs128, 8192};
    Station dropping{songs128, 8192};
    dropping.dropAfter = 30000;
    const std::vector<std::pair<std::string, std::function<Reply()>>> cases = {
        {"server never answers", [] { return Reply{{}, 0, true}; }},
        {"head without a body", [] { return Reply{{"ICY 200 OK\r\nicy-metaint: 8192\r\n\r\n"}, 0, true}; }},
        {"decoder at the live edge, ring full", [&] { return test::stationReply(finite); }},
        {"waiting to reconnect", [&] { return test::stationReply(dropping); }},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        test::LoopbackServer server([&](const test::ReceivedRequest&) { return reply(); });
        auto stream = std::make_unique<RadioStream>(server.url("/live"));
        std::this_thread::sleep_for(1500ms);
        EXPECT_NE(stream->state.load(), 3) << stream->errorText();
        const auto start = std::chrono::steady_clock::now();
        stream.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    }
}

TEST_F(RadioStreamTest, AnEmptyRingPlaysSilenceAndRaisesUnderrun) {
    Station station{{songs128[0]}, 8192};  // 4 s, then the server stalls
    test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
    RadioStream stream(server.url("/live"));
    ASSERT_TRUE(waitFor([&] { return stream.state.load() == 2; }));
    // Everything decoded: the ring stops growing.
    double before = -1;
    ASSERT_TRUE(waitFor([&] {
        const double now = stream.bufferedSeconds();
        const bool still = now == before;
        before = now;
        std::this_thread::sleep_for(200ms);
        return still && now > 1;
    }));
    const auto held = static_cast<ma_uint64>(stream.bufferedSeconds() * 44100 + 0.5);
    std::vector<float> out((held + 412) * 2, 1.0f);
    ma_uint64 read = 0;
    stream.underrun = false;
    ASSERT_EQ(ma_data_source_read_pcm_frames(stream.dataSource(), out.data(), held + 412, &read), MA_SUCCESS);
    EXPECT_EQ(read, held + 412);
    EXPECT_EQ(stream.framesPlayed(), held);
    EXPECT_TRUE(stream.underrun.load());
    for (size_t i = held * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(stream.bufferedSeconds(), 0);
}

TEST_F(RadioStreamTest, BeforeTheByteRateIsKnownOnlyGoLiveJumps) {
    Station station{songs128, 8192};
    station.loop = true;
    station.bytesPerSecond = 16000;
    test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
    RadioStream stream(server.url("/live"));
    ASSERT_TRUE(waitFor([&] { return stream.state.load() == 2; }));
    ASSERT_EQ(stream.bytesPerSecond.load(), 0);
    EXPECT_EQ(stream.delaySeconds(), 0);
    EXPECT_EQ(stream.rewindableSeconds(), 0);
    stream.seekBy(-5);
    EXPECT_EQ(stream.state.load(), 2);
    EXPECT_EQ(stream.seekTarget.load(), -1);
    stream.goLive();
    EXPECT_EQ(stream.state.load(), 1);
    ASSERT_TRUE(waitFor([&] { return stream.state.load() == 2; }));
}

// Frames in MP3 bytes, decoded whole from memory.
uint64_t framesIn(const std::string& mp3) {
    ma_decoder_config config = ma_decoder_config_init(ma_format_f32, 2, 0);
    config.encodingFormat = ma_encoding_format_mp3;
    ma_decoder decoder;
    if (ma_decoder_init_memory(mp3.data(), mp3.size(), &config, &decoder) != MA_SUCCESS) return 0;
    std::vector<float> block(4096 * 2);
    uint64_t total = 0;
    ma_uint64 got = 0;
    while (ma_decoder_read_pcm_frames(&decoder, block.data(), 4096, &got) == MA_SUCCESS && got > 0) total += got;
    total += got;
    ma_decoder_uninit(&decoder);
    return total;
}

// Takes the decoded frames as they come, without the silence of an empty ring, until `frames` have
// come or the time is up.
std::vector<float> drain(RadioStream& stream, uint64_t frames, std::chrono::seconds limit) {
    std::vector<float> out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.size() / 2 < frames && std::chrono::steady_clock::now() < deadline) {
        const uint32_t rate = stream.state.load() >= 1 ? streamRate(stream) : 0;
        const auto ready = static_cast<uint64_t>(stream.bufferedSeconds() * rate);
        if (ready < 2) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        const size_t at = out.size();
        const uint64_t take = std::min<uint64_t>(ready - 1, frames - at / 2);
        out.resize(at + take * 2);
        ma_uint64 read = 0;
        ma_data_source_read_pcm_frames(stream.dataSource(), out.data() + at, take, &read);
        out.resize(at + read * 2);
    }
    return out;
}

// The samples between two times, in seconds.
std::vector<float> between(const std::vector<float>& frames, uint32_t rate, double from, double to) {
    const auto first = std::min(frames.size(), static_cast<size_t>(from * rate) * 2);
    const auto last = std::min(frames.size(), static_cast<size_t>(to * rate) * 2);
    return std::vector<float>(frames.begin() + static_cast<std::ptrdiff_t>(first),
                              frames.begin() + static_cast<std::ptrdiff_t>(last));
}

// A slow or congested link delivers the stream in pieces smaller than one MP3 frame (418 bytes at
// 128 kbit/s); the decoder must still see one continuous stream and play all of it.
TEST_F(RadioStreamTest, PiecesSmallerThanAFrameAreHeardWhole) {
    const std::vector<test::Song> three(songs128.begin(), songs128.begin() + 3);
    const uint64_t two = framesIn(three[0].bytes + three[1].bytes);
    ASSERT_GT(two, 7u * 44100);
    for (const int piece : {100, 320, 1040}) {
        SCOPED_TRACE(fmt::format("{}-byte pieces", piece));
        Station station{three, 0};
        station.bytesPerSecond = 48000;  // three times the bit rate: the decoder waits at the live edge
        station.pieceBytes = piece;
        test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
        RadioStream stream(server.url("/live"));
        // The server stalls after the third song, of which the decoder keeps its look-ahead back:
        // the first two must be heard whole.
        const std::vector<float> heard = drain(stream, two, 20s);
        ASSERT_EQ(heard.size() / 2, two) << stream.errorText();
        EXPECT_EQ(test::dominantPitch(between(heard, 44100, 0.5, 3.5), 44100, kPitches).hz, 440);
        EXPECT_EQ(test::dominantPitch(between(heard, 44100, 4.5, 7.5), 44100, kPitches).hz, 660);
        EXPECT_NE(stream.state.load(), 3) << stream.errorText();
    }
}

// A station whose sample rate changes mid-stream (another programme, another encoder): each part
// is heard at its own pitch and length, converted to the rate the stream started with.
TEST_F(RadioStreamTest, FollowsAChangeOfTheSampleRate) {
    // 660 Hz at 48 kHz played as 44.1 kHz would sound at 606 Hz; 880 Hz the other way round at 958 Hz.
    const std::vector<double> pitches = {440, 606, 660, 880, 958};
    for (const int metaint : {0, 8192}) {
        SCOPED_TRACE(metaint == 0 ? "frames back to back" : "zeros and metadata between the songs");
        Station station{{songs128[0], songs320[1], songs128[2]}, metaint};
        test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
        RadioStream stream(server.url("/live"));
        const std::vector<float> heard = drain(stream, 44100 * 21 / 2, 20s);
        ASSERT_EQ(heard.size(), 44100u * 21) << stream.errorText();
        EXPECT_EQ(streamRate(stream), 44100u);
        EXPECT_EQ(test::dominantPitch(between(heard, 44100, 0.5, 3.5), 44100, pitches).hz, 440);
        const test::Pitch middle = test::dominantPitch(between(heard, 44100, 4.5, 7.5), 44100, pitches);
        EXPECT_EQ(middle.hz, 660);
        EXPECT_NEAR(middle.amplitude, 0.5, 0.1);
        EXPECT_EQ(test::dominantPitch(between(heard, 44100, 8.5, 10.5), 44100, pitches).hz, 880);
    }
}

// A station that splices other frames into its stream for a moment: a few frames at another sample
// rate, with another channel count, layer or MPEG version, bytes that are no frames, the encoder's tag
// frames at song starts. The stream goes on, and what follows is heard at its own pitch and length.
TEST_F(RadioStreamTest, ShortRunsOfOtherFramesDoNotEndTheStream) {
    const auto tone = [&](uint32_t rate, int channels, double hz, const std::vector<std::string>& options) {
        return test::mp3Frames(test::encodeTone(*folder, rate, channels, hz, 12, options));
    };
    const std::vector<std::string> main = tone(44100, 2, 440, {"-t", "-b", "128"});
    const std::vector<std::string> other = tone(48000, 2, 660, {"-t", "-b", "128"});
    const std::vector<std::string> mono = tone(44100, 1, 660, {"-t", "-b", "64"});
    const std::vector<std::string> mpeg2 = tone(22050, 2, 660, {"-t", "-b", "64"});
    const std::vector<std::string> layer2 = tone(44100, 2, 660, {"mp2"});
    const std::vector<std::string> free = tone(44100, 2, 440, {"-t", "--freeformat", "-b", "400"});
    for (const auto* frames : {&main, &other, &mono, &mpeg2, &layer2, &free}) {
        ASSERT_GT(frames->size(), 200u) << "encoder failed";
    }
    ASSERT_EQ(test::joinFrames(layer2, 0, 1)[1] & 0x06, 0x04) << "not layer II";
    // With its tag frame, whose frame count would end a decoder that starts there after the first song.
    const std::string tagged = test::encodeTone(*folder, 48000, 2, 660, 4, {"-b", "192"});

    const std::string before = test::joinFrames(main, 0, 100);
    const std::string after = test::joinFrames(main, 100, main.size());
    std::string noise;
    for (int i = 0; i < 700; ++i) noise += static_cast<char>(i % 7 == 0 ? 0xFF : (i * 37) & 0xFF);
    struct Case {
        std::string name;
        std::string body;
        double extraSeconds;  // heard beyond the main tone's 12 s at least
    };
    std::vector<Case> cases;
    for (const size_t count : {1, 2, 3, 4, 6, 10, 20}) {
        cases.push_back({fmt::format("{} frames at 48 kHz", count), before + test::joinFrames(other, 50, 50 + count) + after, 0});
    }
    cases.push_back({"3 mono frames", before + test::joinFrames(mono, 50, 53) + after, 0});
    cases.push_back({"3 MPEG-2 frames", before + test::joinFrames(mpeg2, 50, 53) + after, 0});
    cases.push_back({"3 layer II frames", before + test::joinFrames(layer2, 50, 53) + after, 0});
    cases.push_back({"bytes that are no frames", before + noise + after, 0});
    cases.push_back({"3 frames at 48 kHz at the very start", test::joinFrames(other, 50, 53) + before + after, 0});
    cases.push_back({"songs with their tag frames", before + tagged + tagged + after, 7.5});
    cases.push_back({"free format, 3 frames at 48 kHz", test::joinFrames(free, 0, 100) + test::joinFrames(other, 50, 53) +
                                                            test::joinFrames(free, 100, free.size()), 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station station{{test::Song{"", 440, c.body}}, 0};
        test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
        RadioStream stream(server.url("/live"));
        // The server stalls at the end, where the decoder keeps its look-ahead of about a second back.
        const double end = 10.5 + c.extraSeconds;
        const auto expected = static_cast<uint64_t>(end * 44100);
        const std::vector<float> heard = drain(stream, expected, 20s);
        EXPECT_EQ(stream.errorText(), "");
        EXPECT_EQ(heard.size() / 2, expected);
        if (heard.size() / 2 != expected) continue;
        EXPECT_NE(stream.state.load(), 3);
        EXPECT_EQ(streamRate(stream), 44100u);
        const test::Pitch last = test::dominantPitch(between(heard, 44100, end - 1.5, end - 0.1), 44100, {440, 606, 660});
        EXPECT_EQ(last.hz, 440);
        EXPECT_NEAR(last.amplitude, 0.5, 0.1);
    }
}

// A live station whose server sends the 80 s of the long songs at once, then goes on at the bit rate.
class TimeShiftTest : public RadioStreamTest {
protected:
    void SetUp() override {
        RadioStreamTest::SetUp();
        station = Station{long128, 8192};
        station.loop = true;
        station.bytesPerSecond = 16000;
        station.burstBytes = station.audio().size();
        server = std::make_unique<test::LoopbackServer>([this](const test::ReceivedRequest&) {
            return test::stationReply(station);
        });
        stream = std::make_unique<RadioStream>(server->url("/live"));
        ASSERT_TRUE(waitFor([&] { return stream->state.load() == 2 && stream->bytesPerSecond.load() > 0; }));
        ASSERT_TRUE(waitFor([&] { return stream->archive.end() >= station.audio().size(); }));
    }
    void TearDown() override {
        stream.reset();
        server.reset();
    }

    // Seconds of audio from the stream's start to where song `index` begins.
    double songSeconds(size_t index) const { return double(station.songStart(index)) / stream->bytesPerSecond.load(); }

    void jumpAndWait(const std::function<void()>& jump) {
        jump();
        EXPECT_EQ(stream->state.load(), 1);
        ASSERT_TRUE(waitFor([&] { return stream->state.load() == 2; }));
    }

    Station station;
    std::unique_ptr<test::LoopbackServer> server;
    std::unique_ptr<RadioStream> stream;
};

TEST_F(TimeShiftTest, DelayGrowsWithEveryJumpBackAndGoLiveClearsIt) {
    jumpAndWait([&] { stream->goLive(); });
    EXPECT_EQ(stream->delaySeconds(), 0);  // measures the live baseline
    // The heard position is an estimate from the decoder's read position and the ring's fill.
    jumpAndWait([&] { stream->seekBy(-15); });
    EXPECT_NEAR(stream->delaySeconds(), 15, 1.5);
    jumpAndWait([&] { stream->seekBy(-15); });
    EXPECT_NEAR(stream->delaySeconds(), 30, 3.0);
    EXPECT_GT(stream->rewindableSeconds(), 40);
    jumpAndWait([&] { stream->goLive(); });
    EXPECT_NEAR(stream->delaySeconds(), 0, 0.01);
}

// Nothing asked for the delay while the stream played live: the place a jump back lands on must not
// become "live" when the delay is first asked there.
TEST_F(TimeShiftTest, AJumpBackBeforeTheDelayWasAskedStillCountsFromLive) {
    jumpAndWait([&] { stream->goLive(); });
    jumpAndWait([&] { stream->seekBy(-15); });
    EXPECT_NEAR(stream->delaySeconds(), 15, 2.5);
}

TEST_F(TimeShiftTest, JumpsStopAtTheOldestByteAndTwoSecondsBeforeLive) {
    jumpAndWait([&] { stream->seekBy(600); });
    const double archived = double(stream->archive.end()) / stream->bytesPerSecond.load();
    EXPECT_NEAR(stream->rewindableSeconds(), archived - 2, 1.5);
    jumpAndWait([&] { stream->seekBy(-600); });
    EXPECT_LT(stream->rewindableSeconds(), 2.0);  // the heard position is an estimate
    // Back at the start the first song plays again, its title as soon as its bytes are heard.
    pull(*stream, 44100 * 2);
    EXPECT_EQ(stream->titles.current(stream->framesPlayed()), long128[0].title);
}

TEST_F(TimeShiftTest, CurrentSongIsTheHeardTitlesBytes) {
    // At the start the first title has not arrived yet where the listener is: no title, its bytes
    // end where it arrives.
    RadioStream::Recording first = stream->currentSong();
    EXPECT_EQ(first.title, "");
    EXPECT_FALSE(first.stillRunning);
    EXPECT_EQ(first.bytes.size(), 8192u);

    // Into the second song: its title arrived exactly where it starts.
    pull(*stream, static_cast<size_t>((songSeconds(1) + 5) * 44100));
    const RadioStream::Recording song = stream->currentSong();
    EXPECT_EQ(song.title, long128[1].title);
    EXPECT_TRUE(song.startCaptured);
    EXPECT_FALSE(song.stillRunning);
    const std::string audio = station.audio();
    const uint64_t from = station.songStart(1);
    const uint64_t to = station.songStart(2);
    EXPECT_EQ(song.bytes, stream->archive.copy(from, to));
    EXPECT_EQ(std::string(song.bytes.begin(), song.bytes.end()), audio.substr(from, to - from));
}

TEST_F(TimeShiftTest, TheFirstTitlesStartIsNeverCaptured) {
    pull(*stream, 44100 * 3);
    const RadioStream::Recording song = stream->currentSong();
    EXPECT_EQ(song.title, long128[0].title);
    EXPECT_FALSE(song.startCaptured);
    EXPECT_FALSE(song.stillRunning);
    EXPECT_EQ(song.bytes.size(), station.songStart(1) - 8192);
}

TEST_F(RadioStreamTest, WithoutTitlesTheSongIsTheWholeArchive) {
    Station station{songs128, 0};
    test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
    RadioStream stream(server.url("/live"));
    ASSERT_TRUE(waitFor([&] { return stream.archive.end() == station.audio().size(); }));
    const RadioStream::Recording song = stream.currentSong();
    EXPECT_EQ(song.title, "");
    EXPECT_FALSE(song.startCaptured);
    EXPECT_TRUE(song.stillRunning);
    EXPECT_EQ(std::string(song.bytes.begin(), song.bytes.end()), station.audio());
}

TEST_F(RadioStreamTest, AnEndDuringJumpsStaysTheEnd) {
    // Plays, drops, and the retry is refused: the end comes while jumps are being asked for.
    Station station{songs128, 8192};
    station.dropAfter = 200000;
    std::atomic<int> connections{0};
    test::LoopbackServer server([&](const test::ReceivedRequest&) {
        if (++connections > 1) return test::answer(404, "text/plain", "weg");
        return test::stationReply(station);
    });
    RadioStream stream(server.url("/live"));
    ASSERT_TRUE(waitFor([&] { return stream.state.load() == 2; }));
    std::atomic<bool> done{false};
    std::thread jumper([&] {
        while (!done) {
            stream.seekBy(-1);
            stream.goLive();
        }
    });
    const bool sawEnd = waitFor([&] { return !stream.errorText().empty(); }, 20s);
    std::this_thread::sleep_for(300ms);
    done = true;
    jumper.join();
    ASSERT_TRUE(sawEnd);
    EXPECT_EQ(stream.errorText(), "Server antwortet mit 404");
    EXPECT_EQ(stream.state.load(), 3);
    stream.seekBy(-5);
    stream.goLive();
    EXPECT_EQ(stream.state.load(), 3);
}

TEST_F(RadioStreamTest, ATitleFloodStaysBounded) {
    Station station{long128, 16};
    station.titleEveryBlock = true;
    test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
    RadioStream stream(server.url("/live"));
    ASSERT_TRUE(waitFor([&] { return stream.archive.end() >= station.audio().size(); }, 30s));
    const auto titles = stream.archive.titles();
    EXPECT_EQ(titles.size(), StreamArchive::kMaxTitles);
    EXPECT_EQ(titles.back().text, fmt::format("Titel {}", station.audio().size() / 16 - 1));
}

}  // namespace
}  // namespace velm

// What goes on the wire and what comes back: realtime and audio-sync packets byte for byte, the
// readers of WLED and Hue answers on good and bad input, state and lamp bodies, Hue colour points.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Json.h"
#include "light/HueBridge.h"
#include "light/WledDevice.h"
#include "light/WledPackets.h"
#include "support/TinyValues.h"

namespace velm {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Assembles four little-endian bytes by shifting, so the result doesn't depend on the byte order
// of the machine running the test. memcpy then reinterprets the bits without an aliasing or
// alignment problem. At least four bytes must be readable from the pointer.
float floatAt(const std::uint8_t* bytes) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    float value = 0;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Each LED takes three bytes. Up to 490 LEDs fit in one packet with a two-byte head: 2 + 490 * 3 =
// 1472. Above that every packet has a four-byte head and up to 489 LEDs: 4 + 489 * 3 = 1471. With
// 491 LEDs the second packet carries the remaining two, 4 + 2 * 3 = 10 bytes; with 4096 the ninth
// carries 184, 4 + 552 = 556.
TEST(WledPacketsTest, RealtimePacketsSplitAt490Leds) {
    struct Case {
        size_t leds;
        std::vector<size_t> starts;  // empty: one DRGB packet
        std::vector<size_t> sizes;
    };
    const std::vector<Case> cases = {
        {1, {}, {5}},
        {490, {}, {1472}},
        {491, {0, 489}, {1471, 10}},
        {1000, {0, 489, 978}, {1471, 1471, 70}},
        {4096, {0, 489, 978, 1467, 1956, 2445, 2934, 3423, 3912}, {1471, 1471, 1471, 1471, 1471, 1471, 1471, 1471, 556}},
    };
    // Shared by all cases, as a caller would reuse it from frame to frame. The returned count, not
    // the size of this vector, says how many packets belong to the current call.
    std::vector<std::vector<std::uint8_t>> packets;
    for (const Case& c : cases) {
        std::vector<Rgb8> leds(c.leds);
        // The colour encodes the LED's own index, low byte in red and high byte in green, so a
        // packet that starts at the wrong LED shows up in its first colour. LED 489 is {233, 1,
        // 7}.
        for (size_t i = 0; i < leds.size(); ++i) leds[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 7};
        const size_t count = wled::realtimePackets(leds, packets);
        // Must stop the test on a mismatch, since the loop below indexes both the packets and the
        // expected sizes up to count.
        ASSERT_EQ(count, c.sizes.size()) << c.leds;
        for (size_t p = 0; p < count; ++p) {
            const std::vector<std::uint8_t>& packet = packets[p];
            EXPECT_EQ(packet.size(), c.sizes[p]) << c.leds << " LEDs, packet " << p;
            EXPECT_EQ(packet[1], 2);  // seconds until the controller returns to its own mode
            const size_t start = c.starts.empty() ? 0 : c.starts[p];
            // The first colour byte follows the mode and timeout bytes, and in split packets also
            // the two bytes of the start index.
            const size_t head = c.starts.empty() ? 2 : 4;
            EXPECT_EQ(packet[0], c.starts.empty() ? 2 : 4);
            if (!c.starts.empty()) {
                // The start index is sent high byte first: 489 is 1, 233. This is the reverse of
                // the floats in the sync packet, which are little-endian.
                EXPECT_EQ(packet[2] * 256 + packet[3], static_cast<int>(start));
            }
            EXPECT_EQ(packet[head], static_cast<std::uint8_t>(start));        // red of the first LED
            EXPECT_EQ(packet[head + 1], static_cast<std::uint8_t>(start >> 8));
            EXPECT_EQ(packet[head + 2], 7);
        }
    }
    // An empty strip yields no packet at all, not one with a head and no colours, even though the
    // vector was filled by the cases before.
    EXPECT_EQ(wled::realtimePackets({}, packets), 0u);
}

// Offsets checked here: header at 0, level at 8, smoothed level at 12, beat flag at 16, counter at
// 17, sixteen channel bytes at 18 to 33, strength of the loudest band at 36 and its frequency at
// 40. The numbers at 8, 12, 36 and 40 are four-byte floats.
TEST(WledPacketsTest, SyncPacketByteForByte) {
    std::vector<float> bands(96, 0.0f);
    wled::SyncValues values;
    // The field is a view of the vector, not a copy: the code below changes the vector and expects
    // the next packet to show it without assigning the field again. The vector therefore has to
    // keep its storage, which holds as its size stays 96.
    values.bands = bands;
    // Silence: everything 0 but the header and a frequency of 1 Hz.
    auto packet = wled::syncPacket(values);
    const std::vector<std::uint8_t> header{'0', '0', '0', '0', '2', 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.begin() + 8), header);
    EXPECT_EQ(floatAt(&packet[8]), 0.0f);
    EXPECT_EQ(packet[16], 0);
    EXPECT_THAT(std::vector<std::uint8_t>(packet.begin() + 18, packet.begin() + 36), ::testing::Each(0));
    EXPECT_EQ(floatAt(&packet[36]), 0.0f);
    EXPECT_EQ(floatAt(&packet[40]), 1.0f);

    // Channel 0 covers bands 5..16, channel 15 bands 83..87; neighbours share their border band.
    struct Case {
        size_t band;
        std::vector<int> channels;
    };
    // One band is lit at a time, on both sides of each border. Bands 16 and 83 belong to two
    // channels, while 4 and 88 lie just outside the covered range and light none.
    const std::vector<Case> cases = {{4, {}}, {5, {0}}, {16, {0, 1}}, {17, {1}}, {83, {14, 15}}, {84, {15}}, {87, {15}}, {88, {}}};
    for (const Case& c : cases) {
        std::fill(bands.begin(), bands.end(), 0.0f);
        bands[c.band] = 0.5f;
        packet = wled::syncPacket(values);
        std::vector<int> lit;
        for (int k = 0; k < 16; ++k) {
            // A single band at 0.5 gives the full 128 although channel 0 spans twelve bands, so a
            // channel carries the loudest of its bands and not their average.
            if (packet[18 + static_cast<size_t>(k)] != 0) {
                lit.push_back(k);
                EXPECT_EQ(packet[18 + static_cast<size_t>(k)], 128);  // 0.5 * 255 + 0.5
            }
        }
        EXPECT_EQ(lit, c.channels) << "band " << c.band;
        // Holds for bands 4 and 88 too: the search for the loudest band covers bands that feed no
        // channel. A value of 0.5 is sent as 512.
        EXPECT_EQ(floatAt(&packet[36]), 512.0f);
        // Bands are spaced logarithmically from 30 Hz at band 0 to 30 * 533.3333 = 16000 Hz at
        // band 95. Band 5 is about 41.7 Hz, and band 88, about 10 kHz, is still below the upper
        // limit checked further down.
        EXPECT_NEAR(floatAt(&packet[40]), 30.0f * std::pow(533.3333f, static_cast<float>(c.band) / 95.0f), 0.01f);
    }

    values.level = 2.0f;  // limited to 1
    values.smoothedLevel = 0.5f;
    values.beatSeen = true;
    values.counter = 255;
    bands.assign(96, 1.0f);
    packet = wled::syncPacket(values);
    EXPECT_EQ(floatAt(&packet[8]), 255.0f);
    // The smoothed level is scaled by 255 but not rounded, as it travels as a float: 0.5 * 255 =
    // 127.5.
    EXPECT_EQ(floatAt(&packet[12]), 127.5f);
    EXPECT_EQ(packet[16], 1);
    EXPECT_EQ(packet[17], 255);
    // The byte right behind the sixteen channels stays 0 while all channels are lit, so the
    // channel loop doesn't run over its end.
    EXPECT_EQ(packet[34], 0);
    EXPECT_EQ(floatAt(&packet[40]), 30.0f);  // the first of the loudest bands
    // The top band lies above 11025 Hz.
    bands.back() = 2.0f;
    // Band 95 alone is now the loudest and would map to 16000 Hz; the packet sends the limit
    // instead.
    packet = wled::syncPacket(values);
    EXPECT_EQ(floatAt(&packet[40]), 11025.0f);
    // Without bands all channels are 0 and the frequency 1.
    values.bands = {};
    packet = wled::syncPacket(values);
    EXPECT_THAT(std::vector<std::uint8_t>(packet.begin() + 18, packet.begin() + 34), ::testing::Each(0));
    EXPECT_EQ(floatAt(&packet[40]), 1.0f);
}

// Wraps a body as a successful answer. Cases that need a failure write the status themselves, with
// 0 standing for no answer.
net::LanResponse ok(std::string body) { return {200, std::move(body)}; }

// A count is cut to a whole number, so 150.9 becomes 150, and must be at least 1 for the device to
// count as found. Two billion is reduced to 4096, but 1e300 is refused rather than reduced. A name
// or version of the wrong type becomes empty without spoiling the rest, and a readable name
// survives a missing count. With status 404 even a good body is ignored.
TEST(WledReadersTest, DeviceInfo) {
    struct Case {
        net::LanResponse answer;
        bool found;
        int leds;
        std::string name;
        std::string version;
    };
    const std::vector<Case> cases = {
        {ok(R"({"leds":{"count":150},"name":"Regal","ver":"0.15.0"})"), true, 150, "Regal", "0.15.0"},
        {ok(R"({"leds":{"count":150.9},"name":7,"ver":"0.14.4"})"), true, 150, "", "0.14.4"},
        {ok(R"({"leds":{"count":0},"name":"Leer"})"), false, 0, "Leer", ""},
        {ok(R"({"name":"Ohne"})"), false, 0, "Ohne", ""},
        {ok(R"({"leds":{"count":"150"}})"), false, 0, "", ""},
        {ok(R"({"leds":[150]})"), false, 0, "", ""},
        // A count from outside is bounded: two billion LEDs would be allocated every frame.
        {ok(R"({"leds":{"count":2000000000}})"), true, 4096, "", ""},
        {ok(R"({"leds":{"count":1e300}})"), false, 0, "", ""},
        {ok(R"({"leds":{"count":-5}})"), false, 0, "", ""},
        {ok(R"({"leds":{"count":4096}, "name":"Grüße"})"), true, 4096, "Grüße", ""},
        {ok("{\"leds\":{\"count\":3},\"name\":\"Gr\xFC\xDF\x65\"}"), true, 3, "Grüße", ""},  // Latin-1 bytes stay text
        {{404, R"({"leds":{"count":150}})"}, false, 0, "", ""},
        {ok("<html>"), false, 0, "", ""},
        {{0, ""}, false, 0, "", ""},
    };
    for (const Case& c : cases) {
        const wled::WledInfo info = wled::readInfo(c.answer);
        EXPECT_EQ(info.found, c.found) << c.answer.body;
        EXPECT_EQ(info.leds, c.leds) << c.answer.body;
        EXPECT_EQ(info.name, c.name) << c.answer.body;
        EXPECT_EQ(info.version, c.version) << c.answer.body;
    }
}

// Receiving needs a suitable mode, 2 or 6 here but not 1, and a module that isn't switched off. A
// missing "enabled" counts as on, while the number 1 is not accepted as true. The mode is cut to a
// whole number, so 6.7 is 6, and 1e30 must not be converted to an integer out of range. An
// AudioReactive entry that isn't an object counts as absent.
TEST(WledReadersTest, AudioSyncConfigAndMode) {
    struct Case {
        std::string cfg;
        bool present;
        bool receiving;
    };
    const std::vector<Case> cases = {
        {R"({"um":{"AudioReactive":{"enabled":true,"sync":{"mode":6}}}})", true, true},
        {R"({"um":{"AudioReactive":{"sync":{"mode":2}}}})", true, true},
        {R"({"um":{"AudioReactive":{"enabled":true,"sync":{"mode":1}}}})", true, false},
        {R"({"um":{"AudioReactive":{"enabled":false,"sync":{"mode":6}}}})", true, false},
        {R"({"um":{"AudioReactive":{"enabled":1,"sync":{"mode":6}}}})", true, false},
        {R"({"um":{"AudioReactive":{"enabled":true,"sync":{"mode":6.7}}}})", true, true},
        {R"({"um":{"AudioReactive":{"enabled":true,"sync":{"mode":1e30}}}})", true, false},
        {R"({"um":{"AudioReactive":{}}})", true, false},
        {R"({"um":{}})", false, false},
        {R"({"um":{"AudioReactive":[]}})", false, false},
        {R"({})", false, false},
        {R"([1])", false, false},
    };
    for (const Case& c : cases) {
        const wled::AudioSyncConfig config = wled::readSyncConfig(c.cfg);
        EXPECT_EQ(config.present, c.present) << c.cfg;
        EXPECT_EQ(config.alreadyReceiving, c.receiving) << c.cfg;
    }
    struct Version {
        const char* text;
        int mode;
    };
    // Versions from 0.15 on want mode 6, older ones mode 2. Text that doesn't start with two
    // numbers joined by a dot falls back to 2, as with "v0.15.0", "16" or an empty version; a
    // suffix such as "-b1" does no harm.
    for (const Version& v : std::vector<Version>{{"0.14.4", 2}, {"0.15.0", 6}, {"1.0", 6}, {"0.15", 6}, {"", 2},
                                                 {"v0.15.0", 2}, {"16", 2}, {"0.16.0-b1", 6}}) {
        EXPECT_EQ(wled::wantedSyncMode(v.text), v.mode) << v.text;
    }
}

// The two lists are matched by position, and that position is the effect's id, so dropped entries
// must not shift the ids of later ones: Extra1 keeps id 10. The flags are the fourth field between
// semicolons. "-", "RSVD" and the empty name are dropped although their flags would qualify.
TEST(WledReadersTest, EffectListKeepsNamedAudioEffectsSortedByName) {
    const std::string effects = R"(["Solid","Zebra","aurora","2D Plasma","-","RSVD","","Gravimeter",7,"Noise","Extra1","Extra2"])";
    const std::string fxdata =
        R"(["","!;!;!;1v","!;!;!;1f","!;!;!;12v","!;!;!;1v","!;!;!;1v","!;!;!;1v","!;!;!;2v","!;!;!;1v","!;!;!",)"
        R"("!;!;!;1v;"])";
    const std::vector<wled::WledEffect> list = wled::parseEffects(effects, fxdata);
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& effect : list) seen.emplace_back(effect.id, effect.name);
    // Gravimeter (2v), Solid (no flags), 7 (not a name), Noise (three fields) and Extra2 (no fxdata entry) go.
    EXPECT_THAT(seen, ElementsAre(std::pair<int, std::string>{3, "2D Plasma"}, std::pair<int, std::string>{10, "Extra1"},
                                  std::pair<int, std::string>{1, "Zebra"}, std::pair<int, std::string>{2, "aurora"}));
    EXPECT_TRUE(wled::parseEffects("[\"a\"]", "{}").empty());
    EXPECT_TRUE(wled::parseEffects("not json", "[]").empty());

    // A device that lists far more effects than WLED has: the menu keeps the first 512 places.
    std::string many = "[";
    std::string flags = "[";
    // All 4000 entries have a usable name and a matching flag, so nothing but the size limit can
    // shorten the list.
    for (int i = 0; i < 4000; ++i) {
        many += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\"";
        flags += (i > 0 ? "," : "") + std::string("\"!;!;!;1v\"");
    }
    EXPECT_EQ(wled::parseEffects(many + "]", flags + "]").size(), 512u);
}

// Brightness is scaled by 255, rounded and kept within 1 to 255: 0.81 * 255 = 206.55 gives 207,
// and 0 gives 1 with "on" still true. A negative effect leaves out "fx", and a null colour pointer
// leaves out both "pal" and "col".
TEST(WledReadersTest, StateBodies) {
    // The last colour covers rounding and both limits: 0.002 * 255 = 0.51 becomes 1, 1.2 becomes
    // 255 and -1 becomes 0.
    const std::array<Color3, 3> colours{{{1, 0, 0}, {0.5f, 0.5f, 0.5f}, {0.002f, 1.2f, -1}}};
    struct Case {
        float brightness;
        int effect;
        bool colours;
        const char* body;
    };
    const std::vector<Case> cases = {
        {0.8f, 12, true, R"({"on":true,"bri":204,"seg":{"fx":12,"pal":4,"col":[[255,0,0],[128,128,128],[1,255,0]]}})"},
        {0.81f, 12, false, R"({"on":true,"bri":207,"seg":{"fx":12}})"},
        {0.0f, -1, true, R"({"on":true,"bri":1,"seg":{"pal":4,"col":[[255,0,0],[128,128,128],[1,255,0]]}})"},
        {2.0f, -1, false, R"({"on":true,"bri":255,"seg":{}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wled::stateBody(c.brightness, c.effect, c.colours ? &colours : nullptr), c.body);
    }
}

TEST(HueReadersTest, DiscoveryKeepsPrivateAddressesOnly) {
    struct Case {
        std::string body;
        std::vector<std::string> bridges;
    };
    const std::vector<Case> cases = {
        {"[]", {}},
        {R"({"internalipaddress":"192.168.1.2"})", {}},
        {R"([{"internalipaddress":"192.168.1.2"},{"id":"x"},{"internalipaddress":""},{"internalipaddress":7},)"
         R"("text",{"internalipaddress":"10.0.0.9"}])",
         {"192.168.1.2", "10.0.0.9"}},
        // The answer comes from the internet: only private and link-local IPv4 literals are kept.
        {R"([{"internalipaddress":"8.8.8.8"},{"internalipaddress":"bridge.example"},{"internalipaddress":"127.0.0.1"},)"
         R"({"internalipaddress":"172.16.0.1"},{"internalipaddress":"172.32.0.1"},{"internalipaddress":"169.254.3.4"},)"
         R"({"internalipaddress":"192.168.1.2/x"},{"internalipaddress":"10.1.2.3\r\nX: y"}])",
         {"172.16.0.1", "169.254.3.4"}},
        {"not json", {}},
    };
    for (const Case& c : cases) {
        const hue::HueResult result = hue::readDiscovery(c.body);
        EXPECT_EQ(result.bridges, c.bridges) << c.body;
        // Unreadable input isn't reported as an error either; the caller just gets an empty list.
        EXPECT_TRUE(result.error.empty());
    }
}

// An error of type 101 becomes the fixed word "button", other errors pass on their description,
// and one without a description leaves both fields empty. A user name may have up to 64
// characters, hence the pair of 64 and 65. For pairing, status 0 is "unreachable" while a 404
// gives no error text.
TEST(HueReadersTest, PairingAndLampList) {
    struct Pairing {
        net::LanResponse answer;
        std::string user;
        std::string error;
    };
    const std::vector<Pairing> pairings = {
        {ok(R"([{"error":{"type":101,"address":"","description":"link button not pressed"}}])"), "", "button"},
        {ok(R"([{"success":{"username":"abc-DEF-123"}}])"), "abc-DEF-123", ""},
        // A name of another form than bridges hand out is no pairing, and says so.
        {ok(R"([{"success":{"username":5}}])"), "", hue::kInvalidUser},
        {ok(R"([{"success":{"username":""}}])"), "", hue::kInvalidUser},
        {ok(R"([{"success":{"username":"a b"}}])"), "", hue::kInvalidUser},
        {ok(R"([{"success":{"username":"x/../config"}}])"), "", hue::kInvalidUser},
        {ok(R"([{"success":{"username":"K\u00e4se"}}])"), "", hue::kInvalidUser},
        {ok(R"([{"success":{"username":")" + std::string(65, 'a') + R"("}}])"), "", hue::kInvalidUser},
        {ok(R"([{"success":{"username":")" + std::string(900000, 'a') + R"("}}])"), "", hue::kInvalidUser},
        {ok(R"([{"success":{"username":")" + std::string(64, 'a') + R"("}}])"), std::string(64, 'a'), ""},
        {ok(R"([{"error":{"type":7,"description":"invalid value"}}])"), "", "invalid value"},
        {ok(R"([{"error":{"type":"101"}}])"), "", ""},
        {ok(R"([])"), "", ""},
        {ok(R"({"success":{"username":"x"}})"), "", ""},
        {{404, "<html>Not Found</html>"}, "", ""},
        {{0, ""}, "", "unreachable"},
    };
    for (const Pairing& p : pairings) {
        const hue::HueResult result = hue::readPairing(p.answer);
        EXPECT_EQ(result.user, p.user) << p.answer.body;
        EXPECT_EQ(result.error, p.error) << p.answer.body;
    }
    // Thousands of lamps, ids no lamp path could hold, a name longer than a bridge allows: what a bridge
    // can hold is listed, as every listed lamp is drawn each frame.
    std::string many = R"({"abc":{"name":"x"},"1/2":{"name":"y"},"2":{"name":")" + std::string(200, 'n') + R"("})";
    // Together with "2" this makes 2998 lamps with valid ids. The first 64 in the order of the
    // body are kept, which are "2" to "65". The overlong name is emptied, but its lamp stays in
    // the list.
    for (int id = 3; id < 3000; ++id) many += ",\"" + std::to_string(id) + R"(":{"name":"Lampe"})";
    const hue::HueResult cut = hue::readLampList(ok(many + "}"));
    ASSERT_EQ(cut.lights.size(), 64u);
    EXPECT_EQ(cut.lights.front().id, "2");
    EXPECT_EQ(cut.lights.front().name, "");
    EXPECT_EQ(cut.lights.back().id, "65");
    EXPECT_EQ(cut.lights.back().name, "Lampe");

    // The Latin-1 byte FC is read as "ü". The "c" after it is written as \x63 because a hex escape
    // swallows every hex digit that follows, and "c" is one. Lamps with a missing or non-text name
    // are listed with an empty one.
    const hue::HueResult lamps = hue::readLampList(ok("{\"3\":{\"name\":\"Sofa\"},\"5\":{\"type\":\"x\"},\"7\":{\"name\":9},\"8\":{\"name\":\"K\xFC\x63he\"}}"));
    ASSERT_EQ(lamps.lights.size(), 4u);
    EXPECT_EQ(lamps.lights[3].name, "Küche");
    EXPECT_EQ(lamps.lights[0].id, "3");
    EXPECT_EQ(lamps.lights[0].name, "Sofa");
    EXPECT_EQ(lamps.lights[1].name, "");
    EXPECT_EQ(lamps.lights[2].name, "");
    const hue::HueResult errors = hue::readLampList(ok(R"([{"error":{"type":1}}])"));
    EXPECT_TRUE(errors.lights.empty());
    EXPECT_TRUE(errors.error.empty());
    // Unlike pairing, the lamp list reports a refused request as unreachable.
    EXPECT_EQ(hue::readLampList({403, "{}"}).error, "unreachable");
}

// User and lamp id become parts of a request path, so characters such as "/", "?", blanks or line
// breaks would change the request. lampPath returns an empty string if either part is invalid, and
// callers have to treat that as no request.
TEST(HueReadersTest, OnlyCheckedNamesEnterPaths) {
    struct User {
        std::string user;
        bool valid;
    };
    for (const User& u : std::vector<User>{{"abc-DEF-123", true}, {std::string(64, 'a'), true}, {std::string(65, 'a'), false},
                                           {"", false}, {"../config", false}, {"a b", false}, {"a/b", false},
                                           {"a?x=1", false}, {"a\r\nHost: x", false}, {"grüße", false}}) {
        EXPECT_EQ(hue::validUser(u.user), u.valid) << u.user;
    }
    EXPECT_EQ(hue::lampPath("user-1", "12"), "/api/user-1/lights/12/state");
    EXPECT_EQ(hue::lampPath("user-1", "1/2"), "");
    EXPECT_EQ(hue::lampPath("../x", "12"), "");
    struct Ids {
        std::string setting;
        std::vector<std::string> ids;
    };
    for (const Ids& i : std::vector<Ids>{{"3,5", {"3", "5"}}, {"3,,5", {"3", "5"}}, {",", {}}, {"5,3", {"5", "3"}},
                                         {"3, 5", {"3"}}, {"3,../x,5", {"3", "5"}}, {"12345678901234567", {}}}) {
        // The setting is split at commas, and parts that aren't valid ids are dropped one by one
        // while the rest keep their order. Blanks aren't trimmed: in "3, 5" the second part is "
        // 5" and is lost. An id of 17 digits is too long.
        EXPECT_EQ(hue::lampIds(i.setting), i.ids) << i.setting;
    }
}

// Runs colour through targetFor and lampBody together. Black has no colour point of its own, as
// its sum is zero, so it gets that of white. Level times brightness is scaled to 254 and rounded:
// 0.5 * 0.8 * 254 = 101.6 gives 102. Levels outside 0 to 1 are limited, and the lowest value sent
// is 1.
TEST(HueReadersTest, ColourPointsAndBodies) {
    struct Case {
        Color3 colour;
        float level;
        float brightness;
        const char* body;
    };
    const std::vector<Case> cases = {
        {{1, 0, 0}, 1.0f, 1.0f, R"({"on":true,"xy":[0.6401,0.3300],"bri":254,"transitiontime":1})"},
        {{1, 1, 1}, 1.0f, 1.0f, R"({"on":true,"xy":[0.3127,0.3290],"bri":254,"transitiontime":1})"},
        {{0, 0, 0}, 0.0f, 1.0f, R"({"on":true,"xy":[0.3127,0.3290],"bri":1,"transitiontime":1})"},
        {{0, 0, 1}, 0.5f, 0.8f, R"({"on":true,"xy":[0.1500,0.0600],"bri":102,"transitiontime":1})"},
        {{0, 1, 0}, 2.0f, 1.0f, R"({"on":true,"xy":[0.3000,0.6000],"bri":254,"transitiontime":1})"},
        {{0, 1, 0}, -1.0f, 1.0f, R"({"on":true,"xy":[0.3000,0.6000],"bri":1,"transitiontime":1})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hue::lampBody(hue::targetFor(c.colour, c.level, c.brightness)), c.body);
    }
}

// A device (or whoever answers in its place on the network) that pads a good answer with tiny values
// makes the reader build only as many values as a real answer of the device has: no answer then.
TEST(LightReadersTest, AnswersPaddedWithTinyValuesAreRefused) {
    constexpr std::size_t kBytes = 1000 * 1000;  // within the LAN client's limit of 1 MiB
    // Cuts off the closing brace, adds a member full of zeros and closes the object again, so the
    // argument must be a non-empty object ending in "}".
    const auto padded = [](std::string_view good) {
        return test::repeated(std::string(good.substr(0, good.size() - 1)) + ",\"pad\":[", "0", "]}", kBytes);
    };
    const std::string info = padded(R"({"leds":{"count":3},"name":"Regal"})");
    const std::string config = padded(R"({"um":{"AudioReactive":{"enabled":true,"sync":{"mode":6}}}})");
    // The good entries stand before the padding, so a reader that kept what it had parsed up to
    // its limit would still list "Beat" and fail the checks below.
    const std::string effects = test::repeated("[\"Solid\",\"Beat\",", "0", "]", kBytes);
    const std::string fxdata = test::repeated("[\"\",\"!;!;!;1v\",", "0", "]", kBytes);
    const std::string lamps = padded(R"({"3":{"name":"Sofa"}})");
    const std::string bridges = test::repeated(R"([{"internalipaddress":"192.168.1.2"},)", "0", "]", kBytes);
    const std::string pairing = test::repeated(R"([{"success":{"username":"abc-DEF-123"}},)", "0", "]", kBytes);
    // Parsing with a limit of 1048576 values proves that the bodies are well formed. Without this,
    // a syntax slip in the padding would also make the readers return nothing, and the test would
    // pass for the wrong reason.
    for (const std::string* body : {&info, &config, &effects, &fxdata, &lamps, &bridges, &pairing})
        ASSERT_TRUE(json::parse(*body, {.maxValues = 1u << 20}));  // good JSON, only far too many values
    EXPECT_FALSE(wled::readInfo(ok(info)).found);
    EXPECT_FALSE(wled::readSyncConfig(config).present);
    EXPECT_TRUE(wled::parseEffects(effects, fxdata).empty());
    EXPECT_TRUE(hue::readLampList(ok(lamps)).lights.empty());
    EXPECT_TRUE(hue::readDiscovery(bridges).bridges.empty());
    EXPECT_EQ(hue::readPairing(ok(pairing)).user, "");
}

}  // namespace
}  // namespace velm

/*
 * Drives the hub behind the phone page with real HTTP requests on the loopback address and checks
 * its answers, queued commands and recorded wishes. A request has to pass the Host, token, party
 * and guest rules before it can add a command or a wish; the tests publish states and take the
 * commands in the application's place. The fixture's clock is a number the tests move, so time
 * limits need no waiting. Another group calls the rules for hosts, peers, names and tokens
 * directly, without a server. getifaddrs is replaced for the whole program to count the listings.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <ifaddrs.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/Json.h"
#include "core/LocalAddresses.h"
#include "remote/PhoneApi.h"
#include "remote/RemoteControl.h"
#include "core/Text.h"
#include "remote/RemoteFixture.h"
#include "support/Printable.h"
#include "support/TempDir.h"

// Every listing of the interfaces in this program, counted on its way to the C library's.
std::atomic<int> interfaceListings{0};

// Defined in the program itself, so the dynamic linker finds this function before the C library's.
// It counts the call and passes argument and result through unchanged.
extern "C" int getifaddrs(struct ifaddrs** list) {
    using Real = int (*)(struct ifaddrs**);
    // RTLD_NEXT searches the objects after this one; a lookup from the start could find this
    // function again and recurse without end. The static is set once, even when several threads
    // arrive together.
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getifaddrs"));
    interfaceListings.fetch_add(1);
    return real(list);
}

namespace velm {
namespace {

using test::fetch;

constexpr std::string_view kToken = "abcdefghjkmnpqrs";
constexpr std::string_view kRefused =
    "Velmoria: Bitte den QR-Code in Velmoria scannen. / Please scan the QR code in Velmoria.";

// Tracks a and c have a cover and b has none, a alone has synced lyrics, and the durations of a
// and b lie on either side of a rounding step. Nothing listens until start is called, so a test
// can exchange the library first.
class RemoteControlTest : public ::testing::Test {
protected:
    RemoteControlTest()
        : library(dir.path()), karaoke(dir / "karaoke.txt", dir / "lyrics"), control(&library, &karaoke) {
        // Set before the server runs, as requests read the clock. Time stands at 1000 until a test
        // changes now.
        control.clock = [this] { return now.load(); };
        test::setTracks(library, {test::makeTrack("/music/a.mp3", "Alpha", "Band", "Erstes", true, 185.5),
                                  test::makeTrack("/music/b.mp3", "Beta", "Band", "Erstes", false, 185.4),
                                  test::makeTrack("/music/c.mp3", "Gamma", "Chor", "Zweites", true, 60)});
        test::markKaraoke(karaoke, "/music/a.mp3");
    }

    // May be called again within a test to change the rules: the port stays the same, so a running
    // server is kept. A failed ASSERT leaves this helper but not the test that called it.
    void start(bool party, bool skip = true, bool volume = true, bool mode = true, bool karaokeOnly = false) {
        control.configure(true, party, base, std::string(kToken), karaokeOnly, skip, volume, mode);
        ASSERT_TRUE(control.server.running.load());
    }

    // Uses the port really bound, which may lie above base. The answer is back when this returns,
    // so a test can look at the hub's lists right after.
    test::Answer get(std::string_view target, std::string_view method = "GET") {
        return fetch(control.server.port, method, target);
    }
    // Sends POST, as the same path answers a GET with 404. The query comes without k and without a
    // leading ampersand.
    test::Answer cmd(std::string_view query) { return get("/api/cmd?k=" + std::string(kToken) + "&" + std::string(query), "POST"); }

    test::TempDir dir{"remote"};
    Library library;
    KaraokeIndex karaoke;
    // Atomic because the test writes it while the server may read it through the clock. Declared
    // before control, so it is still there when control is destroyed.
    std::atomic<double> now{1000};
    std::uint16_t base = test::testPortBase();
    RemoteControl control;
};

// One request, the rules in force and the exact answer. Volume and mode control are allowed in all
// rows, as start is called with its defaults for them.
struct RouteCase {
    std::string_view method;
    std::string_view path;  // with its own query keys, without k
    int token;              // 0 none, 1 last byte wrong, 2 right
    bool party;
    bool skip;
    int status;
    std::string_view contentType;
    std::string_view body;  // "*" for any
};

TEST_F(RemoteControlTest, RoutesAnswerByTokenPartyAndGuestRules) {
    const std::string json = "application/json; charset=utf-8";
    // The two kinds of 403 differ: without the right token a plain text for the person, with it a
    // JSON body because a rule forbids the route. Search, artists and albums need party mode. seek
    // falls under the skip rule like next, while play stays allowed. As values, nan, inf and
    // 1e999, which overflows to infinity, are refused.
    const RouteCase cases[] = {
        {"GET", "/", 0, false, true, 403, "text/plain; charset=utf-8", kRefused},
        {"GET", "/", 1, false, true, 403, "text/plain; charset=utf-8", kRefused},
        {"GET", "/api/state", 1, true, true, 403, "text/plain; charset=utf-8", kRefused},
        {"POST", "/api/cmd?a=play", 0, true, true, 403, "text/plain; charset=utf-8", kRefused},
        {"GET", "/", 2, false, true, 200, "text/html; charset=utf-8", "*"},
        {"GET", "/index.html", 2, true, true, 200, "text/html; charset=utf-8", "*"},
        {"GET", "/api/state", 2, false, true, 200, json, "*"},
        {"GET", "/api/cover", 2, false, true, 404, json, "{}"},
        {"GET", "/api/art?f=/music/zzz.mp3", 2, false, true, 404, json, "{}"},
        {"GET", "/api/search?q=alpha", 2, false, true, 403, json, "[]"},
        {"GET", "/api/artists", 2, false, true, 403, json, "[]"},
        {"GET", "/api/albums", 2, false, true, 403, json, "[]"},
        {"GET", "/api/artists", 2, true, true, 200, json, "*"},
        {"GET", "/api/nothing", 2, true, true, 404, json, "{}"},
        {"GET", "/api/cmd?a=play", 2, false, true, 404, json, "{}"},
        {"POST", "/api/cmd?a=play", 2, false, true, 204, json, ""},
        {"POST", "/api/cmd?a=next", 2, true, false, 403, json, "{}"},
        {"POST", "/api/cmd?a=seek&v=3", 2, true, false, 403, json, "{}"},
        {"POST", "/api/cmd?a=play", 2, true, false, 204, json, ""},
        {"POST", "/api/cmd?a=next", 2, true, true, 204, json, ""},
        {"POST", "/api/cmd?a=enqueue&f=/music/a.mp3", 2, false, true, 400, json, "{}"},
        {"POST", "/api/cmd?a=enqueue", 2, true, true, 400, json, "{}"},
        {"POST", "/api/cmd?a=dance", 2, true, true, 400, json, "{}"},
        {"POST", "/api/cmd", 2, true, true, 400, json, "{}"},
        {"POST", "/api/cmd?a=vol&v=nan", 2, false, true, 400, json, "{}"},
        {"POST", "/api/cmd?a=vol&v=inf", 2, false, true, 400, json, "{}"},
        {"POST", "/api/cmd?a=vol&v=1e999", 2, false, true, 400, json, "{}"},
    };
    for (const RouteCase& c : cases) {
        start(c.party, c.skip);
        std::string target(c.path);
        // A path with a query of its own is continued with an ampersand, so /api/cmd?a=play
        // becomes /api/cmd?a=play&k= and the token.
        target += target.find('?') == std::string::npos ? "?" : "&";
        // As long as the right token and different in the last character alone, so comparing
        // lengths or a prefix would not be enough to refuse it.
        if (c.token == 1) target += "k=" + std::string(kToken.substr(0, kToken.size() - 1)) + "x";
        if (c.token == 2) target += "k=" + std::string(kToken);
        const test::Answer answer = get(target, c.method);
        SCOPED_TRACE(std::string(c.method) + " " + target + (c.party ? " party" : ""));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.contentType, c.contentType);
        if (c.body != "*") {
            EXPECT_EQ(answer.body, c.body);
        }
    }
}

TEST_F(RemoteControlTest, PageCarriesItsPolicyWithTheScriptHash) {
    start(false);
    const test::Answer page = get("/?k=" + std::string(kToken));
    // The hash lets the page's own inline script run while other inline scripts stay blocked.
    EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'self'; style-src 'unsafe-inline'; script-src 'sha256-"),
              std::string::npos);
    EXPECT_EQ(page.head.find("script-src 'unsafe-inline'"), std::string::npos);
    EXPECT_NE(page.head.find("Referrer-Policy: no-referrer"), std::string::npos);
    // No other site may frame the page, redirect its relative links or take its forms elsewhere.
    EXPECT_NE(page.head.find("; img-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'\r\n"),
              std::string::npos) << page.head;
    EXPECT_NE(page.head.find("\r\nX-Frame-Options: DENY"), std::string::npos);
    // A script hash does not cover handler attributes and the browser would ignore them, so the
    // page has to attach its handlers from the script.
    EXPECT_EQ(page.body.find(" onerror="), std::string::npos);
    EXPECT_EQ(page.body.find(" onclick="), std::string::npos);
}

TEST_F(RemoteControlTest, InitialStateByteForByte) {
    start(false);
    // Fixes the order of the keys, the three decimals and the values before anything is published,
    // such as position -1.000 and volume 0.800. There is no run key, as no mark is set.
    EXPECT_EQ(get("/api/state?k=" + std::string(kToken)).body,
              R"({"title":"","artist":"","album":"","app":"","mode":"","lyric":"","coverKey":"","playing":false,)"
              R"("radio":false,"party":false,"karaoke":false,"skip":true,"volCtl":true,"visCtl":true,"german":true,)"
              R"("position":-1.000,"duration":0.000,"radioDelay":0.000,"volume":0.800,"queue":[]})");
}

// While the relay runs, the state shows phones its run's mark, which they send back with commands.
TEST_F(RemoteControlTest, StateCarriesTheRelayRunMarkWhileThereIsOne) {
    start(false);
    const std::string path = "/api/state?k=" + std::string(kToken);
    control.setRelayRunMark("markmarkmark");
    // The mark stands between volume and queue. An empty mark removes the key altogether instead
    // of sending an empty string.
    EXPECT_NE(get(path).body.find(R"("volume":0.800,"run":"markmarkmark","queue":[])"), std::string::npos) << get(path).body;
    control.setRelayRunMark("");
    EXPECT_EQ(get(path).body.find("\"run\""), std::string::npos);
}

TEST_F(RemoteControlTest, StateEscapesTextAndKeepsNumbersFinite) {
    start(false);
    RemoteState state;
    state.title = std::string("a\"b\\c\x01\t\x7f\xc3\xa9");
    // JSON has no notation for NaN or infinity; such numbers fall back to the values of an
    // untouched state, -1 and 0.8.
    state.position = std::nan("");
    state.volume = std::numeric_limits<float>::infinity();
    // a is in the library with a cover, b is there without one, and the third path is neither in
    // the library nor UTF-8.
    state.queue = {{"Q", "A", "/music/a.mp3"}, {"R", "B", "/music/b.mp3"}, {"S", "C", "/music/\xff.mp3"}};
    control.publish(state);
    const std::string body = get("/api/state?k=" + std::string(kToken)).body;
    EXPECT_NE(body.find(R"("title":"a\"b\\c\u0001\t)" "\x7f\xc3\xa9\""), std::string::npos) << body;
    EXPECT_NE(body.find(R"("position":-1.000)"), std::string::npos);
    EXPECT_NE(body.find(R"("volume":0.800)"), std::string::npos);
    // Only a library track with a cover gets an id; a path that is not UTF-8 never does.
    EXPECT_NE(body.find(R"({"title":"Q","artist":"A","id":"/music/a.mp3"})"), std::string::npos) << body;
    EXPECT_NE(body.find(R"({"title":"R","artist":"B"})"), std::string::npos);
    EXPECT_NE(body.find(R"({"title":"S","artist":"C"})"), std::string::npos);
    ASSERT_TRUE(json::parse(body).has_value());
}

TEST_F(RemoteControlTest, TheThirtyThirdPhonePushesOutTheFirst) {
    start(false);
    for (int i = 0; i < 33; ++i) {
        net::HttpServer::Request request;
        request.path = "/api/state";
        request.query["k"] = std::string(kToken);
        request.remote = "192.168.1." + std::to_string(i + 1);
        EXPECT_EQ(control.handle(request).status, 200);
    }
    std::lock_guard lock(control.mutex);
    // The list keeps 32 phones in order of arrival: .1 is gone, .2 is first and .33 last.
    ASSERT_EQ(control.clients.size(), 32u);
    EXPECT_EQ(control.clients.front().remote, "192.168.1.2");
    EXPECT_EQ(control.clients.back().remote, "192.168.1.33");
}

TEST_F(RemoteControlTest, ActiveClientsCountFifteenSecondsWithoutRelayButWithItsCount) {
    start(false);
    get("/api/state?k=" + std::string(kToken));
    {
        std::lock_guard lock(control.mutex);
        // Entered by hand like a phone that came through the relay. It must not be counted from
        // this list, as relayPhones counts such phones already.
        control.clients.push_back({"relay:phone", now.load()});
    }
    control.relayPhones.store(2);
    // The local phone was seen at 1000. After 14.9 s it still counts, so 1 + 2 = 3; at exactly 15
    // s it does not, and the two relay phones are left.
    now = 1014.9;
    EXPECT_EQ(control.activeClients(), 3);
    now = 1015.0;
    EXPECT_EQ(control.activeClients(), 2);
}

TEST_F(RemoteControlTest, WishesLiveEightSecondsThenWhileQueued) {
    start(true);
    EXPECT_EQ(cmd("a=enqueue&f=/music/a.mp3&g=guest0001&n=%20%20Anna%20%20%20Lena%20").status, 204);
    EXPECT_EQ(cmd("a=playnext&f=/music/b.mp3&g=guest0001").status, 204);
    EXPECT_EQ(control.wishedBy("/music/a.mp3"), "Anna Lena");
    RemoteState state;
    state.upcoming = {"/music/a.mp3"};
    // Exactly eight seconds after the wishes both are still there. At 1008.1 the limit is passed:
    // b goes because it is not in upcoming, and a stays because it is.
    now = 1008;
    control.publish(state);
    EXPECT_EQ(control.wishes.size(), 2u);
    now = 1008.1;
    control.publish(state);
    ASSERT_EQ(control.wishes.size(), 1u);
    EXPECT_EQ(control.wishes.front().path, "/music/a.mp3");
    // A lapsed wish leaves its command alone, so both are still to be taken, in the order they
    // came.
    const auto commands = control.takeCommands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].type, RemoteCommand::Enqueue);
    EXPECT_EQ(commands[0].wisherId, "guest0001");
    EXPECT_EQ(commands[0].wisherName, "Anna Lena");
    EXPECT_EQ(commands[1].type, RemoteCommand::PlayNext);
    EXPECT_TRUE(control.takeCommands().empty());
}

TEST_F(RemoteControlTest, WishLimitCountsWaitingWishesOnly) {
    start(true);
    control.setWishLimit(2);
    EXPECT_EQ(cmd("a=enqueue&f=/music/a.mp3&g=guest0001").status, 204);
    EXPECT_EQ(cmd("a=enqueue&f=/music/b.mp3&g=guest0001").status, 204);
    // a and b are waiting, so c would be the third. The answer is 429 with the limit in its body,
    // in contrast to the 503 of a full command queue.
    const test::Answer over = cmd("a=enqueue&f=/music/c.mp3&g=guest0001");
    EXPECT_EQ(over.status, 429);
    EXPECT_EQ(over.body, R"({"error":"limit","max":2})");
    // Another guest's wish of an already wished track is accepted without counting.
    EXPECT_EQ(cmd("a=enqueue&f=/music/a.mp3&g=guest0002").status, 204);
    // A short or hyphenated id falls back to the peer address.
    EXPECT_EQ(cmd("a=enqueue&f=/music/c.mp3&g=guest01").status, 204);
    EXPECT_EQ(control.wishes.back().wisherId, "127.0.0.1");
    EXPECT_EQ(cmd("a=enqueue&f=/music/d.mp3&g=guest-0001").status, 204);
    EXPECT_EQ(cmd("a=enqueue&f=/music/e.mp3&g=guest-0001").status, 429);
    // When one of them plays, the guest may wish again.
    RemoteState state;
    state.current = "/music/a.mp3";
    // upcoming starts with the playing track itself. That one no longer counts as waiting, which
    // leaves b as guest0001's single wish and makes room for e.
    state.upcoming = {"/music/a.mp3", "/music/b.mp3"};
    control.publish(state);
    EXPECT_EQ(cmd("a=enqueue&f=/music/e.mp3&g=guest0001").status, 204);
    EXPECT_EQ(control.takeCommands().size(), 5u);  // the repeat of a.mp3 queued nothing
    control.setWishLimit(-3);
    EXPECT_EQ(control.wishLimit, 0);
}

TEST_F(RemoteControlTest, RepeatedWishesQueueOneCopyAndCountAgainstNobody) {
    start(true);
    control.setWishLimit(2);
    RemoteState state;
    state.current = "/music/c.mp3";
    state.upcoming = {"/music/c.mp3", "/music/d.mp3"};  // d waits in the queue, wished by nobody
    control.publish(state);
    // All twelve are answered with 204 but leave one command and one wish.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(cmd("a=enqueue&f=/music/a.mp3&g=guest0001").status, 204);
    EXPECT_EQ(cmd("a=playnext&f=/music/a.mp3&g=guest0002").status, 204);
    // d waits already, so the wish is accepted but neither queued nor recorded; wishedBy stays
    // empty for it below.
    EXPECT_EQ(cmd("a=enqueue&f=/music/d.mp3&g=guest0002").status, 204);
    // The playing track may be wished once more; its repeat is not queued again.
    EXPECT_EQ(cmd("a=playnext&f=/music/c.mp3&g=guest0002").status, 204);
    EXPECT_EQ(cmd("a=enqueue&f=/music/c.mp3&g=guest0003").status, 204);
    // Only the first wishes count: each guest still has room for their own.
    EXPECT_EQ(cmd("a=enqueue&f=/music/b.mp3&g=guest0001").status, 204);
    // guest0001 has a and b waiting, so e is over the limit of two. guest0002 has just c, since
    // the repeats of a and d did not count, and still gets f.
    EXPECT_EQ(cmd("a=enqueue&f=/music/e.mp3&g=guest0001").status, 429);
    EXPECT_EQ(cmd("a=enqueue&f=/music/f.mp3&g=guest0002").status, 204);
    std::vector<std::string> queued;
    for (const RemoteCommand& command : control.takeCommands()) queued.push_back(command.path.string());
    EXPECT_EQ(queued, (std::vector<std::string>{"/music/a.mp3", "/music/c.mp3", "/music/b.mp3", "/music/f.mp3"}));
    EXPECT_EQ(control.wishes.size(), 4u);
    EXPECT_EQ(control.wishedBy("/music/d.mp3"), "");

    // With the wish list full, a wish not yet taken by the application still counts as queued.
    control.setWishLimit(0);
    {
        std::lock_guard lock(control.mutex);
        // resize keeps the four wishes and fills the list up with copies of an unrelated one, so
        // there is no place left to record g.
        control.wishes.resize(RemoteControl::kMaxWishes, RemoteControl::Wish{"/music/z.mp3", "x", "", now.load()});
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cmd("a=enqueue&f=/music/g.mp3&g=guest0004").status, 204);
    EXPECT_EQ(control.takeCommands().size(), 1u);
}

TEST_F(RemoteControlTest, OnlyRequestsNamingThisComputerAreServed) {
    start(true);
    const std::string port = std::to_string(control.server.port);
    const std::string own = RemoteControl::systemHostName();
    const std::vector<std::string> addresses = net::localIPv4Addresses();
    struct Case {
        std::string host;  // empty: no Host line
        int status;
    };
    std::vector<Case> cases = {
        {"127.0.0.1:" + port, 200},   {"127.0.0.1", 200},         {"localhost:" + port, 200},
        {"LocalHost", 200},           {"localhost.:" + port, 200}, {"127.3.2.1:" + port, 200},
        {"", 421},                    {"evil.example", 421},       {"evil.example:" + port, 421},
        {"127.0.0.1.evil.example", 421}, {"localhost.evil.example", 421}, {"8.8.8.8:" + port, 421},
        {"localhost:80x", 421},       {"127.0.0.1:", 421},         {"[::1]:" + port, 421},
    };
    // Host name and addresses depend on the machine; where either is empty, its cases are left
    // out.
    if (!own.empty()) {
        cases.push_back({own + ":" + port, 200});
        cases.push_back({own + ".local", 200});
        cases.push_back({own + ".evil.example", 421});
    }
    if (!addresses.empty()) cases.push_back({addresses.front() + ":" + port, 200});
    const std::string key = "?k=" + std::string(kToken);
    for (const Case& c : cases) {
        SCOPED_TRACE("Host: " + c.host);
        {
            // An accepted case leaves a command, a wish and a phone, which the checks of the next
            // refused case would find. The block ends the lock before the requests go out, as they
            // change the same lists.
            std::lock_guard lock(control.mutex);
            control.clients.clear();
            control.commands.clear();
            control.wishes.clear();
        }
        const test::Answer answer = fetch(control.server.port, "GET", "/api/state" + key, c.host);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(fetch(control.server.port, "GET", "/" + key, c.host).status, c.status);
        EXPECT_EQ(fetch(control.server.port, "POST", "/api/cmd" + key + "&a=enqueue&f=/music/a.mp3", c.host).status,
                  c.status == 200 ? 204 : c.status);
        if (c.status != 421) continue;
        // A turned-away request changes nothing: no command, no wish, no phone noted.
        EXPECT_EQ(answer.body, "{}");
        std::lock_guard lock(control.mutex);
        EXPECT_TRUE(control.commands.empty());
        EXPECT_TRUE(control.wishes.empty());
        EXPECT_TRUE(control.clients.empty());
    }
}

// The Host check keeps the computer's addresses: a burst of requests lists the interfaces about once,
// and a burst naming another site at most once a second, not once per request.
TEST_F(RemoteControlTest, TheHostCheckListsTheInterfacesRarely) {
    start(false);
    const std::string port = std::to_string(control.server.port);
    const std::string key = "/api/state?k=" + std::string(kToken);
    struct Burst {
        std::string host;
        int status;
        double listingSeconds;  // at most one listing per this many seconds, and one more
    };
    // A known name is held against the age limit of the stored addresses, an unknown one against
    // the interval between repeated lookups.
    const Burst bursts[] = {{"127.0.0.1:" + port, 200, net::LocalNameCache::kMaxAge},
                            {"evil.example", 421, net::LocalNameCache::kMissInterval}};
    for (const Burst& burst : bursts) {
        // The counter runs for the whole program, so the burst is measured as a difference.
        const int before = interfaceListings.load();
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) ASSERT_EQ(fetch(control.server.port, "GET", key, burst.host).status, burst.status);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // The whole intervals that fit into the burst, plus two for the listing at its start and
        // the part the division cuts off. With an interval of one second, a burst of 2.5 s may
        // list 2 + 2 = 4 times.
        EXPECT_LE(interfaceListings.load() - before, static_cast<int>(seconds / burst.listingSeconds) + 2)
            << burst.host << ": 100 requests in " << seconds << " s";
    }
}

// Addresses and host name are passed in, so the outcome does not depend on the machine. The port
// may be missing, but 99999x is not a number and 123456 has a digit too many. Nothing before the
// colon is refused as well.
TEST(RemoteControlRules, HostMustNameThisComputer) {
    const std::vector<std::string> addresses = {"192.168.1.20", "10.0.0.5"};
    const std::pair<const char*, bool> cases[] = {
        {"192.168.1.20:8080", true}, {"10.0.0.5", true},          {"192.168.1.21:8080", false},
        {"127.0.0.1:1", true},       {"localhost", true},         {"party-pc", true},
        {"PARTY-PC.local:8080", true}, {"party-pc.", true},       {"party-pc.lan.evil", false},
        {"rebind.evil.example", false}, {"", false},              {":8080", false},
        {"localhost:99999x", false}, {"localhost:123456", false}, {"192.168.1.20.nip.io", false},
    };
    for (const auto& [host, allowed] : cases) EXPECT_EQ(RemoteControl::allowedHost(host, addresses, "party-pc"), allowed) << host;
    // An unknown host name is an empty string; with .local added it must not make a bare .local
    // match.
    EXPECT_FALSE(RemoteControl::allowedHost(".local", addresses, ""));
    EXPECT_TRUE(RemoteControl::allowedHost("localhost", {}, ""));
}

TEST_F(RemoteControlTest, KaraokeOnlyRefusesTracksWithoutSyncedLyrics) {
    // The last argument turns on the karaoke-only rule; the constructor has marked a alone as
    // having synced lyrics.
    start(true, true, true, true, true);
    EXPECT_EQ(cmd("a=enqueue&f=/music/a.mp3").status, 204);
    const test::Answer refused = cmd("a=enqueue&f=/music/b.mp3");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "");
    const std::string found = get("/api/search?k=" + std::string(kToken) + "&q=band").body;
    // Both tracks are by Band, yet the search offers just the one that could be wished.
    EXPECT_NE(found.find("Alpha"), std::string::npos);
    EXPECT_EQ(found.find("Beta"), std::string::npos);
}

TEST_F(RemoteControlTest, AFullQueueRefusesTheWishWithoutRecordingIt) {
    start(true);
    // Nothing takes the commands meanwhile, so 64 of them fill the queue and the next is refused.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(cmd("a=play").status, 204);
    EXPECT_EQ(cmd("a=enqueue&f=/music/a.mp3&g=guest0001").status, 503);
    EXPECT_EQ(cmd("a=play").status, 503);
    // A wish recorded without its command would count against the guest although its track was
    // never queued.
    EXPECT_TRUE(control.wishes.empty());
    EXPECT_EQ(control.takeCommands().size(), 64u);
    EXPECT_EQ(cmd("a=enqueue&f=/music/a.mp3&g=guest0001").status, 204);
}

TEST_F(RemoteControlTest, PathsThatAreNotUtf8AreNotOfferedToPhones) {
    test::setTracks(library, {test::makeTrack("/music/a.mp3", "Alpha", "Band", "Erstes", true),
                              test::makeTrack("/music/\xff.mp3", "Alpha Zwei", "Band", "Erstes", true)});
    start(true);
    const std::string key = "k=" + std::string(kToken);
    const std::string found = get("/api/search?" + key + "&q=alpha").body;
    EXPECT_NE(found.find("/music/a.mp3"), std::string::npos);
    EXPECT_EQ(found.find("Zwei"), std::string::npos);
    // The artist has two tracks but counts one, so the number agrees with what a phone can find.
    EXPECT_NE(get("/api/artists?" + key).body.find(R"("count":1)"), std::string::npos);
    // %FF decodes to the very byte in the library's path, and still the answer is 404 although the
    // track is marked as having a cover.
    EXPECT_EQ(get("/api/art?" + key + "&f=/music/%FF.mp3").status, 404);
}

TEST_F(RemoteControlTest, ValuesAreReadLikeAtof) {
    start(false);
    // A leading blank is skipped and the x after the number ignored, so the second gives 0.5. Text
    // without a number reads as 0, and a seek without any value is accepted too.
    for (const char* query : {"a=vol&v=0.25", "a=vol&v=%20+0.5x", "a=seek&v=abc", "a=seek"}) EXPECT_EQ(cmd(query).status, 204);
    const auto commands = control.takeCommands();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_DOUBLE_EQ(commands[0].value, 0.25);
    EXPECT_DOUBLE_EQ(commands[1].value, 0.5);
    EXPECT_DOUBLE_EQ(commands[2].value, 0);
    EXPECT_EQ(commands[3].type, RemoteCommand::Seek);
}

TEST_F(RemoteControlTest, PartyStateNamesWishersAndSearchListsTracks) {
    start(true);
    control.setWishLimit(3);
    EXPECT_EQ(cmd("a=enqueue&f=/music/c.mp3&g=guest0001&n=Eva").status, 204);
    RemoteState state;
    // c is playing and a waits: the state names Eva as the one who wished the current track, and
    // the search below marks a as queued.
    state.current = "/music/c.mp3";
    state.upcoming = {"/music/c.mp3", "/music/a.mp3"};
    state.queue = {{"Alpha", "Band", "/music/a.mp3"}};
    control.publish(state);
    const std::string body = get("/api/state?k=" + std::string(kToken)).body;
    const std::string tag = remote::guestTag("guest0001");
    EXPECT_NE(body.find(R"("limit":3,"by":"Eva","w":")" + tag + "\""), std::string::npos) << body;
    // The search covers album names and ignores case. Durations are rounded to whole seconds,
    // 185.5 to 186 and 185.4 to 185.
    EXPECT_EQ(get("/api/search?k=" + std::string(kToken) + "&q=erstes").body,
              R"([{"title":"Alpha","artist":"Band","album":"Erstes","by":"Band","id":"/music/a.mp3","dur":186,)"
              R"("cover":true,"queued":true},{"title":"Beta","artist":"Band","album":"Erstes","by":"Band",)"
              R"("id":"/music/b.mp3","dur":185,"cover":false,"queued":false}])");
    // The cover is the path of a track that has one: a for Band, whose b has none, and c for Chor.
    EXPECT_EQ(get("/api/artists?k=" + std::string(kToken)).body,
              R"([{"name":"Band","count":2,"cover":"/music/a.mp3"},{"name":"Chor","count":1,"cover":"/music/c.mp3"}])");
    EXPECT_EQ(get("/api/albums?k=" + std::string(kToken) + "&artist=chor").body,
              R"([{"name":"Zweites","artist":"Chor","year":"","count":1,"cover":"/music/c.mp3"}])");
}

TEST_F(RemoteControlTest, CoversAreServedWithTheirTypeAndLifetime) {
    start(false);
    RemoteState state;
    state.cover = {0x89, 0x50, 0x4e, 0x47};  // too short for a PNG
    state.coverKey = "sys4";
    control.publish(state);
    test::Answer cover = get("/api/cover?k=" + std::string(kToken));
    EXPECT_EQ(cover.status, 200);
    EXPECT_EQ(cover.contentType, "image/jpeg");
    EXPECT_NE(cover.head.find("Cache-Control: max-age=3600"), std::string::npos);
    // The type is judged by the bytes. Four bytes of the PNG signature fell back to JPEG above;
    // the fifth makes it PNG.
    state.cover = {0x89, 0x50, 0x4e, 0x47, 0x0d};
    control.publish(state);
    EXPECT_EQ(get("/api/cover?k=" + std::string(kToken)).contentType, "image/png");

    // A library track's cover file beside it.
    const std::filesystem::path song = dir / "song.mp3";
    test::writeFile(song, "not really audio");
    test::writeFile(dir / "cover.jpg", "\xff\xd8\xff\xe0jpeg");
    test::setTracks(library, {test::makeTrack(song.string(), "Song", "Band", "", true)});
    const test::Answer art = get("/api/art?k=" + std::string(kToken) + "&f=" + song.string());
    EXPECT_EQ(art.status, 200);
    EXPECT_EQ(art.body, "\xff\xd8\xff\xe0jpeg");
    EXPECT_NE(art.head.find("Cache-Control: max-age=86400"), std::string::npos);
    // The picture exists on disk but is not a library track, so asking for it by its path gives
    // 404.
    EXPECT_EQ(get("/api/art?k=" + std::string(kToken) + "&f=" + (dir / "cover.jpg").string()).status, 404);
}

TEST_F(RemoteControlTest, ConfigureRestartsOnlyOnPortOrSwitch) {
    // Holds base and base + 1, so the server has to move on to base + 2.
    test::PortBlocker blocker(base, 2);
    ASSERT_EQ(blocker.held(), 2u);
    control.configure(true, false, base, "", false, true, true, true);
    ASSERT_TRUE(control.server.running.load());
    const std::uint16_t bound = control.server.port;
    EXPECT_EQ(bound, base + 2);
    const std::string created = control.accessToken();
    EXPECT_EQ(created.size(), 16u);
    EXPECT_EQ(created.find_first_not_of("abcdefghjkmnpqrstuvwxyz23456789"), std::string::npos);
    const auto links = control.urls({"192.168.1.20", "10.0.0.5"});
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], "http://192.168.1.20:" + std::to_string(bound) + "/?k=" + created);

    // Same switch and port: the server keeps running, the token follows.
    control.configure(true, true, base, "", false, true, true, true);
    // An empty token creates one the first time and keeps it afterwards, so links already handed
    // out go on working.
    EXPECT_EQ(control.accessToken(), created);
    test::RawClient open(bound);  // a connection made before stays served: no restart happened
    control.configure(true, true, base, "neuesgeheimnis12", false, true, true, true);
    // The server sits on base + 2 while base is passed again, so a restart depends on the port
    // asked for and not on the port bound.
    EXPECT_EQ(control.server.port, bound);
    // The change takes effect without a restart: the created token is refused from now on and the
    // new one accepted.
    EXPECT_EQ(fetch(bound, "GET", "/api/state?k=" + created).status, 403);
    EXPECT_EQ(fetch(bound, "GET", "/api/state?k=neuesgeheimnis12").status, 200);

    control.configure(true, true, static_cast<std::uint16_t>(base + 5), "neuesgeheimnis12", false, true, true, true);
    EXPECT_EQ(control.server.port, base + 5);
    control.configure(false, true, static_cast<std::uint16_t>(base + 5), "neuesgeheimnis12", false, true, true, true);
    EXPECT_FALSE(control.server.running.load());
    EXPECT_TRUE(control.urls({"192.168.1.20"}).empty());
}

TEST(RemoteControlRules, PeersOutsideThePrivateRangesAreRefused) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},     {"127.255.1.2", true},    {"10.1.2.3", true},    {"172.16.0.1", true},
        {"172.31.255.255", true}, {"172.32.0.1", false},   {"192.168.178.20", true}, {"192.169.0.1", false},
        {"8.8.8.8", false},       {"relay:phone", false},  {"", false},           {"169.254.1.1", false},
    };
    for (const auto& [peer, allowed] : cases) EXPECT_EQ(RemoteControl::allowedPeer(peer), allowed) << peer;
}

// The limit counts characters, not bytes: 23 y and an ë are 24 characters in 25 bytes, and the z
// after them is cut. A tab is dropped without leaving a space, and so are broken UTF-8 sequences.
TEST(RemoteControlRules, CleanNameKeepsTwentyFourCharactersAndSingleSpaces) {
    // A literal is split where a letter such as a or E follows a hex escape, which would otherwise
    // take it in as another digit.
    const std::pair<std::string, std::string> cases[] = {
        {"  Anna   Lena  ", "Anna Lena"},
        {std::string(30, 'x'), std::string(24, 'x')},
        {"a\tb", "ab"},
        {"Zo\xc3\xab", "Zo\xc3\xab"},
        {"Zo\xc3", "Zo"},
        {"\x80\x7f" "ab", "ab"},
        {std::string(23, 'y') + "\xc3\xab" + "z", std::string(23, 'y') + "\xc3\xab"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(RemoteControl::cleanName(input), expected) << input;
}

// An override could turn the text around it, and zero-width characters could make two different
// names look the same. They go without leaving a space, while visible characters keep their order.
TEST(RemoteControlRules, CleanNameDropsInvisibleFormatCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"\u202Egnihtyna", "gnihtyna"},                      // right-to-left override
        {"An\u200Bna", "Anna"},                              // zero-width space
        {"An\u200Dna\u200C\u200E\u200F", "Anna"},          // joiners and direction marks
        {"\u202A\u202B\u202C\u202DEva", "Eva"},             // embeddings and pop
        {"\u2066Eva\u2069\u2067\u2068", "Eva"},             // isolates
        {"\u2060\u2061\u2062\u2063\u2064Eva", "Eva"},       // word joiner, invisible operators
        {"\uFEFFEva\u00AD", "Eva"},                          // byte order mark, soft hyphen
        {"Eva\U000E0041\U000E007F", "Eva"},                  // tag characters
        {"Eva\u0085\u009F", "Eva"},                          // C1 controls
        {"Eva \u200B Lena", "Eva Lena"},                      // the spaces around it become one
        {"\u200B Eva", "Eva"},
        {std::string(23, 'x') + "\u200B\u200B\u200Byz", std::string(23, 'x') + "y"},  // dropped ones do not count
        {"Zo\u00EB \u00C5sa \u05D0 \u0627", "Zo\u00EB \u00C5sa \u05D0 \u0627"},      // letters of every script stay
        {"\U0001F600 \u2764", "\U0001F600 \u2764"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(RemoteControl::cleanName(input), expected) << input;
}

// Names are made of valid UTF-8 only, and a name of nothing but blank-looking characters is none.
TEST(RemoteControlRules, CleanNameTakesOnlyUtf8AndNoNameThatLooksBlank) {
    // Bytes that are not UTF-8 are dropped, while blank-looking characters count as spaces: they
    // vanish at the ends of a name, shrink to one space inside it and leave nothing of a name
    // without visible characters. A variation selector stays after a visible character but does
    // not make a name by itself.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("An\xC0\x80na", 6), "Anna"},             // an overlong NUL
        {"\xE0\x80\xAF" "Eva", "Eva"},                       // an overlong slash
        {"\xED\xA0\x80" "Eva\xED\xBF\xBF", "Eva"},           // surrogates
        {"Eva\xF4\x90\x80\x80", "Eva"},                      // beyond U+10FFFF
        {"\xF7\xBF\xBF\xBF" "Eva\xF8\x88\x80\x80\x80", "Eva"},  // lead bytes of no character
        {"\u3164\u3164\u3164", ""},                          // Hangul fillers
        {"\u115F\u1160\uFFA0", ""},
        {"\u3164\u200B\u3164\u00AD", ""},                    // fillers and invisible format characters
        {"\u2800\u3000\u00A0\u2003\u202F", ""},              // the blank Braille pattern and wide spaces
        {"\uFE0F\uFE0F\u034F", ""},                          // marks that show nothing by themselves
        {"\u3164 \uFE0F", ""},
        {"Anna\u3164\u3164Lena", "Anna Lena"},               // inside a name, blanks of any kind are one space
        {"\u3000Eva\u2003", "Eva"},
        {"Eva\u2028Lena", "Eva Lena"},                       // a line separator
        {"\u2764\uFE0F", "\u2764\uFE0F"},                    // an emoji with its selector stays whole
        {"\u1100\u1161", "\u1100\u1161"},                    // conjoining Hangul letters are letters
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(RemoteControl::cleanName(input), expected) << test::printable(input);
    }
}

// Whatever bytes the tags of files, the published texts and the guests' names hold, every document
// a phone gets is valid UTF-8 JSON: one bad text would otherwise break the page of every phone.
TEST_F(RemoteControlTest, EveryDocumentIsUtf8WhateverItsTextsHold) {
    test::setTracks(library, {test::makeTrack("/music/a.mp3", "Caf\xE9", "\xED\xA0\x80" "Band", "Erst\xC0\x80", true),
                              test::makeTrack("/music/b.mp3", "Beta\xF4\x90\x80\x80", "Band", "\xF7\xBF\xBF\xBF", true)});
    start(true);
    const std::string key = "k=" + std::string(kToken);
    // Broken sequences stand before and after Anna. The second guest's name is three Hangul
    // fillers, each sent as E3 85 A4, and so ends up empty.
    EXPECT_EQ(cmd("a=enqueue&f=/music/a.mp3&g=guest0001&n=%C0%80Anna%ED%A0%80%F4%90%80%80%F7%BF%BF%BF").status, 204);
    EXPECT_EQ(cmd("a=enqueue&f=/music/b.mp3&g=guest0002&n=%E3%85%A4%E3%85%A4%E3%85%A4").status, 204);
    RemoteState state;
    state.title = "Caf\xE9";
    state.artist = "\xC3";
    state.album = "\xED\xA0\x80";
    state.lyric = "la \xFF la";
    state.current = "/music/a.mp3";
    state.upcoming = {"/music/a.mp3", "/music/b.mp3"};
    state.queue = {{"Beta\xF4\x90\x80\x80", "\xC0\x80", "/music/b.mp3"}};
    control.publish(state);
    const json::Limits limits;
    for (const std::string route : {"/api/state?", "/api/search?q=a&", "/api/search?q=beta&", "/api/artists?",
                                    "/api/albums?", "/api/albums?artist=band&"}) {
        const std::string body = get(route + key).body;
        SCOPED_TRACE(route);
        EXPECT_TRUE(text::isValidUtf8(body)) << test::printable(body);
        EXPECT_TRUE(json::parseAnswer(body, limits)) << test::printable(body);
    }
    const std::string body = get("/api/state?" + key).body;
    // The lone byte E9 is not dropped but read as Latin-1, which gives é as C3 A9. In a guest's
    // name broken bytes are dropped instead.
    EXPECT_NE(body.find(R"("title":"Caf)" "\xC3\xA9\""), std::string::npos) << body;
    EXPECT_NE(body.find(R"("by":"Anna")"), std::string::npos) << body;
    EXPECT_EQ(control.wishedBy("/music/b.mp3"), "");
}

TEST_F(RemoteControlTest, ClaimedDurationsBeyondAnyIntegerAreClamped) {
    // Converting a double beyond the integer's range is undefined in C++, so the value has to be
    // limited first. 9.3e18 lies just above the 64-bit maximum of about 9.22e18; like 1e308 it
    // becomes 1000000000000, and the negative one becomes 0.
    test::setTracks(library, {test::makeTrack("/music/a.mp3", "Alpha", "Band", "Erstes", true, 1e308),
                              test::makeTrack("/music/b.mp3", "Beta", "Band", "Erstes", false, -1e308),
                              test::makeTrack("/music/c.mp3", "Gamma", "Band", "Erstes", false, 9.3e18)});
    start(true);
    const std::string body = get("/api/search?k=" + std::string(kToken) + "&q=band").body;
    EXPECT_NE(body.find(R"("id":"/music/a.mp3","dur":1000000000000,)"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("id":"/music/b.mp3","dur":0,)"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("id":"/music/c.mp3","dur":1000000000000,)"), std::string::npos) << body;
}

// Two tokens in a row must differ, which shows that each is drawn anew; with 16 characters out of
// 31 a chance match is practically impossible.
TEST(RemoteControlRules, NewTokensComeFromTheAlphabet) {
    const std::string a = RemoteControl::newToken();
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(a.find_first_not_of("abcdefghjkmnpqrstuvwxyz23456789"), std::string::npos);
    EXPECT_NE(a, RemoteControl::newToken());
}

}  // namespace
}  // namespace velm

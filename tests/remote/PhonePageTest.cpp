// The phone web app in headless Chromium against the real hub on 127.0.0.1: the test publishes
// scripted states and reads the commands the page sends.
#include <gtest/gtest.h>

#include <thread>

#include "remote/HeadlessChromium.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteFixture.h"
#include "support/TestPaths.h"

namespace velm {
namespace {

using namespace std::chrono_literals;

// Fixed, so that the test can build the page's address itself: SetUp hands it to the hub and
// pageUrl sends it as k.
constexpr std::string_view kToken = "pagetokenpage234";
// Closes an attribute and its tag, then adds an image that fails to load. Put into the page as
// markup it would run the handler and set window.__pwned, which the player test reads back.
constexpr std::string_view kHostile = "\"><img src=x onerror=\"window.__pwned=1\">";
// A one-pixel red GIF; browsers go by the bytes, not the announced type.
const std::vector<std::uint8_t> kRedImage = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                             0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
                                             0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01,
                                             0x00, 0x3b};

// Gives each test its own library, hub and browser. The constructor fills the library before SetUp
// starts the server, and the server runs before the browser does, so a test body can go straight
// to publish and openPage. A skip or a failed ASSERT in SetUp keeps the body from running.
class PhonePageTest : public ::testing::Test {
protected:
    PhonePageTest() : library(dir.path()), karaoke(dir / "karaoke.txt", dir / "lyrics"), control(&library, &karaoke) {
        // Two tracks share an artist and the third has markup as title and artist, so the wish tab
        // lists two artists and a search for nord finds the first two tracks.
        std::vector<LibraryTrack> tracks = {
            test::makeTrack("/music/a.mp3", "Nordlicht", "Aurora", "Polar", false, 185),
            test::makeTrack("/music/b.mp3", "Nordwind", "Aurora", "Polar", false, 200),
            test::makeTrack("/music/c.mp3", "<b>x</b>", std::string(kHostile), "Polar", false, 100),
        };
        test::setTracks(library, std::move(tracks));
    }

    void SetUp() override {
        if (test::HeadlessChromium::binary().empty()) GTEST_SKIP() << "chromium is not installed";
        // In order: remote control on, no party, the port to try first, the token, no karaoke-only
        // rule, then skipping, volume and mode control allowed.
        control.configure(true, false, test::testPortBase(), std::string(kToken), false, true, true, true);
        ASSERT_TRUE(control.server.running.load());
        std::filesystem::create_directories(dir / "profile");
        browser = std::make_unique<test::HeadlessChromium>(dir / "profile");
        ASSERT_TRUE(browser->ready());
    }

    // Reads the port the server bound, which lies above the configured one when that is taken.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(control.server.port); }
    std::string pageUrl() const { return origin() + "/?k=" + std::string(kToken); }

    // Waits until the title is no longer the ellipsis, so that later checks read a page that has
    // drawn a state. A failed navigation ends it at once.
    bool openPage() { return browser->navigate(pageUrl()) && browser->waitFor("document.getElementById('title').textContent !== '\u2026'"); }

    // Waits until the hub holds at least n commands and takes them.
    std::vector<RemoteCommand> commandsAfter(std::size_t n) {
        // takeCommands empties the hub's queue, so partial batches are gathered here: two commands
        // in one round and one in a later round make three.
        std::vector<RemoteCommand> taken;
        // At most 100 rounds with 50 ms between them, about five seconds. After that fewer than n
        // come back, so callers check the size before they index.
        for (int i = 0; i < 100 && taken.size() < n; ++i) {
            for (auto& c : control.takeCommands()) taken.push_back(std::move(c));
            if (taken.size() < n) std::this_thread::sleep_for(50ms);
        }
        return taken;
    }

    void screenshot(const std::string& name) {
        EXPECT_TRUE(browser->screenshot(std::filesystem::path(velm::test::binaryDir()) / "remote-screens" / name));
    }

    // The order matters: library and karaoke take their paths from dir, and control holds pointers
    // to both, so each is built before what uses it and destroyed after it.
    test::TempDir dir{"remotepage"};
    Library library;
    KaraokeIndex karaoke;
    RemoteControl control;
    // Made in SetUp, once its profile directory exists. Declared last, so the browser ends before
    // the hub it talks to.
    std::unique_ptr<test::HeadlessChromium> browser;
};

TEST_F(PhonePageTest, PlayerShowsTheStateAndSendsCommands) {
    // Without a token the server answers with the refusal text instead of the page.
    ASSERT_TRUE(browser->navigate(origin() + "/"));
    EXPECT_NE(browser->text("document.body.textContent").find("Bitte den QR-Code"), std::string::npos);

    RemoteState state;
    state.title = std::string(kHostile);
    state.artist = "<b>x</b>";
    state.album = "Album";
    state.playing = true;
    state.position = 61;
    state.duration = 200;
    state.mode = "Nebel";
    state.lyric = "La la la";
    state.cover = kRedImage;
    state.coverKey = "sys35rot";
    state.queue = {{"<b>x</b>", std::string(kHostile), "/music/c.mp3"}};
    control.publish(state);
    ASSERT_TRUE(openPage());

    // The token leaves the address bar but stays with the tab.
    EXPECT_EQ(browser->text("location.search"), "");
    EXPECT_EQ(browser->text("sessionStorage.getItem('vl-k')"), kToken);
    // Outside text stays text.
    EXPECT_EQ(browser->text("document.getElementById('title').textContent"), kHostile);
    EXPECT_EQ(browser->text("document.getElementById('artist').textContent"), "<b>x</b> – Album");
    // Text taken as HTML would leave a b element or a second image here; the page's own cover is
    // left out of the count.
    EXPECT_EQ(browser->text("document.querySelectorAll('#main img:not(#cover), #main b').length"), "0");
    EXPECT_EQ(browser->text("document.querySelector('#ql .tx').textContent"), std::string("<b>x</b>") + std::string(kHostile));
    EXPECT_EQ(browser->text("typeof window.__pwned"), "undefined");
    // 61 s is 1:01 and 200 s is 3:20.
    EXPECT_EQ(browser->text("document.getElementById('pos').textContent + '/' + document.getElementById('dur').textContent"), "1:01/3:20");
    EXPECT_EQ(browser->text("document.getElementById('lyric').textContent"), "La la la");
    EXPECT_EQ(browser->text("document.getElementById('connText').textContent"), "verbunden");
    // A red cover turns the accent red.
    EXPECT_TRUE(browser->waitFor("document.documentElement.style.getPropertyValue('--accent') === 'hsl(0, 85%, 70%)'"))
        << browser->text("document.documentElement.style.getPropertyValue('--accent')");
    screenshot("player-de.png");

    // Buttons reach the hub's queue in order.
    browser->eval("document.getElementById('play').click(); setTimeout(() => document.getElementById('next').click(), 50);"
                  "setTimeout(() => document.getElementById('modeNext').click(), 100); 1");
    // The clicks are 50 ms apart, as each sends its own request and the checks below depend on the
    // order of arrival.
    const auto commands = commandsAfter(3);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].type, RemoteCommand::Play);
    EXPECT_EQ(commands[1].type, RemoteCommand::Next);
    EXPECT_EQ(commands[2].type, RemoteCommand::ModeNext);

    // Radio: live when 2 s behind, minus 1:15 when 75 s behind.
    state = RemoteState{};
    state.radio = true;
    state.title = "Sender";
    state.radioDelay = 2;
    control.publish(state);
    // The page picks up a published state in its own time, so each change is waited for and not
    // read at once.
    EXPECT_TRUE(browser->waitFor("document.getElementById('liveBadge').textContent === 'LIVE'"));
    state.radioDelay = 75;
    control.publish(state);
    EXPECT_TRUE(browser->waitFor("document.getElementById('liveBadge').textContent === '-1:15'"));
    EXPECT_TRUE(browser->waitFor("document.getElementById('progress').classList.contains('gone')"));

    // Ten queued tracks read "9+", nine read 9.
    state = RemoteState{};
    for (int i = 0; i < 10; ++i) state.queue.push_back({"Lied " + std::to_string(i), "Band", ""});
    control.publish(state);
    EXPECT_TRUE(browser->waitFor("document.getElementById('tn').textContent === '9+'"));
    state.queue.pop_back();
    control.publish(state);
    EXPECT_TRUE(browser->waitFor("document.getElementById('tn').textContent === '9'"));

    // Party without skipping: no previous or next, the lock note instead.
    control.configure(true, true, control.port, std::string(kToken), false, false, true, true);
    // The configure call repeats port and token, so the server keeps running, the page stays
    // admitted and learns the new rules from the state.
    EXPECT_TRUE(browser->waitFor("getComputedStyle(document.getElementById('next')).display === 'none' && "
                                 "getComputedStyle(document.getElementById('prev')).display === 'none' && "
                                 "getComputedStyle(document.getElementById('lock')).display !== 'none'"));

    // The server goes away: "getrennt" 3.5 s after the last answer, not before.
    control.configure(false, true, control.port, std::string(kToken), false, false, true, true);
    // Taken after the server has stopped, so the page's last answer came before this moment.
    const auto stopped = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(browser->text("document.getElementById('connText').textContent"), "verbunden");
    EXPECT_TRUE(browser->waitFor("document.getElementById('connText').textContent === 'getrennt'", 6s));
    // The 3.5 s run from the last answer, which may be somewhat older than the stop, so the bound
    // measured from the stop is one second lower.
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, 2500ms);
    EXPECT_EQ(browser->text("document.body.classList.contains('off')"), "true");
}

TEST_F(PhonePageTest, GuestsWishUnderTheirNameWithinTheLimitInEnglish) {
    // A stored id of three letters is replaced.
    ASSERT_TRUE(browser->navigate(origin() + "/api/state?k=" + std::string(kToken)));
    // localStorage belongs to an origin, so something from the hub has to be loaded first. The
    // state document will do, since it is plain JSON and runs no script that would create an id.
    browser->eval("localStorage.setItem('vl-guest', 'abc'); 1");
    RemoteState state;
    state.german = false;
    state.title = "Song";
    control.publish(state);
    control.configure(true, true, control.port, std::string(kToken), false, true, true, true);
    control.setWishLimit(1);
    ASSERT_TRUE(openPage());
    const std::string guest = browser->text("localStorage.getItem('vl-guest')");
    EXPECT_EQ(guest.size(), 16u);
    // New ids leave out l, o, 0 and 1.
    EXPECT_EQ(guest.find_first_not_of("abcdefghijkmnpqrstuvwxyz23456789"), std::string::npos);
    EXPECT_EQ(browser->text("document.documentElement.lang"), "en");
    EXPECT_EQ(browser->text("document.getElementById('lNow').textContent"), "Playing");
    EXPECT_EQ(browser->text("document.getElementById('connText').textContent"), "connected");

    // Wish tab: the library's artists, then a search.
    browser->eval("document.getElementById('twish').click(); 1");
    ASSERT_TRUE(browser->waitFor("document.querySelectorAll('#wb .av').length === 2"));
    EXPECT_NE(browser->text("document.getElementById('wb').textContent").find(kHostile), std::string::npos);
    // Setting the value from a script fires no event, so the input event that starts the search is
    // sent by hand.
    browser->eval("const q = document.getElementById('q'); q.value = 'nord'; q.dispatchEvent(new Event('input')); 1");
    ASSERT_TRUE(browser->waitFor("document.querySelectorAll('#wb .trow').length === 2"));
    screenshot("wish-en.png");

    // The first wish asks for the name first, then goes out under it.
    browser->eval("document.querySelector('#wb .trow .add').click(); 1");
    ASSERT_TRUE(browser->waitFor("document.getElementById('nsheet').classList.contains('open')"));
    EXPECT_TRUE(control.takeCommands().empty());
    EXPECT_EQ(browser->text("document.getElementById('nGo').textContent"), "Request");
    browser->eval("document.getElementById('nm').value = '  Eva   Maria '; document.getElementById('nGo').click(); 1");
    auto commands = commandsAfter(1);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].type, RemoteCommand::Enqueue);
    EXPECT_EQ(commands[0].path, "/music/a.mp3");
    EXPECT_EQ(commands[0].wisherName, "Eva Maria");
    EXPECT_EQ(commands[0].wisherId, guest);
    EXPECT_TRUE(browser->waitFor("document.getElementById('toast').textContent === 'Requested: Nordlicht'"));

    // The second waiting wish is over the limit of one.
    browser->eval("document.querySelectorAll('#wb .trow .add')[1].click(); 1");
    // The first wish's command was taken above, but the wish itself counts for eight seconds and
    // after that as long as its track is in upcoming.
    EXPECT_TRUE(browser->waitFor("document.getElementById('toast').textContent === "
                                 "'You already have a request open – wait until it plays.'"));
    EXPECT_EQ(browser->text("document.querySelectorAll('#wb .trow .add')[1].textContent"), "+");
    EXPECT_TRUE(control.takeCommands().empty());

    // The queue marks the own wish.
    state.queue = {{"Nordlicht", "Aurora", "/music/a.mp3"}};
    // queue is what the page lists; upcoming holds the paths by which the hub keeps a wish alive
    // past its first eight seconds.
    state.upcoming = {"/music/a.mp3"};
    control.publish(state);
    browser->eval("document.getElementById('tlist').click(); 1");
    // The first half guards against null: until the badge exists, reading its textContent would
    // throw.
    EXPECT_TRUE(browser->waitFor("document.querySelector('#ql .badge.mine') && document.querySelector('#ql .badge.mine').textContent === 'You'"));
    EXPECT_TRUE(browser->waitFor("document.getElementById('meFree').textContent === 'All requests used – there is room again as soon as one plays'"));
    EXPECT_EQ(browser->text("document.getElementById('meName').textContent"), "You request as Eva Maria");
    screenshot("queue-en.png");

    // A stored id of twenty letters and digits is kept.
    browser->eval("localStorage.setItem('vl-guest', 'abcdefghij0123456789'); 1");
    // Opening again makes the page read the stored id. It contains 0 and 1, so the check on stored
    // ids is wider than the alphabet for new ones.
    ASSERT_TRUE(openPage());
    EXPECT_EQ(browser->text("localStorage.getItem('vl-guest')"), "abcdefghij0123456789");
}

// Commands carry the mark of the relay's run that the state shows, so the program can tell them from
// recorded ones sent again.
TEST_F(PhonePageTest, CommandsCarryTheRelayRunMarkOfTheState) {
    // Has to be added before the page opens, so that the page's own script finds the flag when it
    // starts.
    ASSERT_TRUE(browser->addInitScript("window.__vlRelay = true;"));
    control.setRelayRunMark("runmarkrunmarkrunmark2");
    control.publish(RemoteState{});
    ASSERT_TRUE(openPage());
    browser->eval("document.getElementById('play').click(); 1");
    ASSERT_EQ(commandsAfter(1).size(), 1u);
    // The mark is read from the address of the request, which the browser keeps in its list of
    // loaded resources.
    EXPECT_TRUE(browser->waitFor("performance.getEntriesByType('resource').some(e => e.name.includes('/api/cmd?') && "
                                 "e.name.includes('&run=runmarkrunmarkrunmark2'))"))
        << browser->text("performance.getEntriesByType('resource').map(e => e.name).join(' ')");
}

TEST_F(PhonePageTest, RelayModeFetchesImagesAndNamesItsHost) {
    ASSERT_TRUE(browser->addInitScript("window.__vlRelay = true;"));
    RemoteState state;
    state.title = "Song";
    state.cover = kRedImage;
    state.coverKey = "sys35";
    control.publish(state);
    ASSERT_TRUE(openPage());
    // A blob: address shows that the script fetched the bytes and made the image from them,
    // instead of the img element loading the hub's address itself.
    EXPECT_TRUE(browser->waitFor("document.getElementById('cover').src.startsWith('blob:')"));
    EXPECT_EQ(browser->text("document.getElementById('foot').textContent"),
              "Ende-zu-Ende verschlüsselt über 127.0.0.1:" + std::to_string(control.server.port));
    EXPECT_TRUE(browser->waitFor("performance.getEntriesByType('resource').some(e => e.name.includes('/api/cover') && e.initiatorType === 'fetch')"));
    screenshot("relay-de.png");
}

}  // namespace
}  // namespace velm

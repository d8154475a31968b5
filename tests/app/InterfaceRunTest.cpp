// Whole runs with the interface: the splash is drawn over the picture when asked for, "--clean"
// keeps the interface out of the final picture, and a key sent to the program's window through the X
// server reaches the interface and is carried out. Small windows keep llvmpipe's frames short, so the
// splash (which counts at most 0.05 s a frame) is still on screen when a run ends.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>

#include "app/ProgramRunner.h"
#include "app/ScreenshotRun.h"
#include "app/X11Window.h"
#include "playback/Fixtures.h"
#include "playback/Process.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;

class InterfaceRunTest : public ::testing::Test {
protected:
    void SetUp() override { program.isolate(); }

    // Share of the picture's pixels in the splash's background colour (3, 3, 8).
    double splashBackground(const std::vector<std::string>& extra) {
        std::vector<std::string> arguments = {"--fresh", "--demo", "--splash", "--size", "480x320"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const DecodedImage image = test::runForScreenshot(program, arguments, tempDir / "shot.png");
        if (image.width == 0) {
            ADD_FAILURE() << "no picture";
            return 0;
        }
        const auto near = [](int value, int wanted) { return std::abs(value - wanted) <= 2; };
        return test::sharePixels(image, test::wholePicture(image),
                                 [&](int r, int g, int b) { return near(r, 3) && near(g, 3) && near(b, 8); });
    }

    test::TempDir tempDir;
    test::ProgramRunner program{tempDir.path()};
};

using test::openDisplay;
using test::sendEvent;
using test::sendKey;

void sendButton(Display* display, Window window, bool press) {
    XButtonEvent event{};
    event.x = 160;
    event.y = 60;
    event.button = Button1;
    sendEvent(display, window, press ? ButtonPress : ButtonRelease, press ? ButtonPressMask : ButtonReleaseMask, event);
}

void sendMotion(Display* display, Window window) {
    XMotionEvent event{};
    event.x = 160;
    event.y = 60;
    sendEvent(display, window, MotionNotify, PointerMotionMask, event);
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The program's window once it shows (60 s at most), a second later, well inside the frame loop; 0 when
// none showed.
Window shownWindow(Display* display, pid_t child) {
    const Window window = test::waitForWindow(display, child, std::chrono::seconds(60));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return window;
}

// Drops `files` on the window the way a file manager does (XDND, version 5): enter, position and drop
// from a window of the test that owns the drag selection and hands it out as a URI list. True when
// the window said it is finished with the drop (within 30 s).
bool dropFiles(Display* display, Window target, const std::vector<fs::path>& files) {
    const Atom enter = XInternAtom(display, "XdndEnter", False);
    const Atom position = XInternAtom(display, "XdndPosition", False);
    const Atom drop = XInternAtom(display, "XdndDrop", False);
    const Atom finished = XInternAtom(display, "XdndFinished", False);
    const Atom selection = XInternAtom(display, "XdndSelection", False);
    const Atom copy = XInternAtom(display, "XdndActionCopy", False);
    const Atom uriList = XInternAtom(display, "text/uri-list", False);
    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, selection, source, CurrentTime);
    const auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(source);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &event);
        XFlush(display);
    };
    send(enter, 5L << 24, static_cast<long>(uriList), 0, 0);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, target, DefaultRootWindow(display), 160, 60, &x, &y, &child);
    send(position, 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy));
    send(drop, 0, CurrentTime, 0, 0);
    std::string list;
    for (const fs::path& file : files) list += "file://" + file.string() + "\r\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        if (XPending(display) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        XEvent event{};
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = display;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = None;
            if (request.target == uriList) {
                XChangeProperty(display, request.requestor, request.property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
                reply.xselection.property = request.property;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
            done = true;
        }
    }
    XDestroyWindow(display, source);
    XFlush(display);
    return done;
}

// Files dropped on the real window go through its drop callback into the queue: the audio files are
// queued (and the queue saved), the rest is left out, and the status toast counts what was added.
TEST_F(InterfaceRunTest, FilesDroppedOnTheWindowJoinTheQueue) {
    const fs::path music = tempDir.path() / "dropped";
    fs::create_directories(music);
    const std::vector<float> silence(48000 * 2, 0.0f);
    ASSERT_TRUE(test::writeWav(music / "First Song.wav", silence, 48000, 2));
    ASSERT_TRUE(test::writeWav(music / "Second Song.wav", silence, 48000, 2));
    std::ofstream(music / "notes.txt") << "no audio";
    // The log line is German in either interface language.
    for (const char* language : {"de", "en"}) {
        SCOPED_TRACE(language);
        fs::remove_all(program.configDir());
        test::PrivateDisplay screen;
        ASSERT_FALSE(screen.name().empty()) << "no X server of its own";
        program.environment["DISPLAY"] = screen.name();
        const pid_t child = program.start({"--demo", "--lang", language, "--size", "320x200"});
        ASSERT_GT(child, 0);
        Display* display = openDisplay(screen.name().c_str());
        ASSERT_NE(display, nullptr);
        const Window window = shownWindow(display, child);
        const bool shown = window != 0;
        const bool dropped =
            shown && dropFiles(display, window, {music / "First Song.wav", music / "notes.txt", music / "Second Song.wav"});
        const fs::path queue = program.configDir() / "playlist.m3u8";
        const bool queued = waitFor(
            [&] {
                const std::string text = test::readFile(queue);
                return text.find("First Song.wav") != std::string::npos && text.find("Second Song.wav") != std::string::npos;
            },
            std::chrono::seconds(30));
        XCloseDisplay(display);
        ::kill(child, SIGTERM);
        const test::Outcome outcome = program.finish(child, std::chrono::seconds(30));
        ASSERT_TRUE(shown) << "no window";
        EXPECT_TRUE(dropped) << outcome.err;
        EXPECT_TRUE(queued) << outcome.err;
        const std::string text = test::readFile(queue);
        EXPECT_EQ(text.find("notes.txt"), std::string::npos) << text;
        EXPECT_NE(outcome.err.find("[info] Warteschlange: 2 Titel hinzugefügt\n"), std::string::npos) << outcome.err;
    }
}

// "--clock" shows the clock over the picture where "--clock-pos" puts it: its light digits fill the
// band below the corner buttons on that side and leave the other side's band dark.
TEST_F(InterfaceRunTest, ClockOptionShowsTheClockAtItsPlace) {
    const auto brightIn = [](const DecodedImage& image, int x0, int x1) {
        const auto light = [](int r, int g, int b) { return r > 200 && g > 200 && b > 220; };
        return test::countPixels(image, {x0, 65, x1, 115}, light);
    };
    for (const int place : {0, 2}) {
        const DecodedImage image = test::runForScreenshot(
            program,
            {"--fresh", "--demo", "--clock", "digital", "--clock-pos", std::to_string(place), "--size", "480x320",
             "--frames", "20"},
            tempDir / ("clock" + std::to_string(place) + ".png"));
        ASSERT_EQ(image.width, 480);
        ASSERT_EQ(image.height, 320);
        const int left = brightIn(image, 10, 130);
        const int right = brightIn(image, 350, 470);
        EXPECT_GT(place == 0 ? left : right, 80) << place;
        EXPECT_LT(place == 0 ? right : left, 20) << place;
    }
}

// "--karaoke --play" with a tagged file and the LRC file beside it: the title card names the track at
// the lower left and the first lyric line is sung in the middle, above the second.
TEST_F(InterfaceRunTest, APlayedFileWithLyricsShowsTheTitleCardAndTheLine) {
    const fs::path wav = tempDir.path() / "song.wav";
    const fs::path flac = tempDir.path() / "song.flac";
    ASSERT_TRUE(test::run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav.string(), "synth", "20", "sine",
                           "220", "vol", "0.3"}));
    ASSERT_TRUE(test::run({"flac", "-s", "-f", "--tag=TITLE=Morning Light", "--tag=ARTIST=The Testers", "-o",
                           flac.string(), wav.string()}));
    std::ofstream(tempDir.path() / "song.lrc") << "[00:00.00]First line sung loud\n[00:19.00]Second line\n";
    // The card would leave after its default 6 s, which 90 frames can take on a loaded machine: it stays 30 s
    // here (so the run keeps its settings file and is not a fresh one).
    fs::create_directories(program.configDir());
    std::ofstream(program.configDir() / "settings.ini") << "title_seconds=30\n";
    const DecodedImage image = test::runForScreenshot(
        program, {"--karaoke", "--play", flac.string(), "--size", "480x320", "--frames", "90"}, tempDir / "lyrics.png");
    ASSERT_EQ(image.width, 480);
    ASSERT_EQ(image.height, 320);
    // Pixels of the band whose every channel is above `floor`: text on the dark picture.
    const auto lightIn = [&image](int x0, int y0, int x1, int y1, int floor) {
        return test::countPixels(image, {x0, y0, x1, y1},
                                 [floor](int r, int g, int b) { return r > floor && g > floor && b > floor; });
    };
    // Both stand above the media bar while it shows (its volume text lit), and how far up depends on
    // whether the controls had faded out by the last frame, which the machine's speed decides: so the
    // rows are searched, leaving out the bar and the start hint's row (the only text right of x 330).
    const bool barShown = lightIn(340, 244, 400, 264, 170) > 20;
    const int bottom = barShown ? 228 : 270;
    int title = 0;
    int line = 0;
    for (int y = 100; y < bottom; ++y) {
        if (lightIn(331, y, 470, y + 1, 150) > 0) continue;  // the start hint
        title += lightIn(25, y, 150, y + 1, 170);
        line += lightIn(180, y, 320, y + 1, 120);
    }
    EXPECT_GT(title, 150) << "title";
    EXPECT_GT(line, 80) << "lyric line";  // sung in the palette's colours
}

TEST_F(InterfaceRunTest, F12SavesAScreenshotOfThePicture) {
    const fs::path pictures = tempDir.path() / "pictures";
    fs::create_directories(pictures);
    program.environment["XDG_PICTURES_DIR"] = pictures.string();
    test::PrivateDisplay screen;
    ASSERT_FALSE(screen.name().empty()) << "no X server of its own";
    program.environment["DISPLAY"] = screen.name();
    const pid_t child = program.start({"--fresh", "--demo", "--size", "320x200"});
    ASSERT_GT(child, 0);
    Display* display = openDisplay(screen.name().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = shownWindow(display, child);
    const bool shown = window != 0;
    if (shown) sendKey(display, window, XK_F12, true);  // saved on the press; the release follows the picture
    const auto screenshots = [&] {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(pictures, error)) {
            if (entry.path().extension() == ".png") found.push_back(entry.path());
        }
        return found;
    };
    const bool written = waitFor([&] { return program.standardError().find("Screenshot gespeichert: ") !=
                                              std::string::npos; },
                                 std::chrono::seconds(30));
    if (shown) sendKey(display, window, XK_F12, false);
    XCloseDisplay(display);
    ::kill(child, SIGTERM);
    const test::Outcome outcome = program.finish(child, std::chrono::seconds(30));
    ASSERT_TRUE(shown) << "no window";
    EXPECT_TRUE(written) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0);
    const std::vector<fs::path> files = screenshots();
    ASSERT_EQ(files.size(), 1u);
    const DecodedImage image = test::readPicture(files.front());
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 200);
}

TEST_F(InterfaceRunTest, DoubleClickOnThePictureFillsTheScreen) {
    test::PrivateDisplay screen;
    ASSERT_FALSE(screen.name().empty()) << "no X server of its own";
    program.environment["DISPLAY"] = screen.name();
    const pid_t child = program.start({"--fresh", "--demo", "--size", "320x200"});
    ASSERT_GT(child, 0);
    Display* display = openDisplay(screen.name().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = shownWindow(display, child);
    const bool shown = window != 0;
    bool filled = false;
    if (shown) {
        sendMotion(display, window);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A loaded display may draw frames too slowly for a double click; then it is tried again.
        for (int attempt = 0; attempt < 3 && !filled; ++attempt) {
            for (int click = 0; click < 2; ++click) {  // each press and release a few frames apart
                sendButton(display, window, true);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                sendButton(display, window, false);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            filled = waitFor(
                [&] {
                    XWindowAttributes attributes{};
                    XGetWindowAttributes(display, window, &attributes);
                    return attributes.width == DisplayWidth(display, DefaultScreen(display)) &&
                           attributes.height == DisplayHeight(display, DefaultScreen(display));
                },
                std::chrono::seconds(5));
        }
    }
    XCloseDisplay(display);
    ::kill(child, SIGTERM);
    const test::Outcome outcome = program.finish(child, std::chrono::seconds(30));
    ASSERT_TRUE(shown) << "no window";
    EXPECT_TRUE(filled);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
}

TEST_F(InterfaceRunTest, SplashShowsAndCleanLeavesTheInterfaceOut) {
    EXPECT_GT(splashBackground({"--frames", "10"}), 0.3);
    EXPECT_LT(splashBackground({"--frames", "10", "--clean"}), 0.2);
}

}  // namespace
}  // namespace velm

// Each overlay drawn with Dear ImGui over a plain picture in a hidden window (Xvfb, llvmpipe), read
// back, written as a PNG to look at (build/tests/ui/overlay-pictures) and checked where its content
// must be: the title card, synced lyrics from an LRC file found by the lyrics service, the clock in
// six places, the corner code (read back module by module) and the party card with wished tracks.
#include "audio/AudioFrame.h"
#include "core/Settings.h"
#include "playback/Fixtures.h"
#include "playback/MediaController.h"
#include "remote/RemoteControl.h"
#include "render/GlContext.h"
#include "render/Image.h"
#include "support/TempDir.h"
#include "ui/ClockOverlay.h"
#include "ui/CoverArt.h"
#include "ui/CoverCache.h"
#include "ui/LyricsOverlay.h"
#include "ui/NowPlayingTracker.h"
#include "ui/QrOverlay.h"
#include "ui/Theme.h"
#include "ui/TitleCard.h"
#include "ui/UiContext.h"
#include "ui/WishToasts.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <qrcodegen.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace velm {
namespace {

using test::TempDir;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// One value serves both the clearing in frame() and the comparison in plain(). Any pixel that
// differs from it counts as drawn, so the two must not drift apart.
constexpr std::uint8_t kPlain[3] = {36, 52, 84};  // the picture the overlays are drawn over

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// A read-back frame, addressed from the top left like the interface.
struct Picture {
    std::vector<std::uint8_t> pixels;  // RGBA, bottom row first
    Rgb at(int x, int y) const {
        // OpenGL returns the bottom row first, so y is flipped: y = 0 reads row 719. There is no
        // range check, so callers keep x and y inside the picture; changed() and matching() do so
        // by clipping their rectangle.
        const std::size_t i = (static_cast<std::size_t>(kHeight - 1 - y) * kWidth + static_cast<std::size_t>(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
    // An exact comparison works because the clear colour is made from the same bytes and stored
    // with 8 bits per channel. Even a faint blend of an overlay is then noticed, and a count of 0
    // really means untouched.
    static bool plain(const Rgb& c) { return c.r == kPlain[0] && c.g == kPlain[1] && c.b == kPlain[2]; }
    // Pixels in the rectangle that the overlay changed.
    int changed(int x0, int y0, int x1, int y1) const {
        // The right and lower edges are exclusive, so neighbouring rectangles share no pixel and
        // their counts can be added.
        int count = 0;
        for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y) {
            for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x) count += plain(at(x, y)) ? 0 : 1;
        }
        return count;
    }
    int matching(int x0, int y0, int x1, int y1, const std::function<bool(const Rgb&)>& test) const {
        int count = 0;
        for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y) {
            for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x) count += test(at(x, y)) ? 1 : 0;
        }
        return count;
    }
};

// One hidden window with an ImGui context on the OpenGL 3 backend and the program's fonts and theme.
class OverlayPicture : public ::testing::Test {
protected:
    // Runs once for the whole suite. If the window cannot be opened it returns early with ready
    // still false, and each test then fails in SetUp with the context's error instead of calling
    // OpenGL without a context.
    static void SetUpTestSuite() {
        context = new GlContext;
        if (!context->open(kWidth, kHeight, "overlays")) return;
        ImGui::CreateContext();
        // Without these files no window state from an earlier run is loaded, and none is left
        // behind in the working folder.
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().LogFilename = nullptr;
        ui::loadFont();
        ui::applyTheme(1.0f);
        ImGui_ImplOpenGL3_Init("#version 410 core");
        // The overlays are drawn into a texture of their own, because the pixels of a hidden
        // window's framebuffer need not be defined when they are read back.
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        ready = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    static void TearDownTestSuite() {
        // The OpenGL objects and the ImGui backend need the context, so they go before it, and the
        // backend shuts down before the ImGui context it belongs to. When the setup stopped early,
        // there is only the GlContext to delete.
        if (ready) {
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteTextures(1, &colour);
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext();
        }
        delete context;
        context = nullptr;
    }
    void SetUp() override {
        // GoogleTest makes a new fixture object for each test, so settings, ui and layout start
        // fresh, while the window and ImGui context are shared.
        ASSERT_TRUE(ready) << "no OpenGL context (is DISPLAY set?): " << context->error;
        ui.settings = &settings;
    }

    // One interface frame of `dt` seconds with `draw` inside; the picture when `keep`.
    Picture frame(float dt, const std::function<void()>& draw) {
        // There is no platform backend here, so size and time step are given by hand. Time is
        // therefore simulated: 60 frames of 1/60 s are one second for the overlays, however long
        // they take to run.
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.DeltaTime = dt;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        // Draw calls are only valid between NewFrame and Render. They fill ImGui's draw lists, and
        // nothing reaches the framebuffer until RenderDrawData below.
        draw();
        ImGui::Render();
        // Bound again in each frame, since code run in between may have changed the binding. The
        // clear wipes the last frame, so the picture shows this one alone.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(kPlain[0] / 255.0f, kPlain[1] / 255.0f, kPlain[2] / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        Picture picture;
        picture.pixels.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
        // Four bytes per pixel make each row a multiple of four, which fits OpenGL's default pack
        // alignment, so the rows lie in the buffer without padding.
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, picture.pixels.data());
        return picture;
    }
    static void save(const Picture& picture, const std::string& name) {
        const auto folder = std::filesystem::path(velm::test::binaryDir()) / "tests/ui/overlay-pictures";
        std::filesystem::create_directories(folder);
        // EXPECT rather than ASSERT: a picture that cannot be written is reported, but the checks
        // on the pixels still run.
        EXPECT_TRUE(writePng(folder / (name + ".png"), kWidth, kHeight, picture.pixels)) << name;
    }
    // A solid-colour PNG to serve as a cover.
    static void writeCover(const std::filesystem::path& path, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 64 * 64; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
        // ASSERT leaves only this function when it fails; the calling test carries on with the
        // failure recorded.
        ASSERT_TRUE(writePng(path, 64, 64, pixels));
    }

    // Static because the suite's setup and teardown run without a fixture object.
    static inline GlContext* context = nullptr;
    static inline GLuint colour = 0;
    static inline GLuint framebuffer = 0;
    static inline bool ready = false;

    Settings settings;
    UiContext ui;
    ui::OverlayFrame layout;
};

// --- Title card ---------------------------------------------------------------------------------

TEST_F(OverlayPicture, TitleCardEntersWithItsCoverAndStays) {
    TempDir folder{"velm_titlecard"};
    writeCover(folder / "cover.png", 230, 40, 40);
    CoverArt cover;
    // The path is captured by value, so the loader does not depend on a variable of the test. The
    // bytes are those of the PNG file, still encoded.
    cover.request("file:cover", [path = folder / "cover.png"](const std::atomic<bool>&) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    });
    // Loading runs beside the test, so update() is called until a texture exists, for about five
    // seconds at most. With the cover ready beforehand, the card below starts in its first frame
    // and the frame numbers match its age.
    for (int i = 0; i < 500 && cover.current.texture.get() == 0; ++i) {
        cover.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(cover.current.texture.get(), 0u);

    settings.title_seconds = 6;
    TrackDisplay display;
    display.title = "Nachtfahrt über die Brücke";
    display.artist = "Die Velmoria-Band";
    display.album = "Lichter der Stadt";
    TitleCard card;
    card.trackChanged(display.title, settings.title_seconds);
    const float dt = 1.0f / 60;
    std::map<int, Picture> shots;  // at 0.3, 2 and 6 s
    // The first step has length 0 and starts the card at age 0, so frame f shows it at f / 60 s:
    // 18 is 0.3 s, 120 is 2 s and 360 is 6 s. Six chosen seconds count on top of the entering, so
    // the card still stands in the last one.
    for (int f = 0; f <= 360; ++f) {
        card.frameStep(f == 0 ? 0 : dt, display, cover, false, {}, settings.title_seconds);
        Picture picture = frame(dt, [&] { card.draw(ui, layout, cover); });
        if (f == 18 || f == 120 || f == 360) shots[f] = std::move(picture);
    }
    save(shots[18], "titlecard-0.3s");
    save(shots[120], "titlecard-2s");
    save(shots[360], "titlecard-6s");
    // Artist, album and cover come on top of the title, which is not counted.
    EXPECT_EQ(card.extraElements(), 3);

    // The cover: 150 u at the lower left above the 32-px margin, u = 720 / 900 here.
    const auto red = [](const Rgb& c) { return c.r > 200 && c.g < 80 && c.b < 80; };
    // 150 × 0.8 = 120 pixels, so the cover's top edge is at 720 - 32 - 120 = 568. Nine tenths of
    // its 14400 pixels must be red, which leaves some room for edges that are blended with the
    // background.
    const int side = 120;
    const int coverTop = kHeight - 32 - side;
    EXPECT_GT(shots[120].matching(32, coverTop, 32 + side, kHeight - 32, red), side * side * 9 / 10);
    EXPECT_GT(shots[360].matching(32, coverTop, 32 + side, kHeight - 32, red), side * side * 9 / 10);
    // The texts right of it, and more of the card at 2 s than while it enters.
    const int textLeft = 32 + side + 18;
    // At 0.3 s the cover is still on its way in, so fewer of its pixels pass as strong red than at
    // 2 s. The comparison needs no exact number for the animation.
    EXPECT_GT(shots[120].changed(textLeft, coverTop - 60, kWidth, kHeight), 4000);
    EXPECT_LT(shots[18].matching(32, coverTop - 40, 32 + side, kHeight, red),
              shots[120].matching(32, coverTop - 40, 32 + side, kHeight, red));
    // Nothing in the upper half.
    EXPECT_EQ(shots[120].changed(0, 0, kWidth, kHeight / 2), 0);
}

TEST_F(OverlayPicture, TitleCardFollowsTheNowPlayingTracker) {
    TempDir data{"velm_titlefollow"};
    TempDir files{"velm_titlefollow_files"};
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 2; ++i) {
        const auto folder = files / ("album" + std::to_string(i));
        std::filesystem::create_directories(folder);
        // Each track has its own folder with its own cover.png, so the two covers cannot be mixed
        // up: red for the first, green for the second.
        writeCover(folder / "cover.png", i == 0 ? 230 : 30, i == 0 ? 40 : 200, 40);
        paths.push_back(folder / (i == 0 ? "Erstes Lied.wav" : "Zweites Lied.wav"));
        ASSERT_TRUE(test::writeWav(paths.back(), std::vector<float>(48000 * 2, 0.1f), 48000, 2));
    }
    MediaController media(data.path(), PlayerOutput::Offline);
    ASSERT_EQ(media.addPaths(paths, true), 2u);
    RemoteControl remote(nullptr, nullptr);
    // Only the second track is wished, so the first card must come without a chip and the second
    // with Lena's name.
    remote.wishes.push_back({paths[1], "phone-1", "Lena", 0});
    const ui::WishedBy wishedBy = [&](const std::filesystem::path& path) { return remote.wishedBy(path); };
    ui.media = &media;
    ui.remote = &remote;
    settings.title_seconds = 6;
    settings.remote_party = true;
    settings.lyrics_mode = 0;

    NowPlayingTracker tracker;
    TitleCard card;
    const float dt = 1.0f / 60;
    // The order matters: the controller updates first, the tracker then reads the track from it
    // and reports a new key, and the card follows the tracker before it is drawn. In another order
    // the card would react one frame late.
    const auto step = [&] {
        media.update();
        const bool keyChanged = tracker.update(ui, dt);
        card.follow(tracker, keyChanged, ui, dt, wishedBy);
        return frame(dt, [&] { card.draw(ui, layout, tracker.coverArt); });
    };
    // The first card starts with its cover (loaded on the cover task) or after 0.6 s without it.
    for (int f = 0; f < 300 && card.titleCardAge < 0; ++f) step();
    ASSERT_GE(card.titleCardAge, 0.0f);
    EXPECT_EQ(card.titleCard.title, "Erstes Lied");
    EXPECT_TRUE(card.titleCardWish.empty());
    for (int f = 0; f < 60; ++f) step();

    // The next track: the first card leaves fast with its cover now the previous one, then the second
    // card comes with the guest's chip.
    const bool hadCover = card.titleCardCover == 1;
    media.playTrack(1);
    step();
    EXPECT_TRUE(card.titleCardFast);
    EXPECT_EQ(card.titleCardCover, hadCover ? 2 : 0);
    EXPECT_EQ(card.titleCard.title, "Erstes Lied");
    Picture picture;
    // The old card has to finish its fast exit before the new title is taken over, so the title is
    // what the loop waits for. Just after that the age must be small and the fast flag cleared, or
    // the new card would leave at once.
    for (int f = 0; f < 300 && card.titleCard.title != "Zweites Lied"; ++f) picture = step();
    ASSERT_EQ(card.titleCard.title, "Zweites Lied");
    EXPECT_LT(card.titleCardAge, 1.0f);
    EXPECT_EQ(card.titleCardWish, "Lena");
    EXPECT_FALSE(card.titleCardFast);
    for (int f = 0; f < 120; ++f) picture = step();
    save(picture, "titlecard-wished");
    // The background has a blue of only 84, white text has as much red as blue, and the second
    // cover is green, so none of them passes as the chip.
    const auto chip = [](const Rgb& c) { return c.b > 150 && c.b > c.r + 40; };
    EXPECT_GT(picture.matching(0, kHeight - 120, kWidth / 2, kHeight, chip), 100) << "the wish chip";
}

// --- Lyrics -------------------------------------------------------------------------------------

TEST_F(OverlayPicture, SyncedLyricsFromTheFileBesideTheTrack) {
    TempDir data{"velm_lyrics_data"};
    TempDir files{"velm_lyrics_files"};
    const auto song = files / "lied.wav";
    ASSERT_TRUE(test::writeWav(song, std::vector<float>(48000 * 2, 0.1f), 48000, 2));
    {
        // The inner block closes the stream, so the text is completely written before the service
        // looks for the file.
        std::ofstream lrc(files / "lied.lrc");
        lrc << "[00:01.00]Erste Zeile im Licht\n"
               "[00:05.00]<00:05.00>Wir <00:05.50>singen <00:06.20>durch <00:06.80>die <00:07.20>Nacht\n"
               "[00:09.00]Dritte Zeile danach\n"
               "[00:12.00]Und noch eine vierte\n";
    }
    MediaController media(data.path(), PlayerOutput::Offline);
    media.lyrics.online = false;
    media.lyrics.request("Band", "Lied", "", 60, song);
    // The request is answered later, and poll() takes over the result. The loop gives it about
    // five seconds; the two assertions then make sure that lines with times were found, without
    // which nothing below would be drawn.
    for (int i = 0; i < 500 && media.lyrics.status != 2; ++i) {
        media.lyrics.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(media.lyrics.status, 2);
    ASSERT_TRUE(media.lyrics.lyrics.synced);

    ui.media = &media;
    settings.lyrics_mode = 1;
    settings.palette = 0;
    AudioFrame audio;
    ui.audio = &audio;
    LyricsOverlay lyrics;
    const float dt = 1.0f / 60;
    // The position is passed in by hand and stays at 4.5 s, inside the first line, while 1.5
    // simulated seconds let the overlay fade in almost completely.
    for (int f = 0; f < 90; ++f) frame(dt, [&] { lyrics.draw(ui, layout, "Lied", 4.5); });
    // The line change: the second line has just become current and still glides up.
    const Picture change = frame(dt, [&] { lyrics.draw(ui, layout, "Lied", 4.9); });
    EXPECT_EQ(lyrics.lyricsLine, 1);
    EXPECT_GT(lyrics.lyricsScroll, 0.8f);
    save(change, "lyrics-line-change");
    // After one more second the scroll is down to about 0.001 and the line stands still. At 6.0 s
    // the first two words are being sung, so the fill ends within the line and both colours are
    // visible.
    for (int f = 0; f < 60; ++f) frame(dt, [&] { lyrics.draw(ui, layout, "Lied", 6.0); });
    const Picture mid = frame(dt, [&] { lyrics.draw(ui, layout, "Lied", 6.0); });
    save(mid, "lyrics-mid-line");
    EXPECT_NEAR(lyrics.lyricsScroll, 0.0f, 0.01f);

    // The current line sits at 0.68 of the height; its left part is filled in the palette's first
    // colours (blue, lightened), its right part is still the white base.
    const int centre = static_cast<int>(0.68f * kHeight);
    const float size = std::clamp(0.052f * kHeight, 24.0f, 72.0f);
    const int top = centre - static_cast<int>(size);
    const int bottom = centre + static_cast<int>(size);
    // White fails because its blue is not above its red, and the background because its blue is
    // only 84, so just the filled part is counted.
    const auto sungBlue = [](const Rgb& c) { return c.b > 200 && c.b - c.r > 50 && c.g > 120; };
    EXPECT_GT(mid.matching(0, top, kWidth / 2, bottom, sungBlue), 200);
    EXPECT_GT(mid.changed(0, top, kWidth, bottom), 2000);
    // The faded neighbours above and below.
    EXPECT_GT(mid.changed(0, top - static_cast<int>(size), kWidth, top), 100);
    EXPECT_GT(mid.changed(0, bottom, kWidth, bottom + static_cast<int>(size)), 100);
    // Without a title the overlay fades out.
    for (int f = 0; f < 120; ++f) frame(dt, [&] { lyrics.draw(ui, layout, "", 6.0); });
    EXPECT_EQ(frame(dt, [&] { lyrics.draw(ui, layout, "", 6.0); }).changed(0, 0, kWidth, kHeight), 0);
}

// --- Clock --------------------------------------------------------------------------------------

TEST_F(OverlayPicture, ClockDigitalAndAnalogInSixPlaces) {
    ClockOverlay clock;
    // A fixed time keeps the pictures the same from run to run. The hour on show still depends on
    // the machine's time zone, so the checks look only at where pixels were drawn, not at the
    // digits.
    clock.now = [] {
        using namespace std::chrono;
        return system_clock::time_point(sys_days{year{2026} / December / 16} + hours{9} + minutes{30} + seconds{15});
    };
    settings.clock_mode = 1;
    settings.clock_seconds = true;
    settings.clock_size = 1;
    for (const int style : {0, 1}) {
        settings.clock_style = style;
        for (int position = 0; position < 6; ++position) {
            settings.clock_position = position;
            const Picture picture = frame(1.0f / 60, [&] { clock.draw(ui, layout, {}); });
            const std::string name = std::string(style == 1 ? "clock-analog-" : "clock-digital-") +
                                     std::to_string(position);
            save(picture, name);
            // The drawn pixels all lie in the third of the screen the place names.
            const int column = position % 3;
            const bool lower = position >= 3;
            const int x0 = column * kWidth / 3;
            const int y0 = lower ? kHeight / 2 : 0;
            const int inside = picture.changed(x0, y0, x0 + kWidth / 3, y0 + kHeight / 2);
            // The minimum makes sure that something was drawn at all. Only then does the second
            // check mean something: the whole picture has no more changed pixels than this one
            // field.
            EXPECT_GT(inside, 300) << name;
            EXPECT_EQ(picture.changed(0, 0, kWidth, kHeight), inside) << name;
        }
    }
    // In full-screen-only mode a window shows nothing.
    settings.clock_mode = 2;
    EXPECT_EQ(frame(1.0f / 60, [&] { clock.draw(ui, layout, {}); }).changed(0, 0, kWidth, kHeight), 0);
}

// --- QR code and party card ---------------------------------------------------------------------

constexpr const char* kAddress = "http://192.168.178.20:8765/?k=Zq3tY8pW2mK9vB4x";

// Reads the code back from the picture: the plate's modules sampled at their centres.
std::vector<bool> readModules(const Picture& picture, float x, float y, float plate, int size) {
    // The plate holds the code and a quiet zone of four modules on each side, so it is size + 8
    // modules wide and the first module's centre is 4.5 modules in. With 33 modules on a plate of
    // 205 pixels, a module is 5 pixels and that centre lies 22.5 pixels from the edge.
    const float module = plate / static_cast<float>(size + 8);
    std::vector<bool> modules;
    for (int my = 0; my < size; ++my) {
        for (int mx = 0; mx < size; ++mx) {
            const Rgb c = picture.at(static_cast<int>(x + (static_cast<float>(mx) + 4.5f) * module),
                                     static_cast<int>(y + (static_cast<float>(my) + 4.5f) * module));
            // Dark means an average below 128 over the three channels. The result is stored row by
            // row, so callers index it with y * size + x.
            modules.push_back(c.r + c.g + c.b < 3 * 128);
        }
    }
    return modules;
}

TEST_F(OverlayPicture, CornerCodeReadsBackAsTheAddress) {
    RemoteControl remote(nullptr, nullptr);
    ui.remote = &remote;
    settings.remote_enabled = true;
    settings.remote_qr_overlay = true;
    settings.remote_qr_corner = 3;
    settings.remote_qr_size = 2;
    QrOverlay overlay;
    CoverCache thumbs;
    const Picture picture = frame(1.0f / 60, [&] { overlay.draw(ui, layout, kAddress, {}, thumbs); });
    save(picture, "qr-corner");
    const auto& rect = overlay.qrOverlayRect;
    ASSERT_GT(rect[2], rect[0]);
    // The rectangle is left, top, right, bottom; here the right edge is at 1262. Size 2 allows 240
    // pixels, which is below 40 % of the height of 720, so that is the limit for the plate.
    EXPECT_EQ(rect[2], kWidth - 18.0f);  // bottom right, 18 px in
    const float plate = rect[2] - rect[0];
    EXPECT_LE(plate, 240.0f);

    const auto reference = qrcodegen::QrCode::encodeText(kAddress, qrcodegen::QrCode::Ecc::MEDIUM);
    ASSERT_EQ(overlay.qr.size, reference.getSize());
    const std::vector<bool> read = readModules(picture, rect[0], rect[1], plate, reference.getSize());
    // Wrong modules are counted instead of stopping at the first, so a failure tells whether a few
    // or nearly all are off, as they would be with a shifted plate.
    int wrong = 0;
    for (int y = 0; y < reference.getSize(); ++y) {
        for (int x = 0; x < reference.getSize(); ++x) {
            wrong += read[static_cast<std::size_t>(y * reference.getSize() + x)] != reference.getModule(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
    // The quiet zone is white all round.
    const auto white = [](const Rgb& c) { return c.r == 255 && c.g == 255 && c.b == 255; };
    // Three of the four quiet modules, so the strip stays clear of the code itself even after
    // rounding. It starts 6 pixels in from the plate's edges, and each pixel in it must be pure
    // white.
    const int zone = static_cast<int>(plate / static_cast<float>(reference.getSize() + 8) * 3);
    EXPECT_EQ(picture.matching(static_cast<int>(rect[0]) + 6, static_cast<int>(rect[1]) + 6,
                               static_cast<int>(rect[0]) + zone, static_cast<int>(rect[1] + plate) - 6, white),
              (zone - 6) * (static_cast<int>(plate) - 12));
    // The same address again is not encoded again; switched off, nothing is drawn.
    frame(1.0f / 60, [&] { overlay.draw(ui, layout, kAddress, {}, thumbs); });
    EXPECT_EQ(overlay.qr.encodings, 1);
    settings.remote_qr_overlay = false;
    EXPECT_EQ(frame(1.0f / 60, [&] { overlay.draw(ui, layout, kAddress, {}, thumbs); }).changed(0, 0, kWidth, kHeight), 0);
    // The rectangle has to be reset too, or it would go on describing a code that is no longer on
    // the screen.
    EXPECT_EQ(overlay.qrOverlayRect[2], 0.0f);
}

TEST_F(OverlayPicture, AnAddressTooLongForACodeDrawsNothing) {
    RemoteControl remote(nullptr, nullptr);
    ui.remote = &remote;
    settings.remote_enabled = true;
    settings.remote_qr_overlay = true;
    QrOverlay overlay;
    CoverCache thumbs;
    const std::string address = "http://192.168.1.2:8765/?k=" + std::string(3000, 'x');
    // One overlay goes through both layouts with the same address. Neither the small code nor the
    // card may leave an empty plate or a rectangle behind, and the failed encoding is not repeated
    // when the layout changes.
    for (const bool party : {false, true}) {
        settings.remote_party = party;
        const Picture picture = frame(1.0f / 60, [&] { overlay.draw(ui, layout, address, {}, thumbs); });
        EXPECT_EQ(picture.changed(0, 0, kWidth, kHeight), 0) << party;
        EXPECT_EQ(overlay.qrOverlayRect[2], 0.0f) << party;
    }
    EXPECT_EQ(overlay.qr.encodings, 1);
}

TEST_F(OverlayPicture, PartyCardListsTheNextThreeTracksWithTheirGuests) {
    TempDir data{"velm_partycard"};
    TempDir files{"velm_partycard_files"};
    // The first colour belongs to the playing track, which the card does not list. Row 0 therefore
    // shows colours[1], and so on.
    const std::uint8_t colours[4][3] = {{200, 60, 60}, {230, 30, 30}, {30, 200, 40}, {240, 200, 20}};
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 4; ++i) {
        const auto folder = files / ("album" + std::to_string(i));
        std::filesystem::create_directories(folder);
        writeCover(folder / "cover.png", colours[i][0], colours[i][1], colours[i][2]);
        paths.push_back(folder / ("Titel " + std::to_string(i) + ".wav"));
        ASSERT_TRUE(test::writeWav(paths.back(), std::vector<float>(4800 * 2, 0.1f), 48000, 2));
    }
    MediaController media(data.path(), PlayerOutput::Offline);
    ASSERT_EQ(media.addPaths(paths, true), 4u);
    media.update();
    RemoteControl remote(nullptr, nullptr);
    remote.wishes.push_back({paths[2], "phone-1", "Lena", 0});
    const ui::WishedBy wishedBy = [&](const std::filesystem::path& path) { return remote.wishedBy(path); };
    ui.media = &media;
    ui.remote = &remote;
    settings.remote_enabled = true;
    settings.remote_qr_overlay = true;
    settings.remote_party = true;
    settings.remote_party_card = true;
    settings.remote_qr_corner = 3;

    QrOverlay overlay;
    CoverCache thumbs;
    // Until the three thumbnails are uploaded.
    for (int i = 0; i < 500; ++i) {
        frame(1.0f / 60, [&] { overlay.draw(ui, layout, kAddress, wishedBy, thumbs); });
        // The thumbnails are loaded beside the frames, so drawing goes on until all three have a
        // texture, for 500 rounds at most. Without them the colour checks on the rows would fail.
        if (thumbs.get(paths[1]) != 0 && thumbs.get(paths[2]) != 0 && thumbs.get(paths[3]) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const Picture picture = frame(1.0f / 60, [&] { overlay.draw(ui, layout, kAddress, wishedBy, thumbs); });
    save(picture, "party-card");
    const auto& rect = overlay.qrOverlayRect;
    ASSERT_GT(rect[2], rect[0]);
    // 720 / 1000 gives u = 0.72, so the margin of 36 u is 25.92 and the card's right edge lies at
    // 1254.08.
    const float u = ui::cardUnit(1, kHeight);
    EXPECT_NEAR(rect[2], kWidth - 36 * u, 0.01);
    EXPECT_EQ(QrOverlay::upcoming(&media, wishedBy).size(), 3u);

    // Each row's cover at its place, in its own colour (rows start 48 u below the card's top).
    const int coverLeft = static_cast<int>(rect[0] + 22 * u);
    for (int row = 0; row < 3; ++row) {
        // Rows are 70 u apart, and the cover sits 9 u below the top of its row, 52 u or 37 pixels
        // wide. Four pixels are left out on each side, so 29 × 29 = 841 are looked at and more
        // than 400 must match.
        const int top = static_cast<int>(rect[1] + 48 * u + static_cast<float>(row) * 70 * u + 9 * u);
        const auto& c = colours[row + 1];
        const auto same = [&c](const Rgb& p) {
            return std::abs(p.r - c[0]) < 12 && std::abs(p.g - c[1]) < 12 && std::abs(p.b - c[2]) < 12;
        };
        EXPECT_GT(picture.matching(coverLeft + 4, top + 4, coverLeft + static_cast<int>(52 * u) - 4,
                                   top + static_cast<int>(52 * u) - 4, same),
                  400)
            << "row " << row;
    }
    // The guest's pill in the second row: the accent blue at the right edge of the card.
    const int pillRow = static_cast<int>(rect[1] + 48 * u + 70 * u);
    // The background is bluish as well, 84 against a red of 36, and only the lower limit of 90 for
    // blue keeps it out.
    const auto pillBlue = [](const Rgb& p) { return p.b > p.r + 30 && p.b > 90; };
    EXPECT_GT(picture.matching(static_cast<int>(rect[2] - 22 * u - 120 * u), pillRow,
                               static_cast<int>(rect[2] - 22 * u), pillRow + static_cast<int>(70 * u), pillBlue),
              100);
    // This area ends two pixels above the second row, so the pill there cannot spill into the
    // count for the first.
    EXPECT_EQ(picture.matching(static_cast<int>(rect[2] - 22 * u - 60 * u), static_cast<int>(rect[1] + 48 * u),
                               static_cast<int>(rect[2] - 22 * u), pillRow - 2, pillBlue),
              0)
        << "no pill in the first row";
    // The card panel is darker than the picture, and the code below the list reads back.
    const auto dark = [](const Rgb& p) { return p.r < 20 && p.g < 25 && p.b < 40; };
    EXPECT_GT(picture.matching(static_cast<int>(rect[0]) + 20, static_cast<int>(rect[1]) + 10,
                               static_cast<int>(rect[0]) + 60, static_cast<int>(rect[1]) + 20, dark),
              300);
    const float n = static_cast<float>(overlay.qr.size);
    // Modules are a whole number of pixels, so the plate shrinks to fit: about 108 pixels for 33 +
    // 8 modules gives 2 pixels each and a plate of 82. Sampling with the unrounded 108 would miss
    // the modules.
    const float plate = std::floor(std::floor(150 * u) / (n + 8)) * (n + 8);
    // Down from the card's top: 48 u of heading, three rows of 70 u, then 16 u, one pixel that
    // does not scale with u, and 18 u. At u = 0.72 this is about 211 pixels.
    const float qrTop = rect[1] + 48 * u + 3 * 70 * u + 16 * u + 1 + 18 * u;
    const auto reference = qrcodegen::QrCode::encodeText(kAddress, qrcodegen::QrCode::Ecc::MEDIUM);
    const std::vector<bool> read = readModules(picture, rect[0] + 22 * u, qrTop, plate, reference.getSize());
    int wrong = 0;
    for (int y = 0; y < reference.getSize(); ++y) {
        for (int x = 0; x < reference.getSize(); ++x) {
            wrong += read[static_cast<std::size_t>(y * reference.getSize() + x)] != reference.getModule(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// --- Wish toasts --------------------------------------------------------------------------------

TEST_F(OverlayPicture, WishToastSlidesInAtTheTopCentre) {
    TempDir files{"velm_wishtoast"};
    writeCover(files / "cover.png", 30, 200, 40);
    const auto song = files / "lied.wav";
    ASSERT_TRUE(test::writeWav(song, std::vector<float>(4800 * 2, 0.1f), 48000, 2));
    // Needed for the toast: without party mode the queue is emptied.
    settings.remote_party = true;
    WishToasts toasts;
    CoverCache thumbs;
    // The thumbnail is loaded before the wish is shown, so the round cover is there from the
    // toast's first frame and does not depend on loading speed.
    for (int i = 0; i < 500 && thumbs.get(song) == 0; ++i) {
        thumbs.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    toasts.show("Lena", "Nachtfahrt", "Die Band", song, 1);
    Picture picture;
    // One second is past the fade-in of 0.35 s and well before the fade-out, so the toast stands
    // still at full opacity.
    for (int f = 0; f < 60; ++f) picture = frame(1.0f / 60, [&] { toasts.draw(ui, layout, thumbs); });
    save(picture, "wish-toast");
    const float u = ui::cardUnit(1, kHeight);
    // At u = 0.72 the toast covers rows 24 to 77, and the checks below are limited to that band.
    const int top = static_cast<int>(34 * u);
    const int bottom = static_cast<int>(34 * u + 74 * u);
    EXPECT_GT(picture.changed(kWidth / 4, top, 3 * kWidth / 4, bottom), 5000);
    EXPECT_EQ(picture.changed(0, kHeight / 2, kWidth, kHeight), 0);
    const auto green = [](const Rgb& p) { return p.g > 170 && p.r < 60 && p.b < 70; };
    EXPECT_GT(picture.matching(0, top, kWidth, bottom, green), 500) << "the round cover";
    // White text has too much red to pass and the cover too little blue, so the count comes from
    // the name alone. Thin letters have few pixels of full colour, hence the low minimum.
    const auto accent = [](const Rgb& p) { return p.b > 200 && p.r < 160 && p.g > 120; };
    EXPECT_GT(picture.matching(0, top, kWidth, bottom, accent), 15) << "the guest's name in the accent colour";
    // After 5.5 s it is gone.
    for (int f = 0; f < 300; ++f) picture = frame(1.0f / 60, [&] { toasts.draw(ui, layout, thumbs); });
    EXPECT_TRUE(toasts.wishToasts.empty());
    EXPECT_EQ(picture.changed(0, 0, kWidth, kHeight), 0);
}

}  // namespace
}  // namespace velm

// The now-playing cover loader with stand-in loaders: what a request keeps and drops, how results
// arrive, and that no frame waits for a loader that is still busy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "online/CoverSearch.h"
#include "online/StandIns.h"
#include "render/Gl.h"
#include "render/PictureFixtures.h"
#include "ui/CoverArt.h"
#include "ui/CoverFixtures.h"
#include "ui/NowPlayingTracker.h"

namespace velm {
namespace {

using namespace std::chrono_literals;
using test::Rgb;

CoverArt::Loader bytesLoader(std::vector<std::uint8_t> bytes, std::atomic<int>* calls = nullptr) {
    return [bytes = std::move(bytes), calls](const std::atomic<bool>&) {
        if (calls) ++*calls;
        return bytes;
    };
}

// A loader that runs until the test opens `gate` (or for 5 s), whatever the cancel flag says.
CoverArt::Loader gatedLoader(const std::atomic<bool>& gate, std::atomic<bool>& running) {
    return [&gate, &running](const std::atomic<bool>&) {
        running = true;
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (!gate && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
        return std::vector<std::uint8_t>{};
    };
}

float luminance(const Color3& colour) {
    return 0.2126f * colour.r + 0.7152f * colour.g + 0.0722f * colour.b;
}

class CoverArtTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(test::coverGlContext(), nullptr) << "no OpenGL context (is DISPLAY set?)"; }

    // Polls update like the frame loop until it reports an upload.
    bool arrives(CoverArt& cover) {
        return test::waitFor([&] { return cover.update(); });
    }
    // Polls until the running request has delivered, whatever it delivered.
    void settle(CoverArt& cover) {
        EXPECT_TRUE(test::waitFor([&] {
            cover.update();
            return !cover.pending.valid();
        }));
    }

    const std::vector<std::uint8_t> red = test::solidPng(40, 20, {220, 20, 20});
    const std::vector<std::uint8_t> blue = test::solidPng(30, 30, {20, 20, 220});
};

TEST_F(CoverArtTest, SameKeyTwiceStartsOneTask) {
    CoverArt cover;
    std::atomic<int> calls{0};
    cover.request("file:a", bytesLoader(red, &calls));
    cover.request("file:a", bytesLoader(blue, &calls));
    ASSERT_TRUE(arrives(cover));
    cover.request("file:a", bytesLoader(blue, &calls));
    EXPECT_FALSE(cover.pending.valid());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(cover.current.width, 40);
    EXPECT_EQ(cover.current.height, 20);
    EXPECT_TRUE(glIsTexture(cover.current.texture.get()));
    EXPECT_GT(cover.colors[2].r, cover.colors[2].b);  // the colours are the red cover's
}

// Covers in files are often far larger than anything shows them; each one is held as a texture with
// its mip chain and once more as the transition's copy, so a large one is scaled down before the
// upload. Its shape and its colours stay.
TEST_F(CoverArtTest, LargeCoverIsScaledDownKeepingItsShapeAndColours) {
    struct Case {
        int width, height, expectWidth, expectHeight;
    };
    // Long thin pictures: over the limit on one side, yet few pixels to decode and scale.
    constexpr int kMax = CoverArt::kMaxSide;
    for (const Case& c : {Case{3 * kMax, 96, kMax, 32}, Case{64, 2 * kMax, 32, kMax}, Case{kMax, 60, kMax, 60}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        CoverArt cover;
        cover.request("big", bytesLoader(test::solidPng(c.width, c.height, {220, 20, 20})));
        ASSERT_TRUE(arrives(cover));
        EXPECT_EQ(cover.current.width, c.expectWidth);
        EXPECT_EQ(cover.current.height, c.expectHeight);
        GLint width = 0;
        gl::bindScratch(cover.current.texture.get());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, c.expectWidth);
        EXPECT_GT(cover.colors[2].r, cover.colors[2].b);
    }
}

// Shops sell covers of 3000 x 3000 pixels and more: the now-playing cover shows at the largest size
// covers are shown at, with the colours of the picture (for the renderer and the room lights).
TEST_F(CoverArtTest, CoversOfShopSizeShowWithTheirColours) {
    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
        {"progressive JPEG 3000x3000", test::gradientJpeg(3000, 3000, {true, true})},
        {"RGBA PNG 3500x3500", test::gradientPng(3500, 3500)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        CoverArt cover;
        cover.request(name, bytesLoader(bytes));
        ASSERT_TRUE(test::waitFor([&] { return cover.update(); }, 30s));
        EXPECT_EQ(cover.current.width, CoverArt::kMaxSide);
        EXPECT_EQ(cover.current.height, CoverArt::kMaxSide);
        // The gradient runs from dark blue to a bright red-green: three different colours, none white.
        EXPECT_LT(luminance(cover.colors[0]), luminance(cover.colors[2]));
        for (const Color3& colour : cover.colors) EXPECT_FALSE(colour.r == 1 && colour.g == 1 && colour.b == 1);
    }
}

TEST_F(CoverArtTest, NewKeyMakesTheShownCoverThePreviousOne) {
    CoverArt cover;
    cover.request("a", bytesLoader(red));
    ASSERT_TRUE(arrives(cover));
    const GLuint shown = cover.current.texture.get();

    std::atomic<bool> gate{false};
    std::atomic<bool> running{false};
    cover.request("b", gatedLoader(gate, running));
    EXPECT_EQ(cover.previous.texture.get(), shown);
    EXPECT_EQ(cover.current.texture.get(), 0u);
    // A second new key before anything arrived keeps the cover from before the first.
    cover.request("c", bytesLoader(blue));
    EXPECT_EQ(cover.previous.texture.get(), shown);
    ASSERT_TRUE(arrives(cover));
    EXPECT_EQ(cover.current.width, 30);
    EXPECT_EQ(cover.previous.texture.get(), shown);

    cover.releasePrevious();
    EXPECT_EQ(cover.previous.texture.get(), 0u);
    EXPECT_FALSE(glIsTexture(shown));
    gate = true;
}

TEST_F(CoverArtTest, NothingOrNoPictureKeepsTheColours) {
    CoverArt cover;
    EXPECT_EQ(cover.colors, CoverArt::whiteColors());
    cover.request("empty", bytesLoader({}));
    settle(cover);
    EXPECT_EQ(cover.colors, CoverArt::whiteColors());

    cover.request("red", bytesLoader(red));
    ASSERT_TRUE(arrives(cover));
    const auto redColors = cover.colors;
    for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'n', 'o', 'p', 'e'}}) {
        cover.request("nothing" + std::to_string(bytes.size()), bytesLoader(bytes));
        settle(cover);
        EXPECT_EQ(cover.current.texture.get(), 0u);
        EXPECT_EQ(cover.colors, redColors);
        EXPECT_FALSE(cover.update());
    }
}

TEST_F(CoverArtTest, LoaderThatThrowsGivesNoCover) {
    CoverArt cover;
    cover.request("red", bytesLoader(red));
    ASSERT_TRUE(arrives(cover));
    const auto redColors = cover.colors;
    cover.request("throws", [](const std::atomic<bool>&) -> std::vector<std::uint8_t> {
        throw std::runtime_error("disk gone");
    });
    settle(cover);
    cover.request("throws anything", [](const std::atomic<bool>&) -> std::vector<std::uint8_t> { throw 42; });
    settle(cover);
    EXPECT_EQ(cover.current.texture.get(), 0u);
    EXPECT_EQ(cover.colors, redColors);
    // The loader is still usable afterwards.
    cover.request("blue", bytesLoader(blue));
    EXPECT_TRUE(arrives(cover));
}

TEST_F(CoverArtTest, SlowLoaderIsCancelledAndNoFrameWaitsForIt) {
    CoverArt cover;
    std::atomic<bool> sawCancel{false};
    cover.request("download", [&sawCancel](const std::atomic<bool>& cancel) {
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (!cancel && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
        sawCancel = cancel.load();
        return std::vector<std::uint8_t>{};
    });
    const std::shared_ptr<std::atomic<bool>> flag = cover.cancel;
    cover.clear();
    EXPECT_TRUE(flag->load());
    EXPECT_TRUE(cover.key.empty());
    EXPECT_TRUE(test::waitFor([&] {
        cover.update();
        return cover.parkedTasks() == 0;
    }));
    EXPECT_TRUE(sawCancel);

    // A loader that does not look at the flag (a slow disk) is parked: request and clear return at once.
    std::atomic<bool> gate{false};
    std::atomic<bool> running{false};
    cover.request("slow disk", gatedLoader(gate, running));
    ASSERT_TRUE(test::waitFor([&] { return running.load(); }));
    const auto start = std::chrono::steady_clock::now();
    cover.request("next", bytesLoader(red));
    cover.clear();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // the gate stays shut far longer
    EXPECT_GE(cover.parkedTasks(), 1u);
    gate = true;
    EXPECT_TRUE(test::waitFor([&] {
        cover.update();
        return cover.parkedTasks() == 0;
    }));
}

TEST_F(CoverArtTest, EmptyLoaderStoresTheKeyOnly) {
    CoverArt cover;
    std::atomic<int> calls{0};
    cover.request("k", CoverArt::Loader());
    EXPECT_FALSE(cover.pending.valid());
    cover.request("k", bytesLoader(red, &calls));
    EXPECT_FALSE(cover.pending.valid());
    cover.clear();
    cover.request("k", bytesLoader(red, &calls));
    EXPECT_TRUE(arrives(cover));
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(CoverArtTest, RadioSongCoverComesFromTheOnlineSearch) {
    test::CoverService service;
    const std::vector<std::uint8_t> picture = blue;
    service.picture = [&picture](const test::ReceivedRequest&) {
        return test::answer(200, "image/png", std::string(picture.begin(), picture.end()));
    };
    service.search = [&service](const test::ReceivedRequest&) {
        return test::jsonAnswer(R"({"resultCount":1,"results":[{"wrapperType":"track","artistName":"Band",)"
                                R"("artworkUrl100":")" + service.server.url("/art/100x100bb.png") + "\"}]}");
    };
    const WebEndpoint endpoint = service.endpoint();
    const CoverSearch search = [endpoint](const std::string& artist, const std::string& title,
                                          const std::atomic<bool>& cancel) {
        return detail::fetchCoverOnlineAt(endpoint, artist, title, cancel);
    };
    MergedNowPlaying merged =
        mergeNowPlaying(PlayerView{NowPlaying{2, "Band - Hit", "Station", "", ""}, 1, 0, 0}, {}, true, 0, search);
    CoverArt cover;
    cover.request(merged.coverKey, std::move(merged.coverLoader));
    ASSERT_TRUE(arrives(cover));
    EXPECT_EQ(cover.current.width, 30);
    EXPECT_GT(cover.colors[2].b, cover.colors[2].r);
}

TEST_F(CoverArtTest, DestroyingDuringADownloadCancelsIt) {
    test::LoopbackServer stalling([](const test::ReceivedRequest&) { return test::stall(); });
    const WebEndpoint endpoint{stalling.url(""), 60};
    const auto start = std::chrono::steady_clock::now();
    {
        CoverArt cover;
        cover.request("radio:a\nb", [endpoint](const std::atomic<bool>& cancel) {
            return detail::fetchCoverOnlineAt(endpoint, "a", "b", cancel);
        });
        ASSERT_TRUE(test::waitFor([&] { return stalling.connections() > 0; }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
}  // namespace velm

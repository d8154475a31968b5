// The thumbnail cache with real files and pictures served on 127.0.0.1: sizes, keys, eviction,
// the job queue's order and limit, and that a trickling server can neither hold a job for long nor
// keep the cache (and the program) from ending.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/TagFixtures.h"
#include "render/Gl.h"
#include "render/PictureFixtures.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "ui/CoverCache.h"
#include "ui/CoverFixtures.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

// An audio file (its content does not matter here) with a cover picture beside it.
fs::path fileWithCover(const TempDir& root, const std::string& name, int width, int height) {
    const fs::path folder = root / name;
    fs::create_directories(folder);
    std::ofstream(folder / "track.mp3") << "not really audio";
    if (width > 0) test::writeSolidPng(folder / "cover.png", width, height, {10, 200, 30});
    return folder / "track.mp3";
}

test::Reply pictureReply(const std::vector<std::uint8_t>& png) {
    return test::answer(200, "image/png", std::string(png.begin(), png.end()));
}

class CoverCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(test::coverGlContext(), nullptr) << "no OpenGL context (is DISPLAY set?)"; }

    // Runs frames until the key's texture is there; its name, 0 when it never came.
    std::uint32_t loaded(CoverCache& cache, const std::function<std::uint32_t()>& get,
                         std::chrono::milliseconds limit = 10s) {
        std::uint32_t texture = 0;
        test::waitFor(
            [&] {
                cache.update();
                texture = get();
                return texture != 0;
            },
            limit);
        return texture;
    }

    // A bound for waits on a whole queue of downloads: each ends as soon as its condition holds, and
    // 400 downloads in a sanitizer build on a machine running the whole suite take tens of seconds.
    static constexpr std::chrono::milliseconds kQueueLimit = 90s;

    TempDir files{"velm_covercache"};
    const std::vector<std::uint8_t> png = test::solidPng(8, 8, {200, 100, 0});
};

TEST_F(CoverCacheTest, FileCoversArriveShrunkToThumbnails) {
    struct Case {
        int width;
        int height;
        int thumbWidth;
        int thumbHeight;
    };
    CoverCache cache;
    for (const Case& c : {Case{640, 480, 160, 120}, Case{1000, 3, 160, 1}, Case{100, 150, 100, 150}, Case{160, 160, 160, 160}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const fs::path file = fileWithCover(files, std::to_string(c.width) + "x" + std::to_string(c.height), c.width, c.height);
        EXPECT_EQ(cache.get(file), 0u);
        const std::uint32_t texture = loaded(cache, [&] { return cache.get(file); });
        ASSERT_NE(texture, 0u);
        EXPECT_TRUE(glIsTexture(texture));
        const CoverCache::Entry* entry = cache.entry(CoverCache::fileKey(file));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->image.width, c.thumbWidth);
        EXPECT_EQ(entry->image.height, c.thumbHeight);
    }
}

// Shops sell covers of 3000 x 3000 pixels and more: embedded in a file's tag, as the picture beside it
// and behind a station's logo address, each arrives as a thumbnail (it was refused for the memory a
// full-size decoding takes).
TEST_F(CoverCacheTest, LargeCoversArriveAsThumbnails) {
    const test::Bytes jpeg = test::gradientJpeg(3000, 3000, {true, true});
    const fs::path tagged = files / "tagged.mp3";
    {
        const Bytes tag = fx::id3Tag(3, fx::id3Frame(3, "APIC", fx::apic(3, jpeg)));
        std::ofstream out(tagged, std::ios::binary);
        out.write(reinterpret_cast<const char*>(tag.data()), static_cast<std::streamsize>(tag.size()));
        out << std::string(4096, '\0');
    }
    const fs::path beside = fileWithCover(files, "beside", 0, 0);
    const test::Bytes png = test::gradientPng(3500, 3500);
    std::ofstream(beside.parent_path() / "cover.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const test::Bytes logo = test::gradientPng(2048, 2048, {4, 16});
    test::LoopbackServer server([&](const test::ReceivedRequest&) { return pictureReply(logo); });
    const std::string url = server.url("/logo.png");

    CoverCache cache;
    const std::vector<std::pair<std::string, std::function<std::uint32_t()>>> cases = {
        {"progressive JPEG 3000x3000 in the tag", [&] { return cache.get(tagged); }},
        {"RGBA PNG 3500x3500 beside the file", [&] { return cache.get(beside); }},
        {"16-bit PNG 2048x2048 behind a logo address", [&] { return cache.getUrl(url); }},
    };
    for (const auto& [name, get] : cases) {
        SCOPED_TRACE(name);
        ASSERT_NE(loaded(cache, get, 30s), 0u);
    }
    for (const std::string& key : {CoverCache::fileKey(tagged), CoverCache::fileKey(beside), "url:" + url}) {
        const CoverCache::Entry* entry = cache.entry(key);
        ASSERT_NE(entry, nullptr) << key;
        EXPECT_EQ(entry->image.width, CoverCache::kThumbnailSide) << key;
        EXPECT_EQ(entry->image.height, CoverCache::kThumbnailSide) << key;
    }
}

TEST_F(CoverCacheTest, MissingPictureStaysAtZeroAndIsNotAskedForAgain) {
    test::LoopbackServer server([](const test::ReceivedRequest&) { return test::answer(404, "text/plain", "gone"); });
    CoverCache cache;
    const fs::path bare = fileWithCover(files, "bare", 0, 0);
    const std::string url = server.url("/logo.png");
    const auto frame = [&] {
        cache.update();
        EXPECT_EQ(cache.get(bare), 0u);
        EXPECT_EQ(cache.getUrl(url), 0u);
    };
    // The one request may take a while to arrive on a loaded machine; fifty frames after it must not
    // ask again.
    ASSERT_TRUE(test::waitFor([&] {
        frame();
        return !server.requests().empty();
    }, 30s));
    for (int i = 0; i < 50; ++i) {
        frame();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_NE(cache.entry(CoverCache::fileKey(bare)), nullptr);
}

TEST_F(CoverCacheTest, OnlyLowerCaseWebAddressesAreLoaded) {
    test::LoopbackServer server([this](const test::ReceivedRequest&) { return pictureReply(png); });
    CoverCache cache;
    for (const std::string& url : {std::string(), std::string("ftp://127.0.0.1/a.png"), std::string("HTTP://127.0.0.1/a.png"),
                                   std::string("Https://127.0.0.1/a.png"), std::string("file:///etc/passwd"),
                                   std::string("http:/127.0.0.1/a.png"), std::string("127.0.0.1/a.png")}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(cache.getUrl(url), 0u);
        EXPECT_EQ(cache.size(), 0u);
    }
    const std::string url = server.url("/logo.png");
    ASSERT_NE(loaded(cache, [&] { return cache.getUrl(url); }), 0u);
    EXPECT_NE(cache.entry("url:" + url), nullptr);
    EXPECT_EQ(cache.entry("url:" + url)->image.width, 8);
}

TEST_F(CoverCacheTest, TheKeyBeyond160EvictsTheLeastRecentlyUsed) {
    test::LoopbackServer server([this](const test::ReceivedRequest&) { return pictureReply(png); });
    CoverCache cache;
    const std::string first = server.url("/first.png");
    const std::uint32_t texture = loaded(cache, [&] { return cache.getUrl(first); });
    ASSERT_NE(texture, 0u);
    std::vector<fs::path> others;
    for (int i = 0; i < 160; ++i) others.push_back(files / ("none" + std::to_string(i) + ".mp3"));
    for (int i = 0; i < 159; ++i) cache.get(others[static_cast<std::size_t>(i)]);
    cache.getUrl(first);  // used again: the oldest of the others is now the least recently used
    cache.get(others[159]);
    EXPECT_EQ(cache.size(), 160u);
    EXPECT_NE(cache.entry("url:" + first), nullptr);
    EXPECT_EQ(cache.entry(CoverCache::fileKey(others[0])), nullptr);

    // Behind `first` now: the newest other, before it the 158 older ones, which new keys push out first.
    for (int i = 0; i < 158; ++i) cache.get(files / ("new" + std::to_string(i) + ".mp3"));
    EXPECT_NE(cache.entry("url:" + first), nullptr);
    cache.get(files / "the last straw.mp3");
    EXPECT_EQ(cache.size(), 160u);
    EXPECT_EQ(cache.entry("url:" + first), nullptr);
    EXPECT_FALSE(glIsTexture(texture));
}

TEST_F(CoverCacheTest, FiveHundredKeysKeepTheNewest400ServedLastInFirstOut) {
    auto holding = std::make_unique<test::LoopbackServer>([](const test::ReceivedRequest&) { return test::stall(); });
    test::LoopbackServer logos([](const test::ReceivedRequest&) { return test::answer(404, "text/plain", "no"); });
    CoverCache cache;
    cache.getUrl(holding->url("/busy.png"));  // keeps the worker in one download
    ASSERT_TRUE(test::waitFor([&] { return holding->connections() > 0; }));
    for (int i = 0; i < 500; ++i) cache.getUrl(logos.url("/" + std::to_string(i)));
    holding.reset();  // the download ends, the worker goes on with the queue
    ASSERT_TRUE(test::waitFor([&] { return logos.requests().size() >= 400; }, kQueueLimit));
    std::this_thread::sleep_for(200ms);
    const std::vector<test::ReceivedRequest> requests = logos.requests();
    ASSERT_EQ(requests.size(), 400u);
    for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].path, "/" + std::to_string(499 - i));
}

TEST_F(CoverCacheTest, DroppedJobDropsItsEntrySoTheNextGetQueuesAgain) {
    auto holding = std::make_unique<test::LoopbackServer>([](const test::ReceivedRequest&) { return test::stall(); });
    test::LoopbackServer pictures([this](const test::ReceivedRequest&) { return pictureReply(png); });
    test::LoopbackServer logos([](const test::ReceivedRequest&) { return test::answer(404, "text/plain", "no"); });
    CoverCache cache;
    cache.getUrl(holding->url("/busy.png"));
    ASSERT_TRUE(test::waitFor([&] { return holding->connections() > 0; }));

    // Ten covers stay on screen (asked for every frame) while 391 others scroll past: the queue
    // overflows and drops the job of the oldest visible one.
    std::vector<std::string> visible;
    for (int i = 0; i < 10; ++i) visible.push_back(pictures.url("/visible" + std::to_string(i) + ".png"));
    for (int frame = 0; frame < 391; ++frame) {
        for (const std::string& url : visible) cache.getUrl(url);
        cache.getUrl(logos.url("/scrolled" + std::to_string(frame)));
    }
    EXPECT_EQ(cache.entry("url:" + visible[0]), nullptr);
    holding.reset();

    for (const std::string& url : visible) {
        SCOPED_TRACE(url);
        EXPECT_NE(loaded(cache, [&] {
                      for (const std::string& shown : visible) cache.getUrl(shown);
                      return cache.getUrl(url);
                  },
                         kQueueLimit),
                  0u);
    }
}

TEST_F(CoverCacheTest, ForgetReadsTheFileAgain) {
    CoverCache cache;
    const fs::path file = fileWithCover(files, "edited", 100, 100);
    const std::uint32_t before = loaded(cache, [&] { return cache.get(file); });
    ASSERT_NE(before, 0u);
    test::writeSolidPng(file.parent_path() / "cover.png", 50, 40, {1, 2, 3});
    EXPECT_EQ(cache.get(file), before);  // cached until told
    cache.forget(file);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(glIsTexture(before));
    cache.forget(file);  // twice is harmless
    ASSERT_NE(loaded(cache, [&] { return cache.get(file); }), 0u);
    EXPECT_EQ(cache.entry(CoverCache::fileKey(file))->image.width, 50);
    EXPECT_EQ(cache.entry(CoverCache::fileKey(file))->image.height, 40);
}

TEST_F(CoverCacheTest, TricklingServerDoesNotHoldTheCacheAtExit) {
    test::LoopbackServer trickling(
        [](const test::ReceivedRequest&) { return test::trickledAnswer(200, "image/png", std::string(600, 'x'), 1000); });
    const auto start = std::chrono::steady_clock::now();
    {
        CoverCache cache;
        cache.getUrl(trickling.url("/logo.png"));
        ASSERT_TRUE(test::waitFor([&] { return trickling.connections() > 0; }));
        std::this_thread::sleep_for(1500ms);  // a byte or two has come
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);  // the answer would take ten minutes
}

TEST_F(CoverCacheTest, TricklingDownloadEndsAfterItsTimeLimit) {
    test::LoopbackServer trickling(
        [](const test::ReceivedRequest&) { return test::trickledAnswer(200, "image/png", std::string(600, 'x'), 900); });
    test::LoopbackServer pictures([this](const test::ReceivedRequest&) { return pictureReply(png); });
    CoverCache cache;
    cache.getUrl(trickling.url("/logo.png"));
    ASSERT_TRUE(test::waitFor([&] { return trickling.connections() > 0; }));
    const std::string next = pictures.url("/next.png");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NE(loaded(cache, [&] { return cache.getUrl(next); }, 60s), 0u);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GT(waited, 15s);
    EXPECT_LT(waited, 30s);
    EXPECT_EQ(cache.getUrl(trickling.url("/logo.png")), 0u);  // cut off: no picture
}

}  // namespace
}  // namespace velm

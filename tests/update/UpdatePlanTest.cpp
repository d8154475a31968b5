// The download plan, unpacking of frames the zstd program made, and downloads from a loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "UpdateFixture.h"
#include "support/LoopbackServer.h"
#include "update/UpdatePlan.h"

namespace velm::update {
namespace {

using test::Bytes;
using test::bytesOf;

// Strings of 128 characters, the length of a SHA-512 in hex: kOld is the installed content, kNew
// the content the update wants, kOther a version that is not installed.
const std::string kOld(128, '1');
const std::string kNew(128, '2');
const std::string kOther(128, '3');

// The entries differ only in their patches until a test changes the path. Their whole file takes
// 1000 bytes packed, which is the size a patch has to beat.
FileEntry fileWithPatches(std::vector<PatchEntry> patches) {
    return {"bin/velmoria", 10, kNew, "full.zst", 1000, false, std::move(patches)};
}

TEST(PlanUpdate, ChoosesNothingThePatchOrTheWholeFile) {
    PlatformEntry platform;
    // The 10-byte patch is the smallest but starts from a hash that is not installed, so it must
    // not win. Of the two with 400 bytes the first one listed is expected.
    platform.files.push_back(fileWithPatches({{kOld, "big.patch", 500}, {kOld, "small.patch", 400},
                                              {kOld, "small2.patch", 400}, {kOther, "other.patch", 10}}));
    platform.files.push_back(fileWithPatches({{kOld, "same.patch", 1000}}));
    // The 1-byte patch is never used, because this file already has the wanted hash: three entries
    // give two steps.
    platform.files.push_back(fileWithPatches({{kOld, "p", 1}}));
    platform.files[1].path = "lib/a";
    platform.files[2].path = "lib/current";
    std::map<std::string, std::string> installed{{"bin/velmoria", kOld}, {"lib/a", kOld}, {"lib/current", kNew}};
    // For a path missing from the map, operator[] returns an empty string, which here means that
    // the file is not installed.
    const auto steps = planUpdate(platform, [&](const std::string& path) { return installed[path]; });
    ASSERT_EQ(steps.size(), 2u);
    // A step points into platform.files, so the platform must outlive the steps and its file list
    // must not be reallocated meanwhile.
    EXPECT_EQ(steps[0].file, &platform.files[0]);
    EXPECT_TRUE(steps[0].patch);
    EXPECT_EQ(steps[0].url, "small.patch");
    EXPECT_EQ(steps[0].limit, 400u);
    EXPECT_FALSE(steps[1].patch);  // a patch as large as the file is not worth it
    EXPECT_EQ(steps[1].url, "full.zst");
    EXPECT_EQ(steps[1].limit, 1000u);

    installed = {{"bin/velmoria", kOther + "x"}};  // a foreign hash, and no installed files at all
    const auto foreign = planUpdate(platform, [&](const std::string& path) { return installed[path]; });
    // lib/current needs a step now too, since its hash is no longer known.
    ASSERT_EQ(foreign.size(), 3u);
    for (const auto& step : foreign) EXPECT_FALSE(step.patch);

    installed = {{"bin/velmoria", kNew}, {"lib/a", kNew}, {"lib/current", kNew}};
    EXPECT_TRUE(planUpdate(platform, [&](const std::string& path) { return installed[path]; }).empty());
}

class Unpack : public ::testing::Test {
protected:
    void SetUp() override {
        content_ = test::sampleText(300000, 1);
        test::writeText(dir_ / "new", content_);
        frame_ = test::zstdFile(dir_ / "new", dir_ / "new.zst");
    }

    // Unpacks into a buffer that already holds three bytes, so a failure that left old bytes
    // behind would show. The result goes to text_, which holds only the latest call's output.
    std::string unpackText(const std::string& data, const std::string& prefix = "") {
        Bytes out{1, 2, 3};
        const std::string error = unpack(bytesOf(data), bytesOf(prefix), out);
        if (!error.empty()) {
            EXPECT_TRUE(out.empty()) << error;
        }
        text_ = std::string(out.begin(), out.end());
        return error;
    }

    test::TempDir dir_;
    std::string content_;
    std::string frame_;
    std::string text_;
};

TEST_F(Unpack, WholeFileAndPatch) {
    EXPECT_EQ(unpackText(frame_), "");
    EXPECT_EQ(text_, content_);

    std::string old = content_;
    // Old and new differ in 5000 of 300000 bytes, so the patch has to be far smaller than the
    // whole frame.
    old.replace(1000, 5000, test::sampleText(5000, 2));
    test::writeText(dir_ / "old", old);
    const std::string patch = test::zstdPatch(dir_ / "old", dir_ / "new", dir_ / "new.patch");
    EXPECT_LT(patch.size(), frame_.size() / 4);
    EXPECT_EQ(unpackText(patch, old), "");
    EXPECT_EQ(text_, content_);

    // Without the right old file the patch fails or yields other bytes.
    const std::string wrong = unpackText(patch, test::sampleText(old.size(), 9));
    // The wrong prefix has the right length and differs only in its bytes. Both outcomes are
    // accepted here, while a missing prefix must give an error.
    EXPECT_TRUE(!wrong.empty() || text_ != content_);
    EXPECT_NE(unpackText(patch), "");
}

TEST_F(Unpack, RefusesBrokenFrames) {
    // Reading from a pipe, zstd does not know the length in advance and writes a header without
    // the content size, which unpack refuses.
    ASSERT_TRUE(test::run("cat " + test::quoted(dir_ / "new") + " | zstd -q -c > " + test::quoted(dir_ / "nosize.zst")));
    const std::string noSize = test::readFile(dir_ / "nosize.zst");
    // A header that declares 2^28 + 1 bytes.
    const std::string tooLarge("\x28\xb5\x2f\xfd\xc0\x58\x01\x00\x00\x10\x00\x00\x00\x00", 14);
    std::string empty;
    test::writeText(dir_ / "empty", "");
    const std::string emptyFrame = test::zstdFile(dir_ / "empty", dir_ / "empty.zst");

    // The data must be exactly one frame: a second complete frame or a single stray byte is
    // refused just like a frame cut in half.
    const struct {
        std::string data;
        const char* error;
    } cases[] = {
        {"", "Kein gültiges Update-Paket"},
        {"not zstd at all", "Kein gültiges Update-Paket"},
        {noSize, "Kein gültiges Update-Paket"},
        {tooLarge, "Update-Datei zu groß"},
        {frame_ + frame_, "Update-Paket beschädigt"},
        {frame_ + "x", "Update-Paket beschädigt"},
        {frame_.substr(0, frame_.size() / 2), "Update-Paket beschädigt"},
    };
    for (const auto& c : cases) EXPECT_EQ(unpackText(c.data), c.error) << c.data.size();
    // An empty file is valid content: no error and zero bytes.
    EXPECT_EQ(unpackText(emptyFrame), "");
    EXPECT_EQ(text_, "");
}

TEST_F(Unpack, FrameThatEndsEarlyOrLiesAboutItsSize) {
    // Cut inside the last block: the frame size reads fine, decoding cannot finish.
    std::string cut = frame_;
    // Flips four bits and keeps the length. The zstd program ends a frame with a 4-byte checksum
    // by default, so this is the last byte before it.
    cut[cut.size() - 5] ^= 0x55;
    const std::string broken = unpackText(cut);
    EXPECT_NE(broken, "");

    // A declared size larger than the content: a 1-byte size field in a single-segment frame.
    test::writeText(dir_ / "small", "hello world");
    std::string small = test::zstdFile(dir_ / "small", dir_ / "small.zst");
    // Both assertions guard the edit below: byte 5 is the size field only with this header layout,
    // and 11 is the length of "hello world".
    ASSERT_EQ(static_cast<unsigned char>(small[4]) & 0xc0, 0);  // descriptor: 1-byte size
    ASSERT_EQ(static_cast<unsigned char>(small[5]), 11);
    small[5] = 12;
    const std::string wrongSize = unpackText(small);
    // Either the decoder notices the mismatch itself or the comparison of sizes afterwards does.
    EXPECT_TRUE(wrongSize == "Update-Paket hat die falsche Größe" || wrongSize.starts_with("Entpacken fehlgeschlagen: "))
        << wrongSize;
}

class Download : public ::testing::Test {
protected:
    // "/moved" leads to a path that is not served, so a followed redirect ends in 404.
    test::LoopbackServer server_{[](const test::ReceivedRequest& request) {
        if (request.path == "/ten") return test::answer(200, "application/octet-stream", "0123456789");
        if (request.path == "/moved") return test::answer(302, "text/plain", "", {{"Location", "/missing"}});
        return test::answer(404, "text/plain", "nope");
    }};
    std::atomic<bool> cancel_{false};
};

TEST_F(Download, LimitStatusAndProgress) {
    Bytes out;
    std::uint64_t progress = 0;
    // The limit is inclusive: 10 bytes pass with a limit of 10 and fail with 9. The callback gets
    // increments, not running totals, so the test adds them up.
    EXPECT_EQ(download(server_.url("/ten"), 10, out, cancel_, [&](std::uint64_t n) { progress += n; }), "");
    EXPECT_EQ(std::string(out.begin(), out.end()), "0123456789");
    EXPECT_EQ(progress, 10u);
    EXPECT_EQ(download(server_.url("/ten"), 9, out, cancel_, {}), "Antwort zu groß");
    EXPECT_EQ(download(server_.url("/missing"), 100, out, cancel_, {}), "Server antwortet mit HTTP 404");
    // The reported status is that of the redirect's target, not the 302.
    EXPECT_EQ(download(server_.url("/moved"), 100, out, cancel_, {}), "Server antwortet mit HTTP 404");
    const auto requests = server_.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
    // The flag is set before the call, so even an address that worked above must report the
    // cancellation.
    cancel_ = true;
    EXPECT_EQ(download(server_.url("/ten"), 100, out, cancel_, {}), "abgebrochen");
}

}  // namespace
}  // namespace velm::update

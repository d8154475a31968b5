// velmoria-render: writes a PNG of any visual mode rendered off screen from the demo signal.
//   velmoria-render --mode ID [--frames N] [--size WxH] [--out FILE] [--no-bloom] [--trails X]
//                   [--voice] [--palette P] [--density D] [--cover JPEG-or-PNG] [--gl41]
#include "RenderHarness.h"

#include "render/CoverColors.h"
#include "render/Image.h"
#include "scenes/ModeCatalog.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Fixed step of the piece, independent of real time: the default 120 frames play two seconds.
constexpr float kFrameTime = 1.0f / 60.0f;

// Exit status 2 marks a wrong command line; failures while running return 1.
int usage() {
    std::fputs("usage: velmoria-render --mode ID [--frames N] [--size WxH] [--out FILE] [--no-bloom]\n"
               "                       [--trails X] [--voice] [--palette P] [--density D] [--cover FILE] [--gl41]\n",
               stderr);
    return 2;
}

// Decodes and uploads a cover picture and hands it with its colours to the harness.
bool loadCover(const std::string& path, velm::test::RenderHarness& harness, velm::ImageTexture& cover) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const velm::DecodedImage image = velm::decodeImage(bytes);
    // A width of 0 counts as a failed decode and leaves the harness without a cover.
    if (image.width == 0) return false;
    cover = velm::uploadImage(image);
    // The harness gets only the texture's name. The caller's cover object owns the texture and has
    // to live until the last frame is drawn.
    harness.coverTexture = cover.texture.get();
    // Width over height, so a 600 x 300 picture gives 2.
    harness.coverAspect = static_cast<float>(image.width) / static_cast<float>(image.height);
    harness.coverColors = velm::extractCoverColors(image.width, image.height, image.pixels);
    return true;
}

}  // namespace

// Options are read completely before the harness opens, because open acts on the transform
// feedback choice. The cover follows, since its upload needs the GL context.
int main(int argc, char** argv) {
    velm::test::RenderHarness harness;
    int frames = 120;
    int width = 640;
    int height = 360;
    std::string out;
    std::string coverPath;
    bool haveMode = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Looks one argument ahead and is null at the last one. Options without a value are
        // therefore tested first, and those with one skip it by advancing i.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--no-bloom") {
            harness.settings.bloom = false;
        } else if (arg == "--gl41") {
            harness.transformFeedback = true;
        } else if (arg == "--voice") {
            harness.voiceDemo = true;
        } else if (value == nullptr) {
            // Reached by a last argument that is either an option lacking its value or an unknown
            // word.
            return usage();
        } else if (arg == "--mode") {
            harness.settings.mode = std::atoi(value);
            haveMode = true;
            ++i;
        } else if (arg == "--frames") {
            // Text that is not a number reads as 0 and becomes 1, so at least one frame is drawn
            // before the picture is written.
            frames = std::max(std::atoi(value), 1);
            ++i;
        } else if (arg == "--size") {
            // Both numbers must be present and positive: 640x360 passes, while 640 alone or 0x360
            // ends in the usage text.
            if (std::sscanf(value, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) return usage();
            ++i;
        } else if (arg == "--out") {
            out = value;
            ++i;
        } else if (arg == "--trails") {
            harness.settings.trails = std::strtof(value, nullptr);
            ++i;
        } else if (arg == "--palette") {
            harness.settings.palette = std::atoi(value);
            ++i;
        } else if (arg == "--cover") {
            coverPath = value;
            ++i;
        } else if (arg == "--density") {
            harness.settings.particle_density = std::strtof(value, nullptr);
            ++i;
        } else {
            return usage();
        }
    }
    // haveMode tells a missing option from the mode the settings start with. The range check also
    // comes before modeInfo looks the mode up.
    if (!haveMode || harness.settings.mode < 0 || harness.settings.mode >= velm::kModeCount) return usage();
    if (out.empty()) out = "mode-" + std::to_string(harness.settings.mode) + ".png";
    // Keeps the picture at full resolution instead of a scale chosen by the governor.
    harness.settings.auto_resolution = false;
    if (!harness.open(width, height)) {
        std::fprintf(stderr, "velmoria-render: %s\n", harness.error.c_str());
        return 1;
    }
    // Declared after the harness, so it is destroyed first, while the harness's context still
    // exists to delete the texture.
    velm::ImageTexture cover;
    if (!coverPath.empty() && !loadCover(coverPath, harness, cover)) {
        std::fprintf(stderr, "velmoria-render: cannot read the cover %s\n", coverPath.c_str());
        return 1;
    }
    harness.coverChanged = harness.coverTexture != 0;  // the cover arrives with the first frame
    // Earlier frames build up trails and simulations; only the last one is written.
    for (int f = 0; f < frames; ++f) harness.renderFrame(kFrameTime);
    if (!harness.writePng(out)) {
        std::fprintf(stderr, "velmoria-render: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: mode %d (%s), %d frames, %dx%d\n", out.c_str(), harness.settings.mode,
                velm::modeInfo(harness.settings.mode).name, frames, width, height);
    return 0;
}

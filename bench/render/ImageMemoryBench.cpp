// Peak memory of decodeImage on large covers in every layout, at full size (shrunk to what the
// decoding memory holds) and at the largest size covers are shown: how far the process's peak
// resident size rises during one decode, next to the size of the decoded pixels and the bound
// (kMaxDecodeBytes). Each decode runs in a child of its own, so every peak starts from the same place.
// Exits with 1 when a decode rose above the bound.
//   velm_image_memory_bench            (makes its pictures with ImageMagick in a temporary folder)
#include "render/Image.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Picture {
    const char* name;
    const char* arguments;  // for ImageMagick's convert, before the output file
};

constexpr Picture kPictures[] = {
    {"grey8.png", "-size 4096x3000 gradient:black-white -colorspace Gray -depth 8 -define png:color-type=0"},
    {"grey16.png", "-size 2900x2900 gradient:black-white -colorspace Gray -depth 16 -define png:color-type=0"},
    {"rgba8.png", "-size 3500x3500 gradient:'#102030-#f0e0d0' -alpha set -depth 8 -define png:color-type=6"},
    {"rgba16.png", "-size 2048x2048 gradient:'#102030-#f0e0d0' -alpha set -depth 16 -define png:color-type=6"},
    {"adam7.png", "-size 4096x4096 gradient:'#102030-#f0e0d0' -alpha set -depth 8 -interlace PNG"},
    {"rgb.jpg", "-size 3400x3400 gradient:'#102030-#f0e0d0' -quality 80"},
    {"rgb4096.jpg", "-size 4096x4096 gradient:'#102030-#f0e0d0' -quality 95 -sampling-factor 1x1"},
    {"progressive.jpg", "-size 3000x3000 gradient:'#102030-#f0e0d0' -quality 92 -sampling-factor 1x1 -interlace JPEG"},
};

constexpr int kSides[] = {0, velm::kMaxShownSide};

long peakKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// In the child: decode once and print the figures; exit code 1 above the bound.
int measure(const std::filesystem::path& file, const char* name, int side) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const long before = peakKib();
    const velm::DecodedImage image = velm::decodeImage(bytes, side);
    const long after = peakKib();
    const double pixelsMib = static_cast<double>(image.pixels.size()) / (1024.0 * 1024.0);
    const double peakMib = static_cast<double>(after - before) / 1024.0;
    const double boundMib = static_cast<double>(velm::kMaxDecodeBytes) / (1024.0 * 1024.0);
    std::printf("%-15s %4d  %8.1f KiB file  %4dx%-4d  pixels %5.1f MiB  peak rise %5.1f MiB  (bound %.0f MiB)%s\n",
                name, side, static_cast<double>(bytes.size()) / 1024.0, image.width, image.height, pixelsMib, peakMib,
                boundMib, image.pixels.empty() ? "  nicht dekodiert" : "");
    return peakMib > boundMib ? 1 : 0;
}

}  // namespace

int main() {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velm-image-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    int status = 0;
    for (const Picture& picture : kPictures) {
        const std::filesystem::path file = folder / picture.name;
        const std::string command = std::string("convert ") + picture.arguments + " '" + file.string() + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "velm_image_memory_bench: ImageMagick failed: %s\n", command.c_str());
            status = 1;
            continue;
        }
        for (const int side : kSides) {
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) {
                const int code = measure(file, picture.name, side);
                std::fflush(stdout);
                _exit(code);
            }
            int childStatus = 0;
            waitpid(child, &childStatus, 0);
            if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) status = 1;
        }
    }
    std::filesystem::remove_all(folder);
    return status;
}

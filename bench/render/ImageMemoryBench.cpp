// Peak memory of decodeImage on pictures near the largest accepted decoding memory: how far the
// process's peak resident size rises during one decode, next to the size of the decoded pixels.
// Each picture is decoded in a child of its own, so every peak starts from the same place.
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
    {"rgb8.png", "-size 2900x2900 gradient:'#102030-#f0e0d0' -depth 8 -define png:color-type=2"},
    {"rgba8.png", "-size 4096x2048 gradient:'#102030-#f0e0d0' -alpha set -depth 8 -define png:color-type=6"},
    {"rgba16.png", "-size 1800x1800 gradient:'#102030-#f0e0d0' -alpha set -depth 16 -define png:color-type=6"},
    {"rgb.jpg", "-size 3000x3000 gradient:'#102030-#f0e0d0' -quality 80"},
    {"progressive.jpg", "-size 2200x2200 gradient:'#102030-#f0e0d0' -quality 80 -interlace JPEG"},
};

long peakKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// In the child: decode once and print the figures.
void measure(const std::filesystem::path& file, const char* name) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const long before = peakKib();
    const velm::DecodedImage image = velm::decodeImage(bytes);
    const long after = peakKib();
    const double pixelsMib = static_cast<double>(image.pixels.size()) / (1024.0 * 1024.0);
    const double peakMib = static_cast<double>(after - before) / 1024.0;
    std::printf("%-11s %8.1f KiB file  %dx%d  pixels %6.1f MiB  peak rise %6.1f MiB  (%.2f x pixels)\n", name,
                static_cast<double>(bytes.size()) / 1024.0, image.width, image.height, pixelsMib, peakMib,
                pixelsMib > 0 ? peakMib / pixelsMib : 0.0);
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
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            measure(file, picture.name);
            std::fflush(stdout);
            _exit(0);
        }
        int childStatus = 0;
        waitpid(child, &childStatus, 0);
        if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) status = 1;
    }
    std::filesystem::remove_all(folder);
    return status;
}

// The whole file path: container sniffing, bounded reads that skip pictures, durations and covers,
// on arbitrary file contents written to a private temporary file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/CoverImage.h"
#include "library/TagReader.h"

namespace {

std::filesystem::path scratchDir() {
    return std::filesystem::temp_directory_path() / ("velm-fuzz-tags-" + std::to_string(getpid()));
}

void removeScratch() {
    std::error_code error;
    std::filesystem::remove_all(scratchDir(), error);
}

// A folder of its own, so the cover search beside the file sees nothing else.
std::filesystem::path scratchFile() {
    std::filesystem::create_directories(scratchDir());
    std::atexit(removeScratch);
    return scratchDir() / "input";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path = scratchFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    velm::readTags(path);
    velm::readCoverImage(path);
    if (size >= 4) velm::mp3Duration(velm::ByteSpan(data, size), size + 1000, 100, size % 2 == 0);
    return 0;
}

// The FLAC block walk of the tag writer on arbitrary metadata: the bytes after "fLaC" form a file
// whose tags are written (in place or through a rewrite) without a backup.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/TagWriter.h"

namespace {

// The file the inputs go to, removed when the fuzzer exits.
struct Scratch {
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("velm-flacwalk-fuzz-" + std::to_string(::getpid()) + ".flac");
    ~Scratch() {
        std::error_code error;
        std::filesystem::remove(file, error);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    const std::filesystem::path& file = scratch.file;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write("fLaC", 4);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    velm::TrackTags tags;
    tags.title = "Fuzz";
    tags.track = 1;
    const bool withCover = size > 0 && (data[0] & 1);
    velm::writeTags(file, tags, withCover ? std::optional<velm::Bytes>(velm::Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0}) : std::nullopt,
                    "");
    return 0;
}

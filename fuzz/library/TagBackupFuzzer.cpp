// The tag-backup decoder on arbitrary files: the bytes become a backup file that a restore reads,
// against an audio file that does not exist, so only the decoding and the audio check run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/TagWriter.h"

namespace {

// A private folder, removed when the fuzzer exits.
struct Scratch {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velm-tagbackup-fuzz-" + std::to_string(::getpid()));
    Scratch() { std::filesystem::create_directories(folder); }
    ~Scratch() {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

const std::filesystem::path& scratch() {
    static const Scratch instance;
    return instance.folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path backup = scratch() / "20260101-000000_missing.mp3.vltags";
    {
        std::ofstream out(backup, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::filesystem::path audio = scratch() / "missing.mp3";
    velm::latestTagBackup(audio, scratch());
    velm::restoreTags(audio, backup, "");
    return 0;
}

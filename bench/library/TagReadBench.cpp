// Tag reading speed: generates a set of audio files across the formats (with and without embedded
// covers) in a temporary folder, then reads the tags and durations of every file with Velmoria and
// with TagLib in alternating rounds, and prints files per second for both and their ratio. Then it
// asks for the covers of files in a folder of 5,000 files without a cover image, as a library scan
// does, and prints lookups per second.
//   velm_tag_bench [copies per kind, default 200] [rounds, default 5]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include "library/CoverImage.h"
#include "library/TagFixtures.h"
#include "TagFileSet.h"
#include "library/TagReader.h"

namespace {

namespace fs = std::filesystem;
using velm::bench::makeKinds;

double velmoriaRound(const std::vector<fs::path>& files, std::size_t& checksum) {
    auto start = std::chrono::steady_clock::now();
    for (const auto& file : files) {
        velm::TrackTags tags = velm::readTags(file);
        checksum += tags.title.size() + std::size_t(tags.duration);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double taglibRound(const std::vector<fs::path>& files, std::size_t& checksum) {
    auto start = std::chrono::steady_clock::now();
    for (const auto& file : files) {
        TagLib::FileRef ref(file.c_str(), true, TagLib::AudioProperties::Average);
        if (ref.isNull()) continue;
        if (ref.tag()) checksum += ref.tag()->title().size();
        if (ref.audioProperties()) checksum += std::size_t(ref.audioProperties()->lengthInSeconds());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Cover lookups per second for files of one crowded folder without a cover image.
double crowdedFolderLookups(const fs::path& dir) {
    constexpr int kFiles = 5000;
    constexpr int kLookups = 300;
    fs::path folder = dir / "crowded";
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(folder / ("track-" + std::to_string(i) + ".wav"));
        std::ofstream(files.back(), std::ios::binary) << "RIFF";
    }
    // A library folder was filled long before the scan.
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1));
    std::size_t found = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLookups; ++i) found += velm::readCoverImage(files[std::size_t(i * 7 % kFiles)]).size();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return found == 0 ? kLookups / seconds : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    fs::path dir = fs::temp_directory_path() / ("velm-tag-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "set");
    std::vector<fs::path> kinds = makeKinds(dir);
    if (kinds.size() < 2) {
        std::fprintf(stderr, "the tagging tools could not make the file set\n");
        fs::remove_all(dir);
        return 1;
    }
    std::vector<fs::path> files;
    for (int i = 0; i < copies; ++i) {
        for (const auto& kind : kinds) {
            fs::path copy = dir / "set" / (std::to_string(i) + "-" + kind.filename().string());
            fs::copy_file(kind, copy);
            files.push_back(copy);
        }
    }
    std::shuffle(files.begin(), files.end(), std::mt19937(7));
    std::size_t checksum = 0;
    velmoriaRound(files, checksum);  // warms the page cache for both
    double bestOwn = 1e9;
    double bestTagLib = 1e9;
    for (int r = 0; r < rounds; ++r) {
        bestOwn = std::min(bestOwn, velmoriaRound(files, checksum));
        bestTagLib = std::min(bestTagLib, taglibRound(files, checksum));
    }
    double own = double(files.size()) / bestOwn;
    double taglib = double(files.size()) / bestTagLib;
    std::printf("tag reading, %zu files (%zu kinds: MP3 ID3v2.3/2.4, FLAC, Ogg Vorbis, Opus, M4A, WAVE; with and without covers)\n",
                files.size(), kinds.size());
    std::printf("  Velmoria: %10.0f files/s\n", own);
    std::printf("  TagLib:   %10.0f files/s\n", taglib);
    std::printf("  ratio:    %10.2f x (checksum %zu)\n", own / taglib, checksum);
    std::printf("cover lookups in a folder of 5000 files without a cover: %.0f per second\n", crowdedFolderLookups(dir));
    fs::remove_all(dir);
    return 0;
}

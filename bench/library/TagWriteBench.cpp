// Tag writing: the same fields edited on copies of 500 MP3 and 500 FLAC files (half with room for the
// new tags, written in place; half without, rewritten), beside TagLib saving the same fields on a
// second set of copies in the same folder. TagLib neither backs up nor syncs; the share of the syncs
// in Velmoria's time is measured by running the Velmoria pass once more with fsync made a no-op
// (LD_PRELOAD of velm_nosync_shim).
//
//   velm_tagwrite_bench [folder]   (default: a fresh folder in the temporary directory)
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include "library/TagFixtures.h"
#include "library/TagWriter.h"

namespace {

namespace fs = std::filesystem;
using velm::fx::runQuiet;
using Clock = std::chrono::steady_clock;

// Copies per source file. Four sources give 1,000 files, of which each pass takes the 500 whose
// in-place flag matches.
constexpr int kFilesPerKind = 250;

// A source file's name and whether its copies are expected to have room for the new tags. The flag
// is set by hand to match makeSources and is not measured.
struct Kind {
    std::string name;
    bool inPlace;
};

// Totals of one pass. The seconds cover the write calls alone, and rewrittenBytes stays 0 for an
// in-place pass, which report uses to leave out the MB/s column.
struct Pass {
    double seconds = 0;
    int files = 0;
    double rewrittenBytes = 0;
    double rewriteSeconds = 0;
};

// The fields for both writers. The TagLib lambda in main repeats the year and the track as
// numbers, so a change here has to be made there too.
velm::TrackTags benchTags() {
    velm::TrackTags tags;
    tags.title = "Bench Title";
    tags.artist = "Bench Artist";
    tags.album = "Bench Album";
    tags.year = "2024";
    tags.track = 4;
    tags.trackTotal = 11;
    return tags;
}

bool makeSources(const fs::path& dir) {
    const std::string wav = (dir / "src.wav").string();
    if (!runQuiet({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=20:sample_rate=44100",
                   "-ac", "2", wav})) {
        return false;
    }
    // The plain and padded files differ in free room: the FLAC pair through the encoder's padding
    // option, the MP3 pair through the extra tag write below. The chain stops at the first failing
    // tool.
    bool ok = runQuiet({"lame", "--quiet", "-b", "192", wav, (dir / "plain.mp3").string()}) &&
              runQuiet({"lame", "--quiet", "-b", "192", wav, (dir / "padded.mp3").string()}) &&
              runQuiet({"flac", "-s", "-f", "--no-padding", wav, "-o", (dir / "plain.flac").string()}) &&
              runQuiet({"flac", "-s", "-f", "--padding=8192", wav, "-o", (dir / "padded.flac").string()});
    // The padded MP3 gets a tag with 4096 bytes of room from a first write.
    return ok && velm::writeTags(dir / "padded.mp3", benchTags(), std::nullopt, "").empty();
}

// Copies each source kFilesPerKind times and keeps the in-place flag beside the path, so run can
// pick its half without opening a file. Overwriting lets a reused folder start again from fresh
// sources.
std::vector<std::pair<fs::path, bool>> copies(const fs::path& sources, const fs::path& target) {
    fs::create_directories(target);
    std::vector<std::pair<fs::path, bool>> files;
    for (const Kind& kind : {Kind{"padded.mp3", true}, Kind{"plain.mp3", false}, Kind{"padded.flac", true},
                             Kind{"plain.flac", false}}) {
        for (int i = 0; i < kFilesPerKind; ++i) {
            const fs::path copy = target / (std::to_string(i) + "-" + kind.name);
            fs::copy_file(sources / kind.name, copy, fs::copy_options::overwrite_existing);
            files.emplace_back(copy, kind.inPlace);
        }
    }
    return files;
}

// Writes the files whose flag equals inPlace and adds up the time. Calling it once with true and
// once with false touches each copy a single time.
template <typename Write>
Pass run(const std::vector<std::pair<fs::path, bool>>& files, bool inPlace, Write&& write) {
    Pass pass;
    for (const auto& [file, fits] : files) {
        if (fits != inPlace) continue;
        // The size is read before the write, which may change it, and outside the timed span.
        const double bytes = static_cast<double>(fs::file_size(file));
        const auto start = Clock::now();
        // The message goes to stderr because the stdout of a child run is parsed as numbers.
        if (!write(file)) std::fprintf(stderr, "write failed: %s\n", file.c_str());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        pass.seconds += seconds;
        ++pass.files;
        if (!inPlace) pass.rewrittenBytes += bytes;
    }
    return pass;
}

// For example, 500 files in 2 seconds print as 250.0 files/s. MB here means 1,000,000 bytes.
void report(const char* who, const char* what, const Pass& pass) {
    std::printf("%-9s %-8s %4d files  %8.1f files/s", who, what, pass.files, pass.files / pass.seconds);
    if (pass.rewrittenBytes > 0) std::printf("  %7.1f MB/s", pass.rewrittenBytes / 1e6 / pass.seconds);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir;
    if (argc > 1) {
        dir = argv[1];
        fs::create_directories(dir);
    } else {
        // mkdtemp writes the final name over the X characters, so it needs a string that can be
        // changed.
        std::string pattern = (fs::temp_directory_path() / "velm_tagwrite_bench_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return 1;
        dir = pattern;
    }
    // Set by the command further down, which starts this program again as a child.
    const bool noSync = std::getenv("VELM_BENCH_NOSYNC") != nullptr;
    if (!makeSources(dir)) {
        std::fprintf(stderr, "could not make the source files\n");
        return 1;
    }
    const velm::TrackTags tags = benchTags();
    const std::vector<std::pair<fs::path, bool>> ours = copies(dir, dir / "velmoria");
    const fs::path backups = dir / "tag-backups";
    auto velmWrite = [&](const fs::path& file) { return velm::writeTags(file, tags, std::nullopt, backups).empty(); };
    const Pass ourPlace = run(ours, true, velmWrite);
    const Pass ourRewrite = run(ours, false, velmWrite);
    // The child prints just the two times, in place first, in the order the parent's fscanf
    // expects. It leaves before the TagLib passes and before the code that would start another
    // child.
    if (noSync) {
        std::printf("%.4f %.4f\n", ourPlace.seconds, ourRewrite.seconds);
        fs::remove_all(dir);
        return 0;
    }
    const std::vector<std::pair<fs::path, bool>> theirs = copies(dir, dir / "taglib");
    auto taglibWrite = [&](const fs::path& file) {
        // The false skips reading the audio properties, which a tag write does not need.
        TagLib::FileRef ref(file.c_str(), false);
        if (ref.isNull()) return false;
        ref.tag()->setTitle(TagLib::String(tags.title, TagLib::String::UTF8));
        ref.tag()->setArtist(TagLib::String(tags.artist, TagLib::String::UTF8));
        ref.tag()->setAlbum(TagLib::String(tags.album, TagLib::String::UTF8));
        ref.tag()->setYear(2024);
        ref.tag()->setTrack(4);
        return ref.save();
    };
    const Pass theirPlace = run(theirs, true, taglibWrite);
    const Pass theirRewrite = run(theirs, false, taglibWrite);
    report("Velmoria", "in place", ourPlace);
    report("Velmoria", "rewrite", ourRewrite);
    report("TagLib", "in place", theirPlace);
    report("TagLib", "rewrite", theirRewrite);
    // A value above 1 means Velmoria wrote more files per second: 400 against 500 files/s gives
    // 0.80.
    std::printf("in place: Velmoria at %.2f of TagLib's rate (goal: at least 0.5)\n",
                (ourPlace.files / ourPlace.seconds) / (theirPlace.files / theirPlace.seconds));

    // The same Velmoria passes with fsync as a no-op, in a child, for the syncs' share.
    const char* shim = std::getenv("VELM_NOSYNC_SHIM");
    if (shim != nullptr) {
        // The path of the executable is resolved here because /proc/self/exe inside the shell
        // would name the shell. The child gets its own subfolder and removes it itself.
        const std::string command = "VELM_BENCH_NOSYNC=1 LD_PRELOAD=" + std::string(shim) + " " +
                                    fs::canonical("/proc/self/exe").string() + " " + (dir / "nosync").string();
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            double place = 0, rewrite = 0;
            // Both numbers must parse or the line is left out. With 2.0 s here and 0.5 s in the
            // child, the share is 100 * (1 - 0.25) = 75 %.
            if (std::fscanf(pipe, "%lf %lf", &place, &rewrite) == 2) {
                std::printf("syncs' share of Velmoria's time: in place %.0f %%, rewrite %.0f %%\n",
                            100 * (1 - place / ourPlace.seconds), 100 * (1 - rewrite / ourRewrite.seconds));
            }
            ::pclose(pipe);
        }
    }
    // A folder named by the caller is kept with its files; the temporary one goes.
    if (argc <= 1) fs::remove_all(dir);
    return 0;
}

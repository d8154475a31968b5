// Export speed of the video export (seconds of video per second of work) for a track of sox noise
// and tones, split into render plus read-back and the pipe to ffmpeg, beside ffmpeg alone encoding
// as many raw BGRA frames with the same options in the same run; and the peak resident memory.
//   VideoExportBench [--seconds S] [--mode ID] [--size square|landscape] [--fps 30|60]
#include "app/VideoEncoder.h"
#include "app/VideoExport.h"
#include "render/GlContext.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Three timed runs over one synthetic track show where export time goes. The first export drops
// its frames, the second sends them through a timing wrapper to ffmpeg, and the third run feeds
// ffmpeg directly without rendering. The order matters: the OpenGL context has to be open before
// the exports, and the frame count they report sets the length of the last run and divides the
// per-frame figures. The wrapper leaves its times in static members, which main reads once the
// second export is over.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Looks the tool up in PATH and passes the arguments without a shell, so paths need no quoting.
// Returns false if the spawn fails, the exit code is not 0 or a signal ended the tool.
bool runTool(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Times the real encoder's addFrame: the pipe (and ffmpeg's back pressure).
struct TimedEncoder final : velm::VideoEncoder {
    std::unique_ptr<velm::VideoEncoder> inner = velm::makeFfmpegEncoder();
    bool open(const fs::path& output, const velm::VideoFormat& format) override {
        const bool ok = inner->open(output, format);
        // The export holds only the wrapper, so the inner encoder's message is copied to where its
        // owner can read it.
        error = inner->error;
        return ok;
    }
    bool addFrame(const std::uint8_t* pixels) override {
        const auto start = Clock::now();
        const bool ok = inner->addFrame(pixels);
        pipeSeconds += secondsSince(start);
        return ok;
    }
    // Passed on untimed: audio writes count in the whole export's time but not in the pipe figure.
    bool addAudio(const std::int16_t* s, std::size_t n) override { return inner->addAudio(s, n); }
    bool needsAudio() const override { return inner->needsAudio(); }
    // Kept apart from the pipe time, so that closing the file does not distort the cost per frame.
    bool finish() override {
        const auto start = Clock::now();
        const bool ok = inner->finish();
        finishSeconds += secondsSince(start);
        return ok;
    }
    // Static because the factory hands each encoder over to the export, which leaves main no
    // object to ask. The sums run over all instances, so a second timed export in the same process
    // would add to them.
    inline static double pipeSeconds = 0;
    inline static double finishSeconds = 0;
};

// Takes frames and drops them: the export's own cost.
struct NullEncoder final : velm::VideoEncoder {
    // Every call reports success without touching its data, so neither pixel copies nor a pipe
    // enter the measurement.
    bool open(const fs::path&, const velm::VideoFormat&) override { return true; }
    bool addFrame(const std::uint8_t*) override { return true; }
    bool addAudio(const std::int16_t*, std::size_t) override { return true; }
    bool needsAudio() const override { return false; }
    bool finish() override { return true; }
};

// Runs the whole export; seconds of work.
double exportSeconds(const fs::path& audio, const fs::path& output, int mode, int format, int fps,
                     velm::VideoExport::EncoderFactory factory, std::uint64_t& frames) {
    velm::VideoExport exporter;
    exporter.makeEncoder = factory;
    velm::VideoExport::Options options;
    options.input = audio;
    options.output = output;
    options.format = format;
    options.fps = fps;
    options.settings.mode = mode;
    if (!exporter.start(options)) {
        std::fprintf(stderr, "%s\n", exporter.error.c_str());
        return -1;
    }
    // The clock starts after start() has returned, so the preparation done there is not in the
    // figure. The loop then calls step() until it returns false.
    const auto start = Clock::now();
    while (exporter.step(0.12)) {
    }
    frames = exporter.totalFrames;
    return secondsSince(start);
}

// ffmpeg alone: as many raw frames (one grey picture) through the same options.
double ffmpegAloneSeconds(const fs::path& audio, const fs::path& output, int width, int height, int fps,
                          std::uint64_t frames) {
    auto encoder = velm::makeFfmpegEncoder();
    velm::VideoFormat format{width, height, fps, 48000, 2, audio};
    // Four bytes per pixel: 1920x1080 takes 8,294,400 bytes. The cast on width makes the whole
    // product std::size_t instead of int.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4, 90);
    const auto start = Clock::now();
    if (!encoder->open(output, format)) return -1;
    for (std::uint64_t i = 0; i < frames; ++i) {
        // Changes one byte per frame, and the modulo keeps the index inside the picture however
        // many frames there are. Frame 300 writes 44 (300 modulo 256) into byte 300.
        frame[i % frame.size()] = static_cast<std::uint8_t>(i);  // not one identical frame
        if (!encoder->addFrame(frame.data())) return -1;
    }
    // Finishing belongs inside the timed span, as it does for the whole export, so that the two
    // ffmpeg figures can be compared.
    encoder->finish();
    return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    int mode = 0;
    int format = 0;
    int fps = 30;
    // Options come in pairs of name and value; a name without a value at the end is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        if (arg == "--seconds") seconds = std::atof(argv[i + 1]);
        if (arg == "--mode") mode = std::atoi(argv[i + 1]);
        if (arg == "--size") format = std::string_view(argv[i + 1]) == "landscape" ? 2 : 0;
        // Any number is mapped to one of the two rates: 24 gives 30, and 50 gives 60.
        if (arg == "--fps") fps = std::atoi(argv[i + 1]) >= 45 ? 60 : 30;
    }
    // The process ID keeps the files of runs going on at the same time apart.
    const fs::path dir = fs::temp_directory_path() / ("velm-export-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path audio = dir / "track.wav";
    if (!runTool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", audio.string(), "synth", std::to_string(seconds),
                  "pinknoise", "sine", "110", "tremolo", "2", "80"})) {
        std::fprintf(stderr, "sox failed\n");
        return 1;
    }
    // Lives in main so that it outlasts both exports, whose objects are destroyed inside
    // exportSeconds. Its 64x64 size is separate from the video's size.
    velm::GlContext context;
    if (!context.open(64, 64, "Velmoria export benchmark")) {
        std::fprintf(stderr, "%s\n", context.error.c_str());
        return 1;
    }
    // These sizes serve the ffmpeg-only run and the table heading; the exports receive just the
    // format number, so the two must agree.
    const int width = format == 2 ? 1920 : 1080;
    const int height = 1080;
    std::uint64_t frames = 0;
    const double own = exportSeconds(audio, dir / "null.mp4", mode, format, fps, [] {
        return std::unique_ptr<velm::VideoEncoder>(new NullEncoder);
    }, frames);
    const double whole = exportSeconds(audio, dir / "video.mp4", mode, format, fps, [] {
        return std::unique_ptr<velm::VideoEncoder>(new TimedEncoder);
    }, frames);
    const double alone = ffmpegAloneSeconds(audio, dir / "alone.mp4", width, height, fps, frames);
    // 1800 frames at 30 fps are 60 s of video; if the work took 20 s, the table shows 3.000 video
    // seconds per work second and 11.1 ms per frame.
    const double video = static_cast<double>(frames) / fps;
    rusage usage{};
    // RUSAGE_SELF covers this process alone, without the memory of the ffmpeg processes, and gives
    // the peak over all the runs above. On Linux ru_maxrss is in KiB, hence the division by 1024
    // below.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("| %dx%d / %d fps, mode %d, %.0f s | seconds of work | video s per work s | ms per frame |\n"
                "|---|---:|---:|---:|\n",
                width, height, fps, mode, seconds);
    std::printf("| render + read-back (encoder dropped) | %.1f | %.3f | %.1f |\n", own, video / own,
                1000 * own / static_cast<double>(frames));
    std::printf("| whole export through ffmpeg | %.1f | %.3f | %.1f |\n", whole, video / whole,
                1000 * whole / static_cast<double>(frames));
    std::printf("| of it: pipe writes (incl. ffmpeg back pressure) | %.1f | | %.1f |\n", TimedEncoder::pipeSeconds,
                1000 * TimedEncoder::pipeSeconds / static_cast<double>(frames));
    std::printf("| of it: ffmpeg finishing the file | %.1f | | |\n", TimedEncoder::finishSeconds);
    std::printf("| ffmpeg alone, same options, %llu raw frames | %.1f | %.3f | %.1f |\n",
                static_cast<unsigned long long>(frames), alone, video / alone, 1000 * alone / static_cast<double>(frames));
    std::printf("peak resident memory: %ld MB\n", usage.ru_maxrss / 1024);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

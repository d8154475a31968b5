// The video export on the test display with the real Debian ffmpeg and ffprobe, on files the test
// makes (a sox WAV, 44.1 kHz AAC with tags and a cover): whole automated runs of the program and its
// one output line, the written streams, the names, failures with their exit code; and, at function
// level, the export's audio feeding, opaque frames, cancel and the files it refuses to decode.
#include <gtest/gtest.h>

#include "app/InterfaceRequests.h"
#include "app/ProgramRunner.h"
#include "app/VideoExport.h"
#include "playback/NowPlaying.h"
#include "playback/Process.h"
#include "render/GlContext.h"
#include "support/TempDir.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <thread>
#include <chrono>
#include <signal.h>

namespace velm {
namespace {

namespace fs = std::filesystem;

// ffprobe's stream lines of a file: codec, width, height, frame count, sample rate.
std::string probe(const fs::path& file, const fs::path& scratch) {
    // Each call overwrites the same file, so a result has to be taken before the next probe.
    const fs::path out = scratch / "probe.txt";
    // With -count_frames ffprobe decodes the streams and reports the frames really present, not a
    // number from the header. The compact format prints one line per stream with fields joined by
    // "|", the form the tests search for.
    const pid_t pid = test::spawn({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                   "stream=codec_name,width,height,nb_read_frames,sample_rate", "-of", "compact",
                                   file.string()},
                                  out);
    int status = 0;
    // Without the wait the file could be read half written. The guard matters because waitpid with
    // -1 would wait for some other child. The exit status is not examined: a failed probe shows up
    // as missing text in the caller's check.
    if (pid > 0) ::waitpid(pid, &status, 0);
    return test::readFile(out);
}

// Without a newline, find returns npos and substr gives back the whole text.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

class VideoExportRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp / "videos");
        program.isolate();
        // Runs without --fresh write to a "Velmoria" folder below this one.
        program.environment["XDG_VIDEOS_DIR"] = (temp / "videos").string();
    }

    // Makes a 16-bit stereo file with one tone per channel. The file carries no artist or title,
    // so its stem names the video: "Tone.wav" becomes "Tone (Quadrat).mp4".
    fs::path wav(double seconds, const std::string& name = "Tone.wav") {
        const fs::path path = temp / name;
        // EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_TRUE(test::run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path.string(), "synth",
                               std::to_string(seconds), "sine", "220", "sine", "330"}));
        return path;
    }

    // A 44.1 kHz AAC file of `seconds` with artist, title and a cover picture.
    fs::path taggedAac(const std::string& seconds = "1") {
        const fs::path cover = temp / "cover.png";
        const fs::path path = temp / "tagged.m4a";
        EXPECT_TRUE(test::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v",
                               "1", cover.string()}));
        // Input 0 is the tone and input 1 the picture. The attached_pic disposition marks the
        // picture as cover art, not as a video track. The slash in the artist is there to be
        // replaced in the file name.
        EXPECT_TRUE(test::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "sine=frequency=220:duration=" + seconds + ":sample_rate=44100", "-i", cover.string(), "-map", "0:a",
                               "-map", "1:v", "-c:a", "aac", "-c:v", "png", "-disposition:v", "attached_pic",
                               "-metadata", "artist=Day/Night", "-metadata", "title=Slow Rain", path.string()}));
        return path;
    }

    // Must be declared before program, whose initialiser uses its path; members are built in this
    // order and destroyed in reverse.
    test::TempDir temp{"export"};
    test::ProgramRunner program{temp.path()};
};

TEST_F(VideoExportRunTest, FreshExportPrintsThePathOfAnH264AacVideo) {
    const fs::path audio = wav(1.0);
    const test::Outcome run = program.run({"--fresh", "--mode", "0", "--export-video", audio.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Scripts can rely on standard output holding just the path, so a second line would be a
    // failure.
    ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    const fs::path video = firstLine(run.out);
    EXPECT_EQ(video.filename(), "Tone (Quadrat).mp4");
    EXPECT_EQ(video.parent_path().filename(), "Videos");
    // A fresh run ignores the videos folder set in SetUp() and uses its own: tmp /
    // Velmoria-fresh-... / Videos / file.
    EXPECT_TRUE(video.parent_path().parent_path().filename().string().starts_with("Velmoria-fresh-"));
    EXPECT_EQ(video.parent_path().parent_path().parent_path(), temp / "tmp");
    const std::string streams = probe(video, temp.path());
    // Without format and rate options the video is square at 30 frames per second, so 1 second
    // gives 30 frames.
    EXPECT_NE(streams.find("codec_name=h264|width=1080|height=1080|nb_read_frames=30"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=aac|sample_rate=48000"), std::string::npos) << streams;
    // With an error code remove_all does not throw, so a failed clean-up does not fail the test.
    std::error_code ignored;
    fs::remove_all(video.parent_path().parent_path(), ignored);  // the fresh folder stays for its video
}

TEST_F(VideoExportRunTest, OtherFormatsAndSixtyFramesPerSecond) {
    const fs::path audio = wav(1.0);
    const test::Outcome landscape = program.run(
        {"--mode", "0", "--export-format", "landscape", "--export-fps", "60", "--export-video", audio.string()});
    ASSERT_EQ(landscape.exitCode, 0) << landscape.err;
    const std::string wide = probe(firstLine(landscape.out), temp.path());
    // 1 second at 60 frames per second; ignoring the rate option would give 30.
    EXPECT_NE(wide.find("codec_name=h264|width=1920|height=1080|nb_read_frames=60"), std::string::npos) << wide;

    const fs::path shortAudio = wav(0.5, "Short.wav");
    const test::Outcome portrait = program.run({"--mode", "0", "--export-format", "portrait", "--export-video", shortAudio.string()});
    ASSERT_EQ(portrait.exitCode, 0) << portrait.err;
    EXPECT_EQ(fs::path(firstLine(portrait.out)).filename(), "Short (Hochformat).mp4");
    const std::string tall = probe(firstLine(portrait.out), temp.path());
    // 0.5 seconds at the default 30 frames per second are 15 frames, and the portrait format swaps
    // width and height.
    EXPECT_NE(tall.find("codec_name=h264|width=1080|height=1920|nb_read_frames=15"), std::string::npos) << tall;
}

TEST_F(VideoExportRunTest, TagsNameTheVideoAndASecondExportIsNumbered) {
    const fs::path audio = taggedAac("0.5");  // a frame of this export takes over a second on llvmpipe
    const fs::path folder = temp / "videos" / "Velmoria";
    // Both runs export the same file, and the first video stays in place, so the second run finds
    // the plain name taken.
    for (const char* expected : {"Day_Night - Slow Rain (Querformat).mp4", "Day_Night - Slow Rain (Querformat) 2.mp4"}) {
        const test::Outcome run = program.run({"--mode", "0", "--export-format", "landscape", "--export-video", audio.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(firstLine(run.out), (folder / expected).string());
        const std::string streams = probe(folder / expected, temp.path());
        EXPECT_NE(streams.find("width=1920|height=1080|nb_read_frames=15"), std::string::npos) << streams;
        // The sound keeps the 44.1 kHz of its source; it is not converted to 48 kHz.
        EXPECT_NE(streams.find("codec_name=aac|sample_rate=44100"), std::string::npos) << streams;
    }
}

// Every way an automated export can fail prints exactly one line, the reason in the interface
// language, exits with 1 and leaves no file behind (not even an empty or partial one that would push
// the next export's name to " 2").
TEST_F(VideoExportRunTest, FailuresEndWithOneLineAndLeaveNoVideo) {
    const fs::path folder = temp / "videos" / "Velmoria";
    // Compares the whole standard output, so extra lines count as failures too. Runs share the
    // folder, hence a file left by one case would also fail the cases after it.
    const auto expectFailure = [&](const test::Outcome& run, const std::string& line, const char* what) {
        EXPECT_EQ(run.exitCode, 1) << what << "\n" << run.err;
        EXPECT_EQ(run.out, line + "\n") << what;
        // is_empty throws for a missing path, so existence is tested first. A folder that was
        // created but holds nothing is accepted.
        EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)) << what;
    };
    const fs::path broken = temp / "broken.mp3";
    std::ofstream(broken) << "not audio at all";
    const test::Outcome undecodable = program.run({"--fresh", "--lang", "de", "--export-video", broken.string()});
    expectFailure(undecodable, "Die Datei lässt sich nicht für den Export dekodieren.", "undecodable");
    EXPECT_NE(undecodable.err.find("Video-Export: Die Datei lässt sich nicht für den Export dekodieren."),
              std::string::npos);
    // Same file, other language: the line on standard output follows --lang.
    const test::Outcome undecodableEnglish = program.run({"--lang", "en", "--export-video", broken.string()});
    expectFailure(undecodableEnglish, "The file cannot be decoded for export.", "undecodable, English");
    // The log stays German.
    EXPECT_NE(undecodableEnglish.err.find("Video-Export: Die Datei lässt sich nicht für den Export dekodieren."),
              std::string::npos)
        << undecodableEnglish.err;

    const fs::path audio = wav(0.5);
    // This folder does not exist, so no program can be found in it. The audio is decodable, which
    // leaves the missing ffmpeg as the reason. The setting holds for later runs until fakeFfmpeg
    // replaces it.
    program.environment["PATH"] = (temp / "no-tools").string();
    const test::Outcome noFfmpeg = program.run({"--lang", "de", "--export-video", audio.string()});
    expectFailure(noFfmpeg,
                  "Für den Video-Export wird ffmpeg gebraucht (z. B. „sudo apt install ffmpeg“ bzw. „brew install "
                  "ffmpeg“).",
                  "no ffmpeg");

    // Encoders that write part of the file and then fail: at the end, or dying after the first bytes
    // of the first frame (a full disk, a kill).
    const auto fakeFfmpeg = [&](const std::string& body) {
        fs::create_directories(temp / "bin");
        // The shell loop leaves the last argument in "out", which is the output path. The script
        // writes to it before running the body, so each failure below has a partial file that the
        // program must delete.
        std::ofstream(temp / "bin" / "ffmpeg") << "#!/bin/sh\nfor a; do out=\"$a\"; done\necho partial > \"$out\"\n" << body;
        ::chmod((temp / "bin" / "ffmpeg").c_str(), 0755);
        // The system folders follow the fake one because the bodies call cat and head.
        program.environment["PATH"] = (temp / "bin").string() + ":/usr/bin:/bin";
    };
    // Takes every frame and then exits with 1, so the error appears when the export is finished,
    // not while frames are written.
    fakeFfmpeg("cat > /dev/null\nexit 1\n");
    expectFailure(program.run({"--lang", "de", "--export-video", audio.string()}), "ffmpeg meldet einen Fehler",
                  "failing at the end");
    expectFailure(program.run({"--lang", "en", "--export-video", audio.string()}), "ffmpeg reported an error",
                  "failing at the end, English");
    // Leaves after 1000 bytes, while even a square frame has 1080 * 1080 * 4 = 4,665,600, so
    // writing the first frame breaks off. This gives a different message from a bad exit status.
    fakeFfmpeg("head -c 1000 > /dev/null\nexit 1\n");
    expectFailure(program.run({"--lang", "de", "--export-video", audio.string()}), "ffmpeg hat abgebrochen",
                  "dying early");
    expectFailure(program.run({"--lang", "en", "--export-video", audio.string()}), "ffmpeg stopped",
                  "dying early, English");
}

// Stopped (a signal, or the window closed) while it exports: the export is cancelled, its partial
// file removed, and the one line says so.
TEST_F(VideoExportRunTest, StoppedWhileExportingPrintsCancelledAndLeavesNoVideo) {
    // 60 seconds at 30 frames per second are the 1800 frames named in the awaited log line, long
    // enough for the signal to arrive in the middle of the export.
    const fs::path audio = wav(60.0);
    const fs::path folder = temp / "videos" / "Velmoria";
    const pid_t child = program.start({"--lang", "de", "--mode", "0", "--export-video", audio.string()});
    ASSERT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waiting for the log line makes sure that the export has begun; a signal sent earlier would
    // test an ordinary shutdown. The deadline keeps a program that does not get there from
    // blocking the test.
    while (program.standardError().find("Video-Export: 1800 Bilder") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child, SIGTERM);
    const test::Outcome run = program.finish(child, std::chrono::seconds(60));
    // The loop also ends on the deadline, so this stops the test before the checks below judge a
    // run that was not exporting.
    ASSERT_NE(run.err.find("Video-Export: 1800 Bilder"), std::string::npos) << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "Abgebrochen\n");
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

// A stand-in encoder that keeps the frames it gets.
class KeepingEncoder final : public VideoEncoder {
public:
    // Remembers the format, from which addFrame() works out the size of the pixel data, and writes
    // a non-empty file so that cancelling has something to remove.
    bool open(const fs::path& output, const VideoFormat& videoFormat) override {
        format = videoFormat;
        std::ofstream(output) << "partial";
        return true;
    }
    // Despite the class comment the pixels are not stored; what remains is a count and whether
    // every alpha byte so far was 255.
    bool addFrame(const std::uint8_t* pixels) override {
        const std::size_t size = static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height) * 4;
        // Alpha is the fourth byte of each pixel, so the walk starts at 3 in steps of 4. Once a
        // transparent pixel is found, opaque stays false for later frames as well.
        for (std::size_t i = 3; i < size; i += 4) opaque = opaque && pixels[i] == 255;
        ++frames;
        return true;
    }
    bool addAudio(const std::int16_t*, std::size_t) override { return true; }
    // The same answer as the ffmpeg encoder gives.
    bool needsAudio() const override { return false; }
    bool finish() override { return true; }

    // Static because the exporter creates and owns its encoder, leaving the test no object to ask.
    // The values outlive a test and must be reset in SetUp().
    inline static int frames = 0;
    inline static bool opaque = true;
    VideoFormat format;
};

// A plain function, so it can serve as makeEncoder and as the factory argument of startExport().
std::unique_ptr<VideoEncoder> keepingEncoder() {
    return std::make_unique<KeepingEncoder>();
}

class VideoExportGlTest : public VideoExportRunTest {
protected:
    void SetUp() override {
        VideoExportRunTest::SetUp();
        // The export draws with OpenGL, so a context must be open before start(). A fatal failure
        // in SetUp() makes gtest skip the test body.
        ASSERT_TRUE(context.open(64, 64, "video export test")) << context.error;
        KeepingEncoder::frames = 0;
        KeepingEncoder::opaque = true;
    }
    VideoExport::Options options(const fs::path& input) const {
        VideoExport::Options o;
        o.input = input;
        // Nothing here creates the "out" folder, and KeepingEncoder just opens a file stream, so
        // the exporter has to create the folder before it opens the encoder.
        o.output = temp / "out" / "video.mp4";
        return o;
    }
    // As a fixture member it outlives the exporters, which are locals of the tests and hold
    // textures of this context.
    GlContext context;
};

TEST_F(VideoExportGlTest, FeedsTheAudioOfEachFrameAndCancelRemovesThePartialFile) {
    const fs::path audio = taggedAac();  // 44.1 kHz: 1470 audio frames per video frame at 30 fps
    auto exporter = std::make_unique<VideoExport>();
    // Must be set before start(), or the real ffmpeg would be used.
    exporter->makeEncoder = keepingEncoder;
    ASSERT_TRUE(exporter->start(options(audio))) << exporter->error;
    EXPECT_EQ(exporter->sampleRate, 44100);
    EXPECT_EQ(exporter->totalFrames, 30u);
    EXPECT_TRUE(exporter->cover.texture);  // the attached picture
    // Even with 0.0 a call completes one frame, so the test can advance frame by frame: two calls
    // give 2 frames and 2 * 1470 = 2940 audio frames.
    EXPECT_TRUE(exporter->step(0.0));
    EXPECT_EQ(exporter->fedFrames, 1470u);
    EXPECT_TRUE(exporter->step(0.0));
    EXPECT_EQ(exporter->fedFrames, 2940u);
    EXPECT_EQ(KeepingEncoder::frames, 2);
    EXPECT_TRUE(KeepingEncoder::opaque);
    EXPECT_NEAR(exporter->progress(), 2.0 / 30.0, 1e-9);
    EXPECT_TRUE(fs::exists(temp / "out" / "video.mp4"));
    exporter->cancel();
    EXPECT_EQ(exporter->error, "Abgebrochen");
    EXPECT_FALSE(fs::exists(temp / "out" / "video.mp4"));
    // After cancel() a step does no more work, whatever its argument.
    EXPECT_FALSE(exporter->step(1.0));
}

// The interface's start request exports the file that plays; its cancel request removes the partial
// video and names what happened; meanwhile the interface sees the export's progress and preview.
TEST_F(VideoExportGlTest, RequestedExportOfThePlayingFileRunsAndCancels) {
    NowPlaying radio;
    radio.kind = 2;
    radio.title = "Live";
    // An empty path asks for what is playing; kind 2 is refused, and so is a default NowPlaying
    // with nothing in it.
    EXPECT_FALSE(exportTrack({}, radio)) << "only a local file is exported";
    EXPECT_FALSE(exportTrack({}, NowPlaying{}));

    NowPlaying playing;
    playing.kind = 1;
    playing.path = wav(0.5).string();
    playing.artist = "Day";
    playing.title = "Slow Rain";
    const std::optional<ExportTrack> track = exportTrack({}, playing);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->file, fs::path(playing.path));

    Settings settings;
    std::string failure;
    // The name is built from artist, title and the format in the settings, whose default is
    // square. The file goes straight into the given folder; no "Velmoria" folder is added here.
    std::unique_ptr<VideoExport> running = startExport(*track, temp / "videos", settings, keepingEncoder, failure);
    ASSERT_TRUE(running) << failure;
    const fs::path video = temp / "videos" / "Day - Slow Rain (Quadrat).mp4";
    EXPECT_EQ(running->output, video);
    EXPECT_TRUE(running->step(0.0));
    UiContext context;
    describeExport(running.get(), context);
    // 0.5 seconds at 30 frames per second make 15 frames, of which one is done.
    EXPECT_NEAR(context.exportProgress, 1.0f / 15.0f, 1e-6);
    // The preview is passed on as texture name, width and height, in that order.
    EXPECT_EQ(context.exportInfo[0], static_cast<int>(running->texture.get()));
    EXPECT_EQ(context.exportInfo[1], 1080);
    EXPECT_EQ(context.exportInfo[2], 1080);
    EXPECT_TRUE(fs::exists(video));

    // Takes the pointer by reference and empties it, so the caller cannot step a cancelled export.
    // The returned text is the message to show; with nothing running it is empty.
    EXPECT_EQ(cancelExport(running), "Video-Export abgebrochen");
    EXPECT_FALSE(running);
    EXPECT_FALSE(fs::exists(video));
    EXPECT_EQ(cancelExport(running), "") << "nothing runs any more";
    UiContext idle;
    describeExport(running.get(), idle);
    // -1 means that no export runs, which keeps it apart from an export still at 0.
    EXPECT_EQ(idle.exportProgress, -1.0f);

    // A file it cannot decode: no export, the toast says why and no file is left.
    const fs::path garbage = temp / "garbage.wav";
    std::ofstream(garbage) << "RIFF but nothing else";
    // An explicitly given file needs nothing to be playing, so the optional holds a value and may
    // be dereferenced.
    EXPECT_FALSE(startExport(*exportTrack(garbage, NowPlaying{}), temp / "videos", settings, keepingEncoder, failure));
    EXPECT_EQ(failure, "Die Datei lässt sich nicht für den Export dekodieren.");
    EXPECT_EQ(exportFailureToast(failure), "Video-Export: Die Datei lässt sich nicht für den Export dekodieren.");
    // Covers both exports: the cancelled video is gone, and the refused file left no reserved name
    // behind.
    EXPECT_TRUE(fs::is_empty(temp / "videos"));
}

TEST_F(VideoExportGlTest, RunsToTheEndWithEveryFrame) {
    const fs::path audio = wav(0.5);
    VideoExport exporter;
    exporter.makeEncoder = keepingEncoder;
    VideoExport::Options o = options(audio);
    o.fps = 60;
    ASSERT_TRUE(exporter.start(o));
    int calls = 0;
    while (exporter.step(0.05)) ++calls;
    // step() returns false at the end as well as on failure, so error and finished have to tell
    // the two apart.
    EXPECT_TRUE(exporter.error.empty()) << exporter.error;
    EXPECT_TRUE(exporter.finished);
    EXPECT_EQ(KeepingEncoder::frames, 30);
    // 30 video frames at 60 per second take 48000 / 60 = 800 audio frames each, 24000 together,
    // which is the whole half second.
    EXPECT_EQ(exporter.fedFrames, 24000u);
    EXPECT_GT(exporter.speed, 0.0);
}

TEST_F(VideoExportGlTest, RefusesFilesItCannotDecode) {
    const fs::path hiRate = temp / "hi.m4a";
    const fs::path surround = temp / "surround.m4a";
    // Valid AAC, but at 96 kHz; the next file has an accepted rate and six channels, which pan
    // copies from one. Both are refused although ffmpeg can read them.
    ASSERT_TRUE(test::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.5:sample_rate=96000",
                           "-c:a", "aac", hiRate.string()}));
    ASSERT_TRUE(test::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.5:sample_rate=48000",
                           "-af", "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a", "aac", surround.string()}));
    const fs::path garbage = temp / "garbage.wav";
    std::ofstream(garbage) << "RIFF but nothing else";
    // Unsupported, damaged and missing files end in the same message. Each gets a new exporter, so
    // no error text is left over from the one before.
    for (const fs::path& file : {hiRate, surround, garbage, temp / "missing.flac"}) {
        VideoExport exporter;
        exporter.makeEncoder = keepingEncoder;
        EXPECT_FALSE(exporter.start(options(file))) << file;
        EXPECT_EQ(exporter.error, "Die Datei lässt sich nicht für den Export dekodieren.") << file;
    }
    EXPECT_EQ(KeepingEncoder::frames, 0);
}

// The whole decoded sound stays in memory, so the decode stops at 30 minutes of 48 kHz stereo.
// The file is small (8 kHz mono) but decodes to one second more than that.
TEST_F(VideoExportGlTest, RefusesAFileLongerThanThirtyMinutes) {
    const fs::path longFile = temp / "long.wav";
    ASSERT_TRUE(test::run({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", longFile.string(), "synth", "1801",
                           "sine", "440", "vol", "0.1"}));
    VideoExport exporter;
    exporter.makeEncoder = keepingEncoder;
    EXPECT_FALSE(exporter.start(options(longFile)));
    EXPECT_EQ(exporter.error, "Die Datei lässt sich nicht für den Export dekodieren.");
    // The part decoded before the limit is released, so a refused file does not keep its memory.
    EXPECT_TRUE(exporter.samples.empty());
    EXPECT_EQ(KeepingEncoder::frames, 0);
    EXPECT_FALSE(fs::exists(temp / "out" / "video.mp4"));
}

}  // namespace
}  // namespace velm

// The ffmpeg child process and the export's file names, without a display: a fake "ffmpeg" script
// first on PATH records its argument vector and the bytes it read; variants stop reading after 1 MB
// or fail at the end. The names: replaced characters, the UTF-8-safe cut, numbered and exclusive
// reservation.
#include <gtest/gtest.h>

#include "app/StopSignals.h"
#include "app/VideoEncoder.h"
#include "app/VideoExport.h"
#include "support/TempDir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;

// Drives the ffmpeg encoder against a shell script found through PATH, and checks the pure name
// and argument functions directly. FakeFfmpeg must exist before open() and stay alive while the
// child runs; the script leaves its evidence in two files, which are complete once finish() or the
// encoder's destruction has waited for the child. PATH belongs to the whole process, so each test
// that changes it puts it back. The name tests need no encoder: they compare strings and look at
// real files in a temporary folder.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A fake ffmpeg in its own folder, put first on PATH for the test's lifetime.
class FakeFfmpeg {
public:
    // The output redirection is appended to readAndExit, so in a list of commands it applies to
    // the last one. The folder is put in single quotes inside the script and must not contain one
    // itself.
    FakeFfmpeg(const fs::path& folder, const std::string& readAndExit) : dir(folder) {
        fs::create_directories(dir);
        const fs::path script = dir / "ffmpeg";
        // The temporary stream is closed at the end of this statement, so the script is fully
        // written before it can be executed.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / "args").string() << "'\n"
                              << readAndExit << " > '" << (dir / "bytes").string() << "'\n";
        ::chmod(script.c_str(), 0755);
        // The value is copied before setenv, which may invalidate the returned pointer. The old
        // folders stay behind the new one because the script itself needs cat and head.
        const char* path = std::getenv("PATH");
        saved = path != nullptr ? path : "";
        ::setenv("PATH", (dir.string() + ":" + saved).c_str(), 1);
    }
    ~FakeFfmpeg() { ::setenv("PATH", saved.c_str(), 1); }
    // A copy's destructor would restore PATH while the original is still in use.
    FakeFfmpeg(const FakeFfmpeg&) = delete;
    FakeFfmpeg& operator=(const FakeFfmpeg&) = delete;

    // One entry per line, so an argument containing a newline would come back as two.
    std::vector<std::string> arguments() const { return lines(test::readFile(dir / "args")); }
    // file_size throws if the script was stopped before it created the file.
    std::uintmax_t bytesRead() const { return fs::file_size(dir / "bytes"); }

private:
    fs::path dir;
    std::string saved;
};

class VideoEncoderTest : public ::testing::Test {
protected:
    // The signal setting is process-wide. With the default action, writing to a child that has
    // gone would end the test program instead of failing one call.
    static void SetUpTestSuite() { stopsignals::ignoreBrokenPipe(); }  // as the program does
    test::TempDir temp{"encoder"};
    // 4 x 2 pixels of 4 bytes make 32 bytes a frame. The audio file need not exist, since the
    // script just records its path.
    VideoFormat small{4, 2, 30, 48000, 2, "/music/a.wav"};
};

TEST_F(VideoEncoderTest, ArgumentVectorHasTheOptionsAndAbsolutePaths) {
    VideoFormat wide;
    wide.width = 1920;
    wide.height = 1080;
    wide.fps = 60;
    wide.audioPath = "concat:x.mp3";  // relative: must not reach ffmpeg as a protocol
    const std::vector<std::string> args = ffmpegArguments("out dir/it's.mp4", wide);
    // Raw video has no header, so pixel format, size and rate must come before the "-i -" they
    // describe. These 16 entries end with the second -i, which puts the audio path at index 16.
    const std::vector<std::string> head = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                                           "-pix_fmt", "bgra", "-s", "1920x1080", "-r", "60", "-i", "-", "-i"};
    ASSERT_GE(args.size(), head.size() + 2);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + static_cast<long>(head.size())), head);
    EXPECT_EQ(args[head.size()], (fs::current_path() / "concat:x.mp3").string());
    EXPECT_EQ(args.back(), (fs::current_path() / "out dir" / "it's.mp4").string());
    // The space after each argument lets one search check the order as well as whole arguments. In
    // the maps, input 0 is the raw video on stdin and input 1 the audio file.
    const std::string joined = [&] {
        std::string all;
        for (const auto& a : args) all += a + " ";
        return all;
    }();
    EXPECT_NE(joined.find("-map 0:v -map 1:a -vf vflip -c:v libx264 -preset veryfast -crf 19 -pix_fmt yuv420p -c:a aac "
                          "-b:a 192k -shortest -movflags +faststart "),
              std::string::npos);
}

TEST_F(VideoEncoderTest, FramesReachTheProcessAndOddPathsAreOneArgument) {
    FakeFfmpeg fake(temp / "bin", "cat");
    // Quotes, spaces and non-ASCII characters would be altered or split if a shell saw the command
    // line; the comparison with args.back() shows that they arrive unchanged.
    const fs::path output = temp / "Day_Night's \"best\" – Ü.mp4";
    auto encoder = makeFfmpegEncoder();
    ASSERT_TRUE(encoder->open(output, small)) << encoder->error;
    // ffmpeg opens the audio file itself as its second input, so no samples go through the pipe.
    EXPECT_FALSE(encoder->needsAudio());
    const std::vector<std::uint8_t> frame(4 * 2 * 4, 7);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(encoder->addFrame(frame.data()));
    EXPECT_TRUE(encoder->finish());
    EXPECT_FALSE(encoder->finish());  // nothing open any more; the error stays empty
    EXPECT_EQ(encoder->error, "");
    // Read after finish(), when cat has seen the end of its input: 3 frames of 32 bytes are 96.
    EXPECT_EQ(fake.bytesRead(), 3u * 32u);
    const std::vector<std::string> args = fake.arguments();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.back(), output.string());
    EXPECT_EQ(args.size(), ffmpegArguments(output, small).size() - 1);  // the script sees no program name
}

TEST_F(VideoEncoderTest, AnEncoderThatStopsReadingFailsTheFrameWithoutKillingUs) {
    // head exits after 1,048,576 bytes and closes the pipe's reading end. The 7,245,824 bytes left
    // of the first frame are far more than a pipe buffers, so the failure must show within that
    // one addFrame().
    FakeFfmpeg fake(temp / "bin", "head -c 1048576");
    VideoFormat big = small;
    big.width = 1920;
    big.height = 1080;  // 8,294,400 bytes a frame
    auto encoder = makeFfmpegEncoder();
    ASSERT_TRUE(encoder->open(temp / "v.mp4", big));
    const std::vector<std::uint8_t> frame(1920u * 1080u * 4u, 1);
    EXPECT_FALSE(encoder->addFrame(frame.data()));  // EPIPE, not SIGPIPE
    EXPECT_EQ(encoder->error, "ffmpeg hat abgebrochen");
    encoder.reset();  // reaps the child
    EXPECT_EQ(fake.bytesRead(), 1048576u);
}

TEST_F(VideoEncoderTest, NonZeroExitFailsFinish) {
    // The appended redirection lands on "true", which is not reached, so no "bytes" file exists
    // here and bytesRead() cannot be used.
    FakeFfmpeg fake(temp / "bin", "cat; exit 3; true");
    auto encoder = makeFfmpegEncoder();
    ASSERT_TRUE(encoder->open(temp / "v.mp4", small));
    const std::vector<std::uint8_t> frame(32, 1);
    // The frame is accepted because cat reads it; the exit status 3 becomes known when finish()
    // waits for the child.
    EXPECT_TRUE(encoder->addFrame(frame.data()));
    EXPECT_FALSE(encoder->finish());
    EXPECT_EQ(encoder->error, "ffmpeg meldet einen Fehler");
}

TEST_F(VideoEncoderTest, NoFfmpegOnPathCannotStart) {
    const char* path = std::getenv("PATH");
    const std::string saved = path != nullptr ? path : "";
    ::setenv("PATH", (temp / "empty").c_str(), 1);
    auto encoder = makeFfmpegEncoder();
    // EXPECT rather than ASSERT, as a fatal failure would return before PATH is restored and break
    // later tests.
    EXPECT_FALSE(encoder->open(temp / "v.mp4", small));
    EXPECT_EQ(encoder->error, "ffmpeg lässt sich nicht starten");
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(VideoNames, BaseNameTable) {
    struct Case {
        std::string artist, title;
        int format;
        std::string expected;
    };
    // An empty artist drops the separator, and two empty fields fall back to the program's name.
    // Formats outside 0 to 2 are clamped: 7 becomes 2, -3 becomes 0. Each forbidden or control
    // character turns into one underscore, while multi-byte letters stay.
    const Case cases[] = {
        {"Day/Night", "Slow Rain", 2, "Day_Night - Slow Rain (Querformat)"},
        {"", "Song", 0, "Song (Quadrat)"},
        {"", "", 1, "Velmoria (Hochformat)"},
        {"A<>:\"\\|?*", "t\x01\n", 7, "A________ - t__ (Querformat)"},
        {"Motörhead", "Ace", -3, "Motörhead - Ace (Quadrat)"},
    };
    for (const Case& c : cases) EXPECT_EQ(videoBaseName(c.artist, c.title, c.format), c.expected);
}

TEST(VideoNames, LongNamesAreCutAtACharacterBoundary) {
    std::string title;
    for (int i = 0; i < 150; ++i) title += "ä";  // 300 bytes
    // The one-byte "x" moves every two-byte "ä" to an odd offset: 1 + 2 * 99 = 199 bytes end on a
    // whole character, and byte 200 would be the first half of the next.
    const std::string name = videoBaseName("", "x" + title, 0);
    // The format suffix is removed first because the limit applies to the part before it.
    const std::string base = name.substr(0, name.size() - std::string(" (Quadrat)").size());
    EXPECT_EQ(base.size(), 199u);  // 200 would split the last "ä"
    // The last byte must be the second byte of "ä", so the final character is complete.
    EXPECT_EQ(base.back(), "ä"[1]);
}

TEST(VideoNames, ReservationNumbersAndNeverOverwrites) {
    test::TempDir temp("names");
    const fs::path folder = temp / "Videos" / "deep";
    const auto first = reserveVideoFile(folder, "Day_Night - Slow Rain (Querformat)");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "Day_Night - Slow Rain (Querformat).mp4");
    // Gives the reserved file contents, so that a later reservation that truncated it would be
    // noticed.
    std::ofstream(*first) << "earlier video";
    const auto second = reserveVideoFile(folder, "Day_Night - Slow Rain (Querformat)");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "Day_Night - Slow Rain (Querformat) 2.mp4");
    EXPECT_EQ(test::readFile(*first), "earlier video");
    // Nothing is written to these, so the numbers advance because each reservation creates its
    // file. The plain name and the numbers 2 to 99 make 99 names.
    for (int n = 3; n <= 99; ++n) ASSERT_TRUE(reserveVideoFile(folder, "Day_Night - Slow Rain (Querformat)"));
    EXPECT_FALSE(reserveVideoFile(folder, "Day_Night - Slow Rain (Querformat)"));  // all 99 exist
    EXPECT_EQ(test::readFile(*first), "earlier video");
    if (::geteuid() != 0) {  // root may write anywhere
        ::chmod(folder.c_str(), 0500);
        // Without write permission no file can be created, which must give an empty result and not
        // an endless search. The permissions are then restored so that the folder can be deleted.
        EXPECT_FALSE(reserveVideoFile(folder, "other"));
        ::chmod(folder.c_str(), 0700);
    }
    // Folders cannot be created in /proc, not even by root.
    EXPECT_FALSE(reserveVideoFile("/proc/velmoria-no-such", "x"));
}

}  // namespace
}  // namespace velm

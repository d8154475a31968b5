// The encoder the video export hands its finished frames to. The one implementation starts the
// external ffmpeg program as a child process, writes raw BGRA frames to its standard input and lets
// it take the sound straight from the source audio file, producing an H.264/AAC MP4.
// Main thread only; the child process runs on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velm {

// What an encoder is opened with.
struct VideoFormat {
    int width = 1080;
    int height = 1080;
    int fps = 30;
    int sampleRate = 48000;
    int channels = 2;
    std::filesystem::path audioPath;  // the file whose sound goes into the video
};

class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;
    // Starts encoding to the output file.
    virtual bool open(const std::filesystem::path& output, const VideoFormat& format) = 0;
    // One frame of width x height x 4 bytes, BGRA, bottom row first.
    virtual bool addFrame(const std::uint8_t* pixels) = 0;
    // Interleaved 16-bit audio for this stretch (only when needsAudio is true).
    virtual bool addAudio(const std::int16_t* samples, std::size_t frames) = 0;
    virtual bool needsAudio() const = 0;
    // Completes the file.
    virtual bool finish() = 0;

    std::string error;  // the last failure, untranslated; empty when none
};

// The ffmpeg argument vector (program name first) for output and format: raw BGRA video from
// standard input, flipped upright, the sound from the format's audio file; both paths absolute, so
// a name like "concat:x.mp3" is never read as a protocol.
std::vector<std::string> ffmpegArguments(const std::filesystem::path& output, const VideoFormat& format);

// Whether an executable "ffmpeg" lies in a folder of PATH; looked up once per process.
bool ffmpegAvailable();

// A new encoder that runs ffmpeg.
std::unique_ptr<VideoEncoder> makeFfmpegEncoder();

}  // namespace velm

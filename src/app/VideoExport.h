// The video export: one audio file becomes an MP4 of the current visual mode. The file is decoded
// whole, its sound runs through an analysis chain of its own as if it were playing, and every video
// frame is rendered offscreen by a second renderer, read back and piped to the external encoder.
// The frame loop calls step with a time budget, so the interface stays responsive.
// Main thread only (GL objects).
#pragma once

#include "app/SlidingRate.h"
#include "app/VideoEncoder.h"
#include "audio/CaptureShared.h"
#include "audio/FrameAnalysis.h"
#include "core/Color3.h"
#include "core/Settings.h"
#include "render/Gl.h"
#include "render/Image.h"
#include "render/Renderer.h"
#include "render/ViewControl.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velm {

// The base name of an exported video: "artist - title" (the title alone without artist), control
// bytes and the characters < > : " / \ | ? * replaced by "_", "Velmoria" when empty, cut to 200
// bytes at a UTF-8 boundary, then the suffix of the format (0 square, 1 portrait, 2 landscape).
std::string videoBaseName(const std::string& artist, const std::string& title, int format);

// Creates folder/(name ".mp4"), or the first free of name " 2" ... " 99", exclusively (an existing
// video is never touched) and returns its path; none when every name exists or the folder cannot be
// written.
std::optional<std::filesystem::path> reserveVideoFile(const std::filesystem::path& folder, const std::string& name);

class VideoExport {
public:
    struct Options {
        std::filesystem::path input;   // the audio file
        std::filesystem::path output;  // the .mp4 to write
        int format = 0;                // 0 square, 1 portrait, 2 landscape
        int fps = 30;                  // 30 or 60
        Settings settings;             // a copy of the live settings; the export renders with it
    };

    // Makes the encoder; the default starts ffmpeg (tests hand in their own).
    using EncoderFactory = std::unique_ptr<VideoEncoder> (*)();

    VideoExport() = default;
    ~VideoExport();
    VideoExport(const VideoExport&) = delete;
    VideoExport& operator=(const VideoExport&) = delete;

    // Decodes the input, prepares the renderer and opens the encoder; false with `error` set.
    bool start(const Options& options);
    // Renders and encodes frames until the budget is used (at least one); true while frames remain,
    // false when the export completed or failed (`error` tells which).
    bool step(double budgetSeconds);
    // Stops and removes the output file.
    void cancel();
    // Frames done / all frames, 0 before the count is known.
    double progress() const;

    std::filesystem::path input;
    std::filesystem::path output;
    int format = 0;
    int fps = 30;
    Settings settings;
    int width = 1080;
    int height = 1080;
    EncoderFactory makeEncoder = nullptr;  // null: ffmpeg, when found on PATH
    std::unique_ptr<VideoEncoder> encoder;
    std::unique_ptr<Renderer> renderer;
    gl::Texture texture;          // the preview and the renderer's output target
    gl::Framebuffer framebuffer;
    std::vector<std::uint8_t> pixels;
    std::vector<float> samples;   // the whole decoded audio, interleaved
    int sampleRate = 0;
    int channels = 0;
    std::uint64_t totalFrames = 0;
    std::uint64_t frameIndex = 0;
    std::uint64_t fedFrames = 0;  // audio frames handed to the analysis
    std::vector<std::int16_t> audio16;
    CaptureShared capture;
    FrameAnalysis analysis;       // main and stereo analysers of the export's own rings
    ViewControl view;
    ImageTexture cover;
    std::array<Color3, 3> coverColors{Color3{1, 1, 1}, Color3{1, 1, 1}, Color3{1, 1, 1}};
    bool finished = false;
    std::string error;            // why it ended early, in German (shown through i18n::trText)
    double speed = 0;             // seconds of video per second of work, over the last second of it

private:
    bool decode();
    bool prepareGraphics();
    void loadCover();
    bool feedAudio();
    void renderFrame();
    bool encoderFailed();
    void discardOutput();

    SlidingRate pace;             // seconds of video made per second of work
};

}  // namespace velm

/*
 * Builds the command line with which ffmpeg reads raw frames from standard input and joins them
 * with the sound of an audio file.
 */
#include "app/VideoEncoder.h"

namespace velm {

std::vector<std::string> ffmpegArguments(const std::filesystem::path& output, const VideoFormat& format) {
    std::error_code error;  // a path that cannot be made absolute stays as given
    std::filesystem::path audio = std::filesystem::absolute(format.audioPath, error);
    if (error) audio = format.audioPath;
    std::filesystem::path target = std::filesystem::absolute(output, error);
    if (error) target = output;
    // Raw video has no header, so the options before the first "-i" must match the frames written
    // in size, pixel format and rate. "-shortest" ends the file with the shorter of the two
    // streams.
    return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
            std::to_string(format.width) + "x" + std::to_string(format.height), "-r", std::to_string(format.fps),
            "-i", "-", "-i", audio.string(), "-map", "0:v", "-map", "1:a", "-vf", "vflip", "-c:v", "libx264",
            "-preset", "veryfast", "-crf", "19", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-shortest",
            "-movflags", "+faststart", target.string()};
}

}  // namespace velm

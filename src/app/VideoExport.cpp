/*
 * Turns an audio file into a video by counting frames instead of following a real clock. start
 * decodes the whole sound, derives the number of frames from its length, sets up an offscreen
 * target and opens the encoder. step then feeds sound to the analysis, renders, reads back and
 * encodes, frame by frame, until its time budget is spent. frameIndex ties these together: it sets
 * how much sound has been fed and the time handed to the analysis and the renderer, however long a
 * frame takes to make. Once error is set, step does no more work.
 */
#include "app/VideoExport.h"

#include "core/Log.h"
#include "playback/AacDecoder.h"
#include "playback/AudioDecoding.h"
#include "render/CoverColors.h"
#include "library/CoverImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velm {
namespace {

constexpr std::size_t kMaxSamples = 172'800'000;  // 30 minutes of 48 kHz stereo (691,200,000 bytes)
// Seconds of sound to reserve memory for up front; a longer file still decodes, with the vector
// growing as needed.
constexpr double kReserveSeconds = 300;
constexpr std::size_t kMaxBaseNameBytes = 200;    // room for suffix, number and ".mp4" under 255
constexpr int kMaxNumberedName = 99;
constexpr int kCoverTransitionFrame = 2;
constexpr std::array<const char*, 3> kFormatSuffixes = {" (Quadrat)", " (Hochformat)", " (Querformat)"};

using Clock = std::chrono::steady_clock;

// Cuts text to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cutUtf8(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte to be dropped. While it is a continuation byte the cut lies
    // inside a character, so it moves back to the lead byte. For the bytes 61 C3 A9 and limit 2,
    // A9 moves the cut to 1, where C3 stops it, and only 61 stays.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// Creates path exclusively; true when this call made the file.
bool createExclusively(const std::filesystem::path& path) {
    // O_EXCL makes the test for an existing file and the creation one step, so two processes
    // cannot both take the same name. The caller reads errno after a false, so no other call may
    // come in between.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

std::string videoBaseName(const std::string& artist, const std::string& title, int format) {
    std::string name = artist.empty() ? title : artist + " - " + title;
    for (char& c : name) {
        // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass as
        // control bytes below 32; the cast keeps umlauts and the like intact.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
    }
    if (name.empty()) name = "Velmoria";
    // The suffix is added after the cut, so a long title cannot push it out. The clamp keeps an
    // out-of-range format inside the suffix table.
    return cutUtf8(std::move(name), kMaxBaseNameBytes) + kFormatSuffixes[static_cast<std::size_t>(std::clamp(format, 0, 2))];
}

std::optional<std::filesystem::path> reserveVideoFile(const std::filesystem::path& folder, const std::string& name) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);  // a failure shows in the create below
    for (int n = 1; n <= kMaxNumberedName; ++n) {
        const std::string file = n == 1 ? name + ".mp4" : name + " " + std::to_string(n) + ".mp4";
        const std::filesystem::path path = folder / std::filesystem::u8path(file);
        if (createExclusively(path)) return path;
        if (errno != EEXIST) return std::nullopt;  // not writable: no numbered name will be either
    }
    return std::nullopt;
}

VideoExport::~VideoExport() {
    // Members are destroyed in reverse order of declaration, so framebuffer goes before renderer.
    // Clearing the name first keeps the renderer from holding a deleted framebuffer.
    if (renderer) renderer->outputFramebuffer = 0;
}

double VideoExport::progress() const {
    return totalFrames == 0 ? 0.0 : static_cast<double>(frameIndex) / static_cast<double>(totalFrames);
}

bool VideoExport::start(const Options& options) {
    input = options.input;
    output = options.output;
    format = options.format;
    fps = options.fps;
    settings = options.settings;
    width = format == 2 ? 1920 : 1080;
    height = format == 1 ? 1920 : 1080;

    // A factory that was handed in needs no ffmpeg, so the search of PATH is skipped for it.
    const bool available = makeEncoder != nullptr || ffmpegAvailable();
    if (!available) {
        error = "Für den Video-Export wird ffmpeg gebraucht (z. B. „sudo apt install ffmpeg“ bzw. „brew install "
                "ffmpeg“).";
        return false;
    }
    encoder = makeEncoder != nullptr ? makeEncoder() : makeFfmpegEncoder();
    if (!decode()) {
        error = "Die Datei lässt sich nicht für den Export dekodieren.";
        return false;
    }
    const std::uint64_t decodedFrames = samples.size() / static_cast<std::size_t>(channels);
    // Rounds up, so a last partial frame of sound still gets a picture. At 48000 Hz and 30 fps,
    // 48000 audio frames give 30 pictures and 48001 give 31.
    totalFrames = (static_cast<std::uint64_t>(fps) * decodedFrames + static_cast<std::uint64_t>(sampleRate) - 1) /
                  static_cast<std::uint64_t>(sampleRate);
    if (!prepareGraphics()) {
        error = "Grafik für den Export nicht verfügbar.";
        return false;
    }
    loadCover();
    // These overrides change the export's own copy of the settings, not the live ones.
    settings.render_scale = 1;
    settings.listen_mic = false;  // the export analyses the file's sound only
    capture.sampleRate.store(static_cast<std::uint32_t>(sampleRate));

    std::error_code ignored;
    std::filesystem::create_directories(output.parent_path(), ignored);
    VideoFormat videoFormat{width, height, fps, sampleRate, channels, input};
    if (!encoder->open(output, videoFormat)) {
        error = encoder->error.empty() ? "Videodatei kann nicht angelegt werden" : encoder->error;
        return false;
    }
    log::info("Video-Export: {} Bilder, {}x{} bei {} fps", totalFrames, width, height, fps);
    return true;
}

bool VideoExport::decode() {
    const bool ownFormat = AacDecoder::handles(input);
    std::uint32_t rate = 0;
    std::uint32_t count = 0;
    samples.clear();
    const auto onFormat = [&](unsigned formatRate, unsigned formatChannels) {
        // For 48 kHz stereo this reserves 28,800,000 floats, which spares repeated copying as the
        // chunks come in.
        samples.reserve(std::min<std::size_t>(
            static_cast<std::size_t>(formatRate * formatChannels * kReserveSeconds), kMaxSamples));
    };
    const auto onChunk = [&](const float* frames, std::size_t frameCount) {
        samples.insert(samples.end(), frames, frames + frameCount * count);
        return samples.size() < kMaxSamples;  // a longer file stops here and counts as failed
    };
    // count is set before the first chunk arrives (the decoder reports the format first).
    const bool decoded = decodeAudioFile(input, rate, count, onFormat, onChunk, 0.0, 0.0,
                                         ownFormat ? 0u : 48000u, ownFormat ? 0u : 2u);
    // start and feedAudio divide by channels, and start by sampleRate as well; this check also
    // keeps both from being zero.
    const bool usable = decoded && (count == 1 || count == 2) && !samples.empty() && (rate == 44100 || rate == 48000);
    if (!usable) {
        samples = {};
        return false;
    }
    sampleRate = static_cast<int>(rate);
    channels = static_cast<int>(count);
    return true;
}

bool VideoExport::prepareGraphics() {
    renderer = std::make_unique<Renderer>();
    if (!renderer->init()) return false;
    texture = gl::createTexture(GL_TEXTURE_2D);
    gl::textureStorage2D(texture.get(), 1, GL_RGBA8, width, height);
    gl::textureParameteri(texture.get(), GL_TEXTURE_MAX_LEVEL, 0);
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    framebuffer = gl::Framebuffer(name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.get(), 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) return false;
    // The renderer is pointed at the framebuffer only once that has proved complete.
    renderer->outputFramebuffer = name;
    // Four bytes per pixel without row padding, 4,665,600 bytes for 1080 x 1080: the size
    // glReadPixels fills and addFrame expects.
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    return true;
}

void VideoExport::loadCover() {
    const auto bytes = readCoverImage(input);
    // A missing or undecodable cover does not fail the export: the cover texture stays empty, the
    // colours stay white, and renderFrame passes no cover.
    if (bytes.empty()) return;
    const DecodedImage image = decodeImage(bytes, kMaxShownSide);
    if (image.pixels.empty()) return;
    cover = uploadImage(image);
    coverColors = extractCoverColors(image.width, image.height, image.pixels);
}

bool VideoExport::encoderFailed() {
    // The message is taken before discardOutput, because the finish call in there may change
    // encoder->error.
    error = encoder->error.empty() ? "Export fehlgeschlagen" : encoder->error;
    discardOutput();
    return false;
}

// A video that did not come out whole is not left in the folder (where the next export would be
// numbered past it): the encoder ends first, so nothing writes the file after it is removed.
void VideoExport::discardOutput() {
    // When step ends in a failed finish, this is the second finish call on the same encoder, so an
    // encoder has to bear being finished twice.
    if (encoder) encoder->finish();
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
}

bool VideoExport::feedAudio() {
    const std::uint64_t decodedFrames = samples.size() / static_cast<std::size_t>(channels);
    const auto rate = static_cast<std::uint64_t>(sampleRate);
    const auto perSecond = static_cast<std::uint64_t>(fps);
    // The end is computed from the frame number, rounded to nearest, rather than by adding a step
    // per frame, so rounding errors cannot pile up. At 48000 Hz and 30 fps, frame 0 ends at 96030
    // / 60 = 1600 and frame 1 at 3200. The minimum stops the last frame at the end of the sound.
    const std::uint64_t end = std::min(decodedFrames, (2 * rate * (frameIndex + 1) + perSecond) / (2 * perSecond));
    if (end <= fedFrames) return true;
    const float* from = samples.data() + fedFrames * static_cast<std::size_t>(channels);
    const std::size_t count = end - fedFrames;
    pushInterleaved(capture, from, count, static_cast<std::size_t>(channels));
    if (encoder->needsAudio()) {
        audio16.resize(count * static_cast<std::size_t>(channels));
        for (std::size_t i = 0; i < audio16.size(); ++i) {
            // Decoded samples can lie beyond +-1; without the clamp they would not fit 16 bits.
            // 1.3 becomes 32767 and 0.5 becomes 16384.
            audio16[i] = static_cast<std::int16_t>(std::lround(std::clamp(from[i], -1.0f, 1.0f) * 32767.0f));
        }
        if (!encoder->addAudio(audio16.data(), count)) return false;
    }
    fedFrames = end;
    return true;
}

void VideoExport::renderFrame() {
    const float dt = 1.0f / static_cast<float>(fps);
    const FrameAnalysisResult& analysed =
        analysis.analyze(settings, capture, dt, static_cast<double>(frameIndex) / fps, false);
    RenderInput frame;
    AnalysisInput storage;
    setAnalysis(frame, analysed, storage);
    frame.settings = &settings;
    frame.view = &view;
    // Divided out in double for each frame instead of summing dt, so the time does not drift over
    // a long export.
    frame.time = static_cast<float>(static_cast<double>(frameIndex) / fps);
    frame.dt = dt;
    frame.coverColors = coverColors;
    if (cover.texture) {
        frame.coverTexture = cover.texture.get();
        frame.coverAspect = static_cast<float>(cover.width) / static_cast<float>(std::max(cover.height, 1));
        // True for a single frame, the third, so the change of cover is announced once.
        frame.coverChanged = frameIndex == kCoverTransitionFrame;
    }
    frame.brightness = 1;
    renderer->render(frame, width, height);

    // glReadPixels takes the framebuffer bound for reading, so the export's own is bound here
    // whatever render left bound. Rows arrive bottom first, which the "vflip" in ffmpegArguments
    // turns upright.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.get());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;  // the video has no transparency
}

bool VideoExport::step(double budgetSeconds) {
    if (finished || !error.empty() || !encoder) return false;
    const Clock::time_point begin = Clock::now();
    const std::uint64_t firstFrame = frameIndex;
    while (frameIndex < totalFrames) {
        // The sound of a frame goes in before the frame is rendered, since the analysis works on
        // what capture holds by then.
        if (!feedAudio()) return encoderFailed();
        renderFrame();
        if (!encoder->addFrame(pixels.data())) return encoderFailed();
        frameIndex += 1;
        // Tested after a whole frame, so each call makes progress even with a budget of zero, and
        // may overrun the budget by up to one frame.
        if (std::chrono::duration<double>(Clock::now() - begin).count() > budgetSeconds) break;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    const std::uint64_t done = frameIndex - firstFrame;
    // 15 frames at 30 fps made in 0.25 seconds add 0.5 seconds of video, a rate of 2 if nothing
    // else is in the window.
    pace.add(elapsed, static_cast<double>(done) / fps);
    speed = pace.rate();
    if (frameIndex < totalFrames) return true;
    // Set whether or not finish succeeds; error tells the two apart.
    finished = true;
    if (encoder->finish()) {
        log::info("Video-Export fertig: {}", output.string());
        return false;
    }
    return encoderFailed();
}

void VideoExport::cancel() {
    // After a completed export this returns at once, so a late cancel does not delete the finished
    // video.
    if (finished) return;
    finished = true;
    error = "Abgebrochen";
    discardOutput();
}

}  // namespace velm

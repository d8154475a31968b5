// Faults that show only in the picture of a mode, caught by pixel statistics of its scene target:
// a camera that flies into the fractal it looks at, a sun that colours the sea's haze, a sea that
// stops short of the horizon, spark glows cut into rectangles at their grid cells. The frames are
// driven by a steady synthetic analysis, so time and travel are exact and any moment of a mode can be
// reached with a few large steps; each test draws on a renderer of its own from time 0.
// Also the geometry of the Hopf fibres, captured from their vertex shader: no straight sides, no jumps,
// no straight strokes; and the Hopf figure's middle, where every ring passes, shows its rings.
// And modes whose glows and lines were set in pixels show from the demo piece at 180 rows the
// picture they show at 720.
#include <gtest/gtest.h>

#include "RenderHarness.h"
#include "render/ShaderAssembly.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velm::test {
namespace {

constexpr int kBands = 64;
constexpr int kWaveform = 512;

GlContext* sharedContext() {
    static std::unique_ptr<GlContext> shared = [] {
        auto made = std::make_unique<GlContext>();
        if (!made->open(64, 64, "Velmoria mode pictures")) {
            ADD_FAILURE() << made->error;
            return std::unique_ptr<GlContext>();
        }
        return made;
    }();
    return shared.get();
}

// The renderer of the running test: each test has one of its own, so the moments it looks at (time,
// travel, the modes' own state) follow from its frames alone and not from the tests before it.
RenderHarness* running = nullptr;

RenderHarness* harness() {
    return running;
}

// A steady mid-loud frame: every band at `band`, no beat, a flat waveform.
struct SteadyFrame {
    std::vector<float> bands;
    std::vector<float> waveform = std::vector<float>(kWaveform, 0.0f);
    AudioFrame frame;
    explicit SteadyFrame(float band) : bands(kBands, band) {
        frame.bands = bands;
        frame.peaks = bands;
        frame.waveform = waveform;
        frame.level = band;
        frame.bass = band;
        frame.mid = band;
        frame.treble = band;
        frame.silent = false;
    }
};

// One scene picture of the scene target, RGB as luminance 0..255, bottom row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> red;
    std::vector<float> luma;
    float redAt(int x, int y) const { return red[static_cast<std::size_t>(y * width + x)]; }
    float lumaAt(int x, int y) const { return luma[static_cast<std::size_t>(y * width + x)]; }
};

Picture scenePicture() {
    const Renderer::Target& scene = harness()->renderer.sceneTarget();
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(scene.width) * static_cast<std::size_t>(scene.height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, scene.framebuffer.get());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, scene.width, scene.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    Picture out{scene.width, scene.height, {}, {}};
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        out.red.push_back(rgba[i]);
        out.luma.push_back(0.2126f * rgba[i] + 0.7152f * rgba[i + 1] + 0.0722f * rgba[i + 2]);
    }
    return out;
}

double standardDeviation(const std::vector<float>& values) {
    double sum = 0;
    double squares = 0;
    for (float v : values) {
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    const double n = static_cast<double>(values.size());
    return std::sqrt(std::max(squares / n - (sum / n) * (sum / n), 0.0));
}

// Mean luminance of the columns [x0, x1) over the rows [y0, y1) (fractions of the picture).
double meanOf(const Picture& p, double x0, double x1, double y0, double y1) {
    double sum = 0;
    int count = 0;
    for (int y = static_cast<int>(y0 * p.height); y < static_cast<int>(y1 * p.height); ++y) {
        for (int x = static_cast<int>(x0 * p.width); x < static_cast<int>(x1 * p.width); ++x) {
            sum += p.lumaAt(x, y);
            ++count;
        }
    }
    return count > 0 ? sum / count : 0;
}

class ModePicturesGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(sharedContext(), nullptr) << "no GL context for the picture tests";
        renderer = std::make_unique<RenderHarness>();
        ASSERT_TRUE(renderer->open(320, 180, sharedContext())) << renderer->error;
        renderer->settings.particles = false;  // the star particles would cover the statistics
        renderer->settings.auto_resolution = false;
        running = renderer.get();
    }
    void TearDown() override {
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        running = nullptr;
        renderer.reset();
    }

    // Renders one frame of `mode` at `width` x `height` after `dt` seconds.
    void step(int mode, const AudioFrame& frame, float dt, int width, int height) {
        harness()->settings.mode = mode;
        harness()->renderFrame(frame, dt, 0, width, height);
    }

private:
    std::unique_ptr<RenderHarness> renderer;
};

// Apollonian caves: the camera drifts through the caves for minutes. When its path crosses the
// fractal, every ray stops at once and the frame turns into one flat colour; outside it the caves
// always show spheres of many sizes.
TEST_F(ModePicturesGlTest, ApollonianCameraStaysOutOfTheSpheres) {
    SteadyFrame loud(0.5f);
    double flattest = 1e9;
    double flattestAt = 0;
    for (int i = 0; i < 240; ++i) {
        step(15, loud.frame, 0.5f, 160, 90);
        const double spread = standardDeviation(scenePicture().luma);
        if (spread < flattest) {
            flattest = spread;
            flattestAt = harness()->time;
        }
    }
    EXPECT_GT(flattest, 3.0) << "flat frame at " << flattestAt << " s";
}

// Water in calm music at 320 x 180: `count` pictures 1.7 s apart, after two seconds.
std::vector<Picture> waterPictures(int count) {
    SteadyFrame calm(0.3f);
    std::vector<Picture> pictures;
    for (int i = 0; i < 4 + count; ++i) {
        harness()->settings.mode = 21;
        harness()->renderFrame(calm.frame, i < 4 ? 0.5f : 1.7f, 0, 320, 180);
        if (i >= 4) pictures.push_back(scenePicture());
    }
    return pictures;
}

// Mean luminance of the columns [x0, x1) (fractions of the width) in row y.
double rowMean(const Picture& p, double x0, double x1, int y) {
    double sum = 0;
    int count = 0;
    for (int x = static_cast<int>(x0 * p.width); x < static_cast<int>(x1 * p.width); ++x) {
        sum += p.lumaAt(x, y);
        ++count;
    }
    return count > 0 ? sum / count : 0;
}

// Water: the sun's disc reaches below the horizon; the level sky that the sea's haze and the missed
// rays show must not carry it, or a light column runs from the sun to the bottom of the frame. Such a
// column lights the middle of every row of the near sea (the picture's bottom fifth), so the middle is
// compared with the sides row by row and the median row must not show it. A glint of the sun on a
// single wave is no column: the sea reflects the sky, sun included, and a glint lit a few rows so
// brightly that the mean over all of them was 1.5 times the sides' at some moments.
TEST_F(ModePicturesGlTest, WaterHazeCarriesNoSunColumn) {
    for (const Picture& p : waterPictures(6)) {
        std::vector<double> ratios;
        for (int y = 0; y < p.height / 5; ++y) {
            const double sides = 0.5 * (rowMean(p, 0.25, 0.35, y) + rowMean(p, 0.65, 0.75, y));
            ratios.push_back(rowMean(p, 0.46, 0.54, y) / std::max(sides, 1.0));
        }
        const auto median = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
        std::nth_element(ratios.begin(), median, ratios.end());
        EXPECT_LT(*median, 1.3);
    }
}

// Water: rays that skim the crests towards the horizon run out of march steps before they meet a
// wave. They end on the sea there, under the fog; painted as the haze over the horizon instead, they
// leave a flat bright band between the sea and the horizon. The horizon lies at 0.43 of the height.
TEST_F(ModePicturesGlTest, WaterSeaReachesTheHorizon) {
    for (const Picture& p : waterPictures(4)) {
        double horizon = 0;
        for (double y = 0.40; y < 0.46; y += 1.0 / p.height) {
            horizon = std::max({horizon, meanOf(p, 0.0, 0.35, y, y + 1.0 / p.height),
                                meanOf(p, 0.65, 1.0, y, y + 1.0 / p.height)});
        }
        const double below = 0.5 * (meanOf(p, 0.0, 0.35, 0.33, 0.39) + meanOf(p, 0.65, 1.0, 0.33, 0.39));
        EXPECT_LT(below, 0.92 * horizon) << "horizon " << horizon;
    }
}

// Campfire: a spark's glow and tail run smoothly to nothing. A glow cut at its grid cell leaves a
// hard horizontal edge several pixels wide where the cell ends (about a hundred in these frames).
TEST_F(ModePicturesGlTest, CampfireSparksHaveNoHardEdges) {
    SteadyFrame loud(0.6f);
    int hardEdges = 0;
    for (int i = 0; i < 4; ++i) {
        step(50, loud.frame, 0.37f, 640, 360);
        const Picture p = scenePicture();
        // Above the flames: the upper third, the middle half of the width.
        for (int y = 2 * p.height / 3; y + 1 < p.height; ++y) {
            int run = 0;
            for (int x = p.width / 4; x < 3 * p.width / 4; ++x) {
                const float jump = std::fabs(p.redAt(x, y + 1) - p.redAt(x, y));
                run = jump > 24.0f ? run + 1 : 0;
                if (run == 4) ++hardEdges;
            }
        }
    }
    EXPECT_LT(hardEdges, 30);  // a few from the tree tops against the sky
}

// The middle line of every Hopf fibre band at one phase: per instance 161 points (view space) and
// their brightness, captured by transform feedback from the mode's own vertex shader.
struct HopfLines {
    std::vector<std::array<float, 3>> points;
    std::vector<float> brightness;
};

// Hopf fibration: the mode's vertex shader with its vertices captured instead of drawn. The frame
// block and the spectrum are those of the last frame rendered.
class HopfCapture {
public:
    static constexpr int kFibres = 18;
    static constexpr int kVertices = 322;
    int fibres = kFibres;
    int instances() const { return 7 * fibres; }

    bool build() {
        const std::optional<detail::Compiled> vertex =
            detail::compile(programSources(), Stage::Vertex, "shaders/hopf.vert");
        if (!vertex) return false;
        program = gl::Program(glCreateProgram());
        const GLuint id = program.get();
        glAttachShader(id, vertex->shader.get());
        const std::array<const char*, 2> varyings = {"gl_Position", "vColor"};
        glTransformFeedbackVaryings(id, 2, varyings.data(), GL_INTERLEAVED_ATTRIBS);
        glLinkProgram(id);
        glDetachShader(id, vertex->shader.get());
        GLint ok = GL_FALSE;
        glGetProgramiv(id, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) return false;
        for (const ShaderBinding& binding : vertex->bindings) {
            if (binding.kind == 2) {
                const GLuint block = glGetUniformBlockIndex(id, binding.name.c_str());
                glUniformBlockBinding(id, block, static_cast<GLuint>(binding.value));
            } else if (binding.kind == 1 && glGetUniformLocation(id, binding.name.c_str()) >= 0) {
                glProgramUniform1i(id, glGetUniformLocation(id, binding.name.c_str()), binding.value);
            }
        }
        glProgramUniform1i(id, glGetUniformLocation(id, "uFibersPerRing"), fibres);
        glProgramUniform1i(id, glGetUniformLocation(id, "uSegments"), 160);
        GLuint name = 0;
        glGenBuffers(1, &name);
        output = gl::Buffer(name);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, name);
        glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, instances() * kVertices * 7 * 4, nullptr, GL_STREAM_READ);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
        glGenVertexArrays(1, &name);
        vao = gl::VertexArray(name);
        return true;
    }

    // The lines at one phase; `aspect` is the picture's width / height.
    HopfLines capture(float phase, float aspect) {
        const GLuint id = program.get();
        glProgramUniform1f(id, glGetUniformLocation(id, "uPhase"), phase);
        glUseProgram(id);
        glBindVertexArray(vao.get());
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, output.get());
        glEnable(GL_RASTERIZER_DISCARD);
        glBeginTransformFeedback(GL_POINTS);
        glDrawArraysInstanced(GL_POINTS, 0, kVertices, instances());
        glEndTransformFeedback();
        glDisable(GL_RASTERIZER_DISCARD);
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
        glBindVertexArray(0);
        std::vector<float> values(static_cast<std::size_t>(instances() * kVertices * 7));
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, output.get());
        glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, static_cast<GLsizeiptr>(values.size() * 4), values.data());
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
        // The two vertices across the band average to its middle line; the renderer's perspective
        // (focal length 1.9) undone gives view space.
        HopfLines lines;
        for (std::size_t v = 0; v < values.size(); v += 14) {
            const float* a = &values[v];
            const float* b = &values[v + 7];
            const float w = 0.5f * (a[3] + b[3]);
            lines.points.push_back({0.5f * (a[0] + b[0]) * aspect / 1.9f, 0.5f * (a[1] + b[1]) / 1.9f, -w});
            lines.brightness.push_back(std::max({a[4], a[5], a[6]}));
        }
        return lines;
    }

private:
    gl::Program program;
    gl::Buffer output;
    gl::VertexArray vao;
};

float distanceOf(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Degrees between the segments a-b and b-c.
float turnOf(const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c) {
    const std::array<float, 3> u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const std::array<float, 3> v = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    const float dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const float lengths = std::hypot(u[0], u[1], u[2]) * std::hypot(v[0], v[1], v[2]);
    return lengths > 0 ? std::acos(std::clamp(dot / lengths, -1.0f, 1.0f)) * 57.29578f : 0.0f;
}

// Hopf fibration: every fibre is a circle, drawn as a band of 160 segments. Where the projection
// stretches a fibre, its visible part must still bend smoothly (no polygon with straight sides), and
// no visible segment may jump across the picture, over the phases of more than a full turn.
TEST_F(ModePicturesGlTest, HopfFibresBendSmoothlyAndNeverJump) {
    SteadyFrame loud(0.5f);
    step(26, loud.frame, 0.1f, 160, 90);
    HopfCapture hopf;
    ASSERT_TRUE(hopf.build());
    float longest = 0;
    float sharpest = 0;
    float longestAt = 0;
    float sharpestAt = 0;
    for (int k = 0; k < 180; ++k) {
        const float phase = 0.05f * static_cast<float>(k);
        const HopfLines lines = hopf.capture(phase, 160.0f / 90.0f);
        const float brightest = *std::max_element(lines.brightness.begin(), lines.brightness.end());
        ASSERT_GT(brightest, 0.05f);
        // Points a seventh as bright as the brightest and in front of the camera count as seen.
        const auto seen = [&](std::size_t n) {
            return lines.brightness[n] > brightest / 7 && lines.points[n][2] < -0.5f;
        };
        for (std::size_t first = 0; first < lines.points.size(); first += HopfCapture::kVertices / 2) {
            for (std::size_t n = first; n + 1 < first + HopfCapture::kVertices / 2; ++n) {
                if (!seen(n) || !seen(n + 1)) continue;
                const float length = distanceOf(lines.points[n], lines.points[n + 1]);
                if (length > longest) {
                    longest = length;
                    longestAt = phase;
                }
                if (n + 2 < first + HopfCapture::kVertices / 2 && seen(n + 2)) {
                    const float turn = turnOf(lines.points[n], lines.points[n + 1], lines.points[n + 2]);
                    if (turn > sharpest) {
                        sharpest = turn;
                        sharpestAt = phase;
                    }
                }
            }
        }
    }
    // Evenly spaced, a segment turns by 360 / 160 degrees on its circle; the figure spans about 4 units.
    EXPECT_LT(sharpest, 8.0f) << "at phase " << sharpestAt;
    EXPECT_LT(longest, 0.5f) << "at phase " << longestAt;
}

// The fibres' middle lines as pixels of a picture `height` pixels high (x right, y up from the centre).
std::vector<std::array<float, 2>> onScreen(const HopfLines& lines, float height) {
    std::vector<std::array<float, 2>> pixels;
    pixels.reserve(lines.points.size());
    for (const std::array<float, 3>& p : lines.points) {
        const float scale = 1.9f * 0.5f * height / -p[2];  // the renderer's focal length, half a height
        pixels.push_back({p[0] * scale, p[1] * scale});
    }
    return pixels;
}

// The longest run of seen points among [first, first + count) that stays within `tolerance` pixels of
// the straight line between its ends: its length in pixels.
float longestStraightStroke(const std::vector<std::array<float, 2>>& pixels, std::size_t first, std::size_t count,
                            float tolerance, const std::function<bool(std::size_t)>& seen) {
    float longest = 0;
    for (std::size_t start = first; start < first + count; ++start) {
        if (!seen(start)) continue;
        for (std::size_t end = start + 1; end < first + count && seen(end); ++end) {
            const float dx = pixels[end][0] - pixels[start][0];
            const float dy = pixels[end][1] - pixels[start][1];
            const float length = std::hypot(dx, dy);
            float off = 0;
            for (std::size_t n = start + 1; n < end; ++n) {
                const float cross = (pixels[n][0] - pixels[start][0]) * dy - (pixels[n][1] - pixels[start][1]) * dx;
                off = std::max(off, std::fabs(cross) / std::max(length, 1e-3f));
            }
            if (off > tolerance) break;
            longest = std::max(longest, length);
        }
    }
    return longest;
}

// Hopf fibration: two kinds of fibre showed as straight strokes running out of the middle. A fibre
// passing near the projection's pole is a circle many times the figure's size, of which only a nearly
// straight piece crosses the figure; and a ring seen edge-on is a straight double line from the middle
// outwards, the rings beside it a bundle of them. Over three seconds of the figure's spin and phases of
// more than a full turn, at the default density's 28 fibres a ring, no seen piece of a fibre runs
// straight (within 2 px of a 640 x 360 picture) for half the picture's height.
TEST_F(ModePicturesGlTest, HopfFibresShowNoStraightStrokes) {
    constexpr float kWidth = 640;
    constexpr float kHeight = 360;
    SteadyFrame loud(0.5f);
    HopfCapture hopf;
    hopf.fibres = 28;
    ASSERT_TRUE(hopf.build());
    float longest = 0;
    float longestAt = 0;
    for (int turn = 0; turn < 6; ++turn) {
        step(26, loud.frame, 0.5f, 160, 90);  // the spin and the fibres' drift move on
        for (int k = 0; k < 60; ++k) {
            const float phase = 0.15f * static_cast<float>(k);
            const HopfLines lines = hopf.capture(phase, kWidth / kHeight);
            const std::vector<std::array<float, 2>> pixels = onScreen(lines, kHeight);
            const float brightest = *std::max_element(lines.brightness.begin(), lines.brightness.end());
            const auto seen = [&](std::size_t n) {
                return lines.brightness[n] > brightest / 7 && lines.points[n][2] < -0.5f;
            };
            for (std::size_t first = 0; first < lines.points.size(); first += HopfCapture::kVertices / 2) {
                const float stroke = longestStraightStroke(pixels, first, HopfCapture::kVertices / 2, 2.0f, seen);
                if (stroke > longest) {
                    longest = stroke;
                    longestAt = phase;
                }
            }
        }
    }
    EXPECT_LT(longest, 0.5f * kHeight) << "at phase " << longestAt;
}

// Hopf fibration: every ring passes through the middle of the figure, so the bands of all fibres pile
// up there. With every band at half and at two thirds, the finished picture (afterglow and bloom
// included) must still show rings in the middle, not one flat area of clipped colour: within a tenth
// of the height from the centre the luminance varies, and a fifth of it or more is not clipped.
TEST_F(ModePicturesGlTest, HopfMiddleShowsRingsNotABlob) {
    for (const float level : {0.5f, 0.65f}) {
        SteadyFrame music(level);
        for (int moment = 0; moment < 4; ++moment) {
            for (int i = 0; i < 30; ++i) step(26, music.frame, 1.0f / 30.0f, 320, 180);
            const std::vector<std::uint8_t> rgba = harness()->pixels();
            const int w = harness()->width;
            const int h = harness()->height;
            std::vector<float> luma;
            int clipped = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    if (std::hypot(x + 0.5f - 0.5f * w, y + 0.5f - 0.5f * h) > 0.1f * h) continue;
                    const std::uint8_t* p = &rgba[static_cast<std::size_t>(y * w + x) * 4];
                    luma.push_back(0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]);
                    clipped += std::max({p[0], p[1], p[2]}) >= 250 ? 1 : 0;
                }
            }
            const double share = static_cast<double>(clipped) / static_cast<double>(luma.size());
            EXPECT_GT(standardDeviation(luma), 15.0) << "level " << level << ", moment " << moment;
            EXPECT_LT(share, 0.8) << "level " << level << ", moment " << moment;
        }
    }
}

// The finished picture's mean brightness and share of clipped pixels (0..1) after `seconds` of the
// demo piece in `mode`, drawn at `width` x `height` on a renderer of its own.
struct Exposure {
    double mean = 0;
    double clipped = 0;
    double light = 0;  // the mode's own light: mean of the scene target's linear values
};

Exposure demoExposure(int mode, int width, int height, float seconds) {
    RenderHarness h;
    if (!h.open(width, height, sharedContext())) {
        ADD_FAILURE() << h.error;
        return {};
    }
    h.settings.particles = false;
    h.settings.auto_resolution = false;
    h.settings.mode = mode;
    for (int i = 0; i < static_cast<int>(seconds * 30.0f); ++i) h.renderFrame(1.0f / 30.0f);
    const std::vector<std::uint8_t> rgba = h.pixels();
    Exposure out;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        out.mean += (rgba[i] + rgba[i + 1] + rgba[i + 2]) / 3.0;
        out.clipped += std::max({rgba[i], rgba[i + 1], rgba[i + 2]}) >= 250 ? 1.0 : 0.0;
    }
    const double pixels = static_cast<double>(rgba.size() / 4);
    out.mean /= pixels;
    out.clipped /= pixels;
    const std::vector<float> scene = sceneValues(h);
    for (float v : scene) out.light += v;
    out.light /= static_cast<double>(std::max<std::size_t>(scene.size(), 1));
    return out;
}

// Modes whose glows and line widths were set in pixels: a picture of 180 rows (a small window, or a
// 720-row window drawn at a quarter for speed) is the same picture smaller, about as bright and no
// more clipped than at 720 rows. The neon bars' glow made the small picture a clipped blob (mean 77
// against 35, 17 % clipped against 4 %), the wave's glow one 3 times, the tunnel's lines 2.3 times,
// the black hole's dust 2.7 times, the galaxy's stars 1.7 times, the horizon's grid 1.5 times, the
// terrain's grid 2 times, the Bézier bands 1.9 times and the oscilloscope's beam 3.8 times too bright. (The beam is drawn at least half a pixel wide, and where its segments meet
// their light adds over a larger share of each: at 180 rows it is up to a third brighter.)
// The full-screen shader modes whose lines and edges were set in the picture's own pixels come out
// closer still: Velm's rings and rays (0.7 px in their width) made the 180-row picture 1.23 times
// as bright, Mäusekino's segment edges and meter lines 1.21 times, Plasmakugel's bolts and rim (a
// pixel in their width) 1.12 times, Lichtblüte's seeds and pollen (a pixel added to their size)
// 1.16 times. Jarvis's rings and ticks (their edges fading over 1.5 px) gave 1.23 times the mode's
// own light, which bloom and tone mapping brought down to 1.08 times the brightness.
TEST_F(ModePicturesGlTest, SmallPictureIsTheLargeOneSmaller) {
    struct Row {
        int mode;
        double tolerance;  // of the 720-row picture's mean brightness
        double light = 0;  // of the mode's own light at 720 rows, where it is bounded
    };
    for (const Row row : {Row{0, 0.35}, Row{2, 0.35}, Row{3, 0.35}, Row{4, 0.35}, Row{5, 0.35}, Row{20, 0.35},
                          Row{32, 0.35}, Row{39, 0.35}, Row{48, 0.35}, Row{1, 0.1}, Row{28, 0.1}, Row{43, 0.1},
                          Row{51, 0.1}, Row{18, 0.1, 0.1}}) {
        const Exposure small = demoExposure(row.mode, 320, 180, 1.0f);
        const Exposure large = demoExposure(row.mode, 1280, 720, 1.0f);
        EXPECT_GT(large.mean, 2.0) << "mode " << row.mode;
        EXPECT_NEAR(small.mean, large.mean, row.tolerance * large.mean) << "mode " << row.mode;
        EXPECT_LT(small.clipped, large.clipped + 0.02) << "mode " << row.mode;
        if (row.light > 0) {
            EXPECT_NEAR(small.light, large.light, row.light * large.light) << "mode " << row.mode;
        }
    }
}

// The particle modes' streaks (and Kymatik's sparks) are drawn at least 0.8 px wide with the energy
// of their true width, and their energy is divided by how long they are against that width; with
// the floor in the picture's own pixels a streak of a 180-row picture was shorter against it and
// gave less light than the same streak at 720 rows (the flow 0.86, the swarm, the vortex, the
// attractor and the pulsar 0.81 to 0.82 of it). The mode's own light, the scene before afterglow,
// bloom and tone mapping, is at 180 rows within a tenth of that at 720 rows; the finished picture
// within the bounds above. (Afterglow, bloom and tone mapping work on each pixel, so on points
// thinner than a pixel they do not keep the light as the picture shrinks: the finished picture of
// a fine-pointed mode stays up to a fifth darker or brighter at 180 rows.)
TEST_F(ModePicturesGlTest, SmallStreakPictureHasTheLargeOnesLight) {
    for (const int mode : {7, 8, 9, 10, 16, 22, 23, 24, 25, 35}) {
        const Exposure small = demoExposure(mode, 320, 180, 1.0f);
        const Exposure large = demoExposure(mode, 1280, 720, 1.0f);
        EXPECT_GT(large.light, 0.005) << "mode " << mode;
        EXPECT_NEAR(small.light, large.light, 0.1 * large.light) << "mode " << mode;
        EXPECT_NEAR(small.mean, large.mean, 0.35 * large.mean) << "mode " << mode;
        EXPECT_LT(small.clipped, large.clipped + 0.02) << "mode " << mode;
    }
}

}  // namespace
}  // namespace velm::test

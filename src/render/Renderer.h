// The frame renderer: turns one frame of analysis into the composited picture of the current visual
// mode (frame block and audio textures, palette, mode fade, afterglow, bloom, cover backdrop,
// brightness), with its render targets, its own programs, the GPU timer and the resolution governor.
// Main thread only, with the GL context current.
#pragma once
#include "audio/AudioFrame.h"
#include "audio/FrameAnalysis.h"
#include "core/Color3.h"
#include "render/FrameBlock.h"
#include "render/Gl.h"
#include "render/GpuTimer.h"
#include "render/ResolutionGovernor.h"
#include "render/ViewControl.h"
#include "scenes/FluidSim.h"
#include "scenes/CoverTransition.h"
#include "scenes/LightBloom.h"
#include "scenes/ModeCatalog.h"
#include "scenes/BlackHole.h"
#include "scenes/JellyfishSea.h"
#include "scenes/LightTunnel.h"
#include "scenes/Mandelbulb.h"
#include "scenes/Physarum.h"
#include "scenes/ParticleSystem.h"
#include "scenes/RainPond.h"
#include "scenes/SpectralTerrain.h"
#include "scenes/TuringSim.h"
#include "scenes/VoxelFlight.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace velm {

struct Settings;

struct StereoFrame {
    const AudioFrame* left = nullptr;
    const AudioFrame* right = nullptr;
};

// The voice detector's values and the voice band levels it was given.
struct VoiceInput {
    float level = 0;
    float syllable = 0;
    float pitch = 0;
    float presence = 0;
    std::span<const float> bands;
};

struct RenderInput {
    const AudioFrame* frame = nullptr;    // the mono analysis of this frame
    const Settings* settings = nullptr;   // the live settings
    const ViewControl* view = nullptr;    // the mouse view (null: straight on)
    float time = 0;                       // seconds since start
    float dt = 0;                         // seconds since the previous frame
    GLuint coverTexture = 0;              // texture of the current cover, 0 without
    float coverAspect = 1;                // width / height of the cover
    std::array<Color3, 3> coverColors{};  // colours taken from the cover
    bool coverChanged = false;            // the cover changed in this frame
    const VoiceInput* voice = nullptr;    // null when the voice is not followed
    const StereoFrame* stereo = nullptr;  // left and right analyses, or null
    float brightness = 1;                 // overall brightness, used limited to 0..1
};

// Holds the voice and stereo parts of one frame's input for as long as the render call needs them.
struct AnalysisInput {
    VoiceInput voice;
    StereoFrame stereo;
};

// Points `input` at the main frame, the stereo pair and the voice values of one frame's analysis;
// `storage` must outlive the render call.
void setAnalysis(RenderInput& input, const FrameAnalysisResult& result, AnalysisInput& storage);

struct PaletteInfo {
    const char* name = "";  // German
    Color3 a;
    Color3 b;
    Color3 c;
};

// The built-in palettes; indices from 6 on stand for the three custom colours of the settings.
extern const std::array<PaletteInfo, 6> kPalettes;
// The three colours of the settings' palette: a built-in one, or the custom colours from 6 on.
std::array<Color3, 3> paletteColors(const Settings& settings);

// The passes of a frame in the order they run, as a measuring hook reports them. Simulate is the
// GPU particle modes' simulation step (their drawing is Mode). Finish runs only when the scene is
// smaller than the window: the composite is then drawn at the scene's size and this last step
// scales the finished picture up to the window.
enum class FramePass { Inputs, Simulate, Mode, Afterglow, Bloom, Streak, Background, Composite, Finish };

class Renderer {
public:
    // An offscreen colour target (GL_RGBA16F unless made otherwise, linear, clamped).
    struct Target {
        gl::Texture texture;
        gl::Framebuffer framebuffer;
        int width = 0;
        int height = 0;
    };

    // How long another mode must have been shown before a scene frees its buffers: a quick look at
    // the next modes and back keeps them, a mode left for good does not hold them.
    static constexpr float kSceneKeepSeconds = 15.0f;

    Renderer() = default;  // makes no GL call
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer();

    // Builds the programs, initialises the scenes and makes the frame inputs. Needs a current
    // context with the entry points loaded and gl::computeAvailableFlag() set; called once. False
    // when a program or a scene fails (they log why); the renderer must then only be destroyed.
    bool init();
    // Draws one frame into outputFramebuffer at width x height. The settings' mode is 0..51.
    void render(const RenderInput& input, int width, int height);
    // The window's picture (framebuffer 0), RGBA with alpha 255, rows bottom-up.
    std::vector<std::uint8_t> readPixels(int width, int height) const;

    // The renderer-drawn mode that stands in for a mode whose scene or shader is not part of the
    // program (chosen by the mode's category).
    // The oscilloscope's next deflection gain: towards 0.9 / the loudest sample (1..12), quickly
    // when the signal gets louder, slowly (1.5 per second of the gap) when it gets quieter.
    static float nextXyGain(float gain, std::span<const float> waveform, float dt);

    GpuTimer gpuTimer;
    ResolutionGovernor governor;
    float frameBudgetMs = 0;        // written by the owner before each frame; 0 or less: no governing
    float renderScale = 1;          // the governor's scale of this frame
    std::array<Color3, 3> palette{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};  // smoothed (the room lights follow it)
    GLuint outputFramebuffer = 0;   // 0 = the window
    // Called after each pass when set; for benchmarks only (a measuring hook may wait for the GPU).
    std::function<void(FramePass)> passDone;

    // Inputs of the last frame, for tests and the harness.
    const FrameBlock& frameBlock() const { return block; }
    const Target& sceneTarget() const { return scene; }
    const Target& bloomTarget(int level) const { return bloom[static_cast<std::size_t>(level)]; }
    const Target& streakTarget() const { return streak; }
    const Target& backgroundTarget() const { return background; }
    const Target& backdropTarget() const { return backdrop; }
    // The composite at the scene's size, made when the scene is first drawn smaller than the window.
    const Target& compositeTarget() const { return composited; }
    const ParticleSystem& particleScene() const { return particleSystem; }
    ParticleSystem& particleScene() { return particleSystem; }
    const CoverTransition& coverScene() const { return coverTransition; }
    // The picture the last composite started from: the afterglow picture, or the scene; its texels
    // times pictureScale() are the picture's colours.
    GLuint pictureTexture() const { return picture.texture; }
    float pictureScale() const { return picture.scale; }
    // The grid simulations and the voxel flight, for tests that read their GPU state back.
    const FluidSim& fluidScene() const { return fluidSim; }
    const Physarum& physarumScene() const { return physarum; }
    Physarum& physarumScene() { return physarum; }
    const TuringSim& turingScene() const { return turingSim; }
    TuringSim& turingScene() { return turingSim; }
    const VoxelFlight& voxelScene() const { return voxelFlight; }

private:
    // What a mode's drawing gets to know about this frame.
    struct ModeContext {
        const RenderInput* input = nullptr;
        int mode = 0;
        int width = 0;   // scene size
        int height = 0;
        float aspect = 1;
        float yaw = 0;
        float pitch = 0;
        float zoom = 1;
        GLuint framebuffer = 0;  // the scene framebuffer
    };

    // A program only one mode draws with (the mode's own besides its full-screen shader or scene).
    struct ModeProgram {
        int mode = 0;
        gl::Program Renderer::*member = nullptr;
        const char* vertex = "";
        const char* fragment = "";
    };
    enum class Made : std::uint8_t { No, Yes, Failed };

    bool buildPrograms();
    static std::span<const ModeProgram> modeOwnPrograms();
    static bool checkSources();
    // Builds a mode's programs and initialises its scene at its first frame; false (logged once)
    // when one of them fails, and the mode then draws nothing.
    bool prepareMode(int mode);
    bool prepareScene(int mode);
    // The slot of prepareScene that draws a mode, -1 for a mode without a scene object.
    static int sceneSlot(int mode);
    // A scene whose mode has not been shown for kSceneKeepSeconds frees its buffers and textures
    // (its programs stay); it makes them again when its mode comes back.
    void releaseIdleScenes(int mode, float dt);
    bool prepareCoverTransition();
    void restartScenes();
    void makeFrameInputs();
    void ensureTargets(int width, int height);
    void uploadAudio(const AudioFrame& frame, const StereoFrame* stereo, float dt);
    void updatePalette(const RenderInput& input, int mode, float dt);
    void fillBlock(const RenderInput& input, int mode, int width, int height);
    void uploadVoiceBands(const VoiceInput& voice);
    void drawMode(const ModeContext& context);
    // The scenes of subsystem 4: true when one of them draws the mode. Scenes drawn with blending off
    // (grid simulations, voxel flight) go in drawOpaqueScene, all others in drawScene.
    bool drawOpaqueScene(const ModeContext& context);
    bool drawScene(const ModeContext& context);
    bool drawShaderMode(const ModeContext& context);
    void startCoverTransition(const RenderInput& input, int mode);
    void drawCoverTransition(const AudioFrame& frame, int mode, float dt, int width, int height);
    void drawRendererMode(int mode, const ModeContext& context);
    void drawStars();
    void drawHorizon();
    void drawVoiceLayer(int mode);
    void updateKaleidoscope(bool beat, bool drop, float dt);
    // A picture the post chain reads, and the factor its texels are multiplied by when read.
    struct PostSource {
        GLuint texture = 0;
        float scale = 1;
    };
    PostSource drawAfterglow(GLuint source, float strength, float dt);
    // The composite's low-resolution terms: the drifting background and, when shown, the cover backdrop.
    void drawBackground(float beatFx);
    bool backdropShown() const;
    void drawBloom(PostSource source, float glowScale, float beatFx);
    void drawBloomUp(const Target& from, const Target& level);
    void drawStreak();
    void drawBloomFold(float glowScale, float beatFx);
    void drawBackgroundAlone(float beatFx);
    void drawComposite(PostSource source, const RenderInput& input, int width, int height);
    float fadeWeight() const { return modeFade * modeFade * (3 - 2 * modeFade); }  // smoothstep of modeFade
    void fullScreenPass(GLuint program);
    void markPass(FramePass pass) const {
        if (passDone) passDone(pass);
    }

    gl::Program barsProgram;
    gl::Program waveProgram;
    gl::Program xyProgram;
    gl::Program xyGridProgram;
    float xyGain = 2;  // oscilloscope deflection, follows the signal's loudness
    gl::Program sunflowerProgram;
    GLuint coverTexture = 0;  // the cover seen last frame
    float coverFade = 0;
    int kaleidoBeats = 0;
    int kaleidoIndex = 0;
    float kaleidoSegments = 8;
    float kaleidoPrevious = 8;
    float kaleidoBlend = 1;
    gl::Program starsProgram;
    gl::Program horizonSkyProgram;
    gl::Program terrainProgram;
    gl::Program galaxyProgram;
    gl::Program trailProgram;
    gl::Program trailRescaleProgram;
    gl::Program bloomDownProgram;
    gl::Program bloomHalfProgram;  // the down-sampling into a level of exactly half its source's size
    gl::Program bloomUpProgram;
    gl::Program bloomUpDoubleProgram;  // the up-sampling onto a level of exactly twice its source's size
    gl::Program compositeProgram;         // kick, fringes and cover backdrop
    gl::Program compositeClearProgram;    // kick and fringes, no backdrop
    gl::Program compositeStillProgram;    // beat effects off: no kick, no fringes; backdrop
    gl::Program compositeStillClearProgram;
    gl::Program bloomFoldProgram;         // the up-pass into bloom level 1 that also adds streak and background
    gl::Program bloomFoldDoubleProgram;   // the same where level 1 is exactly twice level 2
    gl::Program bloomFoldPlainProgram;    // bloom off: the background alone into bloom level 0
    gl::Program bloomStreakProgram;
    gl::Program backgroundProgram;
    gl::Program backdropProgram;
    gl::Program hopfProgram;
    gl::Program ribbonsProgram;
    gl::Program bezierProgram;
    gl::Program voiceProgram;
    std::array<gl::Program, kModeCount> modePrograms;  // full-screen shader per mode id, empty where none
    // Scene objects go here (declared in this order, initialised in prepareScene at their mode's first
    // frame, restarted in restartScenes, drawn in drawOpaqueScene or drawScene).
    ParticleSystem particleSystem;
    VoxelFlight voxelFlight;
    SpectralTerrain spectralTerrain;
    RainPond rainPond;
    LightTunnel lightTunnel;
    BlackHole blackHole;
    LightBloom lightBloom;
    JellyfishSea jellyfishSea;
    Mandelbulb mandelbulb;
    FluidSim fluidSim;
    Physarum physarum;
    TuringSim turingSim;
    CoverTransition coverTransition;
    std::array<Made, kModeCount> modesMade{};
    std::array<Made, 13> scenesMade{};  // by the slots of prepareScene, the cover transition last
    std::array<float, 12> sceneIdleSeconds{};  // by the same slots: frame time since the scene last drew
    gl::VertexArray emptyVao;
    gl::Buffer frameUbo;
    gl::Texture spectrumTexture;
    int bandCount = 0;
    gl::Texture waveformTexture;
    gl::Texture spectrumLRTexture;
    gl::Texture waveformLRTexture;
    gl::Texture historyTexture;
    gl::Texture blackTexture;
    gl::Texture voiceBandsTexture;
    float voicePhase = 0;
    std::vector<float> spectrumStaging;    // 2 per band
    std::vector<float> spectrumLRStaging;  // 4 per band
    std::vector<float> waveformLRStaging = std::vector<float>(1024);
    std::vector<float> historyRowStaging = std::vector<float>(kHistoryColumns * 4);
    int historyRow = 0;
    float historyAccumulator = 0;
    Target scene;
    gl::Texture sceneDepth;
    Target afterglow;           // the afterglow picture divided by afterglowScale
    float afterglowScale = 1;  // the product of the decays since the stored picture was last rescaled
    bool trailsValid = false;
    std::array<Target, 5> bloom;
    Target streak;  // bloom level 3 blurred sideways, at its size
    Target background;  // the composite's drifting background, at an eighth of the scene size
    Target composited;  // the composite at the scene's size, when that is smaller than the window
    Target backdrop;    // the blurred cover behind the picture, at a quarter of the scene size
    float travel = 0;
    float spin = 0;
    float hopfPhase = 0;
    int lastMode = -1;
    float loggedScale = 1;
    float modeFade = 1;
    float dropFlash = 0;
    bool paletteReady = false;
    FrameBlock block;
    PostSource picture;  // source of the last composite
};

}  // namespace velm

/*
 * Runs the player from command line to exit code. Start-up builds the components in dependency
 * order, a loop draws frames until the window closes or a stop signal arrives, and shutdown saves
 * before it waits for anything slow. A drawn frame goes from input through sound analysis,
 * playback and interface requests to the picture or an export step, then lights, interface and
 * pacing. The live settings are the shared state: options, interface and automatic changes write
 * them, later steps read them. Window callbacks merely leave flags and paths for a frame to pick
 * up.
 */
#include "app/Application.h"

#include "app/Autosave.h"
#include "app/CaptureChoice.h"
#include "app/FramePacing.h"
#include "app/GlLoader.h"
#include "app/InterfaceCover.h"
#include "app/ModeChange.h"
#include "app/SlidingRate.h"
#include "app/StopSignals.h"
#include "app/WindowHelpers.h"
#include "app/WindowIcon.h"
#include "app/WindowPlacement.h"
#include "audio/DemoSynth.h"
#include "audio/SystemTap.h"
#include "core/FileRead.h"
#include "core/I18n.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Platform.h"
#include "core/SettingsFile.h"
#include "core/StoreFile.h"
#include "core/Version.h"
#include "library/TagReader.h"
#include "render/CoverColors.h"
#include "render/Gl.h"
#include "scenes/ModeCatalog.h"
#include "ui/Theme.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <utility>

namespace velm {
namespace {

constexpr int kExitFailure = 1;
constexpr int kDemoSource = 1;
constexpr int kMaxModeId = kModeCount - 1;
constexpr int kMaxWledMode = 2;
constexpr int kMaxWledEffect = 8;
constexpr int kLanguageGerman = 1;
constexpr int kLanguageEnglish = 2;
constexpr int kGl43 = 43;
constexpr double kIconifiedWait = 0.25;   // seconds an iconified turn waits for events
constexpr int kRefreshLookupFrames = 60;  // the monitor's refresh rate is looked up this often
constexpr double kInteractingIdle = 2.5;  // seconds without input that still count as watching
constexpr int kMouseButtons = 5;
constexpr double kActiveIdle = 0.5;       // seconds without input that still wake the sleep timer's picture
constexpr int kBeatMatched = 2;           // the transition setting of beat-matched track changes
constexpr float kMaxPitch = 1.35f;        // radians either way
constexpr int kTestCoverFrame = 2;        // the "--cover" transition starts on the third frame
// 64 MiB, or 67,108,864 bytes, the limit handed to the read of the test image.
constexpr std::size_t kMaxTestCoverBytes = 64u << 20;
constexpr double kExportStepSeconds = 0.12;  // export work per frame, then the interface goes on

using Clock = std::chrono::steady_clock;

void logGlfwError(int code, const char* description) {
    log::warn("GLFW {}: {}", code, description != nullptr ? description : "");
}

// Relies on installCallbacks, which stores the application in the window before it registers any
// callback; without that pointer this would dereference null.
Application& owner(GLFWwindow* window) {
    return *static_cast<Application*>(glfwGetWindowUserPointer(window));
}

// glGetString gives null on an error; an empty text keeps the log formatter from receiving it.
const char* glString(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? text : "";
}

// Polls the state of GLFW buttons 0 to 4 instead of collecting press events, so a button held down
// counts as input in every frame.
bool anyMouseButton(GLFWwindow* window) {
    for (int button = GLFW_MOUSE_BUTTON_1; button < GLFW_MOUSE_BUTTON_1 + kMouseButtons; ++button) {
        if (glfwGetMouseButton(window, button) == GLFW_PRESS) return true;
    }
    return false;
}

// The floating-point period keeps fractions: 16 ms gives 0.016, where a cast to whole seconds
// would give 0.
double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

}  // namespace

// State of one frameLoop call. Its time stamps begin at the same moment, so the first frame gets a
// dt and a run time near zero.
struct Application::LoopState {
    explicit LoopState(SteadyTime begin) : start(begin), previous(begin), activity(begin), autosave(begin) {}

    SteadyTime start;        // origin of the run time
    SteadyTime previous;     // the previous turn's time stamp
    int frameCount = 0;      // frames drawn
    SlidingRate fps;         // frames per second over the last second, shown by the interface
    // Stays at 60 until a lookup finds a known rate; a failed lookup keeps the previous value.
    double refreshHz = 60;   // of the monitor that holds most of the window
    UserActivity activity;
    Autosave autosave;
};

// The callback goes in before glfwInit, which GLFW permits, so errors of the initialisation reach
// it too. The result is kept instead of thrown, and startUp reports it once the log is open.
Application::GlfwLibrary::GlfwLibrary() {
    glfwSetErrorCallback(logGlfwError);
    initialised = glfwInit() == GLFW_TRUE;
}

// Runs after the context member is destroyed, as glfw is declared before it; terminating earlier
// would destroy the window under its owner.
Application::GlfwLibrary::~GlfwLibrary() {
    if (initialised) glfwTerminate();
}

Application::Application(LaunchOptions launchOptions) : options(std::move(launchOptions)) {}

int Application::run() {
    stopsignals::install();
    stopsignals::ignoreBrokenPipe();
    watchdog.start();
    // A failed start is cleaned up by the destructors alone: shutDown uses the window and the
    // media controller, which may not exist yet.
    if (!startUp()) return kExitFailure;
    frameLoop();
    return shutDown();
}

// --- Start-up ----------------------------------------------------------------------------------

bool Application::startUp() {
    // The order carries the dependencies: log before reports, settings before language and window,
    // GL functions before the renderer and the cover texture, data folder before the media
    // controller, interface and media before the command-line actions. A failure returns early and
    // leaves what was made so far to the destructors.
    const std::filesystem::path dir = paths::configDir();
    openLog(dir);
    log::info("Velmoria {} startet{}", kVersion, paths::isPortable() ? " (portabel)" : "");
    settingsPath = dir / "settings.ini";
    // A fresh run starts from default-constructed settings; the loop's autosave and the final save
    // check the same option, so they leave the user's file alone.
    if (!options.fresh) settings = loadSettings(settingsPath);
    applyLaunchOptions();
    // Copied after the launch options, so an override such as the demo source belongs to the
    // baseline that autosave is handed.
    savedSettings = settings;
    chooseLanguage();
    if (!glfw.initialised) {
        log::error("GLFW konnte nicht initialisiert werden.");
        return false;
    }
    if (!createWindow()) {
        log::error("{}", i18n::tr("Velmoria braucht eine Grafikkarte mit OpenGL 4.1. Bitte den Grafiktreiber "
                                  "aktualisieren."));
        return false;
    }
    log::info("OpenGL {} · {}{}", glString(GL_VERSION), glString(GL_RENDERER),
              gl::computeAvailableFlag() ? "" : " · ohne Compute-Shader: Partikel per Transform Feedback");
    glfwSwapInterval(1);
    mac::keepAwake();
    if (!renderer.init()) {
        log::error("{}", i18n::tr("Die Shader konnten nicht erstellt werden. Details stehen in velmoria.log."));
        return false;
    }
    if (!startInterface()) {
        log::error("ImGui konnte nicht initialisiert werden.");
        return false;
    }
    updater = makeUpdater(automated());
    loadTestCover();
    prepareDataFolder();
    media = std::make_unique<MediaController>(dataDir);
    // Settings and stores that could not be used were set aside (or are left alone): the user hears of it.
    if (const std::string toast = storeNoticeToast(takeStoreNotices()); !toast.empty()) ui.showToast(toast);
    startRemote();
    runCommandLineActions();
    ensureAudioSource();
    glfwShowWindow(context.window());
    if (settings.fullscreen && !options.fresh) {
        // The switch takes effect at once here, before any frame has seen the window: keep its
        // windowed place now, or a run that ends in full screen would lose it.
        trackWindow(context.window());
        mac::toggleFullscreen(context.window());
    }
    if (options.minimized) glfwIconifyWindow(context.window());
    return true;
}

// A fresh run leaves the user's log alone: it logs into its own folder, which goes at its end.
void Application::openLog(const std::filesystem::path& configDir) {
    if (!options.fresh) {
        log::openFile(configDir / "velmoria.log");
    } else if (freshFolder.create()) {
        log::openFile(freshFolder.path() / "velmoria.log");
    }
}

// Negative numbers and empty texts mean that an option was not given. Numbers get an upper bound:
// a WLED mode of 7 becomes 2, an effect of 20 becomes 8. The overrides go into the live settings,
// which a run that is not fresh writes at its end.
bool Application::applyLaunchOptions() {
    if (options.demo) settings.audio_source = kDemoSource;
    if (options.mode >= 0) settings.mode = std::min(options.mode, kMaxModeId);
    if (options.language) settings.language = *options.language;
    if (!options.wledHost.empty()) {
        settings.light_wled = true;
        settings.wled_host = options.wledHost;
        if (settings.wled_leds < 2) settings.wled_leds = 1;
    }
    if (options.wledMode >= 0) settings.wled_mode = std::min(options.wledMode, kMaxWledMode);
    if (options.wledEffect >= 0) settings.wled_effect = std::min(options.wledEffect, kMaxWledEffect);
    return true;
}

// 0 follows the system, 1 forces German, 2 English; another value leaves the translation as it
// was. The state changed here belongs to i18n, hence the const.
void Application::chooseLanguage() const {
    if (settings.language == 0) i18n::setGerman(platform::systemPrefersGerman());
    if (settings.language == kLanguageGerman) i18n::setGerman(true);
    if (settings.language == kLanguageEnglish) i18n::setGerman(false);
}

// Makes the context current before loading GL, because the functions can be loaded only for a
// current context. False means no window, or an OpenGL version that failed to load or lies below
// 4.1.
bool Application::createWindow() {
    // Width and height are decided separately: a given width of 800 without a height goes with the
    // saved height.
    const int width = options.width > 0 ? options.width : settings.window_width;
    const int height = options.height > 0 ? options.height : settings.window_height;
    const WindowHints hints{.scaleToMonitor = true, .decorated = !settings.borderless,
                            .floating = settings.always_on_top};
    if (context.window() == nullptr && !context.open(width, height, "Velmoria", hints)) return false;
    GLFWwindow* window = context.window();
    // Records the attributes the window was created with, so a later change of the settings can be
    // told from the window's present state.
    appliedAlwaysOnTop = settings.always_on_top;
    appliedBorderless = settings.borderless;
    if (!options.fresh) restoreWindowPosition(window);
    // GLFWimage merely points at these pixels, so the vector has to live until glfwSetWindowIcon
    // has copied them.
    std::vector<std::uint8_t> icon = windowIconPixels();
    const GLFWimage image{kWindowIconSize, kWindowIconSize, icon.data()};
    glfwSetWindowIcon(window, 1, &image);
    installCallbacks(window);
    glfwMakeContextCurrent(window);
    const int version = loadGlEntryPoints(options.gl41);
    const int major = GLAD_VERSION_MAJOR(version);
    const int minor = GLAD_VERSION_MINOR(version);
    // Version 4.0 gives 40 and is refused, 4.1 gives 41 and passes.
    if (version == 0 || major * 10 + minor <= 40) return false;
    // Compute shaders are core from OpenGL 4.3 on: 43 sets the flag, 41 and 42 leave it off and
    // the particles use transform feedback.
    gl::computeAvailableFlag() = major * 10 + minor >= kGl43;
    return true;
}

// Moves the window only if the saved origin matches a monitor's work area, since a monitor may
// have been unplugged or rearranged since the last run. Otherwise the window stays where the
// system put it.
void Application::restoreWindowPosition(GLFWwindow* window) const {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    // Without the lower bound a negative count would turn into a huge size. No monitors give an
    // empty list.
    std::vector<ScreenRect> workAreas(static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t i = 0; i < workAreas.size(); ++i) {
        ScreenRect& area = workAreas[i];
        glfwGetMonitorWorkarea(monitors[i], &area.x, &area.y, &area.width, &area.height);
    }
    if (monitorForSavedOrigin(settings.window_x, settings.window_y, workAreas) >= 0) {
        glfwSetWindowPos(window, settings.window_x, settings.window_y);
    }
}

// GLFW calls these from within its event processing on the main thread, so the fields they set
// need no locking.
void Application::installCallbacks(GLFWwindow* window) {
    glfwSetWindowUserPointer(window, this);
    glfwSetWindowContentScaleCallback(window, onContentScale);
    glfwSetDropCallback(window, onDrop);
    glfwSetKeyCallback(window, onKey);
    glfwSetCharCallback(window, onChar);
}

// Reads, decodes and uploads the image once; renderPicture then uses it in place of the
// interface's cover for the whole run. The colours come from the same decoded pixels, which are
// not kept.
void Application::loadTestCover() {
    if (options.cover.empty()) return;
    const FileContent file = readRegularFile(options.cover, kMaxTestCoverBytes);
    const DecodedImage image =
        decodeImage({reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size()}, kMaxShownSide);
    if (image.pixels.empty()) {
        log::warn("Testbild nicht lesbar: {}", options.cover.string());
        return;
    }
    testCover = uploadImage(image);
    testCoverColors = extractCoverColors(image.width, image.height, image.pixels);
}

void Application::prepareDataFolder() {
    if (!options.fresh) {
        dataDir = paths::configDir();
        return;
    }
    // A new private folder per run (made with the log): parallel fresh runs must not empty each
    // other's data.
    if (!freshFolder.path().empty()) {
        dataDir = freshFolder.path();
    } else {
        std::error_code error;  // the folder may be missing: that is what is being reported
        const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
        log::warn("Kein temporärer Ordner für den Neustart: {}", error ? error.message() : temp.string());
    }
}

// Applies the options that need the media controller or the interface, and some settings besides.
// These settings change after the savedSettings copy was taken, unlike those of
// applyLaunchOptions.
void Application::runCommandLineActions() {
    if (!options.play.empty()) media->addPaths(options.play, true);
    if (!options.radio.empty()) {
        Station station;
        station.name = options.radio;
        station.url = options.radio;
        media->playStation(station);
    }
    for (const std::filesystem::path& folder : options.musicFolders) media->library->addFolder(folder);
    if (options.hud) settings.show_hud = true;
    if (options.clock >= 0) {
        settings.clock_mode = 1;
        settings.clock_style = options.clock;
        settings.clock_seconds = true;
    }
    if (options.clockPosition >= 0) settings.clock_position = options.clockPosition;
    if (options.mono) settings.stereo = false;
    if (options.karaoke) settings.karaoke = true;
    if (options.director) {
        settings.director = true;
        settings.auto_cycle = true;
    }
    // A density of 2.5 becomes 1, while 0 is valid and passed on.
    if (options.density >= 0.0f) settings.particle_density = std::min(options.density, 1.0f);
    if (options.musicPanel) {
        ui.musicPanelOpen = true;
        ui.musicPanelRadio = *options.musicPanel;
    }
    if (options.menu) ui.modeMenuOpen = true;
    if (!options.libraryView.empty()) ui.library.openView(options.libraryView);
    if (!options.albumLookup.empty()) ui.library.openAlbumLookupFor(options.albumLookup);
    if (!options.editTags.empty() && media) ui.library.openTagEditor({options.editTags}, *media);
    if (options.view) {
        ui.lastMode = settings.mode;  // the first frame must not reset the view given here
        // Yaw and pitch are added to the present target, zoom replaces it. With a target pitch of
        // 0.5 a given 1.0 makes 1.5, which is held at 1.35.
        view.targetYaw += options.view->yaw;
        view.targetPitch = std::clamp(view.targetPitch + options.view->pitch, -kMaxPitch,
                                      kMaxPitch);
        view.targetZoom = std::clamp(options.view->zoom, ViewControl::kMinZoom, ViewControl::kMaxZoom);
        // The current values jump to the targets, so the first picture already has the requested
        // view.
        view.yaw = view.targetYaw;
        view.pitch = view.targetPitch;
        view.zoom = view.targetZoom;
    }
}

// Called at start-up and in each drawn frame, so writing settings.audio_source is enough to
// switch: the next call replaces the source. sourceKind begins at -1, which differs from both 0
// and 1, so the first call creates one.
void Application::ensureAudioSource() {
    if (sourceKind != settings.audio_source) {
        source.reset();  // stops and joins the old worker first
    } else if (source) {
        // The usual case: same kind, source present. With the same kind but no source the code
        // falls through and makes one.
        return;
    }
    source = settings.audio_source == kDemoSource ? std::make_unique<AudioSource>(demoWorker) : createSystemCapture();
    sourceKind = settings.audio_source;
}

bool Application::automated() const {
    return options.frames > 0 || !options.screenshot.empty() || !options.exportVideo.empty();
}

// --- Frame loop --------------------------------------------------------------------------------

void Application::frameLoop() {
    // A local, so autosave and activity tracking are gone before shutDown makes the final save.
    LoopState loop(Clock::now());
    GLFWwindow* window = context.window();
    if (options.benchmark) {
        benchmark.emplace(Benchmark::modesFromList(std::getenv("VELM_BENCHMARK_MODES")));
        // Kept because stepBenchmark writes the modes it measures into the live settings.
        modeBeforeBenchmark = settings.mode;
        glfwSwapInterval(0);  // measure the GPU, not the display's refresh
    }
    while (!glfwWindowShouldClose(window)) {
        // Checked between frames, so a signal ends the loop with no frame half done and shutDown
        // can still save.
        if (const int signal = stopsignals::received(); signal != 0) {
            log::info("Signal {} empfangen", signal);
            break;
        }
        // An iconified turn does not count as a frame. Waiting inside GLFW keeps the processor
        // idle, and an event such as the restore ends the wait early.
        if (glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE) {
            glfwWaitEventsTimeout(kIconifiedWait);
            // Without this the first frame after a restore would get the whole iconified time as
            // its dt: ten minutes would reach animation and usage time as one step of 600 s.
            loop.previous = Clock::now();
            // Playback goes on while nothing is drawn.
            updatePlayback(seconds(loop.previous - loop.start), false);
            continue;
        }
        frame(loop);
    }
}

// The order matters: the source must exist before a capture is chosen, the analysis feeds the mode
// change, and interface requests are carried out before rendering, so they can show in the same
// frame.
void Application::frame(LoopState& loop) {
    GLFWwindow* window = context.window();
    const SteadyTime frameStart = Clock::now();
    glfwPollEvents();
    // Spans the previous frame with its swap and pacing sleep, about 0.0167 at 60 frames a second.
    const auto dt = static_cast<float>(seconds(frameStart - loop.previous));
    const double t = seconds(frameStart - loop.start);
    loop.previous = frameStart;
    settings.usage_seconds += dt;
    // Reads and clears the flag in one step, so several scale events in one poll cause a single
    // rebuild of the theme.
    if (std::exchange(rethemeRequested, false)) {
        ui.scale = 1.0f;
        ui::applyTheme(1.0f);
    }
    trackWindow(window);

    UserActivity::Input input;
    glfwGetCursorPos(window, &input.cursorX, &input.cursorY);
    input.focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE;
    input.hovered = glfwGetWindowAttrib(window, GLFW_HOVERED) == GLFW_TRUE;
    const ImGuiIO& io = ImGui::GetIO();
    input.buttonOrWheel = anyMouseButton(window) || io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f;
    input.keyTyped = std::exchange(keyTyped, false);
    loop.activity.observe(frameStart, input);
    const bool showsInterface = options.menu || options.hud || options.clock >= 0 || options.settingsPage ||
                                !options.libraryView.empty() || options.musicPanel || !options.editTags.empty() ||
                                !options.albumLookup.empty();
    // In a run with a frame count whose options open part of the interface, idle time is held at
    // 0, so the missing user does not count as inactivity below.
    const double idleSeconds = options.frames > 0 && showsInterface ? 0.0 : loop.activity.idleSeconds(frameStart);

    ensureAudioSource();
    const CaptureShared& chosen =
        chooseCapture(source->shared, &media->player.tap(), settings.audio_source, media->player.state);
    const FrameAnalysisResult& analysed = analysis.analyze(settings, chosen, dt, t, options.voiceDemo);
    changeModeAutomatically(*analysed.main, dt);
    updatePlayback(t, idleSeconds < kActiveIdle);
    followPlayback();

    ui.beginFrame();
    checkForUpdate(t);
    loop.fps.add(dt, 1.0);
    if (std::optional<std::string> toast = takeScreenshotToast()) ui.showToast(std::move(*toast));
    InterfaceFrame interfaceFrame;
    interfaceFrame.audio = analysed.main;
    // chosen is const while the interface takes a mutable capture, so its address tells which of
    // the two sources it is and the non-const object is passed on.
    interfaceFrame.capture = &chosen == &source->shared ? &source->shared : &media->player.tap();
    interfaceFrame.fps = static_cast<float>(loop.fps.rate());
    interfaceFrame.focused = input.focused;
    interfaceFrame.t = t;
    interfaceFrame.idleSeconds = idleSeconds;
    UiContext uiContext = interfaceContext(interfaceFrame);
    const UiActions actions = ui.draw(uiContext);
    carryOutRequests(actions);

    int fbw = 0;
    int fbh = 0;
    glfwGetFramebufferSize(window, &fbw, &fbh);
    // Runs on frames 0, 60, 120 and so on, so a window moved to another monitor is noticed within
    // 60 frames.
    if (loop.frameCount % kRefreshLookupFrames == 0) {
        if (GLFWmonitor* monitor = monitorOfWindow(window)) {
            const GLFWvidmode* mode = glfwGetVideoMode(monitor);
            if (mode != nullptr && mode->refreshRate > 0) loop.refreshHz = mode->refreshRate;
        }
    }
    if (benchmark) stepBenchmark(window, loop.frameCount, fbw, fbh);
    const double target = frameRateTarget(settings.fps_mode);
    renderer.frameBudgetMs = frameBudgetMs(loop.refreshHz, target, options.frames > 0 || options.benchmark,
                                           options.budgetMs);
    // The second drawn frame, so one complete frame has passed. Format and rate go through the
    // live settings because startVideoExport hands those to the export.
    if (loop.frameCount == 1 && !options.exportVideo.empty()) {
        settings.video_format = options.exportFormat;
        settings.video_fps = options.exportFps;
        const std::string failure = startVideoExport(options.exportVideo);
        // An empty reason means there was nothing to export, and a general line stands in for it.
        // The run ends with code 1 either way.
        if (!videoExport) {
            endAutomatedExport(window, i18n::trText(failure.empty() ? "Export fehlgeschlagen" : failure), true);
        }
    }
    // Tested after the start above, so a new export takes its first step in this same frame.
    if (videoExport) {
        stepVideoExport(window, fbw, fbh);
    } else {
        renderPicture(analysed, loop, dt, t, fbw, fbh, actions.trackChanged);
    }
    stepLights(*analysed.main, dt, t, fbw, fbh);
    // Comes before drawInterface, so the user's screenshot shows the picture without the
    // interface.
    if (actions.screenshot) saveScreenshot(fbw, fbh);

    // The last frame of a "--clean" run is read before the interface is drawn over it.
    const bool lastFrame = options.frames > 0 && loop.frameCount + 1 >= options.frames;
    // Stays empty unless the clean picture is wanted, which tells finishAutomatedRun to read the
    // pixels itself. With a frame count of 3, the last frame is the one where loop.frameCount is
    // 2.
    std::vector<std::uint8_t> finalPixels;
    if (lastFrame && options.clean && !options.screenshot.empty()) finalPixels = renderer.readPixels(fbw, fbh);
    drawInterface();
    loop.frameCount += 1;
    // Has to come before the swap, after which the back buffer's content is undefined.
    if (lastFrame) finishAutomatedRun(window, fbw, fbh, std::move(finalPixels));
    glfwSwapBuffers(window);
    if (!options.fresh) loop.autosave.step(settings, savedSettings, settingsPath, frameStart);
    pace(frameStart, input.focused && (idleSeconds < kInteractingIdle || ui.settingsOpen), analysed.main->silent,
         input.focused);
}

void Application::renderPicture(const FrameAnalysisResult& analysed, const LoopState& loop, float dt, double t,
                                int width, int height, bool trackChanged) {
    // The input refers to settings, view and cover texture without owning them, so it is built
    // anew for each picture and must not outlive this call.
    RenderInput input;
    AnalysisInput analysis;
    setAnalysis(input, analysed, analysis);
    input.settings = &settings;
    input.view = &view;
    input.time = static_cast<float>(t);
    input.dt = dt;
    handOverInterfaceCover(input, ui, trackChanged);
    // Follows handOverInterfaceCover so that the test cover wins. An image of 800 by 400 has
    // aspect 2; the lower bound on the height rules out a division by zero.
    if (testCover.texture) {
        input.coverTexture = testCover.texture.get();
        input.coverAspect = static_cast<float>(testCover.width) / static_cast<float>(std::max(testCover.height, 1));
        input.coverColors = testCoverColors;
        input.coverChanged = loop.frameCount == kTestCoverFrame;
    }
    input.brightness = sleepAlarm.brightness;
    renderer.render(input, width, height);
}

// --- Playback ----------------------------------------------------------------------------------

// The visual mode changes with a beat-matched hand-over, and the demo gives way to real music.
void Application::followPlayback() {
    // The exchange stands first in the condition, so the flag is cleared even if the settings
    // forbid a change. Otherwise an old hand-over would change the mode once the user switched the
    // option on.
    if (std::exchange(media->transitioned, false) && settings.transition == kBeatMatched &&
        settings.transition_visual) {
        // The director picks if it and the automatic cycle are both on, else the mode moves one
        // step. The timer restarts so that the new mode is not charged with the old one's time.
        settings.mode = settings.auto_cycle && settings.director ? director.pick(director.energyClass, settings.mode)
                                                                 : stepMode(settings.mode, +1);
        modeTimer = 0.0f;
    }
    if (std::exchange(media->playbackStarted, false) && settings.audio_source == kDemoSource) {
        // Takes effect in the next frame, when ensureAudioSource sees the new value.
        settings.audio_source = 0;
        ui.showToast(i18n::tr("Die Visualisierung folgt jetzt dem System-Sound."));
    }
}

// In full screen the geometry stays untouched and so keeps the last windowed place. saveAtEnd
// falls back on it, or the next start would open a window as large as the screen.
void Application::trackWindow(GLFWwindow* window) {
    fullscreenNow = mac::isFullscreen(window);
    settings.fullscreen = fullscreenNow;
    if (fullscreenNow) return;
    glfwGetWindowPos(window, &windowedGeometry.x, &windowedGeometry.y);
    glfwGetWindowSize(window, &windowedGeometry.width, &windowedGeometry.height);
}

// A negative result means no change. The timer is a member so that the time in a mode carries over
// from frame to frame.
void Application::changeModeAutomatically(const AudioFrame& frame, float dt) {
    const int mode = automaticModeChange(settings, director, modeTimer, frame, dt, playingGenre(*media));
    if (mode >= 0) settings.mode = mode;
}

// Flags the window instead of leaving at once: the current frame still finishes and the loop stops
// at its next check. Without a screenshot path there is nothing more to do.
void Application::finishAutomatedRun(GLFWwindow* window, int width, int height, std::vector<std::uint8_t> pixels) {
    glfwSetWindowShouldClose(window, GLFW_TRUE);
    if (options.screenshot.empty()) return;
    if (pixels.empty()) pixels = renderer.readPixels(width, height);  // the picture with the interface
    if (writePng(options.screenshot, width, height, pixels)) return;
    log::error("Screenshot fehlgeschlagen");
    exitCode = kExitFailure;  // scripts must notice the missing picture
}

// Sleeps on the main thread after the swap. pacingSleep gets the frame's start and the present
// moment, so time already spent can be taken into account.
void Application::pace(SteadyTime frameStart, bool interacting, bool silent, bool focused) const {
    const double rate = pacedRate(frameRateTarget(settings.fps_mode), settings.background_saver, interacting, silent,
                                  focused);
    std::this_thread::sleep_for(pacingSleep(rate, frameStart, Clock::now()));
}

// --- Benchmark ---------------------------------------------------------------------------------

void Application::stepBenchmark(GLFWwindow* window, int frameCount, int width, int height) {
    // A value is the mode to measure next; no value means the measurement is complete and the
    // table can be printed.
    if (const auto mode = benchmark->step(frameCount, renderer.gpuTimer.lastMs, settings.mode)) {
        settings.mode = *mode;
        return;
    }
    std::fputs(Benchmark::table(benchmark->times, width, height).c_str(), stdout);
    std::fflush(stdout);
    settings.mode = modeBeforeBenchmark;  // the measurement must not change the user's mode
    benchmark.reset();
    glfwSetWindowShouldClose(window, GLFW_TRUE);
}

// --- Video export ------------------------------------------------------------------------------

std::string Application::startVideoExport(const std::filesystem::path& file) {
    // If there is no track, the return comes before the reset below, so an export already running
    // goes on.
    const std::optional<ExportTrack> track = exportTrack(file, media ? media->player.nowPlaying : NowPlaying{});
    if (!track) return {};
    std::filesystem::path folder = paths::videosDir();
    if (options.fresh) {
        std::error_code error;
        folder = freshFolder.path().empty() ? std::filesystem::temp_directory_path(error) / "Velmoria-fresh" / "Videos"
                                            : freshFolder.videosDir();
    }
    // Ends a running export before the next one starts, so two do not exist side by side. If the
    // new one fails to start, the old one is gone as well.
    videoExport.reset();
    std::string failure;
    videoExport = startExport(*track, folder, settings, nullptr, failure);
    if (videoExport) {
        ui.settingsOpen = false;  // the preview shows in the middle of the window
    } else {
        ui.showToast(exportFailureToast(failure));
    }
    return failure;
}

// The one line of an automated export on standard output: the video's path, or why there is none
// (then the exit code is 1). Printed once, whichever way the export ends.
void Application::endAutomatedExport(GLFWwindow* window, const std::string& line, bool failed) {
    // Reached from a failed start, from the export's end and from shutDown. The first report is
    // the final one, so the cancellation line of shutDown does not follow a finished video.
    if (options.exportVideo.empty() || exportReported) return;
    exportReported = true;
    std::puts(line.c_str());
    std::fflush(stdout);
    // shutDown passes null, as the loop is already over.
    if (window != nullptr) glfwSetWindowShouldClose(window, GLFW_TRUE);
    if (failed) exitCode = kExitFailure;  // scripts must notice that no video was made
}

void Application::stepVideoExport(GLFWwindow* window, int width, int height) {
    // renderPicture is skipped during an export, so the window's framebuffer is cleared here;
    // otherwise the interface would be drawn over stale content.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glClearColor(0.02f, 0.02f, 0.05f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // True while work remains. At 0.12 s of work per frame the interface gets about eight frames a
    // second at most.
    if (videoExport->step(kExportStepSeconds)) return;
    // A reference into the export object, so the toast and the report must come before the reset.
    const std::string& error = videoExport->error;
    if (error.empty()) {
        log::info("Video gespeichert: {}", videoExport->output.filename().string());
    } else {
        log::warn("Video-Export: {}", error);
    }
    ui.showToast(exportEndToast(*videoExport));
    endAutomatedExport(window, error.empty() ? videoExport->output.string() : i18n::trText(error), !error.empty());
    videoExport.reset();
}

// --- Screenshots -------------------------------------------------------------------------------

void Application::saveScreenshot(int width, int height) {
    // The pixels are read here because GL calls need the thread with the current context; the
    // writer receives them as plain data.
    screenshots.save(paths::picturesDir(), std::time(nullptr), width, height, renderer.readPixels(width, height));
}

std::optional<std::string> Application::takeScreenshotToast() {
    const auto result = screenshots.takeResult();
    if (!result) return std::nullopt;
    return ScreenshotWriter::toastText(*result);
}

// --- Shutdown ----------------------------------------------------------------------------------

// The saves come first: whatever follows may wait for threads, the network or devices, and a run
// stopped by the session's end may not get to the end of it.
int Application::shutDown() {
    // Told before the saves and again after them, the watchdog knows which of the two phases is
    // running.
    watchdog.shutdownBegins();
    saveAtEnd();
    watchdog.saved();
    // Closed (or stopped by a signal) while exporting: the partial video goes.
    if (videoExport) cancelExport(videoExport);
    // Sets exit code 1 only for an automated export that has not reported yet; in other runs the
    // call returns at once.
    endAutomatedExport(nullptr, i18n::tr("Abgebrochen"), true);
    // The window's workers call into the library, which goes with the media controller.
    ui.library.stopWorkers();
    log::info("Velmoria beendet");
    return exitCode;
}

// The settings with the window's place, and the files of the media controller (queue, library,
// stations, karaoke list); its destructor writes what changes after this once more.
void Application::saveAtEnd() {
    // The guard covers the settings alone; the media controller saves in a fresh run too, into the
    // data folder it was given.
    if (!options.fresh) {
        GLFWwindow* window = context.window();
        Geometry geometry = windowedGeometry;
        // Outside full screen the place is read once more, since the window may have moved after
        // the last tracked frame.
        if (!fullscreenNow) {
            glfwGetWindowPos(window, &geometry.x, &geometry.y);
            glfwGetWindowSize(window, &geometry.width, &geometry.height);
        }
        settings.window_x = geometry.x;
        settings.window_y = geometry.y;
        settings.window_width = geometry.width;
        settings.window_height = geometry.height;
        sanitize(settings);
        saveSettings(settings, settingsPath);
    }
    media->saveAll();
    log::info("Speichern beim Beenden abgeschlossen");
}

// --- Window callbacks --------------------------------------------------------------------------

void Application::onContentScale(GLFWwindow* window, float, float) {
    // Merely a flag, because the event arrives in the middle of polling; frame rebuilds the theme
    // before the next interface frame begins.
    owner(window).rethemeRequested = true;
}

// GLFW owns the path strings and they are valid only during the callback, so copies are kept.
void Application::onDrop(GLFWwindow* window, int count, const char** paths) {
    Application& app = owner(window);
    // The names are UTF-8. Through char8_t the path decodes them as such, where plain char would
    // use the system's narrow encoding and could garble an umlaut on Windows.
    for (int i = 0; i < count; ++i) app.droppedPaths.emplace_back(std::u8string(
        reinterpret_cast<const char8_t*>(paths[i])));
}

// Presses and repeats count as activity; letting go of a key does not.
void Application::onKey(GLFWwindow* window, int, int, int action, int) {
    if (action != GLFW_RELEASE) owner(window).keyTyped = true;
}

void Application::onChar(GLFWwindow* window, unsigned int) {
    owner(window).keyTyped = true;
}

}  // namespace velm

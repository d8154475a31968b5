// The one object that owns every component of the running program, from the command line to the
// window, the capture source and the analysis. main constructs it on its stack and calls run; the
// members die in reverse declaration order, so every thread that reads a component is joined before
// that component goes and every GL object is deleted while the context exists. Main thread only.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Benchmark.h"
#include "app/FreshFolder.h"
#include "app/LaunchOptions.h"
#include "app/ScreenshotWriter.h"
#include "app/ShutdownWatchdog.h"
#include "app/VideoExport.h"
#include "audio/AudioSource.h"
#include "audio/FrameAnalysis.h"
#include "core/Color3.h"
#include "core/Settings.h"
#include "playback/MediaController.h"
#include "app/FramePacing.h"
#include "app/InterfaceRequests.h"
#include "app/RemoteGlue.h"
#include "app/SleepAlarm.h"
#include "app/UpdateSchedule.h"
#include "light/RoomLight.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteRelay.h"
#include "update/Updater.h"
#include "render/AmbientCapture.h"
#include "render/GlContext.h"
#include "render/Image.h"
#include "render/Renderer.h"
#include "render/ViewControl.h"
#include "scenes/Director.h"
#include "ui/Ui.h"

struct GLFWwindow;

namespace velm {

class Application {
public:
    explicit Application(LaunchOptions launchOptions);
    ~Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Starts up, runs the frame loop until the window closes and shuts down. 0 after a normal end,
    // 1 after a start-up failure or when an automated run could not write its screenshot.
    int run();

    // The user's screenshot of the picture just rendered (framebuffer size in pixels), written to
    // the pictures folder on a worker thread.
    void saveScreenshot(int width, int height);

    // The status toast of a screenshot that finished since the last call, once.
    std::optional<std::string> takeScreenshotToast();

    // Exports the audio file (empty: the local file that plays now) as a video of the current mode
    // into the videos folder (a fresh run's own "Videos"); a failure to start is logged and leaves no
    // export. The reason when the export did not start (empty when there was nothing to export).
    std::string startVideoExport(const std::filesystem::path& file);

private:
    // glfwInit for the application's lifetime, with GLFW's errors in the log.
    struct GlfwLibrary {
        GlfwLibrary();
        ~GlfwLibrary();
        GlfwLibrary(const GlfwLibrary&) = delete;
        GlfwLibrary& operator=(const GlfwLibrary&) = delete;
        bool initialised = false;
    };

    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 1280;
        int height = 720;
    };

    struct LoopState;

    // What the frame loop knows of this frame and hands to the interface.
    struct InterfaceFrame {
        const AudioFrame* audio = nullptr;
        CaptureShared* capture = nullptr;
        float fps = 0;
        bool focused = false;
        double t = 0;
        double idleSeconds = 0;
    };

    bool startUp();
    void openLog(const std::filesystem::path& configDir);
    bool applyLaunchOptions();
    void chooseLanguage() const;
    bool createWindow();
    void restoreWindowPosition(GLFWwindow* window) const;
    void installCallbacks(GLFWwindow* window);
    void loadTestCover();
    void prepareDataFolder();
    void runCommandLineActions();
    void ensureAudioSource();
    bool automated() const;
    void updatePlayback(double now, bool userActive);
    void startRemote();
    void fireAlarm();
    void stepLights(const AudioFrame& audio, float dt, double t, int width, int height);
    void checkForUpdate(double t);
    void followPlayback();

    // The interface (InterfaceContext.cpp, InterfaceRequests.cpp).
    bool startInterface();
    UiContext interfaceContext(const InterfaceFrame& frame);
    void carryOutRequests(const UiActions& actions);
    void followWindowAttributes();
    void openRequestedDialog(const UiActions& actions);
    std::vector<std::filesystem::path> takeDialogResult();
    void installUpdate();
    void startRequestedExport();
    void cancelRequestedExport();
    void setSleepTimer(int minutes);
    void answerAlarm(bool snooze);
    void drawInterface();

    void frameLoop();
    void frame(LoopState& loop);
    void trackWindow(GLFWwindow* window);
    void changeModeAutomatically(const AudioFrame& frame, float dt);
    void finishAutomatedRun(GLFWwindow* window, int width, int height, std::vector<std::uint8_t> pixels);
    void stepVideoExport(GLFWwindow* window, int width, int height);
    void endAutomatedExport(GLFWwindow* window, const std::string& line, bool failed);
    void stepBenchmark(GLFWwindow* window, int frameCount, int width, int height);
    void renderPicture(const FrameAnalysisResult& analysed, const LoopState& loop, float dt, double t, int width,
                       int height, bool trackChanged);
    // interacting: focused, and recent input or the settings window open.
    void pace(SteadyTime frameStart, bool interacting, bool silent, bool focused) const;
    int shutDown();
    void saveAtEnd();

    static void onContentScale(GLFWwindow* window, float xscale, float yscale);
    static void onDrop(GLFWwindow* window, int count, const char** paths);
    static void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void onChar(GLFWwindow* window, unsigned int codepoint);

    // First, so that it goes last: it bounds the shutdown and the destruction of everything below.
    ShutdownWatchdog watchdog;
    LaunchOptions options;             // the command line
    Settings settings;                 // the live settings
    ViewControl view;                  // the 3-D view of the scenes
    Settings savedSettings;            // as last written to (or read from) the settings file
    std::filesystem::path settingsPath;
    FreshFolder freshFolder;           // data folder of a "--fresh" run; cleaned after everything else
    std::filesystem::path dataDir;     // library, queue and station files
    GlfwLibrary glfw;
    GlContext context;                 // the window and its OpenGL context
    Renderer renderer;
    Ui ui;                             // after the media controller is gone, while the context exists
    // Player, queue and library; outlives everything below that reads it.
    std::unique_ptr<MediaController> media;
    // The phone hub and the relay that reaches it; the relay's worker ends before the hub goes.
    std::unique_ptr<RemoteControl> remote;
    std::unique_ptr<RemoteRelay> relay;
    RoomLight roomLight;
    std::unique_ptr<update::Updater> updater;  // none in an automated run without an update address
    RemoteGlue remoteGlue;
    SleepAlarm sleepAlarm;
    UpdateSchedule updateSchedule;
    double playbackNow = 0;            // frame time of the last playback step
    bool relayWanted = false;          // the relay is on this frame (for the phone link)
    AmbientCapture ambient;            // the picture for the room lights' ambient mode
    std::unique_ptr<VideoExport> videoExport;  // the running export, rendered instead of the picture
    std::vector<std::filesystem::path> droppedPaths;  // dropped on the window, for the queue
    AsyncFileDialog fileDialog;        // at most one pending dialog
    DialogPurpose dialogPurpose = DialogPurpose::Queue;  // what the pending (or last) dialog is for
    std::string importGroup;           // the station group of the last import dialog
    std::unique_ptr<AudioSource> source;  // system sound or demo signal
    int sourceKind = -1;               // the audio_source value source was made for
    FrameAnalysis analysis;            // analysers, microphone and voice detector
    bool fullscreenNow = false;        // the window was in full screen this frame
    Geometry windowedGeometry;         // last position and size outside full screen
    bool appliedAlwaysOnTop = false;
    bool appliedBorderless = false;
    float modeTimer = 0.0f;            // seconds in the mode for the timed change
    Director director;
    bool rethemeRequested = false;     // the display scale changed
    bool keyTyped = false;             // key or character input since the last frame
    bool exportReported = false;       // the automated export's line is out
    int exitCode = 0;                  // of a run that got through start-up
    ScreenshotWriter screenshots;      // the writer of the user's last screenshot
    ImageTexture testCover;            // "--cover"
    std::array<Color3, 3> testCoverColors{Color3{1, 1, 1}, Color3{1, 1, 1}, Color3{1, 1, 1}};
    std::optional<Benchmark> benchmark;  // "--benchmark" while it measures
    int modeBeforeBenchmark = 0;         // the user's mode, back in the settings when it ends
};

}  // namespace velm

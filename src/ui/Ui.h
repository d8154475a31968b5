// The whole on-screen interface, drawn with Dear ImGui over the picture. The application owns one and
// drives it on the main thread: init once after the OpenGL context exists, then every frame
// beginFrame, draw (the frame's context in, its requests out) and the GUI render. Every member has a
// default value and the public ones are written by the application and by the other parts of the
// interface, so the object has no constructor of its own.
#pragma once

#include "librarywindow/LibraryWindow.h"
#include "render/Image.h"
#include "ui/ClockOverlay.h"
#include "ui/CoverCache.h"
#include "ui/LyricsOverlay.h"
#include "ui/MediaBar.h"
#include "ui/ModeMenu.h"
#include "ui/MusicPanel.h"
#include "ui/NowPlayingTracker.h"
#include "ui/QrOverlay.h"
#include "ui/TitleCard.h"
#include "ui/UiContext.h"
#include "ui/WishToasts.h"
#include "update/Changelog.h"
#include "update/UpdateView.h"

#include <filesystem>
#include <string>
#include <vector>

struct GLFWwindow;

namespace velm {

// The music panel's state and drawing are its base: `musicPanelOpen`, `musicPanelRadio`, the queue's
// and the radio's fields and `drawLibrary` are members of the interface object.
class Ui : public MusicPanel {
public:
    Ui() = default;
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    // Creates the GUI on the window (no ini or log file), its GLFW and OpenGL 3 backends, the fonts,
    // the look at the given content scale and the pictures. False, with nothing left behind, when the
    // OpenGL backend cannot start. Main thread, context current.
    bool init(GLFWwindow* window, float contentScale);

    // Starts the GUI's frame, then keeps a window the user drags inside the display.
    void beginFrame();

    // Handles keys and mouse, draws every element in its order and returns the frame's requests.
    UiActions draw(UiContext& context);

    // set-up
    bool initialized = false;
    float scale = 1.0f;  // interface scale, 0.5..4

    // pictures, loaded at first use
    ImageTexture coffeeImage;
    ImageTexture logoImage;
    bool picturesLoaded = false;

    // the built-in changelog, read once at start, and one open flag per release for the info page
    std::vector<ChangelogRelease> changelog;
    std::vector<char> releaseOpen;

    // the update toast and the info page's update block, with their shared release-notes cache
    update::UpdateView updateView;

    // splash: seconds since it began, -1 = none
    float splashTime = -1.0f;

    // settings window
    bool settingsOpen = false;
    int settingsPage = 0;  // 9 = the coffee page

    // fade and corners
    bool controlsVisible = true;
    float controlsAlpha = 1.0f;
    float idleTime = 0.0f;     // seconds without input the interface saw itself
    float heartAlpha = 0.55f;
    float cornerAlpha = 0.0f;
    float hudWidth = 0.0f;     // width of the heads-up display; the settings button sits left of it

    // keys
    int lastClockMode = 1;  // the clock mode key U brings back

    // mode menu
    bool modeMenuOpen = false;
    int modeMenuCategory = -1;  // category shown by the menu; -1 = that of the current mode
    ui::ModeMenu modeMenu;      // its thumbnails, loaded when it is first drawn

    // view
    bool viewDragging = false;  // a left drag that began over the picture
    int lastMode = -1;          // the mode the view was last reset for

    // donation hint
    bool coffeeToastShown = false;

    // status toast: translated text and seconds left (0 = none)
    std::string toastText;
    float toastTime = 0.0f;

    // hint line: seconds of the current silent stretch shown so far, -1 while sound plays
    float silenceTime = -1.0f;

    // media bar: its fade, the room it covers at the bottom (`mediaBar.mediaBarHeight`, 0 while it
    // is hidden or there is no media controller) and its seek drag
    MediaBar mediaBar;

    // now playing, with the overlays that follow it; declared before the library window so they
    // go after it, the thumbnail worker before the toasts and the cover loader last
    NowPlayingTracker nowPlaying;
    WishToasts wishToasts;
    CoverCache thumbs;  // small covers of the party card and the wish toasts
    TitleCard titleCard;
    LyricsOverlay lyricsOverlay;
    QrOverlay qrOverlay;
    ClockOverlay clockOverlay;

    // the large library window (key L, the music panel and "--library" open it)
    LibraryWindow library;

    // Shows a translated message in the status toast for 3 s, replacing any other.
    void showToast(std::string text);

    // The settings window for this frame, while settingsOpen (drawn by the settings window's code
    // with this object's state).
    void drawSettings(UiContext& context, UiActions& actions);
    void loadPictures();
    // The update toast in the bottom-left corner (nothing without an updater).
    void drawUpdateToast(UiContext& context, UiActions& actions);

    // Announces a phone's wish (the guest, the track, its file for the cover, its place in the queue).
    void showWish(std::string who, std::string title, std::string artist, std::filesystem::path cover, int place);

private:
    void handleKeys(UiContext& context, UiActions& actions);
    void controlView(UiContext& context);
    void fadeControls(const UiContext& context, float dt);
    void drawCornerButtons(const UiContext& context);
    // Every frame while a media controller exists; hands the window's requests on.
    void drawLibraryWindow(UiContext& context, UiActions& actions);
    void takeLibraryOpenRequest();
    void drawMediaBar(UiContext& context, UiActions& actions);
    void drawToasts(UiContext& context, UiActions& actions, float dt);
    void followNowPlaying(const UiContext& context, float dt);
    void drawOverlays(const UiContext& context);
    ui::OverlayFrame overlayFrame() const;
    void keepDraggedWindowInside() const;
};

}  // namespace velm

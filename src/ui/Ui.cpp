/*
 * Runs the whole interface for one frame: beginFrame opens the ImGui frame, then draw reads the
 * input, paints all parts and returns the requests as UiActions. Inside draw the order carries
 * data: keys change settings and open flags first, the view and the now-playing state follow, and
 * the fade sets controlsAlpha for the panels painted after it. The parts share state through
 * members such as settingsOpen, modeMenuOpen, library.open and the toast text, so a click in one
 * shows up in those drawn later in the same frame. init has to succeed before the first frame, and
 * the destructor needs the GL context still alive.
 */
#include "ui/Ui.h"

#include "core/I18n.h"
#include "core/Settings.h"
#include "playback/MediaController.h"
#include "radio/RadioStream.h"
#include "remote/RemoteControl.h"
#include "render/ViewControl.h"
#include "scenes/ModeCatalog.h"
#include "settingswindow/SettingsWindow.h"
#include "ui/Fade.h"
#include "ui/HintLine.h"
#include "ui/Hud.h"
#include "ui/Icons.h"
#include "ui/KeyRules.h"
#include "ui/LibraryRequests.h"
#include "ui/Splash.h"
#include "ui/Theme.h"
#include "ui/Toasts.h"
#include "ui/ViewMouse.h"

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace velm {
namespace {

constexpr float kMinScale = 0.5f;
constexpr float kMaxScale = 4.0f;
// The P key wraps at this count, so palettes run from 0 to 6.
constexpr int kPaletteCount = 7;
constexpr float kSeekStep = 10.0f;          // seconds per Shift+arrow
constexpr double kLiveDelay = 12.0;         // behind live by more than this, Shift+Right seeks instead of going live
constexpr double kMinRewind = 1.0;          // seconds of rewindable stream Shift+Left needs
constexpr float kVolumeStep = 0.05f;
// These two are compared with the player's nowPlaying.kind; handleKeys uses 0 when there is no
// media controller.
constexpr int kFilePlays = 1;
constexpr int kRadioPlays = 2;
constexpr int kCoffeePage = 9;
constexpr float kCornerMargin = 18.0f;
constexpr float kHeartSize = 44.0f;
constexpr float kCornerSize = 40.0f;
constexpr float kCornerStep = 50.0f;
constexpr float kControlsRise = 0.08f;
constexpr float kControlsFall = 0.4f;
constexpr float kHeartRise = 0.06f;
constexpr float kHeartFall = 0.6f;
constexpr float kHeartIdle = 0.55f;
constexpr float kCornerIdle = 0.7f;
constexpr double kHeartStartSeconds = 300.0;  // the heart stays half visible this long after start
constexpr float kInvisible = 0.01f;
constexpr std::size_t kToastBuffer = 64;

bool pressed(ImGuiKey key, bool repeat = false) { return ImGui::IsKeyPressed(key, repeat); }

// The loop stops at the first gamepad key, so gamepad input does not count; mouse buttons are
// asked separately in anyMouseButtonDown.
bool anyKeyboardKeyDown() {
    for (int key = ImGuiKey_NamedKey_BEGIN; key < ImGuiKey_GamepadStart; ++key) {
        if (ImGui::IsKeyDown(static_cast<ImGuiKey>(key))) return true;
    }
    return false;
}

bool anyMouseButtonDown() {
    const ImGuiIO& io = ImGui::GetIO();
    return std::any_of(std::begin(io.MouseDown), std::end(io.MouseDown), [](bool down) { return down; });
}

// The pattern must take exactly one int, in each translation too. A result longer than 63 bytes is
// cut to fit the buffer.
std::string formatted(const char* pattern, int value) {
    char buffer[kToastBuffer];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// The pattern is the format and must hold one %s; the translated text is an argument, so percent
// signs in it are harmless.
void tooltip(const char* pattern, const char* text) {
    ImGui::SetTooltip(pattern, text);
}

}  // namespace

Ui::~Ui() {
    // Without a successful init there is nothing to release: a failed one has already taken down
    // its own backend and context.
    if (!initialized) return;
    // The textures go while the GL context still exists; then the GUI shuts down.
    coffeeImage = ImageTexture{};
    logoImage = ImageTexture{};
    modeMenu.releaseThumbnails();
    nowPlaying.coverArt.clear();
    nowPlaying.coverArt.releasePrevious();
    // The backends go in reverse order of their start and before the context, because they keep
    // their data in it.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

// Needs the window's GL context to be current. On failure it undoes its own steps and returns
// false, leaving initialized unset so that the destructor does nothing.
bool Ui::init(GLFWwindow* window, float contentScale) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its layout and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // The command key of the key table is Ctrl here, and Super is left to the desktop.
    io.ConfigMacOSXBehaviors = false;
    // The true argument lets the backend install its own GLFW callbacks on the window.
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    if (!ImGui_ImplOpenGL3_Init("#version 410 core")) {
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        return false;
    }
    initialized = true;
    ui::loadFont();
    // A content scale of 0.25 becomes 0.5, and one of 5 becomes 4.
    scale = std::clamp(contentScale, kMinScale, kMaxScale);
    ui::applyTheme(scale);
    const std::span<const std::uint8_t> notes = findResource("docs/CHANGELOG.md");
    changelog = parseChangelog(std::string_view(reinterpret_cast<const char*>(notes.data()), notes.size()));
    // One open flag for each release in the changelog, all closed at first; the two lists go to
    // the settings window together and must keep the same length.
    releaseOpen.assign(changelog.size(), 0);
    return true;
}

void Ui::beginFrame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    // NewFrame has just moved a dragged window with the mouse, so the correction comes after it
    // and before any window is drawn.
    keepDraggedWindowInside();
}

void Ui::keepDraggedWindowInside() const {
    const ImGuiContext& gui = *ImGui::GetCurrentContext();
    // A drag can begin on a child window, but it is the root window that moves.
    ImGuiWindow* moving = gui.MovingWindow != nullptr ? gui.MovingWindow->RootWindow : nullptr;
    if (moving == nullptr) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImVec2 pos = moving->Pos;
    // The lower bound is applied last, so it wins: a 300 wide window dragged to x = 1100 on a 1280
    // wide display goes back to 980, and one wider than the display stays at 0 with its left edge
    // in view.
    pos.x = std::max(0.0f, std::min(pos.x, display.x - moving->Size.x));
    pos.y = std::max(0.0f, std::min(pos.y, display.y - moving->Size.y));
    if (pos.x != moving->Pos.x || pos.y != moving->Pos.y) ImGui::SetWindowPos(moving, pos);
}

// There is no queue: a new text replaces the running one and starts the full time again.
void Ui::showToast(std::string text) {
    toastText = std::move(text);
    toastTime = ui::kToastSeconds;
}

UiActions Ui::draw(UiContext& context) {
    UiActions actions;
    const ImGuiIO& io = ImGui::GetIO();
    const float dt = io.DeltaTime;
    // While a text field or another item is in use, letters belong to it and must not trigger
    // shortcuts.
    if (!io.WantTextInput && !ImGui::IsAnyItemActive()) handleKeys(context, actions);
    if (context.view != nullptr) controlView(context);
    followNowPlaying(context, dt);
    fadeControls(context, dt);
    drawOverlays(context);
    // drawCornerButtons places its buttons to the left of this width, so the HUD is drawn first.
    hudWidth = ui::drawHud(context, scale, controlsAlpha);
    drawCornerButtons(context);
    drawMediaBar(context, actions);
    // Once the controls have faded out, the music panel, mode menu and settings are skipped
    // altogether, and their open flags stay as they are. An open request for the library also
    // waits until the controls return.
    if (controlsAlpha > kInvisible) {
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, controlsAlpha);
        drawLibrary(context, actions, mediaBar.mediaBarHeight);
        // Taken before the library window is drawn, so that a pending request opens it in this
        // same frame.
        takeLibraryOpenRequest();
        drawLibraryWindow(context, actions);
        modeMenu.draw(context, modeMenuOpen, modeMenuCategory, scale, mediaBar.mediaBarHeight);
        if (settingsOpen) drawSettings(context, actions);
        ImGui::PopStyleVar();
    } else {
        // Its dialogs, task results and thumbnails go on while the controls are hidden; the window
        // itself fades with them.
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, controlsAlpha);
        drawLibraryWindow(context, actions);
        ImGui::PopStyleVar();
    }
    titleCard.draw(context, overlayFrame(), nowPlaying.coverArt);
    wishToasts.draw(context, overlayFrame(), thumbs);
    drawToasts(context, actions, dt);
    drawUpdateToast(context, actions);
    // The keys count with repeat here, so one held down since before the splash can skip it as
    // well.
    const bool skip = ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                      pressed(ImGuiKey_Escape, true) || pressed(ImGuiKey_Space, true) ||
                      pressed(ImGuiKey_Enter, true) || pressed(ImGuiKey_KeypadEnter, true);
    if (ui::advanceSplash(splashTime, dt, skip)) {
        loadPictures();
        ui::drawSplash(splashTime, scale, logoImage);
    }
    // Reading the flag also clears it, so the caller is told of a track change once.
    actions.trackChanged = std::exchange(nowPlaying.trackChanged, false);
    return actions;
}

// The music panel's "Bibliothek" and "Sender verwalten …" buttons open the library window, the second
// on its stations view.
void Ui::takeLibraryOpenRequest() {
    // The request is consumed here; without that the window would open again each frame after
    // being closed.
    if (!std::exchange(libraryOpenRequest, false)) return;
    library.open = true;
    // A negative libraryView keeps the view last used. The signature is dropped on a real change
    // of view alone, since it belongs to the rows of the old one.
    if (libraryView >= 0 && libraryView != library.view) {
        library.view = libraryView;
        library.rowSignature.clear();
    }
    libraryView = -1;
}

namespace {

// The guest who wished a file in party mode, as the phone remote knows it.
ui::WishedBy wishedByOf(const UiContext& context) {
    // Captures the remote pointer and not the context, so the function must not outlive the
    // remote. Without a remote the answer is an empty name.
    return [remote = context.remote](const std::filesystem::path& path) {
        return remote != nullptr ? remote->wishedBy(path) : std::string();
    };
}

}  // namespace

// Copies the media bar's values as they stand at the call: drawOverlays runs before drawMediaBar
// and so works with what the last frame left, while the title card and the wish toasts are drawn
// after it.
ui::OverlayFrame Ui::overlayFrame() const { return ui::OverlayFrame{scale, mediaBar.mediaBarHeight, mediaBar.mediaBarAlpha}; }

// A new track restarts the lyrics line and the title card.
void Ui::followNowPlaying(const UiContext& context, float dt) {
    // Has to come right before follow, which relies on the freshly updated tracker and on this
    // result.
    const bool keyChanged = nowPlaying.update(context, dt);
    if (keyChanged) lyricsOverlay.lyricsLine = -1;
    titleCard.follow(nowPlaying, keyChanged, context, dt, wishedByOf(context));
}

void Ui::drawOverlays(const UiContext& context) {
    const ui::OverlayFrame frame = overlayFrame();
    lyricsOverlay.draw(context, frame, nowPlaying.trackDisplay.title, nowPlaying.trackDisplay.position);
    // The addresses are asked for only while the code is on: listing them walks the interfaces.
    std::string address;
    const Settings* settings = context.settings;
    if (context.remote != nullptr && settings != nullptr && settings->remote_enabled && settings->remote_qr_overlay) {
        address = QrOverlay::address(context.relayLink, context.remote->urls());
    }
    qrOverlay.draw(context, frame, address, wishedByOf(context), thumbs);
    // Drawn after the QR code because it is given the rectangle that code occupies.
    clockOverlay.draw(context, frame, qrOverlay.qrOverlayRect);
}

void Ui::showWish(std::string who, std::string title, std::string artist, std::filesystem::path cover, int place) {
    wishToasts.show(std::move(who), std::move(title), std::move(artist), std::move(cover), place);
}

void Ui::drawLibraryWindow(UiContext& context, UiActions& actions) {
    if (context.media == nullptr) return;
    LibraryRequests requests;
    // A negative bar height is treated as no bar.
    library.draw(*context.media, scale, std::max(0.0f, mediaBar.mediaBarHeight), requests);
    // The window merely collects requests while drawing; they are carried out afterwards, and a
    // message that results replaces the running toast.
    std::string toast = ui::handOverLibraryRequests(requests, context.settings, actions);
    if (!toast.empty()) showToast(std::move(toast));
}

// Decoded when the splash or the settings window first needs them: most runs show neither.
void Ui::loadPictures() {
    if (picturesLoaded) return;
    // Set before loading, so a picture that fails to load is not tried again on each frame.
    picturesLoaded = true;
    coffeeImage = loadImageTexture("images/coffee.jpg");
    logoImage = loadImageTexture("images/logo.png");
}

void Ui::drawSettings(UiContext& context, UiActions& actions) {
    if (context.settings == nullptr) return;
    loadPictures();
    // Filled by position: a member added to or moved in SettingsView has to be matched here.
    settingswindow::SettingsView view{settingsOpen, settingsPage, modeMenuOpen, scale,   coffeeImage,
                                      logoImage,    changelog,    releaseOpen,  updateView};
    settingswindow::drawSettings(view, context, actions);
}

void Ui::drawUpdateToast(UiContext& context, UiActions& actions) {
    // drawToasts has run by now, so coffeeToastShown already reflects a click on the donation hint
    // in this frame.
    updateView.drawToast(context, actions, update::ToastPlace{scale, settingsOpen, coffeeToastShown, mediaBar.mediaBarHeight});
}

void Ui::drawMediaBar(UiContext& context, UiActions& actions) {
    const MediaBarFrame frame{scale,
                              controlsVisible,
                              nowPlaying.trackDisplay,
                              nowPlaying.coverArt.current.texture.get(),
                              musicPanelOpen,
                              musicPanelRadio,
                              toastText,
                              toastTime};
    mediaBar.draw(context, actions, frame);
}

// --- Keys --------------------------------------------------------------------------------------

void Ui::handleKeys(UiContext& context, UiActions& actions) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeySuper) return;  // the desktop's
    // With Ctrl held, Ctrl+Shift+S is the one shortcut and the rest is dropped, so Ctrl+C does not
    // switch the colour cycle.
    if (io.KeyCtrl) {
        if (io.KeyShift && pressed(ImGuiKey_S)) actions.screenshot = true;
        return;
    }
    Settings* settings = context.settings;
    MediaController* media = context.media;

    if (pressed(ImGuiKey_S) || pressed(ImGuiKey_F1)) settingsOpen = !settingsOpen;
    // One press closes one thing: library, then mode menu, then settings. Full screen is left when
    // none of them is open.
    if (pressed(ImGuiKey_Escape)) {
        if (library.open) {
            library.open = false;
        } else if (modeMenuOpen) {
            modeMenuOpen = false;
        } else if (settingsOpen) {
            settingsOpen = false;
        } else if (context.fullscreen) {
            actions.toggleFullscreen = true;
        }
    }
    if (pressed(ImGuiKey_F11)) actions.toggleFullscreen = true;
    // A double click on a window belongs to the GUI; one on the picture switches full screen.
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !io.WantCaptureMouse) actions.toggleFullscreen = true;
    if (pressed(ImGuiKey_V)) modeMenuOpen = !modeMenuOpen;

    const int kind = media != nullptr ? media->player.nowPlaying.kind : 0;
    // True only with a media controller, since kind is 0 without one; the branches below therefore
    // use media without another check.
    const bool seeking = io.KeyShift && (kind == kFilePlays || kind == kRadioPlays);
    const bool right = pressed(ImGuiKey_RightArrow);
    const bool left = pressed(ImGuiKey_LeftArrow);
    if (seeking && kind == kFilePlays) {
        // Seeking repeats while the key is held; stepping modes and radio jumps do not.
        Player& player = media->player;
        if (pressed(ImGuiKey_RightArrow, true)) player.seek(player.position() + kSeekStep);
        // Stepping back from 4 s would give -6 s, so the target is held at 0.
        if (pressed(ImGuiKey_LeftArrow, true)) player.seek(std::max(player.position() - kSeekStep, 0.0));
    } else if (seeking) {
        Player& player = media->player;
        RadioStream* stream = player.radio();
        if (right) {
            // A jump forward of 10 s must not pass the live point: 15 s behind becomes 5 s behind,
            // while at 12 s or less, or without a stream, playback goes live instead.
            if (stream != nullptr && stream->delaySeconds() > kLiveDelay) {
                player.radioSeek(kSeekStep);
            } else {
                player.radioGoLive();
            }
        }
        if (left && stream != nullptr && stream->rewindableSeconds() > kMinRewind) {
            player.radioSeek(-kSeekStep);
        }
    }

    // From here on the keys need settings, including the media keys further down.
    if (settings == nullptr) return;
    bool stepped = false;
    // Shift+arrow steps modes as well when neither a file nor a radio station plays, because
    // seeking is then false.
    if (!seeking && (right || left)) {
        settings->mode = stepMode(settings->mode, right ? +1 : -1);
        stepped = true;
    }
    if (pressed(ImGuiKey_Space)) {
        settings->mode = stepMode(settings->mode, +1);
        stepped = true;
    }
    if (pressed(ImGuiKey_DownArrow) || pressed(ImGuiKey_UpArrow)) {
        // Down wins if both arrows are pressed in the same frame.
        settings->mode = stepCategory(settings->mode, pressed(ImGuiKey_DownArrow) ? +1 : -1);
        stepped = true;
    }
    // A menu left on another category would not show the mode just reached, so its choice is reset
    // to -1.
    if (stepped && modeMenuCategory != modeInfo(settings->mode).category) modeMenuCategory = -1;
    for (int n = 1; n <= 9; ++n) {
        if (!pressed(static_cast<ImGuiKey>(ImGuiKey_1 + n - 1))) continue;
        // The digits count within the category chosen in the open menu, otherwise within that of
        // the running mode.
        const int category =
            modeMenuOpen && modeMenuCategory >= 0 ? modeMenuCategory : modeInfo(settings->mode).category;
        // A negative result means that the category has no n-th mode, and the current one stays.
        if (const int mode = ui::nthModeOfCategory(category, n); mode >= 0) settings->mode = mode;
    }
    if (pressed(ImGuiKey_P)) settings->palette = (settings->palette + 1) % kPaletteCount;
    if (pressed(ImGuiKey_C)) settings->color_cycle = !settings->color_cycle;
    if (pressed(ImGuiKey_H)) settings->show_hud = !settings->show_hud;
    if (pressed(ImGuiKey_T)) settings->always_on_top = !settings->always_on_top;
    if (pressed(ImGuiKey_Z)) {
        // The next step depends on the time remaining; a value not above 0 is announced as the
        // timer being off.
        actions.sleepMinutes = ui::nextSleepMinutes(context.sleepRemaining);
        showToast(actions.sleepMinutes > 0 ? formatted(i18n::tr("Schlaf-Timer: %d Minuten"), actions.sleepMinutes)
                                           : std::string(i18n::tr("Schlaf-Timer aus")));
    }
    if (pressed(ImGuiKey_Y)) {
        if (settings->karaoke) {
            showToast(i18n::tr("Im Karaoke-Modus bleiben die Songtexte an"));
        } else {
            // Any mode other than 0 switches off, and switching on gives mode 1, whatever was set
            // before. The clock below instead remembers its last mode.
            settings->lyrics_mode = settings->lyrics_mode == 0 ? 1 : 0;
            showToast(settings->lyrics_mode != 0 ? i18n::tr("Songtexte an") : i18n::tr("Songtexte aus"));
        }
    }
    if (pressed(ImGuiKey_U)) {
        if (settings->clock_mode != 0) {
            // Stores the mode in use while setting 0, so the next U brings back the same clock.
            lastClockMode = std::exchange(settings->clock_mode, 0);
            showToast(i18n::tr("Uhr aus"));
        } else {
            settings->clock_mode = lastClockMode;
            showToast(i18n::tr("Uhr an"));
        }
    }
    if (pressed(ImGuiKey_F12)) actions.screenshot = true;
    if (media == nullptr) return;
    if (pressed(ImGuiKey_K)) media->togglePlay();
    if (pressed(ImGuiKey_M)) musicPanelOpen = !musicPanelOpen;
    if (pressed(ImGuiKey_L)) {
        library.open = !library.open;
        if (library.open) {
            // The library takes the middle of the window: what would lie under it closes.
            musicPanelOpen = false;
            modeMenuOpen = false;
        }
    }
    if (pressed(ImGuiKey_Period)) media->next();
    if (pressed(ImGuiKey_Comma)) media->previous();
    if (pressed(ImGuiKey_Equal, true) || pressed(ImGuiKey_KeypadAdd, true)) {
        // Turning up also lifts the mute, while turning down leaves it alone. Both repeat while
        // held: 0.98 goes to 1, and 0.03 down to 0.
        settings->volume = std::min(settings->volume + kVolumeStep, 1.0f);
        settings->muted = false;
    }
    if (pressed(ImGuiKey_Minus, true) || pressed(ImGuiKey_KeypadSubtract, true)) {
        settings->volume = std::max(settings->volume - kVolumeStep, 0.0f);
    }
}

// --- Mouse view --------------------------------------------------------------------------------

void Ui::controlView(UiContext& context) {
    ViewControl& view = *context.view;
    const ImGuiIO& io = ImGui::GetIO();
    // draw handles the keys first, so a mode chosen by key restarts the view in the same frame; a
    // mode changed elsewhere is noticed here too.
    if (context.settings != nullptr && context.settings->mode != lastMode) {
        lastMode = context.settings->mode;
        ui::restartView(view);
    }
    // A drag has to start outside the GUI, but then goes on across windows until the button is
    // released.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !io.WantCaptureMouse) viewDragging = true;
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        if (viewDragging) {
            ui::dragView(view, io.MouseDelta.x, io.MouseDelta.y, scale);
            if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
        }
    } else {
        viewDragging = false;
    }
    if (io.MouseWheel != 0.0f && !io.WantCaptureMouse) ui::zoomView(view, io.MouseWheel);
    // R is read here and not in handleKeys, so it repeats the tests that keep shortcuts away from
    // text input and key combinations.
    const bool keysFree = !io.WantTextInput && !ImGui::IsAnyItemActive();
    if ((ImGui::IsMouseClicked(ImGuiMouseButton_Middle) && !io.WantCaptureMouse) ||
        (keysFree && !io.KeyCtrl && !io.KeySuper && pressed(ImGuiKey_R))) {
        ui::resetViewTarget(view);
    }
    // Runs after the input, so a drag, zoom or reset from this frame already takes part in the
    // easing.
    ui::easeView(view, io.DeltaTime);
}

// --- Idle fade ---------------------------------------------------------------------------------

void Ui::fadeControls(const UiContext& context, float dt) {
    const ImGuiIO& io = ImGui::GetIO();
    // Held buttons and keys, open popups, typing, the wheel and a dragged seek bar each count as
    // activity, even when the pointer rests.
    const bool busy = io.WantTextInput || ImGui::IsAnyItemActive() || mediaBar.seekDragging ||
                      ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
                      io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f || !io.InputQueueCharacters.empty() ||
                      anyMouseButtonDown() || anyKeyboardKeyDown();
    // Any activity puts the count back to 0 at once; otherwise it grows by the frame time.
    idleTime = busy ? 0.0f : idleTime + dt;
    controlsVisible = ui::controlsStayVisible(idleTime, context.idleSeconds,
                                              ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow));
    controlsAlpha = ui::easeTowards(controlsAlpha, controlsVisible ? 1.0f : 0.0f, dt, kControlsRise, kControlsFall);
}

// --- Corner buttons ----------------------------------------------------------------------------

void Ui::drawCornerButtons(const UiContext& context) {
    const float dt = ImGui::GetIO().DeltaTime;
    const float displayWidth = ImGui::GetIO().DisplaySize.x;
    const float m = kCornerMargin * scale;
    bool heartHovered = false;
    if (ui::roundIconButton("##coffee", ImVec2(m, m), kHeartSize * scale, ui::Icon::Heart, heartAlpha,
                            ui::color::kHeart, heartHovered)) {
        settingsOpen = true;
        settingsPage = kCoffeePage;
    }
    if (heartHovered) tooltip("%s", i18n::tr("Einen Kaffee ausgeben"));

    const float size = kCornerSize * scale;
    // Placed from the right, beside the HUD: at scale 1 with a display 1920 wide and a HUD 300
    // wide, the gear starts at 1920 - 18 - 300 - 40 = 1562, the menu button at 1512 and the reset
    // button at 1462.
    ImVec2 at{displayWidth - m - hudWidth - size, m};
    bool hovered = false;
    bool anyHovered = false;
    if (ui::roundIconButton("##settings-button", at, size, ui::Icon::Gear, cornerAlpha, ui::color::kAccent,
                            hovered)) {
        settingsOpen = !settingsOpen;
    }
    if (hovered) tooltip("%s (S)", i18n::tr("Einstellungen"));
    // The variable hovered is reused by each button, so the results are gathered here to light up
    // the whole group.
    anyHovered |= hovered;
    at.x -= kCornerStep * scale;
    if (ui::roundIconButton("##modes", at, size, ui::Icon::Grid, cornerAlpha, ui::color::kAccent, hovered)) {
        modeMenuOpen = !modeMenuOpen;
    }
    if (hovered) tooltip("%s (V)", i18n::tr("Visualisierungen"));
    anyHovered |= hovered;
    // Shown just while the view is moved. controlView has already run, so a click here is eased
    // from the next frame on.
    if (context.view != nullptr && ui::viewMoved(*context.view)) {
        at.x -= kCornerStep * scale;
        if (ui::roundIconButton("##reset-view", at, size, ui::Icon::ResetView, cornerAlpha, ui::color::kAccent,
                                hovered)) {
            ui::resetViewTarget(*context.view);
        }
        if (hovered) tooltip("%s (R)", i18n::tr("Ansicht zurücksetzen"));
        anyHovered |= hovered;
    }

    // Hovering gives full opacity; otherwise the heart rests at 0.55 while the controls show or
    // during the first 300 s, and at 0 after that.
    const float heartTarget =
        heartHovered ? 1.0f : (controlsVisible || context.now < kHeartStartSeconds ? kHeartIdle : 0.0f);
    heartAlpha = ui::easeTowards(heartAlpha, heartTarget, dt, kHeartRise, kHeartFall);
    // The buttons are already drawn, so the new opacity takes effect in the next frame. Hover is
    // tested at opacity 0 too, which brings them back.
    const float cornerTarget = anyHovered ? 1.0f : (controlsVisible ? kCornerIdle : 0.0f);
    cornerAlpha = ui::easeTowards(cornerAlpha, cornerTarget, dt, kControlsRise, kControlsFall);
}

// --- Toasts ------------------------------------------------------------------------------------

void Ui::drawToasts(UiContext& context, UiActions& actions, float dt) {
    // The bottom hint line: the status toast takes the place of the start and silence hints.
    const bool toastShowing = toastTime > 0.0f;
    ui::drawStatusToast(toastText, toastTime, dt, scale, mediaBar.mediaBarHeight);
    // The library window and its dialogs also hide the start hint once they exist.
    ui::drawHints(ui::hintInputs(context, toastShowing, settingsOpen || library.open, dt), silenceTime, scale, mediaBar.mediaBarHeight);
    if (context.settings != nullptr) {
        Settings& settings = *context.settings;
        // The conditions decide the start alone: once shown, the hint stays until a button is
        // clicked, even if the window loses focus meanwhile.
        if (!coffeeToastShown && ui::donationHintDue(settings, context, settingsOpen)) coffeeToastShown = true;
        if (coffeeToastShown) {
            // Without a click the choice is None and changes nothing; the other choices clear
            // coffeeToastShown through the reference.
            ui::applyDonationChoice(ui::drawDonationHint(scale), settings, coffeeToastShown, settingsOpen,
                                    settingsPage);
        }
    }
    if (context.alarmRinging) ui::drawAlarmToast(scale, actions);
    // A negative progress means that no export is running; 0 already shows the window.
    if (context.exportProgress >= 0.0f) ui::drawExportToast(context, scale, actions);
}

}  // namespace velm

// The pages of the settings window, each drawn inside the page area for the selected page.
#pragma once

#include "settingswindow/SettingsWindow.h"

#include "core/Color3.h"
#include "library/KaraokeIndex.h"
#include "light/HueBridge.h"
#include "ui/QrCode.h"

#include <array>
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace velm {
class MediaController;
}

namespace velm::settingswindow {

inline constexpr float kLabelColumn = 150.0f;  // times the interface scale

// A combo whose preview is drawn as plain text, so a name from outside (a station, a device's effect)
// shows as typed: the GUI would cut a label after "##". True while the list is open (end it with
// ImGui::EndCombo).
bool beginComboShowing(const char* id, const char* preview);

void pageLook(SettingsView& view, UiContext& context);
// The director's live view of the music, drawn by the look page while the director is chosen.
void drawDirectorState(const UiContext& context, float scale);
// The line under the director view ("" for none).
std::string directorLine(const UiContext& context);

void pageOverlays(SettingsView& view, UiContext& context);
// The untranslated lyrics status line for the lyrics service's status and flags; null for none.
const char* lyricsStatusLine(int status, bool synced, bool instrumental);
// The title slider's display format: "Aus" at 0 seconds (translated).
const char* titleSecondsFormat(int seconds);
// Whether the overlays page shows the karaoke check: karaoke on, or a party that wishes karaoke only.
bool showsKaraokeProgress(const Settings& settings);
// The karaoke check line: the running count, or the summary once the check is through.
std::string karaokeProgressLine(const KaraokeIndex::Progress& progress);
// The karaoke check's progress line; the overlays and the remote-control pages show it.
void drawKaraokeProgress(MediaController& media);

void pageAudio(SettingsView& view, UiContext& context);
// The preview's colours a, b, c: a built-in palette's, or the custom colours from index 6 on.
std::array<Color3, 3> spectrumColors(const Settings& settings);
// Band i of n: from a over b to c.
Color3 bandColor(const std::array<Color3, 3>& colors, std::size_t i, std::size_t n);

void pageSystem(SettingsView& view, UiContext& context, UiActions& actions);
// The effective resolution in percent shown on the system page.
int resolutionPercent(float renderScale, float factor);

void pageInfo(SettingsView& view, UiContext& context, UiActions& actions);
// A release's title line: "In Arbeit"/"Version x", its date (DD.MM.YYYY in German) and "installiert".
std::string releaseTitle(const ChangelogRelease& release);

void pageSupport(SettingsView& view);

inline constexpr int kPresetCount = 10;
inline constexpr int kPresetBands = 10;
inline constexpr int kCurvePoints = 121;
struct EqPreset {
    const char* name;  // German
    std::array<float, kPresetBands> gains;  // dB, 31 Hz to 16 kHz
};
extern const std::array<EqPreset, kPresetCount> kPresets;

void pagePlayback(SettingsView& view, UiContext& context);
// The preset combo's preview: the translated preset name, "Eigene" outside 0..9.
const char* presetPreview(int preset);
// The equalizer curve's level in dB at point 0..120 (20 Hz to 20 kHz, logarithmic); 0 while it is off.
float curveLevel(const Settings& settings, int point);
// A level's place in the curve panel: -1 bottom margin .. 1 top margin, +-15 dB fill it.
float curveOffset(float levelDb);

void pageExtras(SettingsView& view, UiContext& context, UiActions& actions);
// The line under the sleep buttons for the seconds left (negative: off).
std::string sleepLine(double remaining);
// "Nächster Wecker: ..." in local time, or "" when the settings give no next alarm.
std::string nextAlarmLine(const Settings& settings, std::time_t now);
// The export button is live while a local file plays and no export runs.
bool exportAllowed(const UiContext& context);

// What the room-light page keeps while the program runs (nothing of it is saved).
struct LightPageState {
    std::array<char, 128> wledHostInput{};
    std::array<char, 64> hueBridgeInput{};
    bool lightInputsLoaded = false;
    std::string lightStatus;
    std::vector<hue::HueLight> hueLamps;
};
LightPageState& lightPageState();
// The `hue_lights` after a lamp's checkbox was clicked: the listed lamps in the bridge's order that
// are chosen now; ids the bridge no longer lists drop out.
std::string clickedLamps(const std::vector<hue::HueLight>& lamps, const std::string& chosen, const std::string& clicked,
                         bool on);
void pageLight(SettingsView& view, UiContext& context, LightPageState& page);
// The WLED mode options under the address row, shown once a strip was detected.
void drawWledOptions(Settings& settings, RoomLight& light, float column, float scale);
// The strip-effect menu row of a `wled_effect` value (0, "Auto", for anything unknown).
int stripEffectRow(int effect);
// A typed address a task may be started with: not empty, no spaces or control characters.
bool plainAddress(const std::string& text);

// The remote page's QR code, encoded again only when the link changes.
QrCode& remotePageQr();
void pageRemote(SettingsView& view, UiContext& context, QrCode& qr);
// The link as shown: a relay link up to its first "#", then "#…"; a LAN address whole.
std::string shownLink(const std::string& link, bool relay);
// Side of the page's QR code: min(0.45 x the row width left, 200 x scale), whole pixels.
float remoteQrSide(float rowWidth, float scale);
// The index into the wish-limit list of a stored limit; -1 when it is not in the list.
int wishLimitIndex(int limit);
// A wish limit as the combo names it; a stored limit outside the list is shown as its number.
std::string wishLimitLabel(int limit);
// The German hint under the link when there is no relay link, by the LAN server's state.
const char* serverHintText(bool running, bool haveLink);

}  // namespace velm::settingswindow

// The pages of the settings window, each drawn inside the page area for the selected page.
#pragma once

#include "settingswindow/SettingsWindow.h"

#include "light/HueBridge.h"
#include "ui/QrCode.h"

#include <array>
#include <string>
#include <vector>

namespace velm::settingswindow {

inline constexpr float kLabelColumn = 150.0f;  // times the interface scale

void pageLook(SettingsView& view, UiContext& context);
// The director's live view of the music, drawn by the look page while the director is chosen.
void drawDirectorState(const UiContext& context, float scale);
// The line under the director view ("" for none).
std::string directorLine(const UiContext& context);

void pageSystem(SettingsView& view, UiContext& context, UiActions& actions);
// The effective resolution in percent shown on the system page.
int resolutionPercent(float renderScale, float factor);

void pageInfo(SettingsView& view, UiContext& context, UiActions& actions);
// A release's title line: "In Arbeit"/"Version x", its date (DD.MM.YYYY in German) and "installiert".
std::string releaseTitle(const ChangelogRelease& release);

void pageSupport(SettingsView& view);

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

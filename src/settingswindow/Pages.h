// The pages of the settings window, each drawn inside the page area for the selected page.
#pragma once

#include "settingswindow/SettingsWindow.h"

#include <string>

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

}  // namespace velm::settingswindow

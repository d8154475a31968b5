// The short-lived messages over the picture: the status toast, the donation hint, the alarm toast
// and the video export's progress. Each draws itself with the GUI of the current frame; the state
// they keep lives in the interface object and is passed in.
#pragma once

#include "ui/UiContext.h"

#include <array>
#include <string_view>

namespace velm {

namespace donation {
// Hours of use after which the hint is shown at stage 0 and at stage 1.
inline constexpr std::array<double, 2> kHintAfterHours{2.0, 12.0};
}  // namespace donation

namespace ui {

inline constexpr float kToastSeconds = 3.0f;

// Counts the toast down by dt and draws it centred above the media bar: a dark shadow that does not
// fade, then the text, fading during its last 0.9 s. Nothing once it has run out.
void drawStatusToast(std::string_view text, float& toastTime, float dt, float scale, float mediaBarHeight);

// Whether the donation hint starts this frame: enabled, its stage below 2 and reached by the hours
// of use, the window focused and not in full screen, the settings window closed and the user active
// within the last second.
bool donationHintDue(const Settings& settings, const UiContext& context, bool settingsOpen);

enum class DonationChoice { None, Coffee, Later, Never };

// Draws the hint and reports the button clicked this frame.
DonationChoice drawDonationHint(float scale);

// What a choice does: the hint hides and moves on a stage; "Kaffee ausgeben" opens the settings on
// the coffee page, "Nicht mehr fragen" ends the hint for good.
void applyDonationChoice(DonationChoice choice, Settings& settings, bool& shown, bool& settingsOpen,
                         int& settingsPage);

// The ringing alarm's window; its buttons set snoozeAlarm or stopAlarm.
void drawAlarmToast(float scale, UiActions& actions);

// The running video export: preview, progress, speed and the cancel button.
void drawExportToast(const UiContext& context, float scale, UiActions& actions);

}  // namespace ui
}  // namespace velm

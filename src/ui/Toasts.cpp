/*
 * Draws four transient messages with ImGui and turns clicks into return values or action flags.
 * The status toast runs down a timer the caller owns. The donation hint takes three steps:
 * donationHintDue decides when it starts, drawDonationHint reports this frame's button, and
 * applyDonationChoice writes the outcome to the settings and the caller's flags. The alarm and
 * export windows just set flags in UiActions for the caller to act on. The drawing functions need
 * an ImGui frame that has already begun.
 */
#include "ui/Toasts.h"

#include "core/I18n.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace velm::ui {
namespace {

constexpr float kToastFade = 0.9f;          // seconds of fading at the end of a toast
constexpr float kInvisible = 0.01f;         // opacities at or below this are not drawn
constexpr float kHintLineLift = 44.0f;      // the toast's top above the bottom (above the media bar)
constexpr int kShadowAlpha = 160;
constexpr float kCornerMargin = 18.0f;
constexpr float kDonationWidth = 360.0f;
constexpr float kAlarmWidth = 340.0f;
constexpr float kAlarmTop = 0.18f;          // of the display height
constexpr float kAlarmTitleSize = 22.5f;
constexpr float kExportTitleSize = 18.0f;
constexpr float kExportPreviewMax = 360.0f;
constexpr float kExportMinWidth = 320.0f;
constexpr float kExportPadding = 32.0f;
constexpr double kRecentInput = 1.0;        // seconds since the last input that count as "now"
constexpr int kLastStage = 2;
constexpr int kCoffeePage = 9;
constexpr double kSecondsPerHour = 3600.0;

constexpr ImGuiWindowFlags kToastWindow = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

}  // namespace

void drawStatusToast(std::string_view text, float& toastTime, float dt, float scale, float mediaBarHeight) {
    if (toastTime <= 0.0f) return;
    toastTime -= dt;
    // The timer stops at exactly 0, so a caller testing toastTime > 0 sees the toast as over.
    if (toastTime < 0.0f) {
        toastTime = 0.0f;
        return;
    }
    // The remaining seconds serve directly as the opacity: with 2 s left the text stands at 0.9,
    // its highest value, and with 0.45 s left at 0.45.
    const float opacity = std::min(toastTime, kToastFade);
    if (opacity <= kInvisible) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pointers below refer to this copy, so it has to live until the text has been added to
    // the draw list.
    const std::string line = text::oneLine(text);
    const char* begin = line.data();
    const char* end = line.data() + line.size();
    const ImVec2 size = ImGui::CalcTextSize(begin, end);
    // The lift grows with the scale, while the media bar's height is subtracted as it was passed
    // in.
    const ImVec2 at{(display.x - size.x) * 0.5f, display.y - kHintLineLift * scale - mediaBarHeight};
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    draw->AddText(ImVec2(at.x + 1, at.y + 1), IM_COL32(0, 0, 0, kShadowAlpha), begin, end);
    draw->AddText(at, ImGui::ColorConvertFloat4ToU32(withAlpha(color::kText, opacity)), begin, end);
}

bool donationHintDue(const Settings& settings, const UiContext& context, bool settingsOpen) {
    const int stage = settings.donation_hint_stage;
    // The range check also guards the array index below: kHintAfterHours has entries for stages 0
    // and 1, and stage 2 means both hints are done.
    if (settings.donation_hint_disabled || stage < 0 || stage >= kLastStage) return false;
    // Usage is counted in seconds, so stage 0 is due at 2 x 3600 = 7200 and stage 1 at 43200.
    const double due = donation::kHintAfterHours[static_cast<std::size_t>(stage)] * kSecondsPerHour;
    return settings.usage_seconds >= due && context.focused && !context.fullscreen && !settingsOpen &&
           context.idleSeconds < kRecentInput;
}

DonationChoice drawDonationHint(float scale) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot (0, 1) pins the window's lower left corner, so a longer text makes it grow
    // upwards.
    ImGui::SetNextWindowPos(ImVec2(kCornerMargin * scale, display.y - kCornerMargin * scale), ImGuiCond_Always,
                            ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowSize(ImVec2(kDonationWidth * scale, 0.0f));
    DonationChoice choice = DonationChoice::None;
    if (ImGui::Begin("##coffee-toast", nullptr, kToastWindow | ImGuiWindowFlags_NoFocusOnAppearing)) {
        const float fontSize = ImGui::GetFontSize();
        const ImVec2 cursor = ImGui::GetCursorScreenPos();
        // The heart goes straight to the draw list and takes no room in the layout; the indent
        // below moves the text clear of it.
        drawIcon(ImGui::GetWindowDrawList(), Icon::Heart,
                 ImVec2(cursor.x + 0.5f * fontSize, cursor.y + 0.55f * fontSize), fontSize,
                 ImGui::ColorConvertFloat4ToU32(color::kHeart), 1.5f * scale);
        const float indent = fontSize + 8.0f * scale;
        ImGui::Indent(indent);
        // The translation is passed as an argument and not as the format, so a percent sign in it
        // stays plain text.
        ImGui::TextWrapped("%s", i18n::tr("Gefällt dir Velmoria? Gebaut an langen Abenden – ich freue mich über "
                                          "einen Kaffee."));
        ImGui::Unindent(indent);
        if (ImGui::Button(i18n::tr("Kaffee ausgeben"))) choice = DonationChoice::Coffee;
        ImGui::SameLine();
        if (ImGui::Button(i18n::tr("Später"))) choice = DonationChoice::Later;
        ImGui::SameLine();
        if (ImGui::Button(i18n::tr("Nicht mehr fragen"))) choice = DonationChoice::Never;
    }
    // ImGui wants End after each Begin, even when Begin returned false, so it stands outside the
    // block.
    ImGui::End();
    return choice;
}

void applyDonationChoice(DonationChoice choice, Settings& settings, bool& shown, bool& settingsOpen,
                         int& settingsPage) {
    if (choice == DonationChoice::None) return;
    shown = false;
    // Each of the three buttons moves the stage on, capped at 2: Later at stage 0 leaves the hint
    // due again at stage 1, and at stage 1 it ends the hint.
    settings.donation_hint_stage = std::min(settings.donation_hint_stage + 1, kLastStage);
    if (choice == DonationChoice::Coffee) {
        settingsOpen = true;
        settingsPage = kCoffeePage;
    }
    if (choice == DonationChoice::Never) settings.donation_hint_disabled = true;
}

void drawAlarmToast(float scale, UiActions& actions) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * kAlarmTop), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(kAlarmWidth * scale, 0.0f));
    if (ImGui::Begin("##alarm-toast", nullptr, kToastWindow | ImGuiWindowFlags_NoFocusOnAppearing)) {
        // A null font keeps the current one and changes the size alone.
        ImGui::PushFont(nullptr, kAlarmTitleSize);
        ImGui::TextUnformatted(i18n::tr("Guten Morgen!"));
        ImGui::PopFont();
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        ImGui::TextColored(color::kTextDim, "%02d:%02d", local.tm_hour, local.tm_min);
        if (ImGui::Button(i18n::tr("Schlummern (9 min)"))) actions.snoozeAlarm = true;
        ImGui::SameLine();
        if (ImGui::Button(i18n::tr("Aus"))) actions.stopAlarm = true;
    }
    ImGui::End();
}

void drawExportToast(const UiContext& context, float scale, UiActions& actions) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const auto [texture, exportWidth, exportHeight] = context.exportInfo;
    // The preview is at most half the display high and keeps the export's proportions: 1920 x 1080
    // at scale 1 on a 1080 pixel high display gives h = 360 and w = 640. An export height of 0
    // gives a square instead of a division by zero.
    const float h = std::min(kExportPreviewMax * scale, display.y * 0.5f);
    const float w = exportHeight > 0 ? h * static_cast<float>(exportWidth) / static_cast<float>(exportHeight) : h;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The minimum keeps room for the text and the bar beside a narrow portrait picture: w = 640
    // makes the window 672 wide, while w = 202 makes it 352.
    ImGui::SetNextWindowSize(ImVec2(std::max(kExportMinWidth * scale, w) + kExportPadding * scale, 0.0f));
    if (ImGui::Begin("##export", nullptr, kToastWindow)) {
        ImGui::PushFont(nullptr, kExportTitleSize);
        ImGui::TextUnformatted(i18n::tr("Video wird erstellt …"));
        ImGui::PopFont();
        if (texture != 0) {
            const float free = ImGui::GetContentRegionAvail().x;
            // In a window wider than the picture half of the spare width goes to the left; the
            // lower bound of 0 keeps the picture from starting outside the content area.
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (free - w) * 0.5f));
            // The export's picture is stored bottom row first.
            ImGui::Image(ImTextureRef(static_cast<ImTextureID>(texture)), ImVec2(w, h), ImVec2(0, 1), ImVec2(1, 0));
        }
        char percent[32];
        // The cast cuts the fraction off, so 0.996 still reads 99 % and 100 % appears when the
        // progress reaches 1.
        std::snprintf(percent, sizeof percent, "%d %%", static_cast<int>(context.exportProgress * 100.0f));
        ImGui::ProgressBar(context.exportProgress, ImVec2(-1.0f, 0.0f), percent);
        if (context.exportSpeed > 0) {
            ImGui::TextColored(color::kTextDim, i18n::tr("%.1f-fache Echtzeit"), context.exportSpeed);
        }
        if (ImGui::Button(i18n::tr("Abbrechen"))) actions.cancelVideoExport = true;
    }
    ImGui::End();
}

}  // namespace velm::ui

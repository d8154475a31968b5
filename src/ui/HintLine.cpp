/*
 * Picks at most one hint per frame and draws it centred near the bottom edge. hintInputs gathers
 * the state, chooseHint decides by priority, and drawHints paints the result. The only memory
 * between frames is silenceTime, which the caller keeps and chooseHint changes.
 */
#include "ui/HintLine.h"

#include "audio/AudioFrame.h"
#include "audio/CaptureShared.h"
#include "core/I18n.h"
#include "core/Settings.h"
#include "ui/Theme.h"

#include <algorithm>

namespace velm::ui {
namespace {

constexpr double kNewcomerSeconds = 1800.0;  // of total use during which the start hint shows
constexpr double kStartHintSeconds = 9.0;
constexpr float kStartHintMax = 0.8f;
constexpr float kWarningOpacity = 0.85f;
constexpr double kSilenceAfterStart = 3.0;   // no silence hint while the capture starts up
constexpr float kSilenceShown = 8.0f;        // seconds the silence hint stays per silent stretch
constexpr float kSilenceFadeIn = 0.6f;
constexpr float kSilenceFadeOut = 1.4f;
constexpr float kSilenceOpacity = 0.55f;
constexpr float kInvisible = 0.01f;
constexpr float kHintLineLift = 44.0f;
constexpr int kShadowAlpha = 160;
constexpr int kSystemSound = 0;
// A capture that cannot take the system sound on this platform reports this status (besides the
// starting, running and failed states every capture has).
constexpr int kStatusUnsupported = 3;

Hint visible(const char* text, ImVec4 colour, float opacity) {
    if (opacity <= kInvisible) return {};
    return {text, colour, opacity};
}

}  // namespace

// The first matching case wins: a toast suppresses all hints, then come the start hint, the
// capture problems and finally silence. silenceTime is -1 outside a silent stretch and otherwise
// counts the seconds its hint has been shown.
Hint chooseHint(const HintInputs& in, float& silenceTime) {
    // Stands before every return, so sound ends the stretch even while a toast or another hint has
    // priority.
    if (!in.silent) silenceTime = -1.0f;
    if (in.toastShowing) return {};
    // The start hint holds 0.8 until 7.4 s and then fades: at 8 s it is (9 - 8) * 0.5 = 0.5.
    if (in.usageSeconds < kNewcomerSeconds && in.now < kStartHintSeconds && !in.windowOpen) {
        // Linux has no Cmd key: full screen is F11 there.
        const float opacity = std::clamp(static_cast<float>((kStartHintSeconds - in.now) * 0.5), 0.0f, kStartHintMax);
        return visible(i18n::tr("V: Visualisierungen   ·   S: Einstellungen   ·   M: Musik   ·   "
                                "Ziehen/Mausrad: Ansicht   ·   F11: Vollbild"),
                       color::kText, opacity);
    }
    // The remaining hints concern the system sound, so other sources get none of them.
    if (in.audioSource != kSystemSound) return {};
    if (in.captureStatus == kStatusFailed) {
        return visible(i18n::tr("Kein Ausgabegerät gefunden. Velmoria verbindet sich automatisch, sobald eines da ist."),
                       color::kWarn, kWarningOpacity);
    }
    if (in.captureStatus == kStatusUnsupported) {
        return visible(i18n::tr("System-Sound wird hier nicht unterstützt – in den Einstellungen das Demo-Signal wählen."),
                       color::kWarn, kWarningOpacity);
    }
    // Once past the limit, silenceTime stays there, so the hint does not return until sound has
    // reset it.
    if (!in.silent || in.now <= kSilenceAfterStart || silenceTime > kSilenceShown) return {};
    // max lifts the resting -1 to 0, so a new stretch starts at dt.
    silenceTime = std::max(0.0f, silenceTime) + in.dt;
    const float t = silenceTime;
    // The smaller ramp wins. At 7.3 s the fade-out is 0.7 / 1.4 = 0.5, which gives an opacity of
    // 0.275.
    const float fadeOut = std::clamp((kSilenceShown - t) / kSilenceFadeOut, 0.0f, 1.0f);
    const float fadeIn = std::clamp(t / kSilenceFadeIn, 0.0f, 1.0f);
    return visible(i18n::tr("Spiel Musik ab – Velmoria reagiert auf alles, was dein PC wiedergibt."), color::kTextDim,
                   kSilenceOpacity * std::min(fadeOut, fadeIn));
}

// Missing parts of the context leave the defaults of HintInputs in place, and without an audio
// frame nothing counts as silent.
HintInputs hintInputs(const UiContext& context, bool toastShowing, bool windowOpen, float dt) {
    HintInputs in;
    in.toastShowing = toastShowing;
    in.now = context.now;
    in.dt = dt;
    in.windowOpen = windowOpen;
    if (context.settings != nullptr) {
        in.usageSeconds = context.settings->usage_seconds;
        in.audioSource = context.settings->audio_source;
    }
    // Relaxed order is enough because the status is used by itself and no other data is read on
    // the strength of it.
    if (context.capture != nullptr) in.captureStatus = context.capture->status.load(std::memory_order_relaxed);
    in.silent = context.audio != nullptr && context.audio->silent;
    return in;
}

void drawHints(const HintInputs& inputs, float& silenceTime, float scale, float mediaBarHeight) {
    // Advances silenceTime by dt, so drawHints must run once per frame even when no hint is
    // visible.
    const Hint hint = chooseHint(inputs, silenceTime);
    if (hint.text == nullptr) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 size = ImGui::CalcTextSize(hint.text);
    // The y value is the top of the text; the media bar's height lifts the line further.
    const ImVec2 at{(display.x - size.x) * 0.5f, display.y - kHintLineLift * scale - mediaBarHeight};
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    draw->AddText(ImVec2(at.x + 1, at.y + 1), IM_COL32(0, 0, 0, kShadowAlpha), hint.text);
    draw->AddText(at, ImGui::ColorConvertFloat4ToU32(withAlpha(hint.colour, hint.opacity)), hint.text);
}

}  // namespace velm::ui

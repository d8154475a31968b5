/*
 * Keeps the clock of the start screen and draws each frame from that clock alone. The caller owns
 * the time, passes it through advanceSplash once per frame and draws while that returns true;
 * drawSplash stores nothing between calls. Three staggered ease-outs bring in the logo with its
 * glow, then the title with its bar, then the version, and one common factor fades them and the
 * dark backdrop out together.
 */
#include "ui/Splash.h"

#include "core/I18n.h"
#include "core/Version.h"
#include "ui/Theme.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace velm::ui {
namespace {

constexpr float kFadeOut = kSplashEnd - kSplashFadeStart;
constexpr int kGlowCircles = 28;
constexpr int kGlowSegments = 64;
constexpr float kGlowOpacity = 0.028f;
constexpr float kLogoSize = 120.0f;
constexpr float kLogoLift = 46.0f;
constexpr float kTitleScale = 2.6f;
constexpr float kVersionScale = 1.05f;

// Steep at first and flat at the end: 0.5 gives 1 - 0.125 = 0.875. The clamp lets callers pass
// times outside a phase, so a title that is not due yet stays at 0.
float cubicOut(float x) {
    const float u = 1.0f - std::clamp(x, 0.0f, 1.0f);
    return 1.0f - u * u * u;
}

ImU32 rgba(ImVec4 colour, float alpha) {
    return ImGui::ColorConvertFloat4ToU32(withAlpha(colour, std::clamp(alpha, 0.0f, 1.0f)));
}

}  // namespace

bool advanceSplash(float& splashTime, float dt, bool skip) {
    if (splashTime < 0.0f) return false;
    // The test on the clock keeps a second skip during the fade-out from setting it back to its
    // start.
    if (skip && splashTime < kSplashFadeStart) splashTime = kSplashFadeStart;
    splashTime += std::min(dt, kSplashMaxStep);
    if (splashTime > kSplashEnd) splashTime = -1.0f;
    return splashTime >= 0.0f;
}

void drawSplash(float t, float scale, const ImageTexture& logo) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    const float u = 1.0f - std::clamp((t - kSplashFadeStart) / kFadeOut, 0.0f, 1.0f);
    // Smoothstep of the fade time left: 1 up to kSplashFadeStart, 0.5 at t = 2.4 and 0 at
    // kSplashEnd.
    const float f = u * u * (3.0f - 2.0f * u);
    const float e = cubicOut(t / 0.9f);
    draw->AddRectFilled(ImVec2(0, 0), display, IM_COL32(3, 3, 8, static_cast<int>(f * 255.0f + 0.5f)));

    const float logoSize = kLogoSize * scale * (0.86f + 0.14f * e);
    const ImVec2 c{display.x * 0.5f, display.y * 0.5f - kLogoLift * scale};
    for (int i = 0; i < kGlowCircles; ++i) {
        const float k = static_cast<float>(i) / static_cast<float>(kGlowCircles - 1);
        // The discs share one centre and grow from 0.5 to 1.8 logo sizes, so their faint alphas
        // add up towards the middle and read as a glow. The outermost has alpha 0 and is skipped.
        const float radius = (0.5f + 1.3f * k) * logoSize * (0.8f + 0.2f * e);
        const float alpha = (1.0f - k) * kGlowOpacity * e * f;
        if (radius < 0.5f || alpha <= 0.0f) continue;
        draw->AddCircleFilled(c, radius, rgba(k < 0.5f ? color::kAccent : color::kAccent2, alpha), kGlowSegments);
    }
    if (logo.texture) {
        const float half = logoSize * 0.5f;
        draw->AddImage(ImTextureRef(static_cast<ImTextureID>(logo.texture.get())), ImVec2(c.x - half, c.y - half),
                       ImVec2(c.x + half, c.y + half), ImVec2(0, 0), ImVec2(1, 1),
                       IM_COL32(255, 255, 255, static_cast<int>(e * f * 255.0f + 0.5f)));
    }

    ImFont* font = ImGui::GetFont();
    const float fontSize = ImGui::GetFontSize();
    const char* title = "Velmoria";
    const float titleSize = fontSize * kTitleScale;
    const ImVec2 titleExtent = font->CalcTextSizeA(titleSize, FLT_MAX, 0.0f, title);
    const float e2 = cubicOut((t - 0.25f) / 0.6f);
    // The text starts 14 scaled pixels low and rises into place as e2 nears 1; the bar and the
    // version hang from this value and move along.
    const float titleTop = c.y + logoSize * 0.5f + 26.0f * scale + 14.0f * scale * (1.0f - e2);
    draw->AddText(font, titleSize, ImVec2(c.x - titleExtent.x * 0.5f, titleTop), rgba(color::kText, e2 * f), title);

    const float barWidth = 72.0f * scale * e2;
    const float barTop = titleTop + titleExtent.y + 8.0f * scale;
    const float barAlpha = e2 * f;
    draw->AddRectFilledMultiColor(ImVec2(c.x - barWidth * 0.5f, barTop),
                                  ImVec2(c.x + barWidth * 0.5f, barTop + 2.0f * scale),
                                  rgba(color::kAccent, barAlpha), rgba(color::kAccent2, barAlpha),
                                  rgba(color::kAccent2, barAlpha), rgba(color::kAccent, barAlpha));

    char version[64];
    const std::string versionText(kVersion);
    // The size limit cuts a long translation to 63 bytes and its terminating zero.
    std::snprintf(version, sizeof version, i18n::tr("Version %s"), versionText.c_str());
    const float versionSize = fontSize * kVersionScale;
    const ImVec2 versionExtent = font->CalcTextSizeA(versionSize, FLT_MAX, 0.0f, version);
    const float e3 = cubicOut((t - 0.45f) / 0.6f);
    const float versionTop = barTop + 14.0f * scale + 10.0f * scale * (1.0f - e3);
    draw->AddText(font, versionSize, ImVec2(c.x - versionExtent.x * 0.5f, versionTop), rgba(color::kTextDim, e3 * f),
                  version);
}

}  // namespace velm::ui

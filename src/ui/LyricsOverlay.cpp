/*
 * Paints a few lyric lines around the current one as centred text behind the ImGui windows. Each
 * frame, draw decides whether lyrics are wanted and which line is current, hands both to advance,
 * and paints only if that returns true. The fade, scroll and flash values that advance leaves in
 * the members are what draw then turns into opacity, position and glow, so advance has to run
 * first and once per frame. The static helpers depend on their arguments alone.
 */
#include "ui/LyricsOverlay.h"

#include "audio/AudioFrame.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "online/Lyrics.h"
#include "playback/MediaController.h"
#include "render/Renderer.h"
#include "ui/UiContext.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace velm {

namespace {

constexpr int kLinesBefore = 1;
constexpr int kLinesAfter = 2;
constexpr int kSlices = 6;

// Exponential rate per second: 4 towards visible, 8 towards hidden, so the overlay leaves twice as
// fast as it comes.
float fadeRate(float target) {
    return target >= 1.0f ? 4.0f : 8.0f;
}

// Karaoke overrides the lyrics mode; otherwise 1 allows lyrics in any window and 2 only in
// fullscreen.
bool modeAllows(const Settings& settings, bool fullscreen) {
    return settings.karaoke || settings.lyrics_mode == 1 || (settings.lyrics_mode == 2 && fullscreen);
}

float textWidth(ImFont* font, float size, const std::string& text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

}  // namespace

int LyricsOverlay::currentLine(const Lyrics& lyrics, double time) {
    // Finds the first line later than `time` and steps back one, which needs the lines sorted by
    // time. With lines at 1, 5 and 9 s, time 5 gives index 1 and time 0.5 gives -1.
    const auto after = std::upper_bound(lyrics.lines.begin(), lyrics.lines.end(), time,
                                        [](double t, const LyricLine& line) { return t < line.time; });
    return static_cast<int>(after - lyrics.lines.begin()) - 1;
}

float LyricsOverlay::shrink(float width, float maxWidth) {
    if (width <= maxWidth) return 1.0f;
    return std::max(maxWidth / width, kMinShrink);
}

Color3 LyricsOverlay::sliceColour(float u, const std::array<Color3, 3>& palette, float flash) {
    const auto mix = [](const Color3& a, const Color3& b, float t) {
        return Color3{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
    };
    // The middle colour sits at u = 0.5; u = 0.25 is an even mix of the first two.
    const Color3 base = u < 0.5f ? mix(palette[0], palette[1], 2 * u) : mix(palette[1], palette[2], 2 * u - 1);
    // Share of the way to white: 0.35 at rest, 0.65 at full flash. A channel of 0.2 becomes 0.48
    // or 0.72.
    const float lift = 0.35f + 0.3f * flash;
    const auto lighten = [lift](float c) { return std::clamp(c + (1 - c) * lift, 0.0f, 1.0f); };
    return {lighten(base.r), lighten(base.g), lighten(base.b)};
}

bool LyricsOverlay::advance(float dt, bool wanted, bool showable, int current, bool drop) {
    const float target = wanted ? 1.0f : 0.0f;
    // The exponential step makes the fade independent of the frame rate: at rate 4, 0.1 s closes
    // about 33 % of the gap in one frame or in ten.
    lyricsAlpha += (target - lyricsAlpha) * (1.0f - std::exp(-fadeRate(target) * dt));
    if (!showable || lyricsAlpha < 0.01f) {
        // With no remembered line, the next visible frame takes its line without starting a glide.
        lyricsLine = -1;
        return false;
    }
    if (current != lyricsLine && current >= 0 && lyricsLine >= 0 && std::abs(current - lyricsLine) <= 3) {
        lyricsScroll += static_cast<float>(current - lyricsLine);
    }
    lyricsLine = current;
    lyricsScroll *= std::exp(-7.0f * dt);
    // A drop restarts the flash at 1 instead of adding to it, so drops in quick succession cannot
    // push it higher.
    lyricsFlash = (drop ? 1.0f : lyricsFlash) * std::exp(-2.5f * dt);
    return true;
}

void LyricsOverlay::draw(const UiContext& context, const ui::OverlayFrame& frame, const std::string& displayTitle,
                         double displayPosition) {
    const float dt = ImGui::GetIO().DeltaTime;
    MediaController* media = context.media;
    const Settings* settings = context.settings;
    const LyricsService* service = media != nullptr ? &media->lyrics : nullptr;
    const bool synced = service != nullptr && service->lyrics.synced;
    const bool wanted = service != nullptr && settings != nullptr && modeAllows(*settings, context.fullscreen) &&
                        service->status == 2 && synced && displayPosition >= 0;

    const double t = displayPosition + kLookAhead;
    const int current = synced ? currentLine(service->lyrics, t) : -1;
    const bool drop = context.audio != nullptr && context.audio->drop;
    // An empty title lets the lyrics fade out, while lyrics without times vanish at once. Past
    // this point `service` is not null, since `synced` is false without it.
    if (!advance(dt, wanted && !displayTitle.empty(), synced, current, drop)) return;
    const Lyrics& lyrics = service->lyrics;

    const float beat = context.audio != nullptr ? context.audio->beatPulse : 0.0f;
    const std::array<Color3, 3> palette = paletteColors(*settings);
    const Color3 mid{(palette[0].r + palette[1].r) / 2, (palette[0].g + palette[1].g) / 2,
                     (palette[0].b + palette[1].b) / 2};
    const ImVec4 glowColour(mid.r + 0.25f * (1 - mid.r), mid.g + 0.25f * (1 - mid.g), mid.b + 0.25f * (1 - mid.b), 1);

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float s = frame.scale;
    const float styleAlpha = ImGui::GetStyle().Alpha;
    const float fontSize = std::clamp(0.052f * display.y, 24 * s, 72 * s);
    // The rows move up by 45 % of the height the media bar covers.
    const float centreY = 0.68f * display.y - 0.45f * frame.mediaBarHeight;
    const float spacing = 1.45f * fontSize;
    const float maxWidth = 0.86f * display.x;
    ImFont* font = ImGui::GetFont();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const int count = static_cast<int>(lyrics.lines.size());

    for (int k = -kLinesBefore; k <= kLinesAfter; ++k) {
        const int i = current + k;
        if (i < 0 || i >= count) continue;
        const std::string text = text::oneLine(lyrics.lines[static_cast<std::size_t>(i)].text);
        // An empty line leaves its row blank; the others keep their places because these come from
        // k.
        if (text.empty()) continue;
        const bool isCurrent = current >= 0 && k == 0;
        float size = isCurrent ? fontSize * (1 + 0.035f * beat) : fontSize * 0.6f;
        const float offset = static_cast<float>(k) + lyricsScroll;
        // At rest the next line gets 0.35 of the overlay's opacity, the one after it 0.2, and the
        // previous one 0.35 * 0.7 = 0.245.
        const float a = isCurrent ? lyricsAlpha : lyricsAlpha * std::max(0.0f, 0.5f - 0.15f * std::fabs(offset));
        const float drawn = k == -1 ? a * 0.7f : a;
        if (drawn < 0.01f) continue;

        float width = textWidth(font, size, text);
        if (width > maxWidth) {
            size *= shrink(width, maxWidth);
            // Measured again at the new size, because centring and the sung edge both need the
            // real width.
            width = textWidth(font, size, text);
        }
        const float x = (display.x - width) / 2;
        const float y = centreY + offset * spacing - size / 2;
        const float o = std::max(0.05f * size, 1.0f);
        list->AddText(font, size, ImVec2(x + o, y + 1.3f * o),
                      ui::rgbAlpha(0, 0, 0, std::min(1.0f, 0.55f * drawn * styleAlpha)), text.c_str());
        if (!isCurrent) {
            list->AddText(font, size, ImVec2(x, y), ui::rgbAlpha(255, 255, 255, std::min(1.0f, 0.9f * drawn * styleAlpha)),
                          text.c_str());
            continue;
        }

        const float r = (0.05f + 0.04f * beat + 0.08f * lyricsFlash) * size;
        const ImU32 glow = ui::packed(glowColour, std::min(1.0f, (0.1f + 0.08f * beat + 0.2f * lyricsFlash) * a * styleAlpha));
        // Eight faint copies on a circle, 45 degrees apart, stand in for a blur; beat and drop
        // widen the circle.
        for (int d = 0; d < 8; ++d) {
            const float angle = static_cast<float>(d) * ui::kPi / 4;
            list->AddText(font, size, ImVec2(x + r * std::cos(angle), y + r * std::sin(angle)), glow, text.c_str());
        }
        list->AddText(font, size, ImVec2(x, y), ui::rgbAlpha(255, 255, 255, std::min(1.0f, 0.5f * a * styleAlpha)),
                      text.c_str());

        const float sung = lyrics.progress(i, t);
        if (sung <= 0) continue;
        const float edge = x + sung * width;
        // Cuts everything right of the sung edge. On the left it leaves room for the glow radius.
        list->PushClipRect(ImVec2(x - r - 2, y - size), ImVec2(edge, y + 2 * size), true);
        // Each slice draws the whole line again through a narrow clip, so a colour can change
        // within a letter. At 600 wide and 0.4 sung, the edge is at 240: two full slices of 100
        // and a third of 40.
        for (int j = 1; j <= kSlices; ++j) {
            const float sliceStart = x + width * static_cast<float>(j - 1) / kSlices;
            // Leaves before the slice's clip is pushed, so pushes and pops stay balanced.
            if (sliceStart > edge) break;
            const float sliceEnd = std::min(edge, x + width * static_cast<float>(j) / kSlices);
            const Color3 c = sliceColour((static_cast<float>(j) - 0.5f) / kSlices, palette, lyricsFlash);
            list->PushClipRect(ImVec2(sliceStart, y - size), ImVec2(sliceEnd, y + 2 * size), true);
            list->AddText(font, size, ImVec2(x, y), ui::packed(ImVec4(c.r, c.g, c.b, 1), std::min(1.0f, a * styleAlpha)),
                          text.c_str());
            list->PopClipRect();
        }
        list->PopClipRect();
    }
}

}  // namespace velm

/*
 * Supplies the overlays with packed colours, text cut to a width or a byte count, and the square
 * cover. Opacities pass through one rounding helper, so equal values give equal alpha bytes. Both
 * ways of shortening respect UTF-8: one removes whole characters until the measured width fits,
 * the other moves a byte limit back to the start of a character.
 */
#include "ui/OverlayDraw.h"

#include "core/Text.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cfloat>
#include <utility>

namespace velm::ui {

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // …

float textWidth(ImFont* font, float size, const std::string& text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// Removes the last UTF-8 character: its continuation bytes and its lead byte.
void dropLastCharacter(std::string& text) {
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.back());
        text.pop_back();
        // Continuation bytes have the form 10xxxxxx, so the loop goes on until it has removed a
        // byte of another form. For "…" it pops A6 and 80, then stops after E2.
        if ((byte & 0xC0) != 0x80) return;
    }
}

}  // namespace

std::uint32_t alphaByte(float opacity) {
    // Adding 0.5 before the truncation rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<std::uint32_t>(std::clamp(opacity, 0.0f, 1.0f) * 255.0f + 0.5f);
}

ImU32 packed(const ImVec4& colour, float opacity) {
    const auto channel = [](float v) { return static_cast<ImU32>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return IM_COL32(channel(colour.x), channel(colour.y), channel(colour.z), alphaByte(opacity));
}

ImU32 rgbAlpha(int r, int g, int b, float opacity) {
    return IM_COL32(r, g, b, alphaByte(opacity));
}

float cardUnit(float scale, float displayHeight) {
    // At scale 1 a display 1080 pixels high gives 1.08, one of 500 is held at 0.62 and one of 2160
    // at 1.25. The scale is a divisor and must not be 0.
    return scale * std::clamp(displayHeight / (1000.0f * scale), 0.62f, 1.25f);
}

std::string fit(ImFont* font, float size, const std::string& text, float maxWidth) {
    // Even a text that fits is returned in its one-line form, since that is what gets measured and
    // drawn.
    std::string cut = text::oneLine(text);
    if (textWidth(font, size, cut) <= maxWidth) return cut;
    while (!cut.empty() && textWidth(font, size, cut + kEllipsis) > maxWidth) dropLastCharacter(cut);
    return cut + kEllipsis;
}

std::string capBytes(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // This indexes the first byte to be dropped, which exists because the text is longer than the
    // limit. "aé" has 3 bytes; with a limit of 2, byte 2 is a continuation byte, so the cut moves
    // to 1 and leaves "a".
    std::size_t end = maxBytes;
    // Back off over continuation bytes so the cut lands before a lead byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

std::string formatCapped(const char* pattern, const std::string& value, std::size_t maxBytes) {
    std::string text = pattern;
    // "%d" is looked for only when there is no "%s". The value is inserted as plain text, so a
    // percent sign inside it is not interpreted.
    std::size_t at = text.find("%s");
    if (at == std::string::npos) at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, value);
    return capBytes(std::move(text), maxBytes);
}

void drawCover(ImDrawList* list, unsigned texture, ImVec2 pos, float side, float rounding, float opacity) {
    const float a = opacity * ImGui::GetStyle().Alpha;
    const ImVec2 end(pos.x + side, pos.y + side);
    if (texture != 0) {
        list->AddImageRounded(ImTextureRef(static_cast<ImTextureID>(texture)), pos, end, ImVec2(0, 0), ImVec2(1, 1),
                              rgbAlpha(255, 255, 255, a), rounding);
    } else {
        // The colours go clockwise from the upper left corner: the two accents on top, the two
        // dark tones below.
        list->AddRectFilledMultiColor(pos, end, packed(color::kAccent2, 0.55f * a),
                                      packed(color::kAccent, 0.45f * a), rgbAlpha(20, 23, 41, a),
                                      rgbAlpha(26, 26, 51, a));
        // The centre of the note's head. For a side of 100 it lies at (42, 64) with radius 11, and
        // the stem runs along its right edge from y 28 down to 64.
        const ImVec2 note(pos.x + 0.42f * side, pos.y + 0.64f * side);
        const float radius = 0.11f * side;
        const ImU32 white = rgbAlpha(255, 255, 255, 0.7f * a);
        if (radius >= 0.5f) list->AddCircleFilled(note, radius, white);
        list->AddRectFilled(ImVec2(note.x + 0.55f * radius, pos.y + 0.28f * side), ImVec2(note.x + radius, note.y),
                            white);
    }
    list->AddRect(pos, end, rgbAlpha(255, 255, 255, 0.1f * a), rounding);
}

}  // namespace velm::ui

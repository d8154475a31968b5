/*
 * Shortens single-line UTF-8 text to a byte budget or a pixel width. Both ways rest on one test
 * for continuation bytes: cutToBytes steps back from the limit, while fitText drops a character at
 * a time and measures again. formatLabel formats in full before cutting, because snprintf into a
 * short buffer could stop inside a character.
 */
#include "ui/TextFit.h"

#include "core/Text.h"

#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <vector>

namespace velm::ui {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text without its last character (its lead byte and continuation bytes).
std::string_view withoutLastCharacter(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && continuationByte(text[end - 1])) --end;
    if (end > 0) --end;
    return text.substr(0, end);
}

float widthOf(std::string_view text, float fontSize) {
    return ImGui::GetFont()->CalcTextSizeA(fontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

}  // namespace

std::string_view cutToBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[end] is the first byte left out. For "aé" (61 C3 A9) and a limit of 2 it is A9, so end
    // steps back to 1 and "a" remains.
    std::size_t end = maxBytes;
    // Back to the lead byte of the character that the cut would split.
    while (end > 0 && continuationByte(text[end])) --end;
    return text.substr(0, end);
}

std::string formatLabel(const char* pattern, std::string_view argument, std::size_t bufferBytes) {
    const std::string value(argument);
    // This pass only measures; a format error (negative) or an empty result returns an empty
    // string.
    const int length = std::snprintf(nullptr, 0, pattern, value.c_str());
    if (length <= 0 || bufferBytes == 0) return {};
    std::vector<char> full(static_cast<std::size_t>(length) + 1);
    std::snprintf(full.data(), full.size(), pattern, value.c_str());
    return std::string(cutToBytes(std::string_view(full.data(), static_cast<std::size_t>(length)), bufferBytes - 1));
}

std::string fitText(std::string_view original, float fontSize, float width) {
    const std::string line = text::oneLine(original);
    const std::string_view text = line;
    if (widthOf(text, fontSize) <= width) return line;
    std::string_view rest = text;
    while (!rest.empty()) {
        rest = withoutLastCharacter(rest);
        while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
        std::string candidate(rest);
        candidate += kEllipsis;
        if (widthOf(candidate, fontSize) <= width) return candidate;
    }
    // Reached when even the ellipsis is too wide, so the result can exceed `width`.
    return std::string(kEllipsis);
}

}  // namespace velm::ui

// The support page: the coffee picture as a card with a short text and buttons that open the maker's
// donation page for a fixed or a free amount. Nothing is recorded; the page only opens links.
#include "settingswindow/Donation.h"
#include "settingswindow/Pages.h"

#include "core/I18n.h"
#include "core/Platform.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <imgui.h>

#include <array>
#include <cstdio>

namespace velm::settingswindow {
namespace {

// Whole euros. Each amount also forms its button's label and thereby its ImGui id, so the values
// must differ.
constexpr std::array<int, 3> kAmounts{1, 2, 5};
constexpr float kRounding = 10.0f;
constexpr float kPadding = 16.0f;
// Not multiplied by the scale, because PushFont takes a size before global font scaling. It equals
// 0.88 x 15, the factor the layout below uses for the note's height.
constexpr float kNoteSize = 13.2f;
constexpr float kAmountWidth = 56.0f;
constexpr std::size_t kLabelBuffer = 64;
constexpr std::size_t kTextBuffer = 160;

// Takes alpha on a scale of 0 to 255, so 224 becomes about 0.88.
ImU32 shade(float alpha) { return ImGui::GetColorU32(ImVec4(3 / 255.0f, 3 / 255.0f, 10 / 255.0f, alpha / 255.0f)); }

// A build without a donation page says so instead of promising a page the buttons cannot open.
const char* unavailableText() { return i18n::tr("In dieser Ausgabe sind keine Spenden möglich."); }

// Refers to the last item, so call it directly after the button. Hover is allowed on disabled
// buttons because those need the text saying why they do nothing.
void linkTooltip(const char* text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", text);
}

// Draws the buttons in one row from the current cursor position. The style variable, the three
// colours and the disabled block opened here are all closed again at the end.
void buttons(float s) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec4 heart = ui::color::kHeart;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14 * s, style.FramePadding.y + 3 * s));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(1, 1, 1, 0.07f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::withAlpha(heart, 0.22f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::withAlpha(heart, 0.34f));
    // Without a donation page built in there is nothing to open.
    ImGui::BeginDisabled(donation::kPageUrl.empty());
    // Copied into a string so that c_str() can serve the %s formats below.
    const std::string service(donation::kServiceName);
    for (std::size_t i = 0; i < kAmounts.size(); ++i) {
        const int amount = kAmounts[i];
        char label[kLabelBuffer];
        std::snprintf(label, sizeof label, "%d €", amount);
        if (i > 0) ImGui::SameLine();
        if (ImGui::Button(label, ImVec2(kAmountWidth * s, 0))) platform::openUrl(donation::urlForAmount(amount));
        char tip[kLabelBuffer];
        std::snprintf(tip, sizeof tip, "%s: %d €", service.c_str(), amount);
        linkTooltip(donation::kPageUrl.empty() ? unavailableText() : tip);
    }
    ImGui::SameLine();
    // Opens the page without an amount, leaving the choice to the visitor.
    if (ImGui::Button(i18n::tr("Anderer Betrag"))) platform::openUrl(donation::kPageUrl);
    char tip[kTextBuffer];
    // The translated text is itself the format string, so every translation must keep its single
    // %s.
    std::snprintf(tip, sizeof tip, i18n::tr("Den Betrag wählst du bei %s."), service.c_str());
    linkTooltip(donation::kPageUrl.empty() ? unavailableText() : tip);
    ImGui::EndDisabled();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();
}

}  // namespace

// The card is painted first through the draw list, then the text, buttons and note are placed over
// it with absolute cursor positions. Everything in the text block is measured upwards from the
// card's lower edge.
void pageSupport(SettingsView& view) {
    const float s = view.scale;
    const float f = ImGui::GetFontSize();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImageTexture& picture = view.coffeeImage;
    // Keeps the picture's proportions: at width 600, a picture of 1200 x 800 gives a height of
    // 400. Without a picture the card is half as high as wide, which also avoids dividing by zero.
    const float height = picture.width > 0 ? w * static_cast<float>(picture.height) / static_cast<float>(picture.width)
                                           : w * 0.5f;
    const float rounding = kRounding * s;
    const ImVec2 end{origin.x + w, origin.y + height};
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Without a texture only the picture is skipped; shade, border and controls are still drawn.
    if (picture.texture.get() != 0) {
        list->AddImageRounded(ImTextureRef(static_cast<ImTextureID>(picture.texture.get())), origin, end, ImVec2(0, 0),
                              ImVec2(1, 1), ImGui::GetColorU32(ImVec4(1, 1, 1, 1)), rounding);
    }
    const char* text = i18n::tr("Gebaut an langen Abenden. Ich freue mich immer über einen Kaffee.");
    // Width left after both paddings, the heart and its gap: 600 - 32 - 16 - 8 = 544 at font size
    // 16. The text drawn below must wrap at the same width, or its measured height no longer fits.
    const float wrap = w - 2 * kPadding - f - 8;
    const ImVec2 textSize = ImGui::CalcTextSize(text, nullptr, false, wrap);
    const float buttonHeight = f + 2 * (style.FramePadding.y + 3);
    // Top of the text block, summed up from the bottom: margin, note, gap, buttons, gap, text.
    // With font size 16, frame padding 4 and a text 32 high, it lies about 110 pixels above the
    // card's end.
    const float t = end.y - 14 - (textSize.y + 10 + buttonHeight + 10 + 0.88f * f);

    // The shade begins above the text and darkens in two steps: quickly to 224 over the first 45
    // percent, then slowly to 242.
    const float shadeTop = t - 44;
    const float middle = shadeTop + (end.y - shadeTop) * 0.45f;
    const float alpha = style.Alpha;
    list->AddRectFilledMultiColor(ImVec2(origin.x, shadeTop), ImVec2(end.x, middle), shade(0), shade(0),
                                  shade(224 * alpha), shade(224 * alpha));
    list->AddRectFilledMultiColor(ImVec2(origin.x, middle), ImVec2(end.x, end.y - rounding), shade(224 * alpha),
                                  shade(224 * alpha), shade(242 * alpha), shade(242 * alpha));
    // The gradient rectangles can't have rounded corners, so they stop one radius above the edge
    // and this strip finishes the card. It starts a radius higher to overlap them without a seam.
    list->AddRectFilled(ImVec2(origin.x, end.y - 2 * rounding), end, shade(242 * alpha), rounding,
                        ImDrawFlags_RoundCornersBottom);
    // Drawn after the picture and the shade, so neither covers the outline.
    list->AddRect(ImVec2(origin.x + 0.5f, origin.y + 0.5f), ImVec2(end.x - 0.5f, end.y - 0.5f),
                  ImGui::GetColorU32(ui::color::kBorder), rounding, 0, 1.0f);
    ui::drawIcon(list, ui::Icon::Heart, ImVec2(origin.x + kPadding + 0.5f * f, t + 0.55f * f), f,
                 ImGui::GetColorU32(ui::color::kHeart), 1.5f * s);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + kPadding + f + 8, t));
    // The wrap position is relative to the window and ImGui subtracts the scroll offset from it,
    // so the offset is added here to cancel that out.
    ImGui::PushTextWrapPos(end.x - kPadding - ImGui::GetWindowPos().x + ImGui::GetScrollX());
    ImGui::PushStyleColor(ImGuiCol_Text, ui::color::kTextDim);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();

    ImGui::SetCursorScreenPos(ImVec2(origin.x + kPadding, t + textSize.y + 10));
    buttons(s);

    ImGui::SetCursorScreenPos(ImVec2(origin.x + kPadding, end.y - 14 - 0.88f * f));
    char note[kTextBuffer];
    const std::string service(donation::kServiceName);
    if (donation::kPageUrl.empty()) {
        std::snprintf(note, sizeof note, "%s", unavailableText());
    } else {
        std::snprintf(note, sizeof note, i18n::tr("Die Knöpfe öffnen %s."), service.c_str());
    }
    ImGui::PushFont(nullptr, kNoteSize);
    ImGui::TextColored(ui::color::kTextDim, "%s", note);
    ImGui::PopFont();
    // Moving the cursor alone doesn't enlarge the content area; the Dummy makes the card's full
    // height count for scrolling.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, end.y));
    ImGui::Dummy(ImVec2(w, 4));
}

}  // namespace velm::settingswindow

// The look page: mode, automatic change with the director's live view, palettes and effects.
#include "settingswindow/Pages.h"

#include "audio/AudioFrame.h"
#include "core/I18n.h"
#include "core/Settings.h"
#include "render/Renderer.h"
#include "scenes/Director.h"
#include "scenes/ModeCatalog.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace velm::settingswindow {
namespace {

// Draws the look page and reports what the automatic director is doing. pageLook writes the
// controls straight into Settings, and modeButton hands over to the mode menu through the
// SettingsView. For the live view, drawDirectorState reads the music state and the director from
// the UiContext and adds the sentence built by directorLine. Both rely on isQuiet, which also
// decides whether the audio pointer may be read.
struct StateRow {
    const char* label;
    ImVec4 color;
};

// The position is the music section, so the rows have to keep this order; drawDirectorState clamps
// the section to 0 to 5 before it looks up a row.
const std::array<StateRow, 6> kStates{{
    {"Ruhe", {0.55f, 0.68f, 1.0f, 1.0f}},
    {"Im Fluss", {0.45f, 0.85f, 0.65f, 1.0f}},
    {"Aufbau", {1.0f, 0.72f, 0.35f, 1.0f}},
    {"Drop", {1.0f, 0.42f, 0.55f, 1.0f}},
    {"Höhepunkt", {0.78f, 0.55f, 1.0f, 1.0f}},
    {"Ausklang", {0.6f, 0.75f, 0.85f, 1.0f}},
}};
// Indexed by the director's energy class, clamped to 0 to 2, and translated when shown.
constexpr std::array<const char*, 3> kMoods{"ruhig", "mittel", "kraftvoll"};
constexpr int kSwatchCount = 7;
// The last swatch, index 6, stands for the user's own colours; indices 0 to 5 lead into kPalettes.
constexpr int kCustomPalette = 6;
// The same position as "Aufbau" in kStates.
constexpr int kBuildUpSection = 2;
// Lower bound in seconds for the limit that directorLine counts down from, also when the cycle
// setting is smaller or no settings are present.
constexpr float kMinCountdown = 15.0f;
constexpr std::size_t kLineBuffer = 200;
constexpr std::size_t kNameBuffer = 256;
const ImVec4 kTensionColor{1.0f, 184 / 255.0f, 89 / 255.0f, 1.0f};

// The order of the tests matters: the null test guards the two reads after it. When this returns
// false, context.audio is not null, and its callers depend on that.
bool isQuiet(const UiContext& context) {
    return context.audio == nullptr || context.audio->silent || !context.audio->music.active;
}

// GetColorU32 also applies the current style alpha, so colours that go through here fade together
// with the window.
ImU32 styled(Color3 c) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, 1.0f)); }

// A percent slider that writes the setting only when the user moved it.
void percentSlider(const char* id, float& value, float max) {
    // The setting is a fraction and the slider shows percent, so a max of 200 allows values up to
    // 2.0.
    float percent = value * 100.0f;
    if (ImGui::SliderFloat(id, &percent, 0.0f, max, "%.0f %%")) value = percent / 100.0f;
}

// A button with an icon, which ImGui doesn't offer: an empty button is made wide enough for both,
// then icon and text are painted over it.
void modeButton(SettingsView& view) {
    const char* label = i18n::tr("Alle Visualisierungen");
    const ImGuiStyle& style = ImGui::GetStyle();
    const float d = style.FontScaleDpi;
    const float iconSize = 0.9f * ImGui::GetFontSize();
    const ImVec2 text = ImGui::CalcTextSize(label);
    ImGui::PushID(label);
    // The width is padding, icon, a gap of 6 and text, padding. The drawing below uses the same
    // parts, so a change to one of them has to be made in both places.
    const bool clicked = ImGui::Button("##btn", ImVec2(2 * style.FramePadding.x + iconSize + 6 * d + text.x,
                                                      2 * style.FramePadding.y + text.y));
    ImGui::PopID();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImU32 color = ImGui::GetColorU32(ui::color::kText);
    ui::drawIcon(list, ui::Icon::Grid, ImVec2(min.x + style.FramePadding.x + iconSize / 2, (min.y + max.y) / 2),
                 iconSize, color, 1.4f * d);
    list->AddText(ImVec2(min.x + style.FramePadding.x + iconSize + 6 * d, min.y + style.FramePadding.y), color, label);
    if (clicked) {
        // Opens the mode menu and closes the settings window in the same step.
        view.modeMenuOpen = true;
        view.open = false;
    }
}

// Paints a pill with a gradient over three colours. AddRectFilledMultiColor can't round corners,
// so two circles in the outer colours form the ends.
void drawSwatch(ImDrawList* list, ImVec2 min, ImVec2 size, const std::array<Color3, 3>& colors) {
    const float r = size.y * 0.5f;
    const ImVec2 left{min.x + r, min.y + r};
    const ImVec2 right{min.x + size.x - r, min.y + r};
    // For a swatch of 64 by 26 the radius is 13, the circle centres lie at 13 and 51, and the two
    // gradients meet at 32.
    const float middle = (left.x + right.x) * 0.5f;
    const ImU32 a = styled(colors[0]);
    const ImU32 b = styled(colors[1]);
    const ImU32 c = styled(colors[2]);
    list->AddCircleFilled(left, r, a);
    list->AddCircleFilled(right, r, c);
    // Corners go clockwise from the top left, so a, b, b, a gives a blend from left to right
    // without a vertical change.
    list->AddRectFilledMultiColor(ImVec2(left.x, min.y), ImVec2(middle, min.y + size.y), a, b, b, a);
    list->AddRectFilledMultiColor(ImVec2(middle, min.y), ImVec2(right.x, min.y + size.y), b, c, c, b);
}

void paletteSwatches(Settings& settings, float s) {
    const ImVec2 size{64 * s, 26 * s};
    // Leaves room for the selection ring, which sits 3 outside the swatch and is 1.5 thick, at the
    // left and right edge.
    const float margin = 4.5f * s;
    const float x0 = ImGui::GetCursorPosX() + margin;
    const float right = ImGui::GetWindowContentRegionMax().x - margin;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float previousRight = 0.0f;
    for (int i = 0; i < kSwatchCount; ++i) {
        // Wraps by hand: a swatch stays in the row if its right edge would still lie before the
        // limit, otherwise it starts a new row at x0. The first one has no predecessor and goes
        // through the else branch, which also applies the margin.
        if (i > 0 && previousRight + spacing + size.x < right) {
            ImGui::SameLine();
        } else {
            ImGui::SetCursorPosX(x0);
        }
        ImGui::PushID(i);
        // The choice is stored before the ring is drawn, so the clicked swatch is marked in the
        // same frame.
        if (ImGui::InvisibleButton("##pal", size)) settings.palette = i;
        ImGui::PopID();
        // Item rectangles are in screen coordinates while right is relative to the window, hence
        // the subtraction.
        previousRight = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
        const ImVec2 min = ImGui::GetItemRectMin();
        // The test keeps the index inside kPalettes; the last swatch shows the user's colours as
        // they are now.
        const std::array<Color3, 3> colors =
            i < kCustomPalette ? std::array<Color3, 3>{kPalettes[i].a, kPalettes[i].b, kPalettes[i].c}
                               : settings.custom_colors;
        ImDrawList* list = ImGui::GetWindowDrawList();
        drawSwatch(list, min, size, colors);
        if (settings.palette == i) {
            // The corner radius is half the swatch height, 13, plus the distance of 3, so the ring
            // runs parallel to the pill.
            list->AddRect(ImVec2(min.x - 3 * s, min.y - 3 * s), ImVec2(min.x + size.x + 3 * s, min.y + size.y + 3 * s),
                          ImGui::GetColorU32(ui::color::kText), 13 * s + 3 * s, 0, 1.5f * s);
        }
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::SetTooltip("%s", i18n::tr(i < kCustomPalette ? kPalettes[i].name : "Eigene Farben"));
        }
    }
}

void customColors(Settings& settings) {
    const ImGuiColorEditFlags flags = ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoInputs;
    const std::array<const char*, 3> labels{i18n::tr("Tief"), i18n::tr("Mitte"), i18n::tr("Hoch")};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        // The edit writes three floats starting at r, so the components have to be contiguous.
        // Entries 0, 1 and 2 are the left, middle and right colour of the swatch.
        ImGui::ColorEdit3(labels[i], &settings.custom_colors[i].r, flags);
    }
}

// Draws a rounded label with a coloured dot, measured in parts of its height h. The dot is centred
// at 0.45 h and the text starts at 0.75 h; the extra 1.1 h in the width leaves 0.35 h free after
// the text.
void chip(const char* label, const ImVec4& color, float h) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 text = ImGui::CalcTextSize(label);
    const float w = std::ceil(text.x) + 1.1f * h;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(min, ImVec2(min.x + w, min.y + h), ImGui::GetColorU32(ImVec4(color.x, color.y, color.z,
                                                                                       color.w * 0.16f)),
                        h * 0.5f);
    // A dot with a radius under half a pixel is left out.
    if (0.14f * h >= 0.5f) {
        list->AddCircleFilled(ImVec2(min.x + 0.45f * h, min.y + 0.5f * h), 0.14f * h, ImGui::GetColorU32(color));
    }
    list->AddText(ImVec2(min.x + 0.75f * h, min.y + (h - text.y) * 0.5f), ImGui::GetColorU32(ui::color::kText), label);
    // Painting into the draw list doesn't move the cursor; this reserves the space so that the
    // next item follows the chip.
    ImGui::Dummy(ImVec2(w, h));
}

}  // namespace

// Returns one sentence about the director: silence comes first, then a running build-up, then mood
// and countdown. Without a director the last case is skipped, and the result is empty if neither
// of the others applies.
std::string directorLine(const UiContext& context) {
    char line[kLineBuffer] = "";
    if (isQuiet(context)) {
        std::snprintf(line, sizeof line, "%s", i18n::tr("Stille – die Regie wartet, bis wieder Musik läuft."));
    } else if (context.audio->music.section == kBuildUpSection) {
        std::snprintf(line, sizeof line, "%s",
                      i18n::tr("Ein Aufbau läuft – die Regie hält den Modus und schneidet auf dem Drop."));
    } else if (context.director != nullptr) {
        const int cycle = context.settings != nullptr ? context.settings->cycle_seconds : 0;
        const float limit = std::max(kMinCountdown, static_cast<float>(cycle));
        // With a cycle of 10 the limit is 15; after 4.2 seconds in the mode 10.8 remain, shown as
        // 11. Once the limit has passed, the outer max holds the display at 0.
        const int seconds = std::max(0, static_cast<int>(std::ceil(limit - context.director->timeInMode)));
        const int mood = std::clamp(context.director->energyClass, 0, 2);
        // The translation has to keep the text placeholder before the number, because the
        // arguments are passed in that order.
        std::snprintf(line, sizeof line,
                      i18n::tr("Stimmung %s · nächster Wechsel bei einem neuen Teil, beim Drop oder spätestens in %d s"),
                      i18n::tr(kMoods[static_cast<std::size_t>(mood)]), seconds);
    }
    // All branches write into a buffer of fixed size, so a long translation may have been cut
    // within a character.
    ui::trimBrokenCharacter(line);
    return line;
}

// Draws the chip with the music section, the tension bar and the director's sentence. In silence
// the chip is dimmed and the bar stays empty, so the layout keeps its form.
void drawDirectorState(const UiContext& context, float s) {
    const bool quiet = isQuiet(context);
    const char* label = i18n::tr("Stille");
    ImVec4 color = ui::color::kTextDim;
    if (!quiet) {
        // Reading audio is allowed here because quiet is false; the clamp keeps an unexpected
        // section inside the table.
        const StateRow& row = kStates[static_cast<std::size_t>(std::clamp(context.audio->music.section, 0, 5))];
        label = i18n::tr(row.label);
        color = row.color;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const float column = kLabelColumn * s;
    // The height of a framed widget, so that the chip fits the labels aligned to frame padding.
    const float h = ImGui::GetFontSize() + 2 * style.FramePadding.y;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(i18n::tr("Musik gerade"));
    ImGui::SameLine(column);
    chip(label, color, h);
    ImGui::SameLine(0.0f, 14 * s);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui::color::kTextDim, "%s", i18n::tr("Spannung"));
    ImGui::SameLine(0.0f, 8 * s);
    // The bar takes the remaining width, but at least 60 and at most 160 scaled units.
    const float bw = std::clamp(ImGui::GetContentRegionAvail().x, 60 * s, 160 * s);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float top = min.y + (h - 6 * s) * 0.5f;
    const MusicState* music = quiet ? nullptr : &context.audio->music;
    // The stronger of the two signals counts: 0.3 and 0.7 fill 70 percent of the bar.
    const float v = music == nullptr ? 0.0f : std::clamp(std::max(music->preDrop, music->buildUp), 0.0f, 1.0f);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(ImVec2(min.x, top), ImVec2(min.x + bw, top + 6 * s), ImGui::GetColorU32(ImVec4(1, 1, 1, 0.08f)),
                        3 * s);
    // A sliver this narrow would not show a proper rounded bar, so nearly zero is drawn as empty.
    if (v > 0.01f) {
        list->AddRectFilled(ImVec2(min.x, top), ImVec2(min.x + v * bw, top + 6 * s), ImGui::GetColorU32(kTensionColor),
                            3 * s);
    }
    ImGui::Dummy(ImVec2(bw, h));
    const std::string line = directorLine(context);
    if (!line.empty()) ui::rowHint(line.c_str(), column);
}

void pageLook(SettingsView& view, UiContext& context) {
    // The rest of the page reads and writes the settings through a reference, so nothing is drawn
    // without them.
    if (context.settings == nullptr) return;
    Settings& settings = *context.settings;
    const float s = view.scale;
    const float column = kLabelColumn * s;
    ui::sectionHeading(i18n::tr("Modus"));
    const ModeInfo& mode = modeInfo(settings.mode);
    char name[kNameBuffer];
    std::snprintf(name, sizeof name, "%s  ·  %s", i18n::tr(mode.name), i18n::tr(mode.tagline));
    ui::trimBrokenCharacter(name);
    ImGui::TextUnformatted(name);
    modeButton(view);

    ui::sectionHeading(i18n::tr("Automatischer Wechsel"));
    ImGui::Checkbox(i18n::tr("Modi automatisch wechseln"), &settings.auto_cycle);
    if (settings.auto_cycle) {
        // Position 0 is the director, 1 the fixed order; a click maps the position back to the
        // bool.
        int choice = settings.director ? 0 : 1;
        const std::array<const char*, 2> labels{i18n::tr("Regie"), i18n::tr("Der Reihe nach")};
        if (ui::radioRow(labels.data(), 2, choice, s)) settings.director = choice == 0;
        if (settings.director) {
            ui::hint(i18n::tr("Velmoria hört zu: ruhige Stücke bekommen Polarlicht, Quallen oder Nebel, kraftvolle "
                              "Tunnel, Feuerwerk oder Metamorphose. Gewechselt wird, wenn ein neuer Teil des Lieds "
                              "beginnt, beim Drop oder spätestens nach der eingestellten Zeit – immer auf dem Schlag."));
            drawDirectorState(context, s);
        }
        // The same number of seconds is labelled as the latest change with the director and as the
        // interval without it.
        ui::labelledRow(settings.director ? i18n::tr("Spätestens nach") : i18n::tr("Alle"), column);
        ImGui::SliderInt("##cycle", &settings.cycle_seconds, 10, 300, i18n::tr("%d Sekunden"));
        if (!settings.director) ImGui::Checkbox(i18n::tr("Auf dem Beat wechseln"), &settings.cycle_on_beat);
    }

    ui::sectionHeading(i18n::tr("Farben"));
    paletteSwatches(settings, s);
    // Comes after the swatches, so choosing the custom one shows its three colour fields at once.
    if (settings.palette >= kCustomPalette) customColors(settings);
    ImGui::Dummy(ImVec2(0, 2 * s));
    ImGui::Checkbox(i18n::tr("Farbwanderung"), &settings.color_cycle);
    ui::checkboxHint(i18n::tr("Die Farben ziehen langsam durch die Palette."));
    ImGui::Checkbox(i18n::tr("Farben aus dem Cover"), &settings.cover_colors);
    ui::checkboxHint(i18n::tr("Die Palette übernimmt die Leitfarben des Covers, solange der Titel läuft."));

    ui::sectionHeading(i18n::tr("Effekte"));
    ui::labelledRow(i18n::tr("Leuchten"), column);
    percentSlider("##glow", settings.glow, 200.0f);
    ImGui::Checkbox(i18n::tr("Bloom"), &settings.bloom);
    // With bloom off the slider is hidden, but its strength stays stored for the next time.
    if (settings.bloom) {
        ImGui::SameLine(column);
        // A negative width is measured from the right edge, so the slider fills the row up to one
        // pixel before it.
        ImGui::SetNextItemWidth(-1.0f);
        percentSlider("##bloom", settings.bloom_strength, 200.0f);
    }
    ImGui::Checkbox(i18n::tr("Beat-Effekte"), &settings.beat_effects);
    ui::checkboxHint(i18n::tr("Auf dem Schlag: leichter Kamera-Stoß und Farbsäume wie bei einer Linse."));
    ui::labelledRow(i18n::tr("Nachleuchten"), column);
    percentSlider("##trails", settings.trails, 100.0f);
    ui::labelledRow(i18n::tr("Partikel-Dichte"), column);
    percentSlider("##density", settings.particle_density, 100.0f);
    ImGui::Checkbox(i18n::tr("Sternenflug im Hintergrund"), &settings.particles);
}

}  // namespace velm::settingswindow

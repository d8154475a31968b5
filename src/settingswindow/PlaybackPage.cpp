// The playback page: the ten-band equalizer with its presets and response curve, loudness levelling
// and the transition between tracks.
#include "settingswindow/Pages.h"

#include "core/I18n.h"
#include "core/Settings.h"
#include "library/Library.h"
#include "playback/Equalizer.h"
#include "playback/MediaController.h"
#include "render/Renderer.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velm::settingswindow {

// The row number is what `eq_preset` stores, so moving a row changes what saved settings name.
// Each row holds one gain per band, in the order of `kLabels`, and stays within the sliders' 12 dB
// limit. The names are German keys, translated only when drawn.
const std::array<EqPreset, kPresetCount> kPresets{{
    {"Neutral", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"Mehr Bass", {6, 5, 4, 2, 0, 0, 0, 0, 0, 0}},
    {"Mehr Höhen", {0, 0, 0, 0, 0, 0, 1, 3, 5, 6}},
    {"Stimmen", {-3, -2, -1, 1, 3, 4, 3, 1, 0, -1}},
    {"Pop", {-1, 1, 3, 4, 2, 0, -1, -1, 1, 2}},
    {"Rock", {5, 4, 2, -1, -2, -1, 2, 3, 4, 4}},
    {"Elektronisch", {6, 5, 2, 0, -2, 0, 1, 2, 4, 5}},
    {"Jazz", {3, 2, 1, 2, -1, -1, 0, 1, 2, 3}},
    {"Klassik", {4, 3, 2, 1, -1, -1, 0, 2, 3, 4}},
    {"Leise hören", {6, 4, 2, 0, -1, -1, 0, 1, 3, 4}},
}};

namespace {

constexpr std::array<const char*, 10> kLabels{"31", "62", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"};
// The curve is computed for this fixed rate, whatever is playing. Half of it, 24 kHz, lies above
// the curve's last point at 20 kHz.
constexpr float kCurveRate = 48000.0f;
// Wider than the slider limit: a level of 12 dB reaches 12 / 15 = 0.8 of the way from the middle
// line to the margin.
constexpr float kCurveRangeDb = 15.0f;
constexpr float kGainLimit = 12.0f;

void presetCombo(Settings& settings, float s) {
    ui::labelledRow(i18n::tr("Voreinstellung"), kLabelColumn * s);
    ImGui::SetNextItemWidth(220 * s);
    // ImGui wants EndCombo only after BeginCombo returned true, so a closed list leaves here.
    if (!ImGui::BeginCombo("##eqpreset", presetPreview(settings.eq_preset))) return;
    for (int i = 0; i < kPresetCount; ++i) {
        // Keeps the rows' IDs apart even if two preset names are translated alike.
        ImGui::PushID(i);
        if (ImGui::Selectable(i18n::tr(kPresets[i].name), settings.eq_preset == i)) {
            settings.eq_preset = i;
            // The gains are copied into the settings, so moving a slider afterwards changes that
            // copy and leaves the preset table as it is.
            settings.eq_gains = kPresets[i].gains;
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// Blends the first colour into the second over the lower half of `t` and the second into the third
// over the upper half. At 0.25 and at 0.75 `k` is 0.5, midway in its half; at 0.5 `k` is 0 and
// gives exactly the second colour, so there is no jump.
ImU32 curveColor(const std::array<Color3, 3>& colors, float t) {
    const Color3& from = t < 0.5f ? colors[0] : colors[1];
    const Color3& to = t < 0.5f ? colors[1] : colors[2];
    const float k = t < 0.5f ? 2 * t : 2 * t - 1;
    return ImGui::GetColorU32(ImVec4(from.r + (to.r - from.r) * k, from.g + (to.g - from.g) * k,
                                     from.b + (to.b - from.b) * k, 1.0f));
}

// Returns the column width every band slider takes.
float responseCurve(const Settings& settings, float s) {
    // Ten columns have to fit the row: at scale 1 with 400 pixels left a column is 40 wide, and
    // from 520 pixels on it stays at 52.
    const float c = std::min(52 * s, ImGui::GetContentRegionAvail().x / 10);
    const float w = 10 * c;
    const float h = 54 * s;
    // Draw-list calls use screen coordinates and do not advance the layout, so the corner is read
    // first and the Dummy at the end reserves the space.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(p, ImVec2(p.x + w, p.y + h), ImGui::GetColorU32(ImVec4(1, 1, 1, 0.03f)), 8 * s);
    list->AddLine(ImVec2(p.x + 6 * s, p.y + h / 2), ImVec2(p.x + w - 6 * s, p.y + h / 2),
                  ImGui::GetColorU32(ImVec4(1, 1, 1, 0.08f)), 1.0f);
    const std::array<Color3, 3> colors = paletteColors(settings);
    ImVec2 last;
    for (int i = 0; i < kCurvePoints; ++i) {
        const float t = static_cast<float>(i) / (kCurvePoints - 1);
        // Screen y grows downwards, so the offset is subtracted and a boost goes up. At scale 1
        // the panel is 54 high, and the full +15 dB lies 27 - 4 = 23 pixels above the middle.
        const ImVec2 point{p.x + 6 * s + t * (w - 12 * s),
                           p.y + h / 2 - curveOffset(curveLevel(settings, i)) * (h / 2 - 4 * s)};
        // The first point only sets `last`, so 121 points make 120 segments, each in the colour of
        // its right end.
        if (i > 0) list->AddLine(last, point, curveColor(colors, t), 2 * s);
        last = point;
    }
    ImGui::Dummy(ImVec2(w, h + 6 * s));
    return c;
}

// Any manual change leaves the preset, and -1 makes the combo read "Eigene". With Ctrl held, the
// value the slider has just written is replaced by 0 dB.
void bandChanged(Settings& settings, int band) {
    settings.eq_preset = -1;
    if (ImGui::GetIO().KeyCtrl) settings.eq_gains[band] = 0.0f;
}

void bandSlider(Settings& settings, int band, float c, float s) {
    // Leaves at least 10 scaled pixels of the column free: at scale 1 a column of 52 gives a
    // slider of 26, a column of 30 one of 20.
    const float w = std::min(26 * s, c - 10 * s);
    if (band > 0) ImGui::SameLine(0.0f, 0.0f);
    // Read before the group starts, because the slider and the label below it are both centred in
    // the column from this edge.
    const float left = ImGui::GetCursorPosX();
    ImGui::BeginGroup();
    ImGui::PushID(band);
    ImGui::SetCursorPosX(left + (c - w) / 2);
    float& gain = settings.eq_gains[band];
    if (ImGui::VSliderFloat("##band", ImVec2(w, 120 * s), &gain, -kGainLimit, kGainLimit, "")) {
        bandChanged(settings, band);
    }
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        ImGui::SetTooltip("%s Hz: %+.1f dB", kLabels[band], gain);
    }
    // Hover tests refer to the last item submitted, so this has to stand before the label is
    // drawn.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        gain = 0.0f;
        settings.eq_preset = -1;
    }
    ImGui::SetCursorPosX(left + (c - ImGui::CalcTextSize(kLabels[band]).x) / 2);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::color::kTextDim);
    ImGui::TextUnformatted(kLabels[band]);
    ImGui::PopStyleColor();
    ImGui::PopID();
    ImGui::EndGroup();
    // The group ends at the right edge of its centred content, not of its column. With a column of
    // 52 and a slider of 26 it is 13 + 26 = 39 wide, and the Dummy adds the missing 13 so the next
    // band starts under its part of the curve.
    const float width = ImGui::GetItemRectSize().x;
    if (width < c) {
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::Dummy(ImVec2((c - width) * 1, 1));
    }
}

void equalizer(Settings& settings, float s) {
    ui::sectionHeading(i18n::tr("Equalizer"));
    ImGui::Checkbox(i18n::tr("Equalizer einschalten"), &settings.eq_enabled);
    ui::checkboxHint(i18n::tr("Gilt für den eingebauten Player und das Radio. Gegen Übersteuern senkt Velmoria "
                              "den Pegel automatisch um die stärkste Anhebung."));
    ImGui::BeginDisabled(!settings.eq_enabled);
    presetCombo(settings, s);
    // Drawn after the combo, so a picked preset shows in the curve at once, while a slider move
    // shows in the next frame. The returned width keeps the sliders aligned with the panel.
    const float c = responseCurve(settings, s);
    for (int band = 0; band < kPresetBands; ++band) bandSlider(settings, band, c, s);
    ui::hint(i18n::tr("Doppelklick auf einen Regler setzt ihn auf 0 dB zurück."));
    ImGui::EndDisabled();
}

void levelling(Settings& settings, UiContext& context, float s) {
    ui::sectionHeading(i18n::tr("Lautstärke angleichen"));
    const char* const modes[] = {i18n::tr("Aus"), i18n::tr("Je Titel"), i18n::tr("Je Album")};
    ui::radioRow(modes, 3, settings.normalize, s);
    ui::hint(settings.normalize == 2
                 ? i18n::tr("Titel eines Albums behalten ihre Lautstärke zueinander – leise Stücke bleiben leise. "
                            "Ohne Album-Wert gilt der des Titels.")
                 : i18n::tr("Alle Titel klingen etwa gleich laut. Genutzt werden ReplayGain-Werte aus den Tags; "
                            "fehlen sie, misst Velmoria selbst."));
    ImGui::BeginDisabled(settings.normalize == 0);
    ui::labelledRow(i18n::tr("Vorverstärkung"), kLabelColumn * s);
    ImGui::SliderFloat("##preamp", &settings.normalize_preamp_db, -6.0f, 6.0f, "%+.1f dB");
    ImGui::Checkbox(i18n::tr("Fehlende Werte im Hintergrund messen"), &settings.measure_loudness);
    ui::checkboxHint(i18n::tr("Misst die Lautheit der Bibliothek nach EBU R128 – mit niedriger Priorität, Musik "
                              "und Darstellung haben Vorrang."));
    // The counter is read once, so the test and the printed number agree even if it changes
    // meanwhile. Without a player or a library it counts as 0 and the line is left out.
    const int waiting = context.media != nullptr && context.media->library != nullptr
                            ? context.media->library->toMeasure.load()
                            : 0;
    if (settings.measure_loudness && waiting > 0) {
        char line[96];
        std::snprintf(line, sizeof line, i18n::tr("Wird gemessen … noch %d Titel"), waiting);
        ui::trimBrokenCharacter(line);
        ui::hint(line);
    }
    ImGui::EndDisabled();
}

void transitions(Settings& settings, float s) {
    ui::sectionHeading(i18n::tr("Übergänge zwischen Titeln"));
    const char* const kinds[] = {i18n::tr("Lückenlos"), i18n::tr("Überblenden"), i18n::tr("Auto-DJ")};
    ui::radioRow(kinds, 3, settings.transition, s);
    if (settings.transition == 0) {
        ui::hint(i18n::tr("Ein Titel folgt ohne Pause auf den anderen – wichtig für Live-Alben und DJ-Mixe."));
    } else if (settings.transition == 1) {
        ui::hint(i18n::tr("Der nächste Titel blendet ein, während der laufende ausblendet. Stille am Ende und "
                          "Anfang wird übersprungen."));
    } else {
        ui::hint(i18n::tr("Wie ein DJ: Velmoria erkennt den Takt und setzt den nächsten Titel auf einem Schlag "
                          "ein, so dass beide im Gleichschritt laufen – bei ähnlichem Tempo."));
    }
    // Gapless playback has no duration to set; `crossfade_seconds` keeps its value for the other
    // two kinds.
    if (settings.transition == 0) return;
    ui::labelledRow(i18n::tr("Dauer"), kLabelColumn * s);
    ImGui::SliderFloat("##fade", &settings.crossfade_seconds, 1.0f, 15.0f, i18n::tr("%.0f s"));
    if (settings.transition == 2) {
        ImGui::Checkbox(i18n::tr("Mit dem Übergang die Visualisierung wechseln"), &settings.transition_visual);
    }
}

}  // namespace

const char* presetPreview(int preset) {
    // The range is checked before the table is read, so -1 from a moved slider, or a stored number
    // past the last row, gives "Eigene".
    return preset >= 0 && preset < kPresetCount ? i18n::tr(kPresets[preset].name) : i18n::tr("Eigene");
}

float curveLevel(const Settings& settings, int point) {
    if (!settings.eq_enabled) return 0.0f;
    const float t = static_cast<float>(point) / (kCurvePoints - 1);
    // Equal steps of `t` are equal frequency ratios: the middle point, 60, gives 20 x 1000^0.5,
    // about 632 Hz.
    return Equalizer::responseDb(settings.eq_gains, 20.0f * std::pow(1000.0f, t), kCurveRate);
}

// 7.5 dB gives 0.5, while 18 dB is held at 1, so the curve never leaves its panel.
float curveOffset(float levelDb) { return std::clamp(levelDb / kCurveRangeDb, -1.0f, 1.0f); }

void pagePlayback(SettingsView& view, UiContext& context) {
    if (context.settings == nullptr) return;
    Settings& settings = *context.settings;
    equalizer(settings, view.scale);
    levelling(settings, context, view.scale);
    transitions(settings, view.scale);
}

}  // namespace velm::settingswindow

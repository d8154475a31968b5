// The audio analysis page: the sound source and whether it runs, stereo and the microphone, a live
// preview of the analysed spectrum and the analyser's settings.
#include "settingswindow/Pages.h"

#include "audio/AudioFrame.h"
#include "audio/CaptureShared.h"
#include "audio/MicCapture.h"
#include "core/I18n.h"
#include "core/Settings.h"
#include "render/Renderer.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

namespace velm::settingswindow {
namespace {

// These values are the positions of the buttons in pageAudio's source row, so the order there must
// match.
constexpr int kSystemSound = 0;
constexpr int kDemoSignal = 1;

// A dot in the state's colour, then the text beside it; the text is drawn as given, never as a format.
void statusLine(const ImVec4& dot, const std::string& text, float s) {
    const float r = 4 * s;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Below a scale of 0.125 the dot would be less than a pixel wide and is left out; the text
    // keeps its indent.
    if (r >= 0.5f) {
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + r, at.y + ImGui::GetFontSize() / 2 + 1), r,
                                                    ImGui::GetColorU32(dot));
    }
    // The draw list takes up no layout space, so the indent makes room for the dot: at scale 1
    // that is 8 pixels for its diameter and 8 for the gap.
    const float indent = 8 * s + 2 * r;
    ImGui::Indent(indent);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::color::kTextDim);
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
    ImGui::Unindent(indent);
}

void sourceStatus(const Settings& settings, const UiContext& context, float s) {
    // The demo signal needs no capture, so its line is settled before the capture state is looked
    // at.
    if (settings.audio_source == kDemoSignal) {
        statusLine(ui::color::kOk, i18n::tr("Ein kleiner Loop zum Ausprobieren – ganz ohne laufende Musik."), s);
        return;
    }
    // The status is read once, so all branches judge the same value even if it changes meanwhile.
    // Without a capture it counts as starting, which also keeps the running branch from using a
    // null pointer.
    const int status = context.capture != nullptr ? context.capture->status.load() : kStatusStarting;
    if (status == kStatusRunning) {
        statusLine(ui::color::kOk, i18n::tr("Hört mit: ") + context.capture->currentSourceName(), s);
    } else if (status == kStatusFailed) {
        statusLine(ui::color::kWarn, i18n::tr("Kein Ausgabegerät gefunden."), s);
    } else {
        statusLine(ui::color::kTextDim, i18n::tr("Verbinde …"), s);
    }
}

void microphone(Settings& settings, const UiContext& context, float s) {
    ImGui::Checkbox(i18n::tr("Mikrofon mithören"), &settings.listen_mic);
    ui::checkboxHint(i18n::tr("Für Videokonferenzen: Zu dem, was du hörst, kommt deine eigene Stimme (das "
                              "Eingabegerät) dazu."));
    // The checkbox has already written the setting, so the options below appear or vanish in the
    // same frame as the click.
    if (!settings.listen_mic) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    // The width of the checkbox square (font size plus twice the vertical padding) and the gap
    // after it, so the options line up under the checkbox's label.
    const float indent = ImGui::GetFontSize() + 2 * style.FramePadding.y + style.ItemInnerSpacing.x;
    ImGui::Indent(indent);
    const std::array<const char*, 2> styles{i18n::tr("Eigene Darstellung"), i18n::tr("In die Musik mischen")};
    ui::radioRow(styles.data(), static_cast<int>(styles.size()), settings.mic_style, s);
    ui::hint(settings.mic_style == 1
                 ? i18n::tr("Stimme und Musik werden gemeinsam analysiert und bewegen dieselbe Darstellung.")
                 : i18n::tr("Die Stimme bekommt in jedem Modus ein eigenes Element in ihrer eigenen Farbe – die "
                            "Musik-Darstellung bleibt unverändert."));
    ImGui::Unindent(indent);
    // As in sourceStatus, a missing object reads as starting. Here every state other than starting
    // and running ends in the warning.
    const int status = context.mic != nullptr ? context.mic->shared.status.load() : kStatusStarting;
    if (status == kStatusStarting) {
        statusLine(ui::color::kTextDim, i18n::tr("Verbinde …"), s);
    } else if (status == kStatusRunning) {
        statusLine(ui::color::kOk, i18n::tr("Mikrofon: ") + context.mic->shared.currentSourceName(), s);
    } else {
        statusLine(ui::color::kWarn, i18n::tr("Kein Mikrofon gefunden – ist ein Eingabegerät angeschlossen?"), s);
    }
}

ImU32 opaque(const Color3& c) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, 1.0f)); }

// Paints straight into the window's draw list at the cursor. Without audio or bands only the empty
// panel appears, at the same size, so the page does not jump when sound arrives.
void spectrumPreview(const Settings& settings, const UiContext& context, float s) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const float h = 56 * s;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(at, ImVec2(at.x + w, at.y + h), ImGui::GetColorU32(ImVec4(1, 1, 1, 0.03f)), 8 * s);
    const std::size_t n = context.audio != nullptr ? context.audio->bands.size() : 0;
    if (n > 0) {
        const std::array<Color3, 3> colors = spectrumColors(settings);
        const float step = w / static_cast<float>(n);
        for (std::size_t i = 0; i < n; ++i) {
            const float left = at.x + static_cast<float>(i) * step;
            const float bottom = at.y + h - 4 * s;
            // At scale 1 the bars have 56 - 8 = 48 pixels to rise in, so a band at 0.5 is 24
            // pixels tall. The minimum of one pixel keeps silent bands visible as a base line.
            const float height = std::max(1.0f, (h - 8 * s) * context.audio->bands[i]);
            // Each bar fills the middle 70 percent of its step, which leaves a gap between
            // neighbours.
            list->AddRectFilled(ImVec2(left + 0.15f * step, bottom - height), ImVec2(left + 0.85f * step, bottom),
                                opaque(bandColor(colors, i, n)));
        }
    }
    // Drawing into the list does not move the cursor; this reserves the area, or the following
    // widgets would land on top of the preview.
    ImGui::Dummy(ImVec2(w, h));
}

void analysis(Settings& settings, float s) {
    const float column = kLabelColumn * s;
    ui::sectionHeading(i18n::tr("Analyse"));
    ui::labelledRow(i18n::tr("Empfindlichkeit"), column);
    ImGui::SliderFloat("##sens", &settings.sensitivity_db, -12.0f, 12.0f, "%+.0f dB");
    ui::labelledRow(i18n::tr("Glättung"), column);
    // The slider works on a percentage copy, and the fraction is written back only on a change, so
    // merely showing the page never alters the stored value through rounding.
    float percent = settings.smoothing * 100.0f;
    if (ImGui::SliderFloat("##smooth", &percent, 0.0f, 100.0f, "%.0f %%")) settings.smoothing = percent / 100.0f;
    ui::rowHint(i18n::tr("Hoch: weiche, ruhige Bewegungen. Niedrig: jede Note zuckt sofort."), column);
    ui::labelledRow(i18n::tr("Frequenzbänder"), column);
    ImGui::SliderInt("##bands", &settings.band_count, 16, 256, "%d");
    ImGui::Checkbox(i18n::tr("Automatische Verstärkung"), &settings.auto_gain);
    ui::checkboxHint(i18n::tr("Leise und laute Musik füllen gleichermaßen den Bildschirm – egal, wie laut du hörst."));
}

Color3 lerp(const Color3& a, const Color3& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

}  // namespace

std::array<Color3, 3> spectrumColors(const Settings& settings) {
    // A palette index outside the table, negative or too large, selects the user's own three
    // colours.
    if (settings.palette >= 0 && settings.palette < static_cast<int>(kPalettes.size())) {
        const PaletteInfo& palette = kPalettes[static_cast<std::size_t>(settings.palette)];
        return {palette.a, palette.b, palette.c};
    }
    return settings.custom_colors;
}

Color3 bandColor(const std::array<Color3, 3>& colors, std::size_t i, std::size_t n) {
    // Spreads the bands over 0..1 with the last band at exactly 1; the max avoids dividing by zero
    // for a single band.
    const float t = static_cast<float>(i) / static_cast<float>(std::max<std::size_t>(n - 1, 1));
    // The first half blends colour 0 into 1, the second half 1 into 2. With five bands, band 1 has
    // t = 0.25 and lies midway between the first two colours, band 2 is exactly the middle colour
    // and band 4 the last.
    return t < 0.5f ? lerp(colors[0], colors[1], 2 * t) : lerp(colors[1], colors[2], 2 * t - 1);
}

// The widgets edit the settings in place, and the order matters: the source row comes before the
// status line and the microphone block, which both read audio_source.
void pageAudio(SettingsView& view, UiContext& context) {
    if (context.settings == nullptr) return;
    Settings& settings = *context.settings;
    const float s = view.scale;
    ui::sectionHeading(i18n::tr("Quelle"));
    const std::array<const char*, 2> sources{i18n::tr("System-Sound"), i18n::tr("Demo-Signal")};
    ui::radioRow(sources.data(), static_cast<int>(sources.size()), settings.audio_source, s);
    sourceStatus(settings, context, s);
    ImGui::Checkbox(i18n::tr("Stereo: links und rechts getrennt"), &settings.stereo);
    ui::checkboxHint(i18n::tr("In den gespiegelten Modi (Neon-Spektrum, Velm, Tunnel, Horizont, Voxel-Flug, Jarvis, "
                              "Welle, Mäusekino) zeigt die linke Seite den linken Kanal und die rechte den rechten."));
    // The hint needs a running capture, because only then does the channel flag describe a real
    // source.
    if (settings.stereo && context.capture != nullptr && context.capture->status.load() == kStatusRunning &&
        !context.capture->stereo.load()) {
        ui::hint(i18n::tr("Die Quelle liefert nur einen Kanal – beide Seiten zeigen dasselbe."));
    }
    // With the demo signal the microphone options are hidden, but listen_mic keeps its value for
    // the return to system sound.
    if (settings.audio_source == kSystemSound) microphone(settings, context, s);
    spectrumPreview(settings, context, s);
    analysis(settings, s);
}

}  // namespace velm::settingswindow

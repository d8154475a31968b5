// The system page: frame rate, resolution, window behaviour, language at once, the shortcut table and,
// when portable, where the data lies.
#include "settingswindow/Pages.h"

#include "core/I18n.h"
#include "core/Paths.h"
#include "core/Platform.h"
#include "core/Settings.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace velm::settingswindow {
namespace {

// The description is looked up in the translations each time, the key only when translatedKey is
// set; letters and signs are shown as they are.
struct Shortcut {
    const char* key;
    bool translatedKey;
    const char* description;
};

// The keys of the interface's key handling; the command key is Ctrl on this system.
constexpr std::array<Shortcut, 19> kShortcuts{{
    {"S", false, "Einstellungen"},
    {"V", false, "Visualisierungen"},
    {"Leertaste", true, "Nächster Modus"},
    {"Pfeiltasten", true, "Modus / Kategorie"},
    {"1–9", false, "Modus der Kategorie"},
    {"R", false, "Ansicht zurücksetzen"},
    {"Umschalt+Pfeile", true, "Spulen ±10 s (auch im Radio)"},
    {"H", false, "Messwerte"},
    {"M", false, "Musik-Bibliothek"},
    {"K", false, "Abspielen / Pause"},
    {", .", false, "Titel zurück / weiter"},
    {"+ −", false, "Lautstärke"},
    {"P", false, "Nächste Palette"},
    {"F11", false, "Vollbild"},
    {"Ctrl+Shift+S", false, "Screenshot"},
    {"T", false, "Immer im Vordergrund"},
    {"Y", false, "Songtexte"},
    {"Z", false, "Schlaf-Timer"},
    {"U", false, "Uhr"},
}};
// These values are stored in the settings and double as positions in the language combo, so its
// names must keep this order.
constexpr int kLanguageAutomatic = 0;
constexpr int kLanguageGerman = 1;
constexpr int kLanguageEnglish = 2;
constexpr std::size_t kLineBuffer = 160;

// Automatic asks the system again on each call. A value outside the three leaves the current
// language as it is.
void applyLanguage(int language) {
    if (language == kLanguageAutomatic) i18n::setGerman(platform::systemPrefersGerman());
    if (language == kLanguageGerman) i18n::setGerman(true);
    if (language == kLanguageEnglish) i18n::setGerman(false);
}

void performance(Settings& settings, const UiContext& context, float s) {
    const float column = kLabelColumn * s;
    ui::sectionHeading(i18n::tr("Leistung"));
    ui::labelledRow(i18n::tr("Bildrate"), column);
    // The position in this list is the stored fps_mode: 0 is VSync, 1 is 30 FPS and so on.
    // Reordering it would change what saved settings mean.
    const std::array<const char*, 4> rates{i18n::tr("VSync (wie der Monitor)"), "30 FPS", "60 FPS", "120 FPS"};
    ImGui::Combo("##fps", &settings.fps_mode, rates.data(), static_cast<int>(rates.size()));
    ui::labelledRow(i18n::tr("Render-Auflösung"), column);
    // The slider edits a percentage copy, so 0.75 shows as 75. It is written back only on a
    // change, which keeps an untouched setting free of rounding.
    float percent = settings.render_scale * 100.0f;
    if (ImGui::SliderFloat("##scale", &percent, 50.0f, 100.0f, "%.0f %%")) settings.render_scale = percent / 100.0f;
    ui::rowHint(i18n::tr("Weniger Pixel = weniger GPU-Last. Die Leuchteffekte sehen auch bei 75 % fast gleich aus."),
                column);
    ImGui::Checkbox(i18n::tr("Auflösung automatisch anpassen"), &settings.auto_resolution);
    ui::checkboxHint(i18n::tr("Schafft die Grafikkarte einen aufwendigen Modus nicht flüssig, rendert Velmoria ihn "
                              "kleiner – jeder Modus merkt sich seine Stufe, leichte bleiben scharf."));
    // A negative time shows no line, and neither does switching the automatic adjustment off.
    if (settings.auto_resolution && context.gpuMs >= 0.0f) {
        char line[kLineBuffer];
        // The translation is the format string: it must keep the decimal number first, the integer
        // second and the doubled percent sign.
        std::snprintf(line, sizeof line,
                      i18n::tr("Laufender Modus: %.1f ms pro Bild auf der Grafikkarte, %d %% Auflösung"),
                      static_cast<double>(context.gpuMs), resolutionPercent(settings.render_scale,
                                                                            context.resolutionFactor));
        // snprintf cuts at 159 bytes, which can fall in the middle of a multi-byte UTF-8
        // character.
        ui::trimBrokenCharacter(line);
        ui::checkboxHint(line);
    }
    ImGui::Checkbox(i18n::tr("Sparmodus im Hintergrund"), &settings.background_saver);
    ui::checkboxHint(i18n::tr("Ohne Fokus – etwa während du spielst – läuft Velmoria mit 30 FPS, bei Stille mit 15 FPS."));
}

void window(Settings& settings, const UiContext& context, UiActions& actions) {
    ui::sectionHeading(i18n::tr("Fenster"));
    // Taken once before the first row, so both rows of checkboxes share the same second column:
    // half the available width from the left.
    const float secondColumn = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x * 0.5f;
    ImGui::Checkbox(i18n::tr("Immer im Vordergrund"), &settings.always_on_top);
    ImGui::SameLine(secondColumn);
    ImGui::Checkbox(i18n::tr("Rahmenlos"), &settings.borderless);
    ImGui::Checkbox(i18n::tr("FPS/BPM anzeigen"), &settings.show_hud);
    ImGui::SameLine(secondColumn);
    ImGui::Checkbox(i18n::tr("Startbildschirm zeigen"), &settings.show_splash);
    // Only raises a request in the actions; the label follows the fullscreen state in the context.
    if (ImGui::Button(context.fullscreen ? i18n::tr("Vollbild beenden") : i18n::tr("Vollbild"))) {
        actions.toggleFullscreen = true;
    }
}

void language(Settings& settings, float s) {
    ui::sectionHeading(i18n::tr("Sprache"));
    ImGui::SetNextItemWidth(1.5f * kLabelColumn * s);
    const std::array<const char*, 3> names{i18n::tr("Automatisch"), "Deutsch", "English"};
    // The combo has already stored the choice when it returns true. The language is switched only
    // then, not on every frame.
    if (ImGui::Combo("##lang", &settings.language, names.data(), static_cast<int>(names.size()))) {
        applyLanguage(settings.language);
    }
}

void shortcuts() {
    ui::sectionHeading(i18n::tr("Tastenkürzel"));
    // Four columns hold two shortcuts side by side, so the 19 entries take ten rows with the last
    // one half filled. EndTable is due only when BeginTable returned true.
    if (!ImGui::BeginTable("##keys", 4, ImGuiTableFlags_SizingStretchProp)) return;
    for (const Shortcut& entry : kShortcuts) {
        ImGui::TableNextColumn();
        ImGui::TextColored(ui::color::kAccent, "%s", entry.translatedKey ? i18n::tr(entry.key) : entry.key);
        ImGui::TableNextColumn();
        ImGui::TextColored(ui::color::kTextDim, "%s", i18n::tr(entry.description));
    }
    ImGui::EndTable();
}

// The data folder as UTF-8, bytes that are no UTF-8 shown as U+FFFD.
std::string readablePath(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string text;
    // No step in the loop header: a valid sequence advances by its length, a bad byte by one.
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte's top bits give the sequence length: 0x41 gives 1, 0xC3 gives 2, 0xE2
        // gives 3, 0xF0 gives 4. A stray continuation byte such as 0x80 gives 0 and is rejected.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                                    : (lead >> 3) == 0x1E ? 4 : 0;
        // The length is checked against the remaining bytes before the loop reads ahead, so a
        // sequence cut off at the end is never read past it. C0, C1 and anything above F4 can't
        // start a UTF-8 character.
        bool valid = length > 0 && i + length <= bytes.size() && !(lead == 0xC0 || lead == 0xC1 || lead > 0xF4);
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        }
        if (valid) {
            text.append(bytes, i, length);
            i += length;
        } else {
            // These three bytes are U+FFFD in UTF-8. Only the bad byte is skipped, so reading
            // resumes at the next one: 41 C3 28 becomes A, the replacement character and an
            // opening bracket.
            text += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return text;
}

}  // namespace

int resolutionPercent(float renderScale, float factor) {
    return static_cast<int>(std::lround(100.0 * std::max(std::min(0.4f, renderScale), factor * renderScale)));
}

// Draws nothing without settings. The sections below receive a reference and rely on this check.
void pageSystem(SettingsView& view, UiContext& context, UiActions& actions) {
    if (context.settings == nullptr) return;
    Settings& settings = *context.settings;
    performance(settings, context, view.scale);
    window(settings, context, actions);
    language(settings, view.scale);
    shortcuts();
    if (paths::isPortable()) {
        ImGui::Dummy(ImVec2(0, 6 * view.scale));
        // The path goes through readablePath because a folder name may hold arbitrary bytes, while
        // ImGui expects UTF-8.
        const std::string line =
            std::string(i18n::tr("Portable Version – alle Daten liegen in:")) + " " + readablePath(paths::configDir());
        ui::hint(line.c_str());
    }
}

}  // namespace velm::settingswindow

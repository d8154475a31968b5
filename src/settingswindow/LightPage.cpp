// The room-light page: brightness and colours, WLED detection and its mode options, Hue bridge search,
// pairing and lamp choice. Every network action is a task of the room light; the page only polls it.
#include "settingswindow/Pages.h"

#include "core/I18n.h"
#include "core/Settings.h"
#include "light/RoomLight.h"
#include "ui/Widgets.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace velm::settingswindow {
namespace {

// Draws the room-light settings and turns the answers of background tasks into settings and a
// status line. In each frame pageLight first collects finished results, then draws the controls; a
// button starts a task on RoomLight and its answer is picked up in a later frame. Lasting choices
// live in Settings, while LightPageState keeps the typed addresses, the loaded lamps and the last
// message. The mode chosen in drawWledOptions decides which group of WLED controls follows. Most
// choices are stored as an index into a label list, so the order of those lists matters.
struct StripEffect {
    // German source text, translated when the list is drawn.
    const char* label;
    // The number stored in settings.wled_effect. It is not the row position: "Auto" is row 0 but
    // has the value 8.
    int value;
    // Shown below the list for the effect that is currently selected.
    const char* hint;
};

// Row 0 has to stay "Auto", because stripEffectRow starts its search at row 1 and falls back to 0.
// Other rows can move freely, since settings hold the value and not the row.
constexpr std::array<StripEffect, 9> kStripEffects{{
    {"Auto", 8, "Folgt der Musik: ruhige Stellen atmen, beim Aufbau füllt sich der Streifen und glitzert immer mehr, der Drop schickt Wellen."},
    {"Spektrum", 0, "Bass am Ursprung, Höhen am anderen Ende – jede LED ein Frequenzbereich."},
    {"Puls", 1, "Der ganze Streifen in den Farben, Helligkeit im Takt."},
    {"Welle", 2, "Jeder Schlag schickt eine Welle über den Streifen."},
    {"Pegel", 3, "Aussteuerungsanzeige mit fallendem Spitzenpunkt."},
    {"Glitzer", 4, "Hi-Hats und Becken lassen einzelne LEDs aufblitzen."},
    {"Komet", 5, "Jeder Schlag schickt einen Kometen mit Schweif los."},
    {"Feuer", 6, "Glut und Flammen, der Bass facht an – immer in Feuerfarben."},
    {"Atmen", 7, "Langsames Auf und Ab, im Tempo des Lieds."},
}};

// German keys, translated at the point of use. Each of the two messages is used both for a
// rejected address and for a failed answer, so the user reads the same text either way.
constexpr const char* kNoWled = "Unter dieser Adresse antwortet kein WLED.";
constexpr const char* kNoAnswer = "Keine Antwort – stimmt die Adresse?";

// Fills a fixed input buffer. The size comes from the array type, and snprintf cuts what doesn't
// fit and terminates the result. A cut by bytes can split a UTF-8 character, hence the trim
// afterwards.
template <std::size_t N>
void copyCut(std::array<char, N>& buffer, const std::string& text) {
    std::snprintf(buffer.data(), N, "%s", text.c_str());
    ui::trimBrokenCharacter(buffer.data());
}

// A percent slider over a 0..1-style setting.
void percentSlider(const char* id, float& value, float low, float high) {
    // The limits are in percent, not in units of the setting: 25 to 300 stands for 0.25 to 3.0.
    // The value is written back only on a change, so merely showing the slider doesn't introduce
    // rounding.
    float percent = value * 100.0f;
    if (ImGui::SliderFloat(id, &percent, low, high, "%.0f %%")) value = percent / 100.0f;
}

// Stores the position of the chosen label in value. The order of the labels is therefore part of
// the meaning of the setting: inserting one in the middle would shift what existing settings
// select.
void combo(const char* id, int& value, std::initializer_list<const char*> germanLabels, float width) {
    std::vector<const char*> labels;
    for (const char* label : germanLabels) labels.push_back(i18n::tr(label));
    ImGui::SetNextItemWidth(width);
    ImGui::Combo(id, &value, labels.data(), static_cast<int>(labels.size()));
}

void sideField(const char* label, const char* id, int& value, float column, float s) {
    ui::labelledRow(i18n::tr(label), column);
    ImGui::SetNextItemWidth(90.0f * s);
    // Steps by 1, or by 10 with the fast step. Clamping happens on an edit, so typing -5 gives 0
    // and 5000 gives 2000.
    if (ImGui::InputInt(id, &value, 1, 10)) value = std::clamp(value, 0, 2000);
}

// Controls for mode 0. They write straight into the settings; nothing here talks to the strip.
void ownEffects(Settings& settings, float column, float s) {
    // The index is within the table because stripEffectRow returns one of its rows. A stored value
    // of 3 leads to row 4, "Pegel".
    const StripEffect& selected = kStripEffects[static_cast<std::size_t>(stripEffectRow(settings.wled_effect))];
    ui::labelledRow(i18n::tr("Effekt"), column);
    ImGui::SetNextItemWidth(180.0f * s);
    if (ImGui::BeginCombo("##wledfx", i18n::tr(selected.label))) {
        for (const StripEffect& effect : kStripEffects) {
            // Compares addresses, which works because selected and effect both refer to the table
            // itself; a copy in either place would leave no row marked.
            if (ImGui::Selectable(i18n::tr(effect.label), &effect == &selected)) settings.wled_effect = effect.value;
        }
        ImGui::EndCombo();
    }
    // The row was looked up before the list was drawn, so after a choice this hint changes with
    // the next frame.
    ui::rowHint(i18n::tr(selected.hint), column);
    ui::labelledRow(i18n::tr("Richtung"), column);
    combo("##wleddir", settings.wled_direction, {"vom Anfang", "vom Ende", "aus der Mitte", "von beiden Enden"}, 180.0f * s);
    ui::labelledRow(i18n::tr("Tempo"), column);
    percentSlider("##wledspeed", settings.wled_speed, 25.0f, 300.0f);
    ui::labelledRow(i18n::tr("Nachleuchten"), column);
    percentSlider("##wledtrail", settings.wled_trail, 0.0f, 100.0f);
    ImGui::Checkbox(i18n::tr("Weißer Blitz beim Drop"), &settings.wled_drop_flash);
    ui::checkboxHint(i18n::tr("Ein einzelner heller Blitz, wenn nach dem Aufbau der Einsatz kommt."));
}

// Layout of a strip that runs round a frame: LEDs per side, the corner where it begins and its
// direction.
void frameSides(Settings& settings, float column, float s) {
    sideField("LEDs links", "##sideL", settings.wled_side_left, column, s);
    sideField("LEDs oben", "##sideT", settings.wled_side_top, column, s);
    sideField("LEDs rechts", "##sideR", settings.wled_side_right, column, s);
    sideField("LEDs unten", "##sideB", settings.wled_side_bottom, column, s);
    // The sum is shown against the detected count as an aid for the user; a mismatch is neither
    // blocked nor corrected.
    const int sum = settings.wled_side_left + settings.wled_side_top + settings.wled_side_right + settings.wled_side_bottom;
    char line[160];
    std::snprintf(line, sizeof line, i18n::tr("Zusammen %d von %d LEDs"), sum, settings.wled_leds);
    ui::rowHint(line, column);
    ui::labelledRow(i18n::tr("Erste LED"), column);
    combo("##wledstart", settings.wled_start, {"unten links", "oben links", "oben rechts", "unten rechts"}, 180.0f * s);
    // "Verlauf" is also the library's history; here it is the way the LEDs run round the frame.
    ui::labelledRow(i18n::trc("LED", "Verlauf"), column);
    const std::array<const char*, 2> turns{i18n::tr("im Uhrzeigersinn"), i18n::tr("gegen den Uhrzeigersinn")};
    // The radio row works with positions, so the bool is mapped to 0 for clockwise and 1 for
    // counterclockwise, and back after a click.
    int turn = settings.wled_clockwise ? 0 : 1;
    if (ui::radioRow(turns.data(), 2, turn, s)) settings.wled_clockwise = turn == 0;
    ui::rowHint(i18n::tr("Von vorn auf den Bildschirm gesehen."), column);
}

// Controls for mode 1, where the strip follows the edge of the picture.
void ambilight(Settings& settings, float column, float s) {
    ui::hint(i18n::tr("Der Streifen zeigt die Farben am Rand der Visualisierung – wie ein Ambilight hinter Fernseher oder Monitor."));
    ui::labelledRow(i18n::tr("Anordnung"), column);
    combo("##wledshape", settings.wled_shape, {"Linie oben", "Linie unten", "Rahmen"}, 180.0f * s);
    // Index 2 is "Rahmen" in the list above. The two line shapes need just the end at which the
    // strip begins.
    if (settings.wled_shape == 2) {
        frameSides(settings, column, s);
    } else {
        ImGui::Checkbox(i18n::tr("Beginnt rechts"), &settings.wled_reverse);
    }
    ui::labelledRow(i18n::tr("Ruhe"), column);
    // Uses the same setting as the afterglow slider in ownEffects, so a change here is also seen
    // there.
    percentSlider("##wledcalm", settings.wled_trail, 0.0f, 100.0f);
    ui::rowHint(i18n::tr("Mehr Ruhe: das Licht gleitet langsam mit, statt jedem Schnitt sofort zu folgen."), column);
    ImGui::Checkbox(i18n::tr("Im Takt heller"), &settings.wled_ambient_beat);
}

// Controls for WLED's own effects. The effect list and the status come from RoomLight; the page
// shows them and writes wishes into the settings.
void nativeEffects(Settings& settings, const RoomLight& light, float column, float s) {
    const std::string& status = light.nativeStatus();
    // Stays in place for any status not named below, so it also covers the time before the setup
    // has finished.
    const char* text = "Richte WLED ein …";
    if (status == "ready") {
        text = "WLED hört jetzt Velmoria zu statt seinem Mikrofon – sauber, ohne Raumgeräusche. Schweigt Velmoria, nimmt WLED wieder sein Mikrofon.";
    } else if (status == "unreachable") {
        text = "WLED antwortet nicht.";
    } else if (status == "noaudio") {
        text = "Dieses WLED hat kein Audio-Modul (AudioReactive). Mit einer WLED-Firmware mit Audio geht es.";
    }
    ui::hint(i18n::tr(text));
    const auto& effects = light.nativeEffects();
    // Without a list from the device there is nothing to choose, and the two checkboxes below are
    // left out as well.
    if (effects.empty()) return;
    std::string preview;
    for (const auto& effect : effects) {
        // If the running effect isn't in the list, the preview stays empty.
        if (effect.id == light.nativeEffect()) preview = effect.name;
    }
    ui::labelledRow(i18n::tr("Effekt"), column);
    ImGui::SetNextItemWidth(220.0f * s);
    if (beginComboShowing("##wlednative", preview.c_str())) {
        for (const auto& effect : effects) {
            // The device's names are shown as typed: the id makes the widget, the name is plain text.
            ImGui::PushID(effect.id);
            // The marked row is what RoomLight reports as current, while a click writes
            // settings.wled_fx. The mark therefore follows the light, not the click.
            if (ImGui::Selectable("##fx", effect.id == light.nativeEffect())) settings.wled_fx = effect.id;
            ImGui::SameLine(0, 0);
            ImGui::TextUnformatted(effect.name.c_str());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::Checkbox(i18n::tr("Bei jedem Titel ein anderer Effekt"), &settings.wled_fx_auto);
    ImGui::Checkbox(i18n::tr("In den Farben von Velmoria"), &settings.wled_fx_colors);
    ui::checkboxHint(i18n::tr("Sonst gelten die Farben, die in der WLED-App eingestellt sind."));
}

// Applies the outcome of a detection. It runs in every frame and returns at once when no result is
// waiting.
void takeWledResult(LightPageState& page, Settings& settings, RoomLight& light) {
    const auto info = light.takeWledInfo();
    if (!info) return;
    if (!info->found) {
        // A failed search changes the message alone; host, LED count and the on switch keep their
        // earlier values.
        page.lightStatus = i18n::tr(kNoWled);
        return;
    }
    settings.wled_host = info->host;  // what was asked, not what the field holds by now
    // A count above 0 is also what makes pageLight show the WLED options.
    settings.wled_leds = info->leds;
    settings.light_wled = true;
    char line[160];
    std::snprintf(line, sizeof line, i18n::tr("WLED „%s“ gefunden: %d LEDs"), info->name.c_str(), info->leds);
    // The device chooses its name, so the line can be longer than the buffer and be cut inside a
    // character.
    ui::trimBrokenCharacter(line);
    page.lightStatus = line;
}

// One result type serves the search, the pairing and the lamp list, so the branches go by what is
// filled in: bridges first, then a user, then lamps, and after those the errors. The task is
// consulted when the content alone can't tell what failed.
void takeHueResult(LightPageState& page, Settings& settings, RoomLight& light) {
    auto result = light.takeHueResult();
    if (!result) return;
    if (!result->bridges.empty()) {
        // Takes the first bridge found and puts it in the input field. It reaches the settings
        // once pairing has succeeded.
        copyCut(page.hueBridgeInput, result->bridges.front());
        page.lightStatus = i18n::tr("Bridge gefunden – jetzt den Knopf auf der Bridge drücken und „Koppeln“ wählen.");
    } else if (!result->user.empty()) {
        settings.hue_bridge = result->bridge;  // the bridge that issued the user
        settings.hue_user = result->user;
        page.lightStatus = i18n::tr("Gekoppelt.");
        // Pairing leads directly to the lamp list; its answer comes back through this same
        // function in a later frame.
        light.listHueLights(settings.hue_bridge, settings.hue_user);
    } else if (!result->lights.empty()) {
        page.hueLamps = std::move(result->lights);
    } else if (result->error == hue::kInvalidUser) {
        // This and the "button" case have to stand before the general error branch, which would
        // otherwise swallow them with a less helpful message.
        page.lightStatus = i18n::tr("Die Bridge hat keinen gültigen Benutzernamen geliefert – nicht gekoppelt.");
    } else if (result->error == "button") {
        page.lightStatus = i18n::tr("Bitte zuerst den runden Knopf auf der Bridge drücken, dann innerhalb von 30 s „Koppeln“.");
    } else if (!result->error.empty() || result->task == RoomLight::HueTask::pair) {
        // Also reached when a pairing returns neither a user nor an error.
        page.lightStatus = i18n::tr(kNoAnswer);
    } else if (result->task == RoomLight::HueTask::lights) {
        page.lightStatus = i18n::tr("Keine Lampen gefunden.");
    } else {
        // What remains is a finished search with no bridges and no error.
        page.lightStatus = i18n::tr("Keine Hue-Bridge gefunden.");
    }
}

void lampRow(LightPageState& page, Settings& settings) {
    // The commas at both ends allow a search for whole ids: in ",11,12," the text ",1," doesn't
    // occur, although "1" does occur in "11".
    const std::string old = "," + settings.hue_lights + ",";
    const auto listed = [&old](const std::string& id) { return old.find("," + id + ",") != std::string::npos; };
    for (std::size_t i = 0; i < page.hueLamps.size(); ++i) {
        const auto& lamp = page.hueLamps[i];
        if (i > 0) ImGui::SameLine();
        // The bridge's lamp id keeps the checkboxes apart, since they all carry the label
        // "##lamp".
        ImGui::PushID(lamp.id.c_str());
        bool on = listed(lamp.id);
        // The stored list is rebuilt from the loaded lamps instead of being edited in place; see
        // clickedLamps.
        if (ImGui::Checkbox("##lamp", &on)) settings.hue_lights = clickedLamps(page.hueLamps, settings.hue_lights, lamp.id, on);
        ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
        ImGui::TextUnformatted(lamp.name.c_str());  // the bridge's name as typed, never a label or format
        ImGui::PopID();
    }
    if (!page.hueLamps.empty()) ImGui::NewLine();
}

// Search, pairing and lamp choice for Hue. The search fills the field, pairing uses what the field
// holds, and the lamps appear after a user has been stored.
void hueSection(LightPageState& page, Settings& settings, RoomLight& light, bool busy, float s) {
    ui::sectionHeading("Philips Hue");
    ImGui::Checkbox("Philips Hue", &settings.light_hue);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160.0f * s);
    ImGui::InputTextWithHint("##huebridge", i18n::tr("Bridge-Adresse"), page.hueBridgeInput.data(), page.hueBridgeInput.size());
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    if (ImGui::Button(i18n::tr("Suchen##hue"))) {
        page.lightStatus = i18n::tr("Suche …");
        light.findHueBridges();
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Read after the field was drawn, so it contains what was typed in this frame.
    const std::string bridge = page.hueBridgeInput.data();
    ImGui::BeginDisabled(busy || bridge.empty());
    if (ImGui::Button(i18n::tr("Koppeln"))) {
        // An address with blanks or control characters is answered here with the usual message and
        // starts no task.
        if (plainAddress(bridge)) {
            page.lightStatus = i18n::tr("Kopple …");
            light.pairHue(bridge);
        } else {
            page.lightStatus = i18n::tr(kNoAnswer);
        }
    }
    ImGui::EndDisabled();
    // The lamp list needs the user name from a pairing, so an unpaired bridge ends the section
    // here.
    if (settings.hue_user.empty()) return;
    // Offered while no lamps are loaded and nothing is running. The loaded list is page state and
    // not a setting, so it can be empty although lamps have been chosen.
    if (page.hueLamps.empty() && !busy && ImGui::Button(i18n::tr("Lampen laden"))) {
        light.listHueLights(settings.hue_bridge, settings.hue_user);
    }
    lampRow(page, settings);
}

}  // namespace

// Maps a stored effect value to its row; 8 isn't searched for and reaches row 0 through the
// fallback.
int stripEffectRow(int effect) {
    for (std::size_t i = 1; i < kStripEffects.size(); ++i) {
        if (kStripEffects[i].value == effect) return static_cast<int>(i);
    }
    return 0;  // "Auto", also for anything outside the table
}

bool plainAddress(const std::string& text) {
    if (text.empty()) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes of UTF-8 characters are negative and would count as below
        // 0x20; the cast lets them pass.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

// Returns the new comma-separated choice, in the order of the lamps and without duplicates as long
// as their ids differ. With lamps 1, 2, 3, the choice "3,1" and lamp 2 switched on, the result is
// "1,2,3". Ids that aren't in lamps drop out, and switching off the last one gives an empty
// string.
std::string clickedLamps(const std::vector<hue::HueLight>& lamps, const std::string& chosen, const std::string& clicked,
                         bool on) {
    const std::string old = "," + chosen + ",";
    std::string ids;
    for (const auto& lamp : lamps) {
        // The clicked lamp takes its new state from on; the others keep what the old list says.
        const bool take = lamp.id == clicked ? on : old.find("," + lamp.id + ",") != std::string::npos;
        if (!take) continue;
        if (!ids.empty()) ids += ",";
        ids += lamp.id;
    }
    return ids;
}

LightPageState& lightPageState() {
    static LightPageState state;  // lives as long as the program, like the interface
    return state;
}

// The mode list is drawn before the branches, so a new choice brings its controls in the same
// frame. Values other than 0 and 1 lead to the native effects.
void drawWledOptions(Settings& settings, RoomLight& light, float column, float scale) {
    ui::labelledRow(i18n::tr("Betriebsart"), column);
    combo("##wledmode", settings.wled_mode, {"Effekte von Velmoria", "Ambilight (Bildrand)", "WLEDs eigene Effekte"},
          240.0f * scale);
    if (settings.wled_mode == 0) {
        ownEffects(settings, column, scale);
    } else if (settings.wled_mode == 1) {
        ambilight(settings, column, scale);
    } else {
        nativeEffects(settings, light, column, scale);
    }
}

void pageLight(SettingsView& view, UiContext& context, LightPageState& page) {
    const float s = view.scale;
    ui::sectionHeading(i18n::tr("Raumlicht"));
    ui::hint(i18n::tr("LED-Streifen mit WLED und Philips-Hue-Lampen leuchten in den Farben der Visualisierung und im Takt – alles im eigenen Netz."));
    // Heading and explanation are already drawn at this point, so the page isn't blank when the
    // light or the settings are absent.
    if (context.roomLight == nullptr || context.settings == nullptr) return;
    RoomLight& light = *context.roomLight;
    Settings& settings = *context.settings;
    // The fields are filled from the settings once. Doing it in every frame would overwrite what
    // the user is typing.
    if (!page.lightInputsLoaded) {
        copyCut(page.wledHostInput, settings.wled_host);
        copyCut(page.hueBridgeInput, settings.hue_bridge);
        page.lightInputsLoaded = true;
    }
    // Results are collected before the controls, so the widgets below already show the new host
    // data, lamps and message.
    takeWledResult(page, settings, light);
    takeHueResult(page, settings, light);
    // One flag covers both devices: while either task runs, the connect, search and pair buttons
    // are disabled.
    const bool busy = light.wledDetecting() || light.hueBusy();
    const float column = kLabelColumn * s;

    ui::labelledRow(i18n::tr("Helligkeit"), column);
    percentSlider("##lbright", settings.light_brightness, 5.0f, 100.0f);
    ui::labelledRow(i18n::tr("Farben"), column);
    combo("##lightcolors", settings.light_colors, {"wie die Visualisierung", "aus dem Cover", "feste Farbe"}, 200.0f * s);
    if (settings.light_colors == 2) {
        ImGui::SameLine();
        // ColorEdit3 writes three floats from this address on, so r, g and b have to lie next to
        // each other in the colour type.
        ImGui::ColorEdit3("##lightcolor", &settings.light_color.r, ImGuiColorEditFlags_NoInputs);
    }

    ui::sectionHeading("WLED");
    ImGui::Checkbox("WLED", &settings.light_wled);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200.0f * s);
    ImGui::InputTextWithHint("##wledhost", i18n::tr("IP-Adresse, z. B. 192.168.178.50"), page.wledHostInput.data(),
                             page.wledHostInput.size());
    ImGui::SameLine();
    const std::string host = page.wledHostInput.data();
    ImGui::BeginDisabled(busy || host.empty());
    if (ImGui::Button(i18n::tr("Verbinden##wled"))) {
        if (plainAddress(host)) {
            page.lightStatus = i18n::tr("Suche …");
            light.detectWled(host);
        } else {
            page.lightStatus = i18n::tr(kNoWled);
        }
    }
    ImGui::EndDisabled();
    // The LED count is set by a successful detection, so the options stay hidden until a strip has
    // been found.
    if (settings.wled_leds > 0) drawWledOptions(settings, light, column, s);

    hueSection(page, settings, light, busy, s);
    // One line at the end of the page serves WLED and Hue; the latest message replaces the one
    // before.
    if (!page.lightStatus.empty()) ui::hint(page.lightStatus.c_str());
}

}  // namespace velm::settingswindow

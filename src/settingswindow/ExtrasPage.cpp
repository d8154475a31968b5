// The extras page: the sleep timer, the weekday alarm and the video export of the playing track.
#include "settingswindow/Pages.h"

#include "core/I18n.h"
#include "core/Settings.h"
#include "playback/MediaController.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace velm::settingswindow {
namespace {

// Monday first: the index is also the bit number in alarm_days, so reordering the names would
// shift the stored days.
constexpr std::array<const char*, 7> kDays{"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
// Sunday first, because nextAlarmLine indexes it with tm_wday, where 0 is Sunday.
constexpr std::array<const char*, 7> kWeekdays{"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
constexpr std::array<int, 5> kSleepChoices{15, 30, 45, 60, 90};

// Only leaves a request in actions: a number of minutes starts the timer, 0 switches it off. The
// remaining time comes back through the context.
void sleepTimer(const UiContext& context, UiActions& actions) {
    ui::sectionHeading(i18n::tr("Schlaf-Timer"));
    for (std::size_t i = 0; i < kSleepChoices.size(); ++i) {
        char label[16];
        std::snprintf(label, sizeof label, "%d min", kSleepChoices[i]);
        if (i > 0) ImGui::SameLine();
        if (ImGui::Button(label)) actions.sleepMinutes = kSleepChoices[i];
    }
    ImGui::SameLine();
    // A negative remaining time means no timer is set, so there is nothing to switch off.
    ImGui::BeginDisabled(context.sleepRemaining < 0);
    if (ImGui::Button(i18n::tr("Aus##sleep"))) actions.sleepMinutes = 0;
    ImGui::EndDisabled();
    ui::hint(sleepLine(context.sleepRemaining).c_str());
}

void alarmTime(Settings& settings, float s) {
    ui::labelledRow(i18n::tr("Uhrzeit"), kLabelColumn * s);
    // The alarm is stored as minutes since midnight: 450 shows as 07:30.
    int hour = settings.alarm_minutes / 60;
    int minute = settings.alarm_minutes % 60;
    ImGui::SetNextItemWidth(70 * s);
    bool changed = ImGui::DragInt("##ahour", &hour, 0.1f, 0, 23, "%02d");
    ImGui::SameLine(0.0f, 4 * s);
    ImGui::TextUnformatted(":");
    ImGui::SameLine(0.0f, 4 * s);
    ImGui::SetNextItemWidth(70 * s);
    // The call stands left of the || so that it always runs. The other way round, the minute field
    // would be missing from each frame in which the hour changed.
    changed = ImGui::DragInt("##amin", &minute, 0.2f, 0, 59, "%02d") || changed;
    // ImGui lets the user type a number into a drag field beyond its limits, so both parts are
    // clamped; the result stays within 0..1439.
    if (changed) settings.alarm_minutes = std::clamp(hour, 0, 23) * 60 + std::clamp(minute, 0, 59);
}

void alarmDays(Settings& settings, float s) {
    ui::labelledRow(i18n::tr("Tage"), kLabelColumn * s);
    for (int day = 0; day < 7; ++day) {
        if (day > 0) ImGui::SameLine(0.0f, 3 * s);
        // Bit 0 is Monday, so Monday to Friday together are 31. A click flips just this bit, and
        // the button takes its new colour in the next frame.
        const int bit = 1 << day;
        const bool set = (settings.alarm_days & bit) != 0;
        ImGui::PushStyleColor(ImGuiCol_Button, set ? ui::color::kAccent : ImVec4(1, 1, 1, 0.06f));
        ImGui::PushID(day);
        // The id is the index, so the translated short name never becomes part of it.
        if (ImGui::Button(i18n::tr(kDays[day]), ImVec2(34 * s, 0))) settings.alarm_days ^= bit;
        ImGui::PopID();
        ImGui::PopStyleColor();
    }
}

// One favourite of the music combo: its name drawn as text, the row identified by its index.
bool stationItem(const std::string& name, bool selected, int index) {
    const float x = ImGui::GetCursorPosX();
    ImGui::PushID(index);
    // The selectable has a hidden label and only supplies the highlight and the click. A station
    // name used as label would be cut at a "##", and the name is therefore drawn over the row from
    // its starting x.
    const bool chosen = ImGui::Selectable("##station", selected);
    ImGui::PopID();
    ImGui::SameLine(x);
    ImGui::TextUnformatted(name.c_str());
    return chosen;
}

void alarmMusic(Settings& settings, const UiContext& context, float s) {
    ui::labelledRow(i18n::tr("Musik"), kLabelColumn * s);
    ImGui::SetNextItemWidth(260 * s);
    // The address alone decides: empty means the playlist goes on, and the name serves only for
    // display.
    const bool playlist = settings.alarm_station_url.empty();
    if (!beginComboShowing("##alarmsrc",
                           playlist ? i18n::tr("Playlist fortsetzen") : settings.alarm_station_name.c_str())) {
        return;
    }
    if (ImGui::Selectable(i18n::tr("Playlist fortsetzen"), playlist)) {
        // Address and name are cleared together, so no old station name lingers beside an empty
        // address.
        settings.alarm_station_url.clear();
        settings.alarm_station_name.clear();
    }
    // Without a media controller the list offers just the playlist entry; a station chosen earlier
    // stays set.
    if (context.media != nullptr) {
        const std::vector<Station>& favourites = context.media->stations.favourites;
        for (std::size_t i = 0; i < favourites.size(); ++i) {
            const Station& station = favourites[i];
            // Favourites are matched by address, so two stations of the same name are not both
            // marked. The name is copied along, so the closed combo can show it without searching
            // the favourites.
            if (stationItem(station.name, station.url == settings.alarm_station_url, static_cast<int>(i))) {
                settings.alarm_station_url = station.url;
                settings.alarm_station_name = station.name;
            }
        }
    }
    // Belongs only to a combo that was opened, which is why the closed case returns early above.
    ImGui::EndCombo();
}

void alarm(Settings& settings, const UiContext& context, float s) {
    ui::sectionHeading(i18n::tr("Wecker"));
    ImGui::Checkbox(i18n::tr("Wecker einschalten"), &settings.alarm_enabled);
    // With the alarm off, everything down to EndDisabled is greyed out but keeps its values for
    // the next time.
    ImGui::BeginDisabled(!settings.alarm_enabled);
    alarmTime(settings, s);
    alarmDays(settings, s);
    alarmMusic(settings, context, s);
    ui::labelledRow(i18n::tr("Lautstärke"), kLabelColumn * s);
    float percent = settings.alarm_volume * 100.0f;
    if (ImGui::SliderFloat("##alarmvol", &percent, 5.0f, 100.0f, "%.0f %%")) settings.alarm_volume = percent / 100.0f;
    ui::labelledRow(i18n::tr("Lauter werden über"), kLabelColumn * s);
    ImGui::SliderInt("##ramp", &settings.alarm_ramp_minutes, 0, 30, i18n::tr("%d min"));
    ImGui::Checkbox(i18n::tr("Sonnenaufgang"), &settings.alarm_sunrise);
    ui::checkboxHint(i18n::tr("Die Visualisierung wechselt zum Horizont und wird mit der Musik langsam hell."));
    // Worked out after the widgets above, so the line already reflects an edit made in this frame.
    // It is empty when no alarm is due, and then no hint is drawn.
    const std::string next = nextAlarmLine(settings, std::time(nullptr));
    if (!next.empty()) ui::hint(next.c_str());
    ui::hint(i18n::tr("Velmoria muss dafür laufen (minimiert genügt). Aus dem Ruhezustand weckt es den PC nicht."));
    ImGui::EndDisabled();
}

void videoExport(Settings& settings, const UiContext& context, UiActions& actions, float s) {
    ui::sectionHeading(i18n::tr("Als Video exportieren"));
    const std::array<const char*, 3> formats{i18n::tr("Quadrat"), i18n::tr("Hochformat"), i18n::tr("Querformat")};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine(0.0f, 16 * s);
        // The stored format is the position in the list above, so a new format belongs at the end;
        // the frame rate below is stored as the number itself.
        if (ImGui::RadioButton(formats[i], settings.video_format == i)) settings.video_format = i;
    }
    ImGui::SameLine(0.0f, 28 * s);
    if (ImGui::RadioButton("30 fps", settings.video_fps == 30)) settings.video_fps = 30;
    ImGui::SameLine(0.0f, 16 * s);
    if (ImGui::RadioButton("60 fps", settings.video_fps == 60)) settings.video_fps = 60;
    // The button only raises a flag in actions, and is disabled whenever exportAllowed says no.
    ImGui::BeginDisabled(!exportAllowed(context));
    if (ImGui::Button(i18n::tr("Laufenden Titel exportieren"))) actions.startVideoExport = true;
    ImGui::EndDisabled();
    ui::hint(i18n::tr("Die aktuelle Visualisierung mit Ton als MP4 (H.264/AAC) in Videos/Velmoria – zum Teilen "
                      "auf Instagram, TikTok oder YouTube. Gerendert wird schneller als in Echtzeit."));
}

}  // namespace

std::string sleepLine(double remaining) {
    if (remaining < 0) return i18n::tr("Taste Z stellt ihn schnell: 15, 30, 60, 90 Minuten, aus.");
    // Fractions of a second are dropped: 125.9 becomes 125 and shows as 2:05.
    const int r = static_cast<int>(remaining);
    // The translated text serves as the format, so each translation must keep the two integers in
    // this order. A longer text is cut at 95 bytes.
    char line[96];
    std::snprintf(line, sizeof line, i18n::tr("Noch %d:%02d – in der letzten Minute werden Ton und Bild langsam dunkel."),
                  r / 60, r % 60);
    // The cut counts bytes and can split a multi-byte character, whose remains are removed here.
    ui::trimBrokenCharacter(line);
    return line;
}

// The time is passed in rather than read here, so the result can be worked out for any moment. No
// coming alarm, or a time that cannot be converted to local time, gives an empty string.
std::string nextAlarmLine(const Settings& settings, std::time_t now) {
    const std::optional<std::time_t> next = nextAlarm(settings, now);
    if (!next) return {};
    std::tm local{};
    if (localtime_r(&*next, &local) == nullptr) return {};
    char line[128];
    std::snprintf(line, sizeof line, i18n::tr("Nächster Wecker: %s, %02d:%02d Uhr"),
                  i18n::tr(kWeekdays[static_cast<std::size_t>(local.tm_wday) % 7]), local.tm_hour, local.tm_min);
    ui::trimBrokenCharacter(line);
    return line;
}

bool exportAllowed(const UiContext& context) {
    // The null test comes first and guards the player access behind it. The negative progress
    // keeps a second export from being requested while one reports progress.
    return context.media != nullptr && context.media->player.nowPlaying.kind == 1 && context.exportProgress < 0;
}

void pageExtras(SettingsView& view, UiContext& context, UiActions& actions) {
    // Without settings the whole page stays empty, even the sleep timer, which does not use them.
    if (context.settings == nullptr) return;
    sleepTimer(context, actions);
    alarm(*context.settings, context, view.scale);
    videoExport(*context.settings, context, actions, view.scale);
}

}  // namespace velm::settingswindow

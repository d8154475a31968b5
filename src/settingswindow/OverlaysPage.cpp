// The overlays page: lyrics and karaoke, title card and covers, the clock, with the live lyrics status
// and the karaoke check of the library.
#include "settingswindow/Pages.h"

#include "core/I18n.h"
#include "core/Settings.h"
#include "library/KaraokeIndex.h"
#include "online/LyricsLookup.h"
#include "playback/MediaController.h"
#include "ui/Widgets.h"

#include <imgui.h>

#include <array>
#include <cstdio>
#include <string>

namespace velm::settingswindow {
namespace {

// Counts bytes, not characters: umlauts and the dash take more than one byte in UTF-8. snprintf
// cuts a longer translated line after 191 bytes and adds the terminator.
constexpr std::size_t kProgressBuffer = 192;

// The host of the lyrics database the lookup asks, shown so users know where their titles go.
std::string lyricsHost() {
    const std::string& base = detail::lyricsDatabase().base;
    // Only the scheme is removed, by skipping the three characters of "://". A base without a
    // scheme comes back whole, and a port or path after the host stays in the text.
    const std::size_t scheme = base.find("://");
    return scheme == std::string::npos ? base : base.substr(scheme + 3);
}

// The widgets write straight into the settings, so a click in the radio row already counts for the
// `shown` test further down in the same frame. The karaoke checkbox is drawn later, so this
// section follows it one frame later.
void lyrics(Settings& settings, const UiContext& context, float s) {
    ui::sectionHeading(i18n::tr("Songtexte"));
    // Karaoke overrides the mode, so the row is locked, but `lyrics_mode` keeps its value and
    // applies again once karaoke is off.
    ImGui::BeginDisabled(settings.karaoke);
    // The order gives `lyrics_mode` its meaning: 0 must stay "Aus", because the test for `shown`
    // relies on it.
    const std::array<const char*, 3> modes{i18n::tr("Aus"), i18n::tr("Immer"), i18n::tr("Nur im Vollbild")};
    ui::radioRow(modes.data(), static_cast<int>(modes.size()), settings.lyrics_mode, s);
    ImGui::EndDisabled();
    if (settings.karaoke) {
        ui::hint(i18n::tr("Der Karaoke-Modus ist an – solange zeigt Velmoria die Songtexte immer."));
    }
    ui::hint(i18n::tr("Zeitgenaue Songtexte leuchten über der Visualisierung, gesungene Wörter füllen sich in den "
                      "Farben des Covers – auch bei Spotify & Co. Taste Y schaltet sie ein und aus."));
    // With mode 0 and karaoke on this is still true, so the online checkbox stays usable although
    // the mode row says "Aus".
    const bool shown = settings.lyrics_mode != 0 || settings.karaoke;
    ImGui::BeginDisabled(!shown);
    const std::string online = std::string(i18n::tr("Online suchen")) + " (" + lyricsHost() + ")";
    ImGui::Checkbox(online.c_str(), &settings.lyrics_online);
    ui::checkboxHint(i18n::tr("Gesendet werden nur Interpret, Titel, Album und Länge. Eine .lrc-Datei neben der "
                              "Musikdatei hat Vorrang."));
    if (context.media != nullptr && shown) {
        const LyricsService& service = context.media->lyrics;
        // The line comes back as a German key and is translated when drawn. Null means there is
        // nothing to report, and then no row is added.
        const char* line = lyricsStatusLine(service.status, service.lyrics.synced, service.lyrics.instrumental);
        if (line != nullptr) ui::hint(i18n::tr(line));
    }
    ImGui::EndDisabled();
}

void karaoke(Settings& settings, const UiContext& context) {
    ui::sectionHeading(i18n::tr("Karaoke"));
    ImGui::Checkbox(i18n::tr("Karaoke-Modus"), &settings.karaoke);
    // The host is not translatable, so it is set between two translated pieces. The first piece
    // opens the parenthesis and the last one closes it; translations must keep that split.
    const std::string hint =
        std::string(i18n::tr("In der Bibliothek sind nur Titel mit mitlaufendem Songtext auswählbar, der Text ist "
                             "immer zu sehen. Welche Titel einen haben, prüft Velmoria im Hintergrund (.lrc-Datei, "
                             "sonst")) +
        " " + lyricsHost() + i18n::tr(") – einmal, danach geht es sofort.");
    ui::checkboxHint(hint.c_str());
    // Evaluated after the checkbox, so switching karaoke on shows the check in the same frame.
    // With karaoke off the line can still appear because of the party rule.
    if (context.media != nullptr && showsKaraokeProgress(settings)) drawKaraokeProgress(*context.media);
}

void titleAndCover(Settings& settings, float s) {
    const float column = kLabelColumn * s;
    ui::sectionHeading(i18n::tr("Titel und Cover"));
    ui::labelledRow(i18n::tr("Titel einblenden"), column);
    ImGui::SliderInt("##titlesec", &settings.title_seconds, 0, 30,
                     titleSecondsFormat(settings.title_seconds));
    ui::rowHint(i18n::tr("So lange stehen Titel, Interpret und Cover bei jedem neuen Titel – vom eingebauten Player, "
                         "vom Radio und auch von Spotify & Co. 0 = keine Einblendung."),
                column);
    ImGui::Checkbox(i18n::tr("Cover zerfällt in Partikel"), &settings.cover_transition);
    ui::checkboxHint(i18n::tr("Bei jedem neuen Titel setzt sich das Cover aus Lichtpunkten zusammen und zerfällt in "
                              "die Visualisierung. In Metamorphose und Rauschkugel formen die Partikel selbst das "
                              "Bild."));
    ImGui::Checkbox(i18n::tr("Cover im Bild"), &settings.cover_backdrop);
    ui::checkboxHint(i18n::tr("Das Cover liegt unscharf und dunkel hinter der Visualisierung und atmet mit dem Bass; "
                              "in der Lichtorgel leuchtet es als LED-Bild auf der Tanzfläche. Regenteich, Terrain, "
                              "Tunnel und Kaleidoskop bauen es immer ein."));
    ImGui::Checkbox(i18n::tr("Radio-Cover online suchen"), &settings.online_covers);
    ui::checkboxHint(i18n::tr("Sucht zum Radiotitel das Cover über die iTunes-Suche (dabei gehen Interpret und Titel "
                              "an Apple)."));
}

void clock(Settings& settings, float s) {
    const float column = kLabelColumn * s;
    ui::sectionHeading(i18n::tr("Uhr"));
    // The mode row repeats the labels of the lyrics row. ImGui derives widget IDs from labels, so
    // this scope keeps equal labels in the two sections apart.
    ImGui::PushID("clock");
    const std::array<const char*, 3> modes{i18n::tr("Aus"), i18n::tr("Immer"), i18n::tr("Nur im Vollbild")};
    ui::radioRow(modes.data(), static_cast<int>(modes.size()), settings.clock_mode, s);
    ui::hint(i18n::tr("Zeigt die Uhrzeit über der Visualisierung. Taste U blendet sie ein und aus."));
    // Style, position, size and seconds are greyed out rather than hidden, and they keep their
    // values while the clock is off.
    ImGui::BeginDisabled(settings.clock_mode == 0);
    ui::labelledRow(i18n::tr("Darstellung"), column);
    const std::array<const char*, 2> styles{i18n::tr("Digital"), i18n::tr("Analog")};
    ui::radioRow(styles.data(), static_cast<int>(styles.size()), settings.clock_style, s);
    ui::labelledRow(i18n::tr("Position"), column);
    // The width holds for the next widget only, which is why it is set again before the size
    // combo.
    ImGui::SetNextItemWidth(180 * s);
    // The index is the stored `clock_position`: 0 to 2 run along the top from left to right, 3 to
    // 5 along the bottom. Reordering would move the clock for settings already saved.
    const std::array<const char*, 6> positions{i18n::tr("Oben links"),  i18n::tr("Oben Mitte"),
                                               i18n::tr("Oben rechts"), i18n::tr("Unten links"),
                                               i18n::tr("Unten Mitte"), i18n::tr("Unten rechts")};
    ImGui::Combo("##clockpos", &settings.clock_position, positions.data(), static_cast<int>(positions.size()));
    ui::labelledRow(i18n::tr("Größe"), column);
    ImGui::SetNextItemWidth(180 * s);
    const std::array<const char*, 3> sizes{i18n::tr("Klein"), i18n::tr("Mittel"), i18n::tr("Groß")};
    ImGui::Combo("##clocksize", &settings.clock_size, sizes.data(), static_cast<int>(sizes.size()));
    ImGui::Checkbox(i18n::tr("Sekunden anzeigen"), &settings.clock_seconds);
    ImGui::EndDisabled();
    ImGui::PopID();
}

}  // namespace

void drawKaraokeProgress(MediaController& media) {
    // The index may not exist yet; then the line is left out instead of showing zero counts.
    if (!media.karaoke) return;
    ui::hint(karaokeProgressLine(media.karaoke->progress()).c_str());
}

const char* lyricsStatusLine(int status, bool synced, bool instrumental) {
    switch (status) {
    case 1: return "Songtext wird gesucht …";
    case 3: return "Kein Songtext zum laufenden Titel";
    case 2:
        // Tested before `synced`, so an instrumental reads as such whether or not the service also
        // reports timed text.
        if (instrumental) return "Instrumental – kein Text";
        return synced ? "Songtext zum laufenden Titel gefunden"
                      : "Nur ungetakteter Text gefunden – er wird nicht eingeblendet";
    default: return nullptr;
    }
}

// The slider uses the result as its printf format, so a translation of the second text must keep
// its one %d. At 5 the slider reads "5 Sekunden", at 0 the word stands without a number.
const char* titleSecondsFormat(int seconds) { return seconds == 0 ? i18n::tr("Aus") : i18n::tr("%d Sekunden"); }

bool showsKaraokeProgress(const Settings& settings) {
    // The party branch needs all three switches, so a karaoke-only rule left on does not show the
    // check while the remote or the party is off.
    return settings.karaoke || (settings.remote_enabled && settings.remote_party && settings.remote_karaoke_only);
}

std::string karaokeProgressLine(const KaraokeIndex::Progress& progress) {
    char line[kProgressBuffer];
    // `busy` keeps the running form even when the counts already match. With 40 of 100 checked and
    // 12 found the line names 40, 100 and 12; once idle at 100 of 100 it names 12 and 100. The two
    // formats take their numbers in different orders, and translations must keep each order.
    if (progress.busy || progress.checked < progress.total) {
        std::snprintf(line, sizeof line, i18n::tr("Songtexte werden geprüft: %d von %d Titeln – %d mit Karaoke-Text"),
                      progress.checked, progress.total, progress.found);
    } else {
        std::snprintf(line, sizeof line, i18n::tr("%d von %d Titeln haben einen Karaoke-Text"), progress.found,
                      progress.total);
    }
    // A cut by snprintf can fall inside a multi-byte UTF-8 character, so the end is tidied before
    // the buffer is copied into the returned string.
    ui::trimBrokenCharacter(line);
    return line;
}

void pageOverlays(SettingsView& view, UiContext& context) {
    if (context.settings == nullptr) return;
    Settings& settings = *context.settings;
    lyrics(settings, context, view.scale);
    karaoke(settings, context);
    titleAndCover(settings, view.scale);
    clock(settings, view.scale);
}

}  // namespace velm::settingswindow

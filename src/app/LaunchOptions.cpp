/*
 * Turns the command line into a LaunchOptions record by walking the arguments once from left to
 * right. Each argument is looked up in one table, whose row says whether a value follows, which
 * small function writes it into the record, and what happens when that value is missing. A
 * function that returns false ends the parse and the whole record is dropped, so a half-written
 * record does not get out. A repeated option overwrites its earlier value, except for the two path
 * lists, which grow. A new option needs a member in the record, a row in the table and a line in
 * the usage text.
 */
#include "app/LaunchOptions.h"

#include "core/Version.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace velm {
namespace {

// Everything after the first line, which carries the version.
constexpr std::string_view kUsageOptions =
    "  --demo               Demo-Signal statt System-Sound\n"
    "  --mode N             Modus 0-11: Neon-Spektrum, Velm, Welle, Horizont, Tunnel, Galaxie, Nebel,\n"
    "                       Strömung, Feuerwerk, Attraktor, Pulsar, Voxel-Flug\n"
    "  --settings TAB       Einstellungen öffnen (look|overlays|playback|audio|extras|light|remote|system|info|coffee)\n"
    "  --lang de|en         Sprache erzwingen\n"
    "  --size BxH           Fenstergröße, z. B. 1280x720\n"
    "  --fresh              Standard-Einstellungen, nichts speichern\n"
    "  --frames N           Nach N Frames beenden\n"
    "  --screenshot DATEI   Mit --frames: letztes Bild als PNG speichern\n"
    "  --clean              Screenshot nur der Visualisierung, ohne Oberfläche\n"
    "  --play PFAD          Datei oder Ordner abspielen (mehrfach möglich)\n"
    "  --radio URL          Internetradio abspielen\n"
    "  --library TAB        Musik öffnen (playlist|radio|full = große Bibliothek)\n"
    "  --music-folder DIR   Musikordner zur Bibliothek hinzufügen\n"
    "  --edit-tags DATEI    Tag-Editor für eine Datei öffnen\n"
    "  --album-lookup DIR   Album-Modus für die Dateien eines Ordners öffnen\n"
    "  --menu               Visualisierungs-Menü öffnen\n"
    "  --hud                Messwerte-Panel zeigen\n"
    "  --clock digital|analog  Uhr einblenden (mit Sekunden)\n"
    "  --clock-pos N        Lage der Uhr 0-5: oben links/Mitte/rechts, unten links/Mitte/rechts\n"
    "  --cover BILD         Cover-Übergang mit einem Bild testen (JPEG/PNG)\n"
    "  --export-video DATEI Titel als Video exportieren (Videos/Velmoria) und beenden;\n"
    "                       mit --export-format square|portrait|landscape, --export-fps 30|60\n"
    "  --density D          Partikel-Dichte 0..1\n"
    "  --view Y,P,Z         Ansicht vorgeben: Drehung, Neigung (Bogenmaß), Zoom\n"
    "  --splash             Startbildschirm auch mit --frames/--screenshot zeigen\n"
    "  --gl41               Wie mit OpenGL 4.1 laufen (ohne Compute, wie auf dem Mac)\n"
    "  --voice-demo         Simulierte Stimme: zeigt die Stimm-Ebene ohne Mikrofon\n"
    "  --mono               Stereo aus (beide Seiten zeigen das Mono-Signal)\n"
    "  --karaoke            Karaoke-Modus einschalten\n"
    "  --director           Automatischen Wechsel mit Regie einschalten\n"
    "  --benchmark          GPU-Zeit jedes Modus messen (mit --size), Tabelle ausgeben und beenden\n"
    "  --budget MS          Frame-Budget der automatischen Auflösung vorgeben (langsame GPU nachstellen)\n"
    "  --wled HOST          Raumlicht mit diesem WLED, auch mit --fresh (--wled-mode N, --wled-effect N)\n"
    "  --minimized          Minimiert starten (für den Autostart)\n"
    "  --after-update       Neustart nach einem Update (wartet auf die alte Instanz)";

struct NamedValue {
    std::string_view name;
    int value;
};

// Two names may share a page: "system" and "behaviour" both give 7. The numbers are the page
// indices stored in settingsPage, so they have to follow the page order and not the position in
// this array.
constexpr std::array<NamedValue, 11> kSettingsPages{{{"look", 0}, {"overlays", 1}, {"playback", 2},
    {"audio", 3}, {"extras", 4}, {"light", 5}, {"remote", 6}, {"system", 7}, {"behaviour", 7}, {"info", 8},
    {"coffee", 9}}};
// Names that setLibrary stores as they are. "playlist" and "radio" are missing here because they
// go to musicPanel instead.
constexpr std::array<std::string_view, 8> kLibraryViews{
    "full", "queue", "albums", "genres", "artists", "stations", "incomplete", "radiosearch"};
constexpr std::array<NamedValue, 2> kLanguages{{{"de", 1}, {"en", 2}}};
constexpr std::array<NamedValue, 2> kClockStyles{{{"digital", 0}, {"analog", 1}}};
// The count, not the highest index: setClockPosition clamps to 0..5.
constexpr int kClockPositions = 6;
// A requested rate below this becomes kSlowFps, any other kFastFps.
constexpr int kFastFpsFrom = 45;
constexpr int kFastFps = 60;
constexpr int kSlowFps = 30;

// Exact, case-sensitive search. An empty name finds nothing because no table has an empty entry.
template <size_t N>
std::optional<int> lookUp(const std::array<NamedValue, N>& table, std::string_view name) {
    for (const auto& entry : table) {
        if (entry.name == name) return entry.value;
    }
    return std::nullopt;
}

// Applies an option's value to the record; false is a usage error. Flags get no value.
using Apply = bool (*)(LaunchOptions&, const char* value);

// What an option that takes a value does when it is the last argument.
enum class WhenLast { UsageError, Ignored };

// One row of the option table. apply is a plain function pointer, which is why the setters below
// are free functions or template instances and carry no state.
struct Option {
    std::string_view name;
    bool takesValue;
    Apply apply;
    // Matters only for options that take a value. A row that leaves it out gets the strict
    // behaviour.
    WhenLast whenLast = WhenLast::UsageError;
};

// One option feeds two members: "radio" sets musicPanel to true, "playlist" sets it to false, and
// a name from kLibraryViews goes to libraryView. The first two must be tested before the list,
// which would refuse them.
bool setLibrary(LaunchOptions& o, const char* value) {
    const std::string_view name = value;
    if (name == "playlist" || name == "radio") {
        o.musicPanel = name == "radio";
        return true;
    }
    if (std::find(kLibraryViews.begin(), kLibraryViews.end(), name) == kLibraryViews.end()) return false;
    o.libraryView = name;
    return true;
}

// Both numbers are needed: "1280x720" converts two and gives width 1280 and height 720, while
// "1280" converts one and is a usage error. The width is already written by then, which does no
// harm because the parser drops the record.
bool setSize(LaunchOptions& o, const char* value) {
    return std::sscanf(value, "%dx%d", &o.width, &o.height) == 2;
}

// Reads into a local view first, so the optional is set only when all three numbers were found, as
// in "0.5,-0.2,1.5".
bool setView(LaunchOptions& o, const char* value) {
    LaunchOptions::View view;
    if (std::sscanf(value, "%f,%f,%f", &view.yaw, &view.pitch, &view.zoom) != 3) return false;
    o.view = view;
    return true;
}

// Does not fail: "landscape" gives 2, "portrait" 1, and "square" as well as an unknown name give
// 0.
bool setExportFormat(LaunchOptions& o, const char* value) {
    const std::string_view name = value;
    o.exportFormat = name == "landscape" ? 2 : name == "portrait" ? 1 : 0;
    return true;
}

// Sets an optional from a name table; unknown names (and an empty text) are usage errors.
template <auto& kTable, auto Member>
bool setNamed(LaunchOptions& o, const char* value) {
    const auto found = lookUp(kTable, value);
    if (!found) return false;
    // The member can be an optional or a plain int; clock is an int that keeps -1 until this
    // assignment.
    o.*Member = *found;
    return true;
}

// The member pointer is a template argument, so each flag gets its own function of the Apply type.
// The value is unnamed because the parser passes null for flags.
template <auto Member>
bool setFlag(LaunchOptions& o, const char*) {
    o.*Member = true;
    return true;
}

// Works for std::string and path members alike, since both can be assigned from a C string.
template <auto Member>
bool setText(LaunchOptions& o, const char* value) {
    o.*Member = value;
    return true;
}

// Appends instead of replacing, so repeating the option collects paths in command-line order.
template <auto Member>
bool appendPath(LaunchOptions& o, const char* value) {
    (o.*Member).emplace_back(value);
    return true;
}

// atoi gives 0 for text that does not begin with a number, so such a value is accepted as 0 and is
// not a usage error.
template <auto Member>
bool setInt(LaunchOptions& o, const char* value) {
    o.*Member = std::atoi(value);
    return true;
}

// Like setInt, text without a leading number becomes 0.
template <auto Member>
bool setFloat(LaunchOptions& o, const char* value) {
    o.*Member = static_cast<float>(std::atof(value));
    return true;
}

// Out-of-range positions move to the nearest end: 9 becomes 5 and -3 becomes 0.
bool setClockPosition(LaunchOptions& o, const char* value) {
    o.clockPosition = std::clamp(std::atoi(value), 0, kClockPositions - 1);
    return true;
}

// Only two rates come out: 44 gives 30, 45 gives 60.
bool setExportFps(LaunchOptions& o, const char* value) {
    o.exportFps = std::atoi(value) < kFastFpsFrom ? kSlowFps : kFastFps;
    return true;
}

// Makes a known option end in the usage error path.
bool refuse(LaunchOptions&, const char*) {
    return false;
}

using O = LaunchOptions;

// Names are unique, so the order of the rows does not affect the lookup.
const Option kOptions[] = {
    {"--demo", false, setFlag<&O::demo>},
    {"--mode", true, setInt<&O::mode>},
    {"--settings", true, setNamed<kSettingsPages, &O::settingsPage>},
    {"--lang", true, setNamed<kLanguages, &O::language>},
    {"--size", true, setSize},
    {"--fresh", false, setFlag<&O::fresh>},
    {"--frames", true, setInt<&O::frames>},
    {"--screenshot", true, setText<&O::screenshot>},
    {"--clean", false, setFlag<&O::clean>},
    {"--play", true, appendPath<&O::play>},
    {"--radio", true, setText<&O::radio>},
    {"--library", true, setLibrary},
    {"--music-folder", true, appendPath<&O::musicFolders>},
    {"--edit-tags", true, setText<&O::editTags>},
    {"--album-lookup", true, setText<&O::albumLookup>},
    {"--menu", false, setFlag<&O::menu>},
    {"--hud", false, setFlag<&O::hud>},
    {"--clock", true, setNamed<kClockStyles, &O::clock>},
    {"--clock-pos", true, setClockPosition},
    {"--cover", true, setText<&O::cover>},
    {"--export-video", true, setText<&O::exportVideo>},
    {"--export-format", true, setExportFormat},
    {"--export-fps", true, setExportFps},
    {"--density", true, setFloat<&O::density>},
    {"--view", true, setView},
    {"--splash", false, setFlag<&O::splash>},
    {"--gl41", false, setFlag<&O::gl41>},
    {"--voice-demo", false, setFlag<&O::voiceDemo>},
    {"--mono", false, setFlag<&O::mono>},
    {"--karaoke", false, setFlag<&O::karaoke>},
    {"--director", false, setFlag<&O::director>},
    {"--benchmark", false, setFlag<&O::benchmark>},
    {"--budget", true, setFloat<&O::budgetMs>, WhenLast::Ignored},
    {"--wled", true, setText<&O::wledHost>, WhenLast::Ignored},
    {"--wled-mode", true, setInt<&O::wledMode>, WhenLast::Ignored},
    {"--wled-effect", true, setInt<&O::wledEffect>, WhenLast::Ignored},
    {"--minimized", false, setFlag<&O::minimized>},
    {"--after-update", false, setFlag<&O::afterUpdate>},
    {"--help", false, refuse},  // always shows the usage text
};

// Compares the whole argument, so "--mode=3" is unknown; the value has to be an argument of its
// own. The pointer leads into the static table and stays valid.
const Option* findOption(std::string_view argument) {
    for (const Option& option : kOptions) {
        if (option.name == argument) return &option;
    }
    return nullptr;
}

}  // namespace

// Starts at 1 to step over the program name. With no further arguments the result is a record of
// defaults, not an empty optional.
std::optional<LaunchOptions> parseLaunchOptions(int argc, const char* const* argv) {
    LaunchOptions options;
    for (int i = 1; i < argc; ++i) {
        const Option* option = findOption(argv[i]);
        if (option == nullptr) return std::nullopt;
        const bool isLast = i + 1 == argc;
        if (option->takesValue && isLast) {
            // Nothing follows the last argument, so leaving the loop keeps all that was parsed
            // before and drops just this option.
            if (option->whenLast == WhenLast::Ignored) break;
            return std::nullopt;
        }
        // The increment consumes the value, so the next round does not read it as an option. The
        // isLast test above guarantees that the element exists. The value is taken whatever it
        // looks like: after "--play", even "--demo" is a path.
        const char* value = option->takesValue ? argv[++i] : nullptr;
        if (!option->apply(options, value)) return std::nullopt;
    }
    return options;
}

// Built on the first call and kept until the program ends, so the reference may be held. The
// option text is passed as an argument and not as part of the format string, so braces in it would
// not be interpreted.
const std::string& usageText() {
    static const std::string text = fmt::format("Velmoria {}\n{}", kVersion, kUsageOptions);
    return text;
}

}  // namespace velm

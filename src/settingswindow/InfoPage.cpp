// The info page: logo, name and version, the update block, the built-in changelog release by release
// and the credits of what this build uses, each with its link.
#include "settingswindow/Pages.h"

#include "core/I18n.h"
#include "core/Platform.h"
#include "core/Version.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace velm::settingswindow {
namespace {

// Draws the info page from top to bottom on each call of pageInfo: header, update block, changelog
// and credits. The texts come from two constant tables and from the changelog in the SettingsView;
// German source strings pass through i18n::tr just before they are drawn. The state the page
// itself writes is view.releaseOpen, which remembers per release whether its body is unfolded.
// Lengths given as constants are unscaled and get multiplied by the view's scale, except the
// product font size.
struct Credit {
    const char* name;
    // Serves both as the tooltip text and as the target handed to platform::openUrl on a click.
    const char* url;
    const char* description;  // German; translated when drawn
};

// What the Linux build links and embeds.
constexpr Credit kSoftware[] = {
    {"Dear ImGui", "https://github.com/ocornut/imgui", "Oberfläche · MIT, © Omar Cornut"},
    {"GLFW", "https://www.glfw.org", "Fenster und Eingabe · zlib/libpng, © Marcus Geelnard u. a."},
    {"glad", "https://github.com/Dav1dde/glad", "OpenGL-Loader · CC0 / Apache 2.0"},
    {"miniaudio", "https://miniaud.io",
     "Wiedergabe von MP3, FLAC, WAV und OGG Vorbis · Public Domain / MIT-0, © David Reid"},
    {"Opus, opusfile, libogg", "https://opus-codec.org", "Wiedergabe von Opus · BSD, © Xiph.Org Foundation u. a."},
    {"libvorbis", "https://xiph.org/vorbis", "Wiedergabe von OGG Vorbis · BSD, © Xiph.Org Foundation"},
    {"FFmpeg", "https://ffmpeg.org", "Video-Export und weitere Formate · LGPL 2.1, dynamisch gelinkt"},
    {"stb", "https://github.com/nothings/stb", "Bilder laden und speichern · Public Domain / MIT, © Sean Barrett"},
    {"libcurl", "https://curl.se", "Netzwerk unter Linux · curl-Lizenz, © Daniel Stenberg u. a."},
    {"PulseAudio", "https://www.freedesktop.org/wiki/Software/PulseAudio",
     "System-Sound unter Linux · LGPL 2.1, dynamisch gelinkt"},
    {"D-Bus", "https://www.freedesktop.org/wiki/Software/dbus",
     "Medientasten und Bildschirmschoner unter Linux · AFL 2.1 / GPL 2, dynamisch gelinkt"},
    {"libsodium", "https://libsodium.org", "Signaturprüfung der Updates · ISC, © Frank Denis"},
    {"Zstandard", "https://facebook.github.io/zstd", "Update-Pakete · BSD, © Meta Platforms"},
    {"QR Code generator", "https://www.nayuki.io/page/qr-code-generator-library",
     "QR-Code der Fernbedienung · MIT, © Project Nayuki"},
    {"fmt", "https://fmt.dev", "Textformatierung · MIT, © Victor Zverovich"},
    {"Noto Sans, JetBrains Mono", "https://fonts.google.com/noto",
     "Eingebettete Schriften · SIL OFL 1.1, © Google, JetBrains"},
};

// Kept apart from kSoftware because credits draws each table under its own subheading; rows appear
// in table order.
constexpr Credit kServices[] = {
    {"radio-browser.info", "https://www.radio-browser.info", "Senderverzeichnis der Community"},
    {"MusicBrainz", "https://musicbrainz.org", "Offene Musikdatenbank für die Tag-Vervollständigung"},
    {"Cover Art Archive", "https://coverartarchive.org", "Album-Cover zu MusicBrainz-Einträgen"},
    {"iTunes Search API", "https://performance-partners.apple.com/search-api",
     "Tags, Genres und Cover, auch für Radiotitel"},
    {"LRCLIB", "https://lrclib.net", "Zeitgenaue Songtexte"},
};

// Unscaled start of the description column; credits multiplies it once and hands the result to
// each row, so both tables line up.
constexpr float kNameColumn = 170.0f;
constexpr float kLogoSize = 72.0f;
constexpr float kProductSize = 24.0f;
// Size in bytes, terminator included; a longer translated version line is cut by snprintf in
// header.
constexpr std::size_t kVersionBuffer = 128;

// Draws one table row: the name as a hand-made link, then the dimmed description beside it. ImGui
// text has no click behaviour of its own, so hover, underline, cursor and click are handled here.
void creditRow(const Credit& credit, float column) {
    ImGui::TextColored(ui::color::kAccent, "%s", credit.name);
    if (ImGui::IsItemHovered()) {
        // GetItemRectMin and Max refer to the item drawn last, so they have to be read before
        // anything else is submitted after the name.
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        // The half pixel puts the centre of the one-pixel line into the pixel row just below the
        // text.
        ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y + 0.5f), ImVec2(max.x, max.y + 0.5f),
                                            ImGui::GetColorU32(ui::color::kAccent), 1.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", credit.url);
        // IsMouseClicked is true for the one frame of the press, so holding the button down
        // doesn't open the page again and again.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) platform::openUrl(credit.url);
    }
    ImGui::SameLine(column);
    // Wrap position 0 means the right edge of the window's content; long descriptions break there
    // and continue under their own column.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ui::color::kTextDim, "%s", i18n::tr(credit.description));
    ImGui::PopTextWrapPos();
}

// YYYY-MM-DD in the German interface as DD.MM.YYYY; anything else unchanged.
std::string shownDate(const std::string& date) {
    // The length test comes first and makes the two index accesses valid, also for an empty date,
    // which is returned as it is.
    if (!i18n::isGerman() || date.size() != 10 || date[4] != '-' || date[7] != '-') return date;
    // Positions 8 and 9 are the day, 5 and 6 the month, 0 to 3 the year; the dashes at 4 and 7 are
    // left out.
    return date.substr(8, 2) + "." + date.substr(5, 2) + "." + date.substr(0, 4);
}

// Compares with the German source title, so it must get the title before translation, as
// releaseBody does. Any title other than the two named here falls back to the second accent
// colour.
ImVec4 sectionColor(const std::string& title) {
    if (title == "Behoben") return ui::color::kOk;
    if (title == "Neu") return ui::color::kAccent;
    return ui::color::kAccent2;
}

// Draws the unfolded part of a release. All offsets except the closing gap are multiples of the
// font size, so bullets and indents grow with the text. Section titles are translated, the items
// are printed as the changelog holds them.
void releaseBody(const ChangelogRelease& release) {
    const float f = ImGui::GetFontSize();
    ImGui::Indent(0.95f * f);
    for (const ChangelogSection& section : release.sections) {
        ImGui::TextColored(sectionColor(section.title), "%s", i18n::tr(section.title.c_str()));
        for (const std::string& item : section.items) {
            // Taken before the inner indent, so the bullet lands left of the text. At a font size
            // of 16 its centre is 4.8 to the right and 8.32 down, its radius is 1.76, and the text
            // starts 13.6 to the right.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float radius = 0.11f * f;
            // Below half a pixel the bullet is left out; the text keeps its indent.
            if (radius >= 0.5f) {
                ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 0.3f * f, at.y + 0.52f * f), radius,
                                                            ImGui::GetColorU32(ui::color::kTextDim));
            }
            ImGui::Indent(0.85f * f);
            ImGui::PushTextWrapPos(0.0f);
            ImGui::PushStyleColor(ImGuiCol_Text, ui::color::kTextDim);
            // Unformatted, because a percent sign in a changelog item would otherwise be read as a
            // format directive.
            ImGui::TextUnformatted(item.c_str());
            ImGui::PopStyleColor();
            ImGui::PopTextWrapPos();
            // Must undo exactly the amount indented above, or each further item would drift
            // sideways.
            ImGui::Unindent(0.85f * f);
        }
    }
    ImGui::Unindent(0.95f * f);
    ImGui::Dummy(ImVec2(0, 4));
}

void header(const SettingsView& view) {
    const float s = view.scale;
    // Without a texture the logo and its gap are skipped and the text starts at the left edge.
    if (view.logoImage.texture.get() != 0) {
        const ImTextureRef logo(static_cast<ImTextureID>(view.logoImage.texture.get()));
        ImGui::Image(logo, ImVec2(kLogoSize * s, kLogoSize * s));
        ImGui::SameLine(0.0f, 16 * s);
    }
    // The group makes the lines of text stack beside the logo; without it the second line would
    // return to the left margin below the image.
    ImGui::BeginGroup();
    // A null font keeps the current one and changes the size alone. ImGui applies its own scaling
    // to this size, so it isn't multiplied by s.
    ImGui::PushFont(nullptr, kProductSize);
    ImGui::TextUnformatted("Velmoria");
    ImGui::PopFont();
    char version[kVersionBuffer];
    // The translation is the format string here and has to keep exactly one %s. The temporary
    // std::string supplies the terminated text and lives until the call is done.
    std::snprintf(version, sizeof version, i18n::tr("Version %s"), std::string(kVersion).c_str());
    ui::trimBrokenCharacter(version);
    ImGui::TextUnformatted(version);
    ImGui::SameLine();
    ImGui::TextColored(ui::color::kTextDim, "·  %s", i18n::tr("Freeware · läuft komplett lokal"));
    ImGui::EndGroup();
}

void changelog(SettingsView& view) {
    ui::sectionHeading(i18n::tr("Änderungsprotokoll"));
    if (view.changelog.empty()) {
        ImGui::TextDisabled("%s", i18n::tr("Kein Änderungsprotokoll vorhanden."));
        return;
    }
    // Keeps the flags in step with the releases: existing entries stay as they are, added ones
    // start closed, and the index below is valid for both vectors.
    view.releaseOpen.resize(view.changelog.size(), 0);
    for (std::size_t i = 0; i < view.changelog.size(); ++i) {
        const ChangelogRelease& release = view.changelog[i];
        const std::string title = releaseTitle(release);
        bool open = view.releaseOpen[i] != 0;
        // Every row uses the same "##release" label, so the index has to make the ID unique;
        // otherwise the rows would share one ID.
        ImGui::PushID(static_cast<int>(i));
        ui::collapsibleSectionTitle("##release", title.c_str(), -1, open);
        ImGui::PopID();
        // Written back before the body is drawn, so a click unfolds the release in the same frame.
        view.releaseOpen[i] = open ? 1 : 0;
        if (open) releaseBody(release);
    }
}

void credits(float s) {
    const float column = kNameColumn * s;
    ui::sectionHeading(i18n::tr("Credits"));
    ImGui::TextUnformatted("Velmoria");
    ImGui::SameLine(column);
    ImGui::TextColored(ui::color::kTextDim, "%s", i18n::tr("Gebaut vom Velmoria-Projekt"));
    ImGui::Dummy(ImVec2(0, 2 * s));
    ImGui::TextColored(ui::color::kAccent2, "%s", i18n::tr("Verwendete Software"));
    for (const Credit& credit : kSoftware) creditRow(credit, column);
    ImGui::Dummy(ImVec2(0, 2 * s));
    ImGui::TextColored(ui::color::kAccent2, "%s", i18n::tr("Online-Dienste"));
    for (const Credit& credit : kServices) creditRow(credit, column);
    ImGui::Dummy(ImVec2(0, 4 * s));
    ui::hint(i18n::tr("Vielen Dank an alle, die diese Projekte bauen und pflegen. Die vollständigen Lizenzhinweise "
                      "stehen in THIRD_PARTY_NOTICES.txt im Programmordner."));
}

}  // namespace

// Builds the heading of a release from up to three parts joined by a dot: the version, the date if
// there is one, and a mark when the version equals kVersion. The special version "Unreleased" is
// replaced by a translated phrase.
std::string releaseTitle(const ChangelogRelease& release) {
    std::string title = release.version == "Unreleased" ? std::string(i18n::tr("In Arbeit"))
                                                        : std::string(i18n::tr("Version")) + " " + release.version;
    if (!release.date.empty()) title += "  ·  " + shownDate(release.date);
    if (release.version == kVersion) title += std::string("  ·  ") + i18n::tr("installiert");
    return title;
}

// The update block draws itself between header and changelog, and it is the one part that gets
// context and actions.
void pageInfo(SettingsView& view, UiContext& context, UiActions& actions) {
    header(view);
    view.updates.section(context, actions, view.scale);
    changelog(view);
    credits(view.scale);
}

}  // namespace velm::settingswindow

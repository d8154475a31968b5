/*
 * Draws the updater's status with Dear ImGui in two places, a floating toast and a block for the
 * settings window, choosing texts and buttons by the state number. Each call works on one local
 * status, so a frame can't mix two states. Clicks go straight to the updater, the settings or the
 * browser, except the restart, which only sets a flag in the actions. The toast keeps its state,
 * check count and dismissal between frames to decide when it has to appear and be placed again.
 * Both places share the parsed notes, keyed by the offered version.
 */
#include "update/UpdateView.h"

#include "core/I18n.h"
#include "core/Platform.h"
#include "core/Settings.h"
#include "core/Version.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>

namespace velm::update {
namespace {

// These are compared with status.state. The lower values 0, 1 and 2 (not searched, searching, up
// to date) stand as plain numbers in section and never raise a toast.
constexpr int kAvailable = 3;
constexpr int kInstalling = 4;
constexpr int kInstalled = 5;
constexpr int kFailed = 6;
constexpr float kUnlimited = 1e9f;
constexpr float kMargin = 18.0f;
constexpr float kToastWidth = 460.0f;
constexpr float kToastMinWidth = 300.0f;
constexpr float kNotesHeight = 320.0f;
constexpr int kPlaceFrames = 4;
constexpr std::size_t kTextBuffer = 256;
constexpr std::size_t kLabelBuffer = 64;
constexpr int kCodePart = 1000;
constexpr float kMegabyte = 1000000.0f;
constexpr float kSectionBarWidth = 320.0f;
const ImVec4 kToastIconColor{106 / 255.0f, 168 / 255.0f, 1.0f, 1.0f};

// Notes, versions and errors come from outside: always drawn as plain text, never as a format.
void text(const std::string& value) { ImGui::TextUnformatted(value.c_str()); }

void coloredText(const ImVec4& color, const char* value) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextUnformatted(value);
    ImGui::PopStyleColor();
}

// One translated pattern with the offered version, cut at a character boundary.
std::string withVersion(const char* pattern, const std::string& version) {
    char buffer[kTextBuffer];
    // The translation itself is the format, so it has to keep exactly one %s. Results beyond 255
    // bytes are cut, possibly inside a UTF-8 character, which the next call cleans up.
    std::snprintf(buffer, sizeof buffer, i18n::tr(pattern), version.c_str());
    ui::trimBrokenCharacter(buffer);
    return buffer;
}

bool isSkipped(const UpdateStatus& status, const Settings& settings) {
    const std::optional<int> code = skipCode(status.version);
    // Only the exact version is hidden: skipping 1.4.2 stores 1004002, so 1.4.3 with 1004003 is
    // offered again. A version without a code never counts as skipped.
    return code && *code == settings.update_skipped;
}

void skipButton(const UpdateStatus& status, Settings& settings) {
    const std::optional<int> code = skipCode(status.version);
    ImGui::BeginDisabled(!code);
    if (ImGui::Button(i18n::tr("Überspringen")) && code) settings.update_skipped = *code;
    ImGui::EndDisabled();
    // IsItemHovered ignores disabled items by default, so the tooltip shows only when the version
    // can be skipped.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", i18n::tr("Diese Version nicht mehr anbieten"));
}

bool checkButton(Updater& updater) {
    const bool clicked = ImGui::Button(i18n::tr("Nach Updates suchen"));
    if (clicked) updater.check(true);
    return clicked;
}

}  // namespace

std::int64_t versionCode(const Version& version) {
    // Widened before multiplying: 3000.0.0 gives 3000000000, which a 32-bit int can't hold.
    return static_cast<std::int64_t>(version[0]) * kCodePart * kCodePart +
           static_cast<std::int64_t>(version[1]) * kCodePart + version[2];
}

std::optional<int> skipCode(std::string_view version) {
    const std::optional<Version> parsed = parseVersion(version);
    if (!parsed) return std::nullopt;
    const Version& v = *parsed;
    // Larger parts would run into the next one: 1.0.1000 would give 1001000, the code of 1.1.0.
    if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[1] >= kCodePart || v[2] >= kCodePart) return std::nullopt;
    const std::int64_t code = versionCode(v);
    // With a 32-bit int the highest code that fits belongs to 2147.483.647.
    if (code <= 0 || code > INT_MAX) return std::nullopt;  // 0 is the setting's "none"
    return static_cast<int>(code);
}

std::string hostOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    // Without a delimiter the find gives npos and the whole rest is the host. A port is dropped
    // along with the path.
    return std::string(url.substr(0, url.find_first_of("/:?#")));
}

float progressFraction(const UpdateStatus& status) {
    if (status.totalBytes == 0) return 0.0f;
    return std::min(1.0f, static_cast<float>(static_cast<double>(status.doneBytes) / status.totalBytes));
}

void progressBar(const UpdateStatus& status, float width) {
    char label[kLabelBuffer];
    // Megabytes are decimal: 12500000 of 50000000 bytes reads "12.5 / 50.0 MB" and fills a quarter
    // of the bar.
    std::snprintf(label, sizeof label, "%.1f / %.1f MB", static_cast<double>(status.doneBytes / kMegabyte),
                  static_cast<double>(status.totalBytes / kMegabyte));
    ImGui::ProgressBar(progressFraction(status), ImVec2(width, 0.0f), label);
}

void UpdateView::notes(const std::string& key, const std::string& markdown, float maxHeight) {
    // Called on each drawn frame, so parsing happens only when the key changes. An empty result is
    // kept too, and a changed text under the same key goes unnoticed.
    if (key != notesKey) {
        notesKey = key;
        notesReleases.clear();
        const std::optional<Version> running = parseVersion(kVersion);
        for (ChangelogRelease& release : parseChangelog(markdown)) {
            const std::optional<Version> version = parseVersion(release.version);
            // A release whose version can't be parsed is left out; if the running version can't be
            // parsed, nothing is listed.
            if (version && running && *version > *running) notesReleases.push_back(std::move(release));
        }
    }
    // Has to leave before the wrap position is pushed, or the push would lack its pop.
    if (notesReleases.empty()) return;
    ImGui::PushTextWrapPos(0.0f);
    const float limit = ImGui::GetCursorPosY() + maxHeight;
    const bool headings = notesReleases.size() > 1;
    for (std::size_t i = 0; i < notesReleases.size(); ++i) {
        const ChangelogRelease& release = notesReleases[i];
        if (headings) {
            coloredText(ui::color::kAccent2, withVersion("Version %s", release.version).c_str());
        }
        for (const ChangelogSection& section : release.sections) {
            coloredText(ui::color::kTextDim, i18n::tr(section.title.c_str()));
            for (const std::string& item : section.items) {
                ImGui::Bullet();
                text(item);
            }
        }
        // Tested after a whole release, so one long release may pass the limit. Starting at 40
        // with maxHeight 300, a first release ending at 350 is followed by the "more" line, unless
        // it is also the last.
        if (ImGui::GetCursorPosY() > limit && i + 1 < notesReleases.size()) {
            ImGui::TextDisabled("%s", i18n::tr("… und mehr."));
            break;
        }
    }
    ImGui::PopTextWrapPos();
}

bool UpdateView::toastWanted(const UpdateStatus& status, const UiContext& context) const {
    // A dismissal outranks the state. Fullscreen and skipping hold back only the offer; a running
    // download, a finished installation or a failed one still shows.
    if (toastDismissed) return false;
    switch (status.state) {
    case kInstalling:
    case kInstalled:
        return true;
    case kFailed:
        return status.installFailed;  // failed checks are never announced here
    case kAvailable:
        return !context.fullscreen && (context.settings == nullptr || !isSkipped(status, *context.settings));
    default:
        return false;
    }
}

void UpdateView::drawToast(UiContext& context, UiActions& actions, const ToastPlace& place) {
    const bool shownBefore = toastShown;
    // Cleared up front so that each early return leaves it false, and the next drawn toast counts
    // as newly appearing and is placed again.
    toastShown = false;
    if (context.updater == nullptr || place.donationHintShown) return;
    const UpdateStatus status = context.updater->status();
    bool appearing = !shownBefore;
    if (status.state != toastState) {
        toastState = status.state;
        appearing = true;
        // Dismissing the offer must not hide what follows: an installation started from the
        // settings window brings the toast back with its progress. Entering the offer state
        // doesn't clear the flag by itself.
        if (status.state != kAvailable) toastDismissed = false;
    }
    // A check that started and ended between two frames was still a new check: "Später" lasts until
    // the next check that finds the version, however quick it was.
    if (status.checks != toastChecks) {
        toastChecks = status.checks;
        toastDismissed = false;
    }
    // The settings window is tested only here, after the state and check count were updated, so
    // changes made while it is open aren't mistaken for new ones once it closes.
    if (!toastWanted(status, context) || place.settingsOpen) return;
    toastShown = true;

    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float s = place.scale;
    const float margin = kMargin * s;
    const float bottom = display.y - margin - std::max(0.0f, place.bottomReserve);
    // Position and size are forced for several frames because ImGui fits a window to content
    // measured in an earlier frame. Afterwards the user may move and resize the toast.
    if (appearing) toastPlaceFrames = kPlaceFrames;
    const bool placing = toastPlaceFrames > 0;
    if (placing) {
        --toastPlaceFrames;
        // The pivot (0, 1) pins the bottom-left corner, so the toast grows upwards as its height
        // settles.
        ImGui::SetNextWindowPos(ImVec2(margin, bottom), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
        // Height 0 asks ImGui to fit the content. On a display 480 wide at scale 1 the width is
        // 480 - 36 = 444 instead of 460.
        ImGui::SetNextWindowSize(ImVec2(std::min(display.x - 2 * margin, kToastWidth * s), 0.0f), ImGuiCond_Always);
    }
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(display.x, kToastMinWidth * s), 0.0f), display);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing;
    if (ImGui::Begin("##update-toast", nullptr, flags)) {
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        // Pulls a moved toast, or one left outside by a shrunken display, back into view. The
        // inner max keeps the upper bound from going below 0, which std::clamp doesn't allow.
        const ImVec2 inside{std::clamp(pos.x, 0.0f, std::max(0.0f, display.x - size.x)),
                            std::clamp(pos.y, 0.0f, std::max(0.0f, display.y - size.y))};
        if (inside.x != pos.x || inside.y != pos.y) ImGui::SetWindowPos(inside);

        const float f = ImGui::GetFontSize();
        const ImVec2 cursor = ImGui::GetCursorScreenPos();
        ImVec4 iconColor = kToastIconColor;
        // A color converted this way skips the style's alpha, so it is copied by hand to fade the
        // icon with the text.
        iconColor.w = style.Alpha;
        ui::drawIcon(ImGui::GetWindowDrawList(), ui::Icon::Info, ImVec2(cursor.x + 0.5f * f, cursor.y + 0.55f * f), f,
                     ImGui::ColorConvertFloat4ToU32(iconColor), 1.5f * s);
        // The icon goes to the draw list and takes no layout space; the indent keeps the text
        // clear of it.
        const float indent = f + 8 * s;
        ImGui::Indent(indent);
        ImGui::PushTextWrapPos(0.0f);
        switch (status.state) {
        case kAvailable: {
            text(withVersion("Velmoria %s ist da.", status.version));
            const float buttonRow = f + 2 * style.FramePadding.y + 2 * style.ItemSpacing.y;
            // During placement the window is sized from its content, so the notes get a fixed cap,
            // cut to the space between the top margin and the bottom edge. Later they take what
            // the window leaves above the buttons, so resizing the toast resizes them.
            float height = placing ? std::min(kNotesHeight * s, bottom - margin -
                                                                    (2 * style.WindowPadding.y + style.ItemSpacing.y +
                                                                     f + buttonRow))
                                   : ImGui::GetContentRegionAvail().y - buttonRow;
            // Keeps three lines of text visible even when the window leaves less room.
            height = std::max(height, 3 * f);
            // The child fits its height to the notes up to this maximum and scrolls beyond it,
            // which is why notes gets no limit of its own.
            ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, height));
            if (ImGui::BeginChild("##update-notes", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY,
                                  ImGuiWindowFlags_NoBackground)) {
                notes(status.version, status.changelog, kUnlimited);
            }
            ImGui::EndChild();
            break;
        }
        case kInstalling:
            text(withVersion("Lade Velmoria %s …", status.version));
            progressBar(status);
            break;
        case kInstalled:
            text(withVersion("Velmoria %s ist installiert und startet nach einem Neustart.", status.version));
            break;
        // Only a failed installation gets here, since toastWanted turned the other states away.
        default:
            ImGui::TextUnformatted(i18n::tr("Das Update hat nicht geklappt. Die bisherige Version bleibt erhalten."));
            coloredText(ui::color::kTextDim, i18n::trText(status.error).c_str());
            break;
        }
        ImGui::PopTextWrapPos();
        ImGui::Unindent(indent);
        toastButtons(status, context, actions);
    }
    // ImGui wants End after each Begin, even one that returned false; EndChild above follows the
    // same rule.
    ImGui::End();
}

void UpdateView::toastButtons(const UpdateStatus& status, UiContext& context, UiActions& actions) {
    // drawToast has already returned when there is no updater, so the pointer is valid here.
    Updater& updater = *context.updater;
    switch (status.state) {
    case kAvailable:
        if (status.installable) {
            if (ImGui::Button(i18n::tr("Jetzt aktualisieren"))) updater.install();
        } else if (ImGui::Button(i18n::tr("Herunterladen"))) {
            platform::openUrl(status.page);
            // Opening the page settles the offer, so the toast goes. Installing leaves it up, as
            // the same toast then shows the progress.
            toastDismissed = true;
        }
        ImGui::SameLine();
        if (ImGui::Button(i18n::tr("Später"))) toastDismissed = true;
        if (context.settings != nullptr) {
            ImGui::SameLine();
            // Needs no dismissal: once the code is stored, toastWanted finds the version skipped
            // on the next frame.
            skipButton(status, *context.settings);
        }
        break;
    case kInstalled:
        if (ImGui::Button(i18n::tr("Jetzt neu starten"))) actions.installUpdate = true;
        ImGui::SameLine();
        if (ImGui::Button(i18n::tr("Später"))) toastDismissed = true;
        break;
    case kFailed:
        if (ImGui::Button(i18n::tr("Herunterladen"))) platform::openUrl(status.page);
        ImGui::SameLine();
        if (ImGui::Button(i18n::tr("Schließen"))) toastDismissed = true;
        break;
    default:
        break;
    }
}

void UpdateView::section(UiContext& context, UiActions& actions, float scale) {
    ImGui::Dummy(ImVec2(0, 4));
    coloredText(ui::color::kTextDim, i18n::tr("Updates"));
    if (context.updater == nullptr) {
        ImGui::TextDisabled("%s", i18n::tr("In diesem Lauf nicht verfügbar."));
        return;
    }
    Updater& updater = *context.updater;
    const UpdateStatus status = updater.status();
    switch (status.state) {
    case 0:
        coloredText(ui::color::kTextDim, i18n::tr("Noch nicht gesucht."));
        checkButton(updater);
        break;
    // No search button here, so a second search can't be started from this block while one runs.
    case 1:
        coloredText(ui::color::kTextDim, i18n::tr("Suche nach Updates …"));
        break;
    case 2:
        coloredText(ui::color::kOk, i18n::tr("Velmoria ist aktuell."));
        checkButton(updater);
        break;
    case kAvailable:
        coloredText(ui::color::kAccent, withVersion("Version %s ist verfügbar.", status.version).c_str());
        // Uses the same key as the toast, so switching between the two doesn't parse the notes
        // again.
        notes(status.version, status.changelog, kUnlimited);
        if (status.installable) {
            if (ImGui::Button(i18n::tr("Jetzt aktualisieren"))) updater.install();
        } else {
            if (ImGui::Button(i18n::tr("Herunterladen"))) platform::openUrl(status.page);
            ui::checkboxHint(i18n::tr(
                "Velmoria kann sich hier nicht selbst ersetzen (kein Schreibrecht im Programmordner)."));
        }
        // A skipped version stays on offer here and is only marked, so the user can still install
        // it after silencing the toast.
        if (context.settings != nullptr && isSkipped(status, *context.settings)) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", i18n::tr("(übersprungen)"));
        }
        break;
    case kInstalling:
        text(withVersion("Lade Velmoria %s …", status.version));
        progressBar(status, kSectionBarWidth * scale);
        break;
    case kInstalled:
        coloredText(ui::color::kOk,
                    withVersion("Velmoria %s ist installiert und startet nach einem Neustart.", status.version).c_str());
        if (ImGui::Button(i18n::tr("Jetzt neu starten"))) actions.installUpdate = true;
        break;
    // Unlike the toast, this block also reports failed searches, and offers a new search after
    // either kind of failure.
    default:
        coloredText(ui::color::kWarn, status.installFailed ? i18n::tr("Das Update hat nicht geklappt.")
                                                           : i18n::tr("Die Suche hat nicht geklappt."));
        ImGui::PushTextWrapPos(0.0f);
        coloredText(ui::color::kTextDim, i18n::trText(status.error).c_str());
        ImGui::PopTextWrapPos();
        checkButton(updater);
        break;
    }
    if (context.settings != nullptr) {
        // The checkbox writes straight into the settings. Without settings the block ends after
        // the status.
        ImGui::Checkbox(i18n::tr("Automatisch nach Updates suchen"), &context.settings->update_check);
        // The host is taken from the manifest address, so the hint follows it if it changes. The
        // first text needs the added space, while the last brings its own.
        const std::string hintText = std::string(i18n::tr("Einmal am Tag fragt Velmoria bei")) + " " +
                                     hostOf(manifestAddress()) +
                                     i18n::tr(" nach einer neuen Version – ohne Daten über dich oder deine Musik. "
                                              "Installiert wird nur, wenn du es bestätigst.");
        ui::checkboxHint(hintText.c_str());
    }
}

}  // namespace velm::update

/*
 * Lays out, fades and draws the bar and turns its clicks into calls on the media controller or
 * changes to the settings and the frame's references. MediaBar::draw first works out the geometry,
 * the fade and the covered height, then returns early if the bar is invisible, and otherwise draws
 * the control row followed by the second row. The two rows share seekDragging and seekTarget, so
 * the time text follows a drag. As the time is drawn before the seek bar is handled, it shows the
 * target of the previous frame.
 */
#include "ui/MediaBar.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/I18n.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "playback/MediaController.h"
#include "playback/RadioBarControls.h"
#include "radio/RadioStream.h"
#include "ui/Icons.h"
#include "ui/NowPlayingTracker.h"
#include "ui/Theme.h"
#include "ui/Toasts.h"

namespace velm {
namespace {

// The first two are compared with nowPlaying.kind, the other three with player.state, so the two
// constants with value 1 are not interchangeable. Kind 0 means nothing of our own is loaded.
constexpr int kFile = 1;
constexpr int kRadio = 2;
constexpr int kPlaying = 1;
constexpr int kConnecting = 3;
constexpr int kFailed = 4;

// Lengths are for scale 1 and are multiplied by the frame's scale where they are used.
constexpr float kMaxWidth = 680;
constexpr float kSideMargin = 16;       // display edge to bar, each side and below
constexpr float kPaddingX = 14;
constexpr float kPaddingY = 10;
constexpr float kRowHeight = 40;        // the play button and the cover
constexpr float kRowGap = 6;
constexpr float kSeekHeight = 14;
constexpr float kSmallButton = 32;
constexpr float kSmallButtonDrop = 4;   // the small buttons centred on the play button
constexpr float kCoverStep = 50;        // cover and its gap before the title lines
constexpr float kRightControls = 170;   // gap, mute, volume, library
constexpr float kSaveStep = 36;         // the save button and its gap
constexpr float kVolumeWidth = 90;
constexpr float kNearAbove = 50;
constexpr float kNearBeside = 40;
constexpr float kFadeIn = 0.08f;
constexpr float kFadeOut = 0.5f;
constexpr float kShownAlpha = 0.05f;    // from here on the bar covers the bottom
constexpr float kDrawnAlpha = 0.01f;    // below this no window at all
constexpr const char* kEllipsis = "\xE2\x80\xA6";

float textWidth(const std::string& text) {
    // Rounded up to whole pixels. The false makes ImGui measure a "##" inside a title as ordinary
    // text.
    return std::ceil(ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size(), false).x);
}

void textAt(ImVec2 at, const std::string& text, ImVec4 color) {
    ImGui::SetCursorScreenPos(at);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    // Drawn without a format string, so a percent sign in a title stays as it is.
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopStyleColor();
}

// The two title lines and the colour of the second.
struct TitleLines {
    std::string first;
    std::string second;
    ImVec4 secondColor = ui::color::kTextDim;
};

// Tries the cases in order: another player's track, nothing loaded, then our own file or station,
// where an error or buffering takes the second line from the artist.
TitleLines titleLines(const Player& player, const TrackDisplay& track) {
    TitleLines lines;
    const int kind = player.nowPlaying.kind;
    if (kind == 0 && track.known) {
        lines.first = track.title.empty() ? track.source : track.title;
        lines.second = track.artist;
        if (!track.source.empty()) {
            lines.second = track.artist.empty() ? track.source : track.artist + "  \xC2\xB7  " + track.source;
        }
        return lines;
    }
    // A failed start can leave kind 0, so the failed state is let through to show its error below.
    if (kind == 0 && player.state != kFailed) {
        lines.first = i18n::tr("Keine Musik geladen");
        lines.second = i18n::tr("Dateien öffnen oder Radio wählen");
        return lines;
    }
    const NowPlaying& now = player.nowPlaying;
    lines.first = now.title.empty() ? now.artist : now.title;
    // When the title is missing the artist has already moved up to the first line and is not
    // repeated here.
    if (!now.title.empty()) lines.second = now.artist;
    if (player.state == kFailed) {
        lines.second = i18n::trText(player.error);
        lines.secondColor = ui::color::kWarn;
    } else if (player.state == kConnecting) {
        lines.second = i18n::tr("Puffern …");
    }
    // Reached with neither title nor artist, for example when a station has not named a song yet.
    if (lines.first.empty()) lines.first = kind == kRadio ? i18n::tr("Radio") : i18n::tr("Unbekannter Titel");
    return lines;
}

RadioBarControls currentRadioControls(const Player& player) {
    const RadioStream* stream = player.radio();
    // Without a stream both times count as 0, so the controls can be worked out before a station
    // is connected.
    return radioBarControls(stream != nullptr ? stream->delaySeconds() : 0.0,
                            stream != nullptr ? stream->rewindableSeconds() : 0.0, player.state);
}

// A radio time-shift button, dimmed and not clickable while the stream cannot move that way.
bool radioButton(const char* id, ui::Icon icon, float diameter, const char* tooltip, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ui::iconButton(id, icon, diameter, i18n::tr(tooltip));
    ImGui::EndDisabled();
    // The second test keeps a click from passing even if the button were to report one while
    // disabled.
    return clicked && enabled;
}

// The LIVE dot or the delay ring at the start of line 2; returns where line 2's text goes on.
float drawRadioBadge(MediaController& media, const RadioBarControls& controls, ImVec2 lineStart, float scale) {
    const float fontSize = ImGui::GetFontSize();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 dot{lineStart.x + 4 * scale, lineStart.y + fontSize / 2};
    const ImVec2 textAtPos{lineStart.x + 12 * scale, lineStart.y};
    const float textEnd = textAtPos.x + textWidth(controls.badgeText);
    if (controls.badgeLive) {
        // The sine swings the opacity between 0.2 and 1.0, about once in 1.6 s.
        const float pulse = 0.6f + 0.4f * std::sin(4.0f * static_cast<float>(ImGui::GetTime()));
        list->AddCircleFilled(dot, 3.5f * scale, ImGui::GetColorU32(ui::withAlpha(ui::color::kHeart, pulse)));
        textAt(textAtPos, controls.badgeText, ui::color::kHeart);
        return textEnd + 8 * scale;
    }
    list->AddCircle(dot, 3.5f * scale, ImGui::GetColorU32(ui::color::kAccent), 0, 1.5f * scale);
    textAt(textAtPos, controls.badgeText, ui::color::kAccent);
    // The ring and the delay together take the click back to live.
    ImGui::SetCursorScreenPos(lineStart);
    // ImGui does not accept an invisible button of zero width, hence the lower limit of 1.
    ImGui::InvisibleButton("##badge", ImVec2(std::max(textEnd - lineStart.x, 1.0f), fontSize));
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", i18n::tr(controls.badgeTooltip));
    }
    // Reacts to the press; the button's own return value would wait for the release.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) clickRadioBar(media, RadioBarClick::Badge);
    return textEnd + 8 * scale;
}

}  // namespace

MediaBarGeometry mediaBarGeometry(float displayWidth, float displayHeight, float scale, bool idle, float frameHeight) {
    // `frameHeight` comes from ImGui in real pixels and must not be scaled again, unlike the seek
    // height.
    const float secondRow = idle ? frameHeight : kSeekHeight * scale;
    MediaBarGeometry bar;
    // At 1280 x 720 and scale 1 with a file loaded: width 680 (1248 would be free), height 66 + 14
    // = 80, x = 300, y = 624.
    bar.width = std::min(displayWidth - 2 * kSideMargin * scale, kMaxWidth * scale);
    bar.height = (kPaddingY + kRowHeight + kRowGap + kPaddingY) * scale + secondRow;
    bar.x = (displayWidth - bar.width) / 2;
    bar.y = displayHeight - bar.height - kSideMargin * scale;
    return bar;
}

bool pointerNearMediaBar(const MediaBarGeometry& bar, float pointerX, float pointerY, float scale, bool focused) {
    // There is no lower limit, so the margin under the bar counts as near and the bar stays while
    // the pointer rests at the display's edge. With x = 300, y = 624 and width 680, near means y
    // above 574 and x between 260 and 1020.
    return focused && pointerY > bar.y - kNearAbove * scale && pointerX > bar.x - kNearBeside * scale &&
           pointerX < bar.x + bar.width + kNearBeside * scale;
}

float fadeMediaBar(float alpha, float target, float dt) {
    // Time constants: 63 % of the gap closes in 0.08 s on the way in and in 0.5 s on the way out.
    // A long frame lands close to the target but cannot overshoot it.
    const float tau = alpha < target ? kFadeIn : kFadeOut;
    return alpha + (1.0f - std::exp(-dt / tau)) * (target - alpha);
}

std::string ellipsize(std::string text, float maxWidth) {
    // Line breaks have to go before measuring, since the result is drawn as a single row.
    text = text::oneLine(text);
    if (textWidth(text) <= maxWidth) return text;
    // Measures with the ellipsis attached, so the finished text fits and not just the part that is
    // kept.
    while (!text.empty() && textWidth(text + kEllipsis) > maxWidth) {
        // Drop one whole UTF-8 character: its continuation bytes (10xxxxxx), then its lead byte.
        while (!text.empty()) {
            const auto removed = static_cast<std::uint8_t>(text.back());
            text.pop_back();
            // "ü" is stored as C3 BC: BC is a continuation byte and the loop goes on, C3 is the
            // lead byte and ends it. Stopping between them would leave invalid UTF-8.
            if ((removed & 0xC0) != 0x80) break;
        }
    }
    return text + kEllipsis;
}

std::string formatBarTime(double seconds) {
    // The comparison also turns NaN into 0, and the cap keeps the conversion within int. 125.9
    // gives 125 and "2:05"; there is no hour field, so 3725 gives "62:05".
    const int whole = seconds > 0 ? static_cast<int>(std::min(seconds, 3.6e8)) : 0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d:%02d", whole / 60, whole % 60);
    return buffer;
}

void MediaBar::draw(UiContext& context, UiActions& actions, const MediaBarFrame& frame) {
    if (context.media == nullptr) return;
    MediaController& media = *context.media;
    const Player& player = media.player;
    const float s = frame.scale;
    const ImGuiIO& io = ImGui::GetIO();

    // Another player's track counts only while we have nothing of our own: no kind, no playlist
    // entries and no station.
    const bool otherShown = player.nowPlaying.kind == 0 && (!media.info.title.empty() || !media.info.artist.empty()) &&
                            media.playlist.tracks.empty() && !media.currentStation.has_value();
    const bool idle = player.nowPlaying.kind == 0 && !otherShown;

    const MediaBarGeometry bar = mediaBarGeometry(io.DisplaySize.x, io.DisplaySize.y, s, idle, ImGui::GetFrameHeight());
    const bool near = pointerNearMediaBar(bar, io.MousePos.x, io.MousePos.y, s, context.focused);
    // Runs before the early return, as a hidden bar could otherwise not fade in again.
    mediaBarAlpha = fadeMediaBar(mediaBarAlpha, near || frame.controlsVisible ? 1.0f : 0.0f, io.DeltaTime);
    // Switches between 0 and the full height at opacity 0.05 instead of following the fade, so
    // panels that read it move once. A bar 80 high at scale 1 reserves 96.
    mediaBarHeight = mediaBarAlpha > kShownAlpha ? bar.height + kSideMargin * s : 0.0f;
    // No style has been pushed and no window begun yet, so leaving here keeps ImGui's stacks
    // balanced.
    if (mediaBarAlpha < kDrawnAlpha) return;

    ImGui::SetNextWindowPos(ImVec2(bar.x, bar.y));
    ImGui::SetNextWindowSize(ImVec2(bar.width, bar.height));
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, mediaBarAlpha);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPaddingX * s, kPaddingY * s));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    ImGui::Begin("##mediabar", nullptr, kFlags);
    // Takes off the padding alone, which Begin has already read. The opacity stays pushed for
    // everything in the window and is popped after End.
    ImGui::PopStyleVar();

    drawFirstRow(context, frame, otherShown);

    // Row 2: the seek bar of a file with a length, the source buttons while nothing is loaded.
    const float secondRowTop = ImGui::GetWindowPos().y + (kPaddingY + kRowHeight + kRowGap) * s;
    // Set as an absolute position because the first row places its controls freely and leaves the
    // cursor at the last of them.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetWindowPos().x + kPaddingX * s, secondRowTop));
    // The length test also protects drawSeekBar, which divides by the duration.
    if (player.nowPlaying.kind == kFile && player.lengthSeconds() > 0) {
        drawSeekBar(media, s);
    } else {
        seekDragging = false;  // the seek bar went away under a drag: nothing holds the interface awake
        if (idle) {
            if (ui::iconTextButton(i18n::tr("Dateien"), ui::Icon::Plus)) actions.openFiles = true;
            ImGui::SameLine();
            if (ui::iconTextButton(i18n::tr("Radio"), ui::Icon::Radio)) {
                // Both are needed: the first opens the panel, the second selects its radio tab.
                frame.musicPanelOpen = true;
                frame.musicPanelRadio = true;
            }
        } else {
            // Submits an item after the cursor was moved by hand, which ImGui expects before the
            // window ends.
            ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 1));
        }
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

void MediaBar::drawFirstRow(UiContext& context, const MediaBarFrame& frame, bool otherShown) {
    MediaController& media = *context.media;
    Player& player = media.player;
    // Being static, it keeps a mute or volume change from frame to frame, but nothing outside this
    // function sees it.
    static Settings unsetSettings;  // the bar still draws in a context without settings
    Settings& settings = context.settings != nullptr ? *context.settings : unsetSettings;
    const float s = frame.scale;
    const bool radio = player.nowPlaying.kind == kRadio;
    const RadioBarControls controls = radio ? currentRadioControls(player) : RadioBarControls{};
    // Connecting counts as playing, so the button offers a pause while a station is still
    // buffering.
    const bool playing = otherShown ? frame.track.playing : (player.state == kPlaying || player.state == kConnecting);

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float top = origin.y;
    const float small = kSmallButton * s;
    float x = origin.x;
    // Puts the next control at x and moves x past it, so it must be called just before that
    // control is drawn. The gaps between controls are added to x separately.
    const auto place = [&](float width, float drop) {
        ImGui::SetCursorScreenPos(ImVec2(x, top + drop));
        x += width;
    };

    // Transport.
    place(small, kSmallButtonDrop * s);
    // On radio the outer two buttons shift the time within the stream; for files they change the
    // track.
    if (radio) {
        if (radioButton("##prev", ui::Icon::Previous, small, controls.backTooltip, controls.backEnabled)) {
            clickRadioBar(media, RadioBarClick::Back);
        }
    } else if (ui::iconButton("##prev", ui::Icon::Previous, small, i18n::tr("Zurück"))) {
        media.previous();
    }
    x += 2 * s;
    place(kRowHeight * s, 0);
    if (ui::iconButton("##play", playing ? ui::Icon::Pause : ui::Icon::Play, kRowHeight * s,
                       playing ? i18n::tr("Pause (K)") : i18n::tr("Abspielen (K)"))) {
        media.togglePlay();
    }
    x += 2 * s;
    place(small, kSmallButtonDrop * s);
    if (radio) {
        if (radioButton("##next", ui::Icon::Next, small, controls.forwardTooltip, controls.forwardEnabled)) {
            clickRadioBar(media, RadioBarClick::Forward);
        }
    } else if (ui::iconButton("##next", ui::Icon::Next, small, i18n::tr("Weiter"))) {
        media.next();
    }
    x += 12 * s;

    // Cover and title column.
    const float contentRight = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x - kPaddingX * s;
    float column = x;
    // The column takes what the fixed controls leave. In a bar 680 wide at x = 300 and scale 1,
    // the content ends at 966 and the column starts at 434, which leaves 966 - 434 - 170 = 362, or
    // 326 on radio with the save button.
    float columnWidth = contentRight - column - (radio ? kSaveStep * s : 0.0f) - kRightControls * s;
    // Fixed before the cover narrows the column, so the time and the right-hand controls stay put
    // with or without a cover.
    const float columnRight = column + columnWidth;
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (frame.coverTexture != 0) {
        list->AddImageRounded(ImTextureRef(static_cast<ImTextureID>(frame.coverTexture)), ImVec2(column, top),
                              ImVec2(column + kRowHeight * s, top + kRowHeight * s), ImVec2(0, 0), ImVec2(1, 1),
                              ImGui::GetColorU32(ImVec4(1, 1, 1, 1)), 6 * s);
        column += kCoverStep * s;
        columnWidth -= kCoverStep * s;
    }

    const float fontSize = ImGui::GetFontSize();
    // Centres two text lines and their gap on the play button: with a font of 16 at scale 1 they
    // start 3 and 21 below the top.
    const float line1 = top + (kRowHeight * s - 2 * fontSize - 2 * s) / 2;
    const float line2 = line1 + fontSize + 2 * s;
    float timeWidth = 0;
    if (player.nowPlaying.kind == kFile) {
        const double position = seekDragging ? seekTarget : player.position();
        const std::string time = formatBarTime(position) + " / " + formatBarTime(player.lengthSeconds());
        // Reserves the time text plus a gap of 12, which both title lines then leave free. It
        // stays 0 on radio.
        timeWidth = textWidth(time) + 12 * s;
        textAt(ImVec2(columnRight - textWidth(time), line1 + fontSize / 2), time,
               ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    }
    const TitleLines lines = titleLines(player, frame.track);
    textAt(ImVec2(column, line1), ellipsize(lines.first, columnWidth - timeWidth), ui::color::kText);
    float secondStart = column;
    if (radio && controls.badge) secondStart = drawRadioBadge(media, controls, ImVec2(column, line2), s);
    // Kept 50 shorter than the first line at scale 1. The badge shifts the start but not this
    // width, so a badge up to that wide leaves the text inside the column.
    const float secondWidth = columnWidth - timeWidth - kCoverStep * s;
    textAt(ImVec2(secondStart, line2), ellipsize(lines.second, secondWidth), lines.secondColor);

    // Right-hand controls.
    x = columnRight + 8 * s;
    if (radio) {
        place(small, kSmallButtonDrop * s);
        if (ui::iconButton("##save", ui::Icon::Note, small, i18n::tr("Song speichern (Musik/Velmoria-Mitschnitte)"))) {
            std::string message = clickRadioBar(media, RadioBarClick::Save);
            // An empty message leaves a toast that is already showing untouched.
            if (!message.empty()) {
                frame.toastText = std::move(message);
                frame.toastTime = ui::kToastSeconds;
            }
        }
        x += 4 * s;
    }
    place(small, kSmallButtonDrop * s);
    if (ui::iconButton("##mute", settings.muted ? ui::Icon::SpeakerMuted : ui::Icon::Speaker, small,
                       settings.muted ? i18n::tr("Ton an") : i18n::tr("Stumm"))) {
        settings.muted = !settings.muted;
    }
    x += 2 * s;
    // The slider is lower than the play button, so half the difference centres it in the row.
    place(kVolumeWidth * s, (kRowHeight * s - ImGui::GetFrameHeight()) / 2);
    ImGui::SetNextItemWidth(kVolumeWidth * s);
    float volume = settings.volume * 100.0f;
    if (ImGui::SliderFloat("##volume", &volume, 0.0f, 100.0f, "%.0f %%")) {
        // The setting is 0..1 while the slider shows percent. ImGui lets a value typed into a
        // slider exceed its range, hence the clamp.
        settings.volume = std::clamp(volume / 100.0f, 0.0f, 1.0f);
        // Moving the slider ends muting; otherwise the new volume would not be heard.
        settings.muted = false;
    }
    x += 6 * s;
    place(small, kSmallButtonDrop * s);
    if (ui::iconButton("##library", ui::Icon::List, small, i18n::tr("Musik-Bibliothek (M)"), frame.musicPanelOpen)) {
        frame.musicPanelOpen = !frame.musicPanelOpen;
    }
}

// Needs a duration above 0, which the caller checks. While the bar is held the position is just
// remembered, and the player is asked to move when it is let go.
void MediaBar::drawSeekBar(MediaController& media, float s) {
    Player& player = media.player;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float duration = static_cast<float>(player.lengthSeconds());
    ImGui::InvisibleButton("##seek", ImVec2(width, kSeekHeight * s));
    // Stays true until the mouse button is released, even when the pointer leaves the bar.
    const bool held = ImGui::IsItemActive();
    const bool hot = held || ImGui::IsItemHovered();
    if (held) {
        seekDragging = true;
        // A pointer 163 into a bar 652 wide is at 0.25, which is 50 s of a 200 s file. Beyond the
        // ends the clamp gives 0 or the full length.
        seekTarget = std::clamp((ImGui::GetIO().MousePos.x - start.x) / width, 0.0f, 1.0f) * duration;
    } else if (ImGui::IsItemDeactivated() && seekDragging) {
        player.seek(seekTarget);  // once, at the release
        seekDragging = false;
    }
    const float position = seekDragging ? seekTarget : static_cast<float>(player.position());
    const float centre = start.y + 7 * s;
    const float half = (hot ? 5.0f : 3.0f) * s / 2;
    // The clamp keeps the fill inside the bar when the player reports a position past the length.
    const float fillEnd = start.x + width * std::clamp(position / duration, 0.0f, 1.0f);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(ImVec2(start.x, centre - half), ImVec2(start.x + width, centre + half),
                        ImGui::GetColorU32(ImVec4(1, 1, 1, 0.1f)));
    const ImU32 left = ImGui::GetColorU32(ui::color::kAccent);
    const ImU32 right = ImGui::GetColorU32(ui::color::kAccent2);
    // The corner colours run clockwise from the top left, so this order gives a horizontal
    // gradient. It spans the filled part, so its end colour sits at the play position.
    list->AddRectFilledMultiColor(ImVec2(start.x, centre - half), ImVec2(fillEnd, centre + half), left, right, right,
                                  left);
    if (hot) list->AddCircleFilled(ImVec2(fillEnd, centre), 6 * s, ImGui::GetColorU32(ui::color::kText));
}

}  // namespace velm

/*
 * Decides what the bar shows for a station and carries out its clicks by the same decision.
 * clickRadioBar reads the delay and the rewindable seconds anew and passes them through
 * radioBarControls, so a click is judged by the state at that moment, not by the frame drawn
 * before it. Saving branches off earlier and does not depend on the controls.
 */
#include "playback/RadioBarControls.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/Paths.h"
#include "playback/MediaController.h"

namespace velm {
namespace {

constexpr double kMinRewind = 1.0;    // seconds of archive the back button needs
constexpr double kLiveMargin = 3.5;   // closer to live than this counts as live
// A 15 s step from just over 18 s leaves about 3 s, which already counts as live; from 20 s it
// leaves 5 s.
constexpr double kSkipBeyond = 18.0;  // further behind than this, forward skips instead of going live

}  // namespace

RadioBarControls radioBarControls(double delaySeconds, double rewindableSeconds, int playerState) {
    RadioBarControls controls;
    controls.backEnabled = rewindableSeconds >= kMinRewind;
    controls.backTooltip = "15 s zurück (Umschalt+←)";
    controls.forwardEnabled = delaySeconds >= kLiveMargin;
    controls.forwardSkips = delaySeconds > kSkipBeyond;
    controls.forwardTooltip = controls.forwardSkips ? "15 s vor (Umschalt+→)" : "Live";
    controls.badge = playerState == 1 || playerState == 2;
    if (!controls.badge) return controls;
    // A paused station is not live even at delay 0: the badge then reads "-0:00" and a click on it
    // goes live.
    controls.badgeLive = delaySeconds < kLiveMargin && playerState == 1;
    if (controls.badgeLive) {
        controls.badgeText = "LIVE";
    } else {
        // Rounds to the nearest second, with a negative delay taken as 0: 75.6 gives 76 and so
        // "-1:16".
        const int seconds = static_cast<int>(std::max(delaySeconds, 0.0) + 0.5);
        controls.badgeText = fmt::format("-{}:{:02d}", seconds / 60, seconds % 60);
        controls.badgeTooltip = "Zeitversetzt – Klick: zurück zu live";
    }
    return controls;
}

std::string clickRadioBar(MediaController& media, RadioBarClick click) {
    Player& player = media.player;
    if (player.nowPlaying.kind != 2) return {};
    if (click == RadioBarClick::Save) return media.saveRadioSong(paths::recordingsDir()).message;
    const RadioStream* stream = player.radio();
    // Without a stream both values are 0, which disables back and forward.
    const double delay = stream != nullptr ? stream->delaySeconds() : 0.0;
    const double rewindable = stream != nullptr ? stream->rewindableSeconds() : 0.0;
    const RadioBarControls controls = radioBarControls(delay, rewindable, player.state);
    switch (click) {
        case RadioBarClick::Back:
            if (controls.backEnabled) player.radioSeek(-kRadioStepSeconds);
            break;
        case RadioBarClick::Forward:
            if (!controls.forwardEnabled) break;
            if (controls.forwardSkips) {
                player.radioSeek(kRadioStepSeconds);
            } else {
                player.radioGoLive();
            }
            break;
        case RadioBarClick::Badge:
            if (controls.badge && !controls.badgeLive) player.radioGoLive();
            break;
        case RadioBarClick::Save:
            break;
    }
    return {};
}

}  // namespace velm

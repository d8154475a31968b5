// The radio controls of the media bar: the time-shift buttons 15 s back and forward (or back to the
// live edge), the LIVE or delay badge, and saving the song into the recordings folder. The rules are
// a pure function of the stream's delay, rewindable seconds and the player's state, so the bar only
// draws them; a click goes through clickRadioBar. UI thread.
#pragma once

#include <string>

namespace velm {

class MediaController;

struct RadioBarControls {
    bool backEnabled = false;     // "##prev": at least 1 s of archive to rewind
    const char* backTooltip = "";  // German source texts; the bar translates them
    bool forwardEnabled = false;  // "##next": at least 3.5 s behind live
    bool forwardSkips = false;    // more than 18 s behind: 15 s forward, else back to live
    const char* forwardTooltip = "";
    bool badge = false;           // shown while the station plays or is paused
    bool badgeLive = false;       // "LIVE" with a pulsing dot; else the delay, a click goes live
    std::string badgeText;        // "LIVE" or "-0:20"
    const char* badgeTooltip = "";  // only for the delay
};

constexpr double kRadioStepSeconds = 15.0;

// The controls for a station delaySeconds behind live with rewindableSeconds of archive before the
// heard position, while the player is in playerState (1 playing, 2 paused, ...).
RadioBarControls radioBarControls(double delaySeconds, double rewindableSeconds, int playerState);

enum class RadioBarClick { Back, Forward, Badge, Save };

// Carries out a click on a radio control while a station plays; a disabled control does nothing.
// Returns the status toast's text, translated; empty when there is nothing to show.
std::string clickRadioBar(MediaController& media, RadioBarClick click);

}  // namespace velm

// When the running program looks for an update by itself: not in the first seconds, then at most
// once a minute it compares the wall clock with the last check and checks again after a day or when
// the clock went back. Pure state over injected clocks; the application starts the check.
#pragma once

#include <ctime>
#include <memory>

#include "core/Settings.h"

namespace velm {

namespace update {
class Updater;
}

class UpdateSchedule {
public:
    static constexpr double kStartDelay = 8;        // seconds after start before the first look
    static constexpr double kLookInterval = 60;     // seconds between two looks at the clock
    static constexpr double kCheckInterval = 86400; // seconds of wall clock between two checks

    // True when a check is due now; notes it in `update_last_check`. `now` is the frame time in
    // seconds since start, `wallNow` the calendar time.
    bool due(Settings& settings, double now, std::time_t wallNow, bool fresh);

    double nextLook = 0;  // frame time of the next look at the clock
};

// The updater of a run: an interactive run rolls back or cleans up what an earlier installation left
// and gets one; an automated run gets one only when `VELMORIA_UPDATE_URL` points it somewhere, and that
// one checks at once.
std::unique_ptr<update::Updater> makeUpdater(bool automated);

}  // namespace velm

/*
 * Stateless rules: a ladder of thresholds for the sleep timer and linear scans of kModes, whose
 * table order decides which mode is the n-th.
 */
#include "ui/KeyRules.h"

#include "scenes/ModeCatalog.h"

namespace velm::ui {

int nextSleepMinutes(double sleepRemaining) {
    const double minutes = sleepRemaining / 60.0;
    if (minutes < 0) return 15;
    // Limits are inclusive: 900 seconds left gives 30, 901 gives 60.
    if (minutes <= 15) return 30;
    if (minutes <= 30) return 60;
    if (minutes <= 60) return 90;
    return 0;
}

int modesInCategory(int category) {
    int count = 0;
    for (const ModeInfo& mode : kModes) count += mode.category == category ? 1 : 0;
    return count;
}

int nthModeOfCategory(int category, int n) {
    int seen = 0;
    for (const ModeInfo& mode : kModes) {
        // The category is tested first, so `seen` counts matches alone.
        if (mode.category == category && ++seen == n) return mode.id;
    }
    return -1;
}

}  // namespace velm::ui

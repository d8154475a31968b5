// Where the window lies among the monitors: which monitor holds most of it (its refresh rate paces
// the loop, it takes the window in full screen) and whether a saved position is still on a monitor.
#pragma once

#include <span>

namespace velm {

struct ScreenRect {
    int x = 0;       // screen coordinates
    int y = 0;
    int width = 0;
    int height = 0;
};

// The index of the monitor whose rectangle overlaps the window most; the first monitor wins ties and
// also when nothing overlaps. -1 without monitors.
int mostOverlappingMonitor(const ScreenRect& window, std::span<const ScreenRect> monitors);

// Whether a saved window origin lies in a monitor's work area, with 50 pixels of tolerance to the
// left and 10 above, and not in its last 100 pixels of width or 50 of height.
bool originFitsWorkArea(int x, int y, const ScreenRect& workArea);

// The first monitor (by its work area, in the system's order) on which a saved window origin is
// restored; -1 when none fits or when x, y are the settings' -1, -1 for "never saved". Negative
// origins are valid: monitors left of or above the main one have negative coordinates.
int monitorForSavedOrigin(int x, int y, std::span<const ScreenRect> workAreas);

}  // namespace velm

/*
 * Compares rectangles in one shared screen coordinate system, either to find the monitor holding
 * most of a window or to test whether a saved origin is still usable. Both searches keep the first
 * suitable entry and return its index in the caller's span.
 */
#include "app/WindowPlacement.h"

#include <algorithm>

namespace velm {
namespace {

constexpr int kLeftTolerance = 50;
constexpr int kTopTolerance = 10;
constexpr int kRightMargin = 100;
constexpr int kBottomMargin = 50;
constexpr int kNeverSaved = -1;  // the settings' default for both coordinates

// Each side is clamped to 0 before multiplying; otherwise two negative sides of disjoint
// rectangles would give a positive area.
long long overlapArea(const ScreenRect& a, const ScreenRect& b) {
    const long long w = std::max(0, std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x));
    const long long h = std::max(0, std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
    return w * h;
}

}  // namespace

int mostOverlappingMonitor(const ScreenRect& window, std::span<const ScreenRect> monitors) {
    if (monitors.empty()) return -1;
    int best = 0;
    long long bestArea = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const long long area = overlapArea(window, monitors[i]);
        if (area > bestArea) {
            best = static_cast<int>(i);
            bestArea = area;
        }
    }
    return best;
}

bool originFitsWorkArea(int x, int y, const ScreenRect& area) {
    // For a work area of 1920 x 1080 at 0, 0 this accepts x from -50 to 1819 and y from -10 to
    // 1029.
    return x >= area.x - kLeftTolerance && y >= area.y - kTopTolerance && x < area.x + area.width - kRightMargin &&
           y < area.y + area.height - kBottomMargin;
}

int monitorForSavedOrigin(int x, int y, std::span<const ScreenRect> workAreas) {
    // Only the pair means unset; -1, 200 is still tested. Without this check the tolerances would
    // accept -1, -1 on a monitor at 0, 0.
    if (x == kNeverSaved && y == kNeverSaved) return -1;
    for (std::size_t i = 0; i < workAreas.size(); ++i) {
        if (originFitsWorkArea(x, y, workAreas[i])) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace velm

// A rate over the last second of time rather than the last few events: frames per second for the
// heads-up display, seconds of video per second of work for the export toast. Each stretch counts by
// the time it took, so the figure is right within a second whether stretches are short or long.
#pragma once

#include <cstddef>
#include <deque>

namespace velm {

class SlidingRate {
public:
    // One stretch of `seconds` in which `amount` came about (a frame: 1). Stretches of no time are
    // left out.
    void add(double seconds, double amount);

    // The amount per second in the last second (the oldest stretch in it counted by its part inside),
    // or over all stretches while they last less; 0 before the first stretch.
    double rate() const;

private:
    struct Stretch {
        double seconds = 0;
        double amount = 0;
    };
    static constexpr double kWindowSeconds = 1.0;
    static constexpr std::size_t kMaxStretches = 4096;  // beyond 4096 frames a second the window shrinks

    std::deque<Stretch> stretches;  // oldest first
    double seconds = 0;             // sums over `stretches`
    double amount = 0;
};

}  // namespace velm

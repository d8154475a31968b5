#include "app/SlidingRate.h"

namespace velm {

void SlidingRate::add(double stretchSeconds, double stretchAmount) {
    if (!(stretchSeconds > 0)) return;
    stretches.push_back({stretchSeconds, stretchAmount});
    seconds += stretchSeconds;
    amount += stretchAmount;
    // The oldest stretch goes once the newer ones fill the window without it.
    while (stretches.size() > 1 &&
           (seconds - stretches.front().seconds >= kWindowSeconds || stretches.size() > kMaxStretches)) {
        seconds -= stretches.front().seconds;
        amount -= stretches.front().amount;
        stretches.pop_front();
    }
}

double SlidingRate::rate() const {
    if (!(seconds > 0)) return 0.0;
    if (seconds <= kWindowSeconds) return amount / seconds;
    // The oldest stretch began before the window: only its part inside counts.
    const Stretch& oldest = stretches.front();
    const double outside = seconds - kWindowSeconds;
    return (amount - oldest.amount * outside / oldest.seconds) / kWindowSeconds;
}

}  // namespace velm

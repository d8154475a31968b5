// The arithmetic behind some of the interface's keys, apart from the key handling itself.
#pragma once

namespace velm::ui {

// Key Z: the sleep timer's next step from the seconds it has left (-1 = off): off gives 15 minutes,
// up to 15 gives 30, up to 30 gives 60, up to 60 gives 90, more gives 0 (off).
int nextSleepMinutes(double sleepRemaining);

// Number of modes in the category.
int modesInCategory(int category);

// The id of the n-th mode (1-based, menu order) of the category, or -1 when it has fewer.
int nthModeOfCategory(int category, int n);

}  // namespace velm::ui

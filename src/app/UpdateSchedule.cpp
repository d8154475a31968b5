/*
 * Decides from two clocks whether an update check is due, and builds the updater that suits an
 * interactive or an automated run.
 */
#include "app/UpdateSchedule.h"

#include <cstdlib>

#include "update/Updater.h"

namespace velm {

bool UpdateSchedule::due(Settings& settings, double now, std::time_t wallNow, bool fresh) {
    if (!settings.update_check || fresh || now < kStartDelay || now < nextLook) return false;
    nextLook = now + kLookInterval;
    const auto wall = static_cast<double>(wallNow);
    // A stored time ahead of the wall clock fails the first comparison, so a clock set back makes
    // a check due. With a last check at 1000, wall time 87399 still waits and 87400 is due.
    if (wall >= settings.update_last_check && wall < settings.update_last_check + kCheckInterval) return false;
    settings.update_last_check = wall;
    return true;
}

std::unique_ptr<update::Updater> makeUpdater(bool automated) {
    if (!automated) {
        update::Updater::cleanupLeftovers();
        return std::make_unique<update::Updater>();
    }
    const char* url = std::getenv("VELMORIA_UPDATE_URL");
    if (url == nullptr || *url == '\0') return nullptr;
    auto updater = std::make_unique<update::Updater>();
    updater->check(true);
    return updater;
}

}  // namespace velm

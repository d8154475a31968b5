/*
 * The time gate in step comes first, so the settings are compared at most once per interval,
 * however often it is called.
 */
#include "app/Autosave.h"

#include "core/SettingsFile.h"

namespace velm {
namespace {

constexpr std::chrono::seconds kCheckInterval{60};
constexpr double kUsageRewriteSeconds = 300.0;

}  // namespace

bool Autosave::changed(const Settings& settings, const Settings& saved) {
    Settings withoutUsage = settings;
    withoutUsage.usage_seconds = saved.usage_seconds;  // grows every frame; not a change by itself
    // With 1000 s saved, 1300 s is not yet a change but 1300.5 s is.
    return !(withoutUsage == saved) || settings.usage_seconds - saved.usage_seconds > kUsageRewriteSeconds;
}

bool Autosave::step(const Settings& settings, Settings& saved, const std::filesystem::path& path, SteadyTime now) {
    if (now - lastCheck <= kCheckInterval) return false;
    // Set before the write, so a failed one waits a full interval too.
    lastCheck = now;
    if (!changed(settings, saved)) return false;
    if (!saveSettings(settings, path)) return false;  // saveSettings logs why
    saved = settings;
    return true;
}

}  // namespace velm

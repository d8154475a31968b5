// Keeps the settings file current during a run: at most once a minute the live settings are
// compared with the copy last written, and written when they changed or when the usage counter grew
// by more than five minutes.
#pragma once

#include <filesystem>

#include "app/FramePacing.h"
#include "core/Settings.h"

namespace velm {

class Autosave {
public:
    explicit Autosave(SteadyTime start) : lastCheck(start) {}

    // Call once per frame. Writes `settings` to path when due; `saved` becomes the written copy only
    // when the write succeeded, so a failed write is tried again at the next check (each failure logs
    // one warning naming the file). True when written.
    bool step(const Settings& settings, Settings& saved, const std::filesystem::path& path, SteadyTime now);

    // Whether settings differ from saved in more than the usage counter, or that counter grew by
    // more than 300 s.
    static bool changed(const Settings& settings, const Settings& saved);

private:
    SteadyTime lastCheck;  // the last minutely look
};

}  // namespace velm

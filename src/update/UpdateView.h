// What the user sees of the updater: the toast in the bottom-left corner that announces a new
// version, shows the download and offers the restart, and the update block of the settings window's
// info page. Both read the updater's status once per call and share one cache of parsed release notes.
// `Ui` owns one and draws it on the main thread.
#pragma once

#include "update/Changelog.h"
#include "update/Updater.h"
#include "ui/UiContext.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm::update {

// What the toast needs to know of the rest of the interface this frame.
struct ToastPlace {
    float scale = 1.0f;
    bool settingsOpen = false;
    bool donationHintShown = false;  // the donation hint has the corner
    float bottomReserve = 0.0f;      // room the media bar covers at the bottom
};

// The code a skipped version is stored as (major x 1000000 + minor x 1000 + patch), in 64 bits.
std::int64_t versionCode(const Version& version);
// The stored form of a version that can be skipped: nothing when the code would not fit the setting
// or would be shared with another version (minor or patch above 999), so such a version is never
// hidden by skipping another one.
std::optional<int> skipCode(std::string_view version);

class UpdateView {
public:
    // The toast, every frame (nothing while there is no updater).
    void drawToast(UiContext& context, UiActions& actions, const ToastPlace& place);
    // The update block of the info page, drawn into the current window.
    void section(UiContext& context, UiActions& actions, float scale);
    // The releases of `notes` newer than the running version, parsed once per key; drawn as plain text
    // wrapped at the region's edge, stopping after the release that passes maxHeight.
    void notes(const std::string& key, const std::string& notes, float maxHeight);

    std::string notesKey;
    std::vector<ChangelogRelease> notesReleases;
    int toastState = 0;
    std::uint64_t toastChecks = 0;  // the updater's check count when the toast last looked
    bool toastDismissed = false;
    bool toastShown = false;
    int toastPlaceFrames = 0;

private:
    bool toastWanted(const UpdateStatus& status, const UiContext& context) const;
    void toastButtons(const UpdateStatus& status, UiContext& context, UiActions& actions);
};

// done / total of the download: 0 while the total is unknown, never above 1.
float progressFraction(const UpdateStatus& status);

// The download's progress over the whole available width: done / total (0 while the total is unknown,
// never above full) and "done / total MB".
void progressBar(const UpdateStatus& status, float width = -1.0f);

// The host of an https address ("https://velmoria.app/update/x" gives "velmoria.app").
std::string hostOf(std::string_view url);

}  // namespace velm::update

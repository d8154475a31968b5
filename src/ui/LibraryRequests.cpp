/*
 * Splits one frame's library requests: plain assignments overwrite the dialog fields in the
 * actions, so a request that is not set also clears its field, and the toast text goes back to the
 * caller.
 */
#include "ui/LibraryRequests.h"

#include "core/I18n.h"
#include "core/Settings.h"

namespace velm::ui {

std::string handOverLibraryRequests(const LibraryRequests& requests, Settings* settings, UiActions& actions) {
    actions.addMusicFolder = requests.addFolder;
    actions.importStations = requests.importStations;
    actions.exportStations = requests.exportStations;
    actions.dialogText = requests.importGroup;
    std::string toast;
    // Without settings the switch is skipped and no toast is made for it.
    if (requests.karaokeToggled && settings != nullptr) {
        settings->karaoke = !settings->karaoke;
        toast = settings->karaoke ? i18n::tr("Karaoke-Modus an: nur Titel mit mitlaufendem Text")
                                  : i18n::tr("Karaoke-Modus aus");
    }
    if (!requests.message.empty()) toast = requests.message;
    return toast;
}

}  // namespace velm::ui

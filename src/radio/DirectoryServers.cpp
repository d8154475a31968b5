/*
 * Turns the value of one environment variable into the list of directory servers to try and the
 * switch for click reports.
 */
#include "radio/DirectoryServers.h"

#include <cstdlib>

namespace velm::radio {

// Static initialisers in other source files must not read this, because construction order between
// them is unspecified.
const std::vector<std::string> kDirectoryServers = {
    "https://de1.api.radio-browser.info",
    "https://de2.api.radio-browser.info",
    "https://fi1.api.radio-browser.info",
    "https://nl1.api.radio-browser.info",
};

DirectoryServers directoryServersFor(const char* radioApi) {
    if (radioApi == nullptr) return {kDirectoryServers, true};
    if (*radioApi == '\0') return {kDirectoryServers, false};
    return {{radioApi}, false};
}

DirectoryServers directoryServers() { return directoryServersFor(std::getenv("VELMORIA_RADIO_API")); }

}  // namespace velm::radio

// The servers of the public station directory and the environment variable that replaces them.
#pragma once

#include <string>
#include <vector>

namespace velm::radio {

// Our four servers of the public directory, scheme and host; the first is the default.
extern const std::vector<std::string> kDirectoryServers;

struct DirectoryServers {
    std::vector<std::string> bases;  // in the order to try; the first serves the country and genre lists
    bool reportClicks = true;        // false whenever VELMORIA_RADIO_API exists (a test or private server)
};

// The servers for a value of VELMORIA_RADIO_API: nullptr (unset) gives our servers with clicks, an empty
// value our servers without clicks, any other value that one base without clicks.
DirectoryServers directoryServersFor(const char* radioApi);
// The same for the process environment.
DirectoryServers directoryServers();

}  // namespace velm::radio

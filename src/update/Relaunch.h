// Starting the installed version after an update. The updater only checks the new executable and
// notes the request; `main` replaces the process once the application has shut down normally, so one
// instance runs at a time and the settings are saved first.
#pragma once

#include <filesystem>

namespace velm::update {

// Remembers the executable to start after shutdown (the last request wins).
void requestRelaunch(const std::filesystem::path& executable);

// The executable asked for, emptied; the empty path when there was no request.
std::filesystem::path takeRelaunchRequest();

// Replaces this process by the executable with the argument "--after-update", every inherited
// descriptor but the standard three closed. Returns false (logged) only when that failed.
bool execRelaunch(const std::filesystem::path& executable);

}  // namespace velm::update

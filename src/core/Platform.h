// Calls into the operating system: opening links, the preferred language, and the facts the folder
// functions of core/Paths.h build on. The system layer has one implementation per system
// (PlatformLinux.cpp); Platform.cpp holds the rules that are the same everywhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velm::platform {

// Hands an https link to the desktop's default browser without blocking and without leaving a
// finished child behind. False when the link is refused (anything but "https://", logged) or the
// opening command could not be started; true says nothing about a browser appearing.
bool openUrl(std::string_view url);

// Whether the user's first preferred language is German (any region).
bool systemPrefersGerman();

// The value of an environment variable when it is set and not empty.
std::optional<std::string> environmentValue(const char* name);

// --- System layer ------------------------------------------------------------------------------

// Starts the desktop's link opener on url and reaps it in the background; false when it did not start.
bool startUrlOpener(std::string_view url);

// The user's first preferred language as the system names it ("de_DE.UTF-8", "en"); empty when unknown.
std::string preferredLanguage();

// The running executable's path as the system reports it; empty when it cannot be asked.
std::optional<std::filesystem::path> queryExecutablePath();

// The folder that holds per-application settings folders; empty when the user has no home.
std::optional<std::filesystem::path> userSettingsBase();

enum class UserFolder { Pictures, Videos, Music };

// The desktop's own choice of a user folder (often localised, e.g. "Bilder") when it names an
// existing directory; empty otherwise. Environment variables are the caller's business.
std::optional<std::filesystem::path> desktopUserFolder(UserFolder folder);

// Creates the folder and its missing parents for the user alone (0700); errors are ignored.
void createPrivateFolder(const std::filesystem::path& folder);

// Creates the folder (its parent must exist) for the user alone unless it exists, then tells whether
// it is a real directory that this user owns and nobody else may enter. Meant for fixed names in
// shared folders, which another user could have taken first.
bool claimPrivateFolder(const std::filesystem::path& folder);

// Creates a new folder for the user alone whose name is prefix followed by random characters; empty
// when that fails.
std::optional<std::filesystem::path> createUniquePrivateFolder(const std::filesystem::path& prefix);

// The address of the user's session message bus: DBUS_SESSION_BUS_ADDRESS, else the per-user socket
// "bus" in XDG_RUNTIME_DIR when it exists; empty otherwise. Never a bus started on demand, which would
// outlive the program on a machine without a desktop session.
std::string sessionBusAddress();

// A short text that tells users of this machine apart in shared folder names (the numeric user id).
std::string userTag();

}  // namespace velm::platform

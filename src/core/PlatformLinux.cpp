// The system layer on Linux: /proc for the executable, the desktop's XDG folder rules, the locale
// variables for the language and xdg-open for links.
#include "core/Platform.h"

#include <chrono>
#include <fstream>

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "core/ChildProcess.h"

namespace velm::platform {
namespace {

constexpr const char* kExecutableLink = "/proc/self/exe";
constexpr const char* kUrlOpener = "xdg-open";
// The opener hands the link over and ends quickly; when no thread is left to reap it later, it is
// waited for this long on the caller.
constexpr auto kOpenerWaitLimit = std::chrono::seconds(5);
constexpr const char* kUserDirsFile = "user-dirs.dirs";
constexpr std::string_view kHomePrefix = "$HOME";
constexpr mode_t kPrivateMode = 0700;
constexpr mode_t kOthersBits = 0077;
// The locale variables in the order in which they decide the language of messages.
constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

std::string_view userDirsKey(UserFolder folder) {
    switch (folder) {
        case UserFolder::Pictures: return "XDG_PICTURES_DIR";
        case UserFolder::Videos: return "XDG_VIDEOS_DIR";
        case UserFolder::Music: return "XDG_MUSIC_DIR";
    }
    return {};
}

// LANGUAGE is a ':'-separated list of preferences; the first non-empty entry counts.
std::string firstLanguageEntry(std::string_view list) {
    while (!list.empty()) {
        const size_t end = list.find(':');
        const std::string_view entry = list.substr(0, end);
        if (!entry.empty()) return std::string(entry);
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return {};
}

// The value of a user-dirs.dirs line (`"$HOME/Bilder"` or `"/abs/path"`), shell quoting undone.
std::string unquote(std::string_view value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
    std::string text;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        text += value[i];
    }
    return text;
}

// A user-dirs.dirs value as a folder: relative to the home or absolute. The home itself is how the
// desktop marks a folder as switched off.
std::optional<std::filesystem::path> userDirsFolder(std::string_view value) {
    if (value.starts_with(kHomePrefix)) {
        const auto home = environmentValue("HOME");
        std::string_view rest = value.substr(kHomePrefix.size());
        if (!home || (!rest.empty() && rest.front() != '/')) return std::nullopt;
        while (rest.starts_with('/')) rest.remove_prefix(1);
        if (rest.empty()) return std::nullopt;
        return std::filesystem::path(*home) / rest;
    }
    if (!value.starts_with('/')) return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

bool startUrlOpener(std::string_view url) {
    std::optional<ChildProcess> opener = ChildProcess::start({kUrlOpener, std::string(url)}, {});
    if (!opener) return false;
    opener->reapInBackground(kOpenerWaitLimit);
    return true;
}

std::string preferredLanguage() {
    if (const auto list = environmentValue("LANGUAGE")) {
        std::string entry = firstLanguageEntry(*list);
        if (!entry.empty()) return entry;
    }
    for (const char* name : kLocaleVariables) {
        if (auto value = environmentValue(name)) return *value;
    }
    return {};
}

std::optional<std::filesystem::path> queryExecutablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink(kExecutableLink, error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> userSettingsBase() {
    // The XDG base-directory rules ignore a relative XDG_CONFIG_HOME.
    if (const auto configHome = environmentValue("XDG_CONFIG_HOME"); configHome && configHome->front() == '/')
        return std::filesystem::path(*configHome);
    if (const auto home = environmentValue("HOME")) return std::filesystem::path(*home) / ".config";
    return std::nullopt;
}

std::optional<std::filesystem::path> desktopUserFolder(UserFolder folder) {
    const auto base = userSettingsBase();
    if (!base) return std::nullopt;
    std::ifstream file(*base / kUserDirsFile);
    const std::string key = fmt::format("{}=", userDirsKey(folder));
    std::optional<std::filesystem::path> found;
    for (std::string line; std::getline(file, line);) {
        if (!line.starts_with(key)) continue;
        found = userDirsFolder(unquote(std::string_view(line).substr(key.size())));
    }
    std::error_code error;
    if (!found || !std::filesystem::is_directory(*found, error)) return std::nullopt;
    return found;
}

void createPrivateFolder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (part.empty() || part == partial.root_path()) continue;
        ::mkdir(partial.c_str(), kPrivateMode);
    }
}

bool claimPrivateFolder(const std::filesystem::path& folder) {
    ::mkdir(folder.c_str(), kPrivateMode);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & kOthersBits) == 0;
}

std::optional<std::filesystem::path> createUniquePrivateFolder(const std::filesystem::path& prefix) {
    std::string pattern = prefix.string() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return std::filesystem::path(pattern);
}

std::string sessionBusAddress() {
    if (auto address = environmentValue("DBUS_SESSION_BUS_ADDRESS")) return *address;
    const auto runtime = environmentValue("XDG_RUNTIME_DIR");
    if (!runtime) return {};
    const std::filesystem::path socket = std::filesystem::path(*runtime) / "bus";
    std::error_code error;
    if (!std::filesystem::is_socket(std::filesystem::status(socket, error))) return {};
    return "unix:path=" + socket.string();
}

std::string userTag() {
    return std::to_string(::getuid());
}

}  // namespace velm::platform

/*
 * Decides where the program keeps its settings, pictures, videos and recordings, creating those
 * folders on the way. Settings go beside the executable in portable mode, else below the user's
 * settings base, else into a private temporary folder. The media folders start from the user's own
 * folders and fall back to the settings folder, so their fallback depends on the same choice.
 * Folder creation through createFolders drops its error, so a returned path may not exist.
 */
#include "core/Paths.h"

#include "core/Log.h"
#include "core/Platform.h"

#include <array>
#include <optional>

#include <fmt/format.h>

namespace velm::paths {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProductFolder = "Velmoria";
constexpr const char* kPortableMarker = "portable.txt";
constexpr const char* kPortableData = "data";
constexpr const char* kRecordingsFolder = "Velmoria-Mitschnitte";
constexpr const char* kFallbackVideos = "Videos";
constexpr const char* kFallbackRecordings = "Mitschnitte";

struct UserFolderRule {
    platform::UserFolder folder;
    const char* variable;                     // taken as it is, without any check
    std::array<const char*, 2> homeFolders;  // counted only when they exist; null = none
};

constexpr UserFolderRule kPictures{platform::UserFolder::Pictures, "XDG_PICTURES_DIR", {"Pictures", nullptr}};
constexpr UserFolderRule kVideos{platform::UserFolder::Videos, "XDG_VIDEOS_DIR", {"Videos", "Movies"}};
constexpr UserFolderRule kMusic{platform::UserFolder::Music, "XDG_MUSIC_DIR", {"Music", nullptr}};

// The error_code overload keeps an unreadable path from throwing; it counts as no directory.
bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

void createFolders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
}

// The first source that answers wins: the environment variable, the desktop's setting, then the
// listed folders below HOME in their order, so an existing Videos is taken before Movies. Without
// HOME the last step is skipped and the result is empty.
std::optional<fs::path> userFolder(const UserFolderRule& rule) {
    if (const auto value = platform::environmentValue(rule.variable)) return fs::path(*value);
    if (auto desktop = platform::desktopUserFolder(rule.folder)) return desktop;
    const auto home = platform::environmentValue("HOME");
    if (!home) return std::nullopt;
    for (const char* name : rule.homeFolders) {
        if (name != nullptr && isDirectory(fs::path(*home) / name)) return fs::path(*home) / name;
    }
    return std::nullopt;
}

// The configuration folder holds secrets (tokens, keys), so it is the user's alone.
fs::path createdPrivate(const fs::path& folder) {
    platform::createPrivateFolder(folder);
    return folder;
}

// base / name when the user has such a folder, else configDir() / fallback; created either way.
fs::path folderIn(const UserFolderRule& rule, const char* name, const char* fallback) {
    // configDir() runs only when there is no base, so its own folder is not created needlessly
    // here.
    const auto base = userFolder(rule);
    const fs::path folder = base ? *base / name : configDir() / fallback;
    createFolders(folder);
    return folder;
}

fs::path temporaryFolder() {
    std::error_code error;
    fs::path temp = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : temp;
}

// A fixed name in the shared temporary folder could be taken over by another user, so it is used
// only when it is this user's own private folder; otherwise this run gets a fresh one.
fs::path noHomeConfigDir() {
    const fs::path temp = temporaryFolder();
    const std::string name = fmt::format("{}-{}", kProductFolder, platform::userTag());
    const fs::path shared = temp / name;
    if (platform::claimPrivateFolder(shared)) return shared;
    // Static, so the unique folder is made and the warning logged once per run; a new folder on
    // each call would scatter the settings.
    static const fs::path fresh = [&] {
        const auto unique = platform::createUniquePrivateFolder(temp / (name + "-"));
        const fs::path folder = unique.value_or(temp / (name + "-"));
        log::warn("Ordner {} gehört nicht diesem Benutzer allein, verwende {}", shared.string(), folder.string());
        return folder;
    }();
    return fresh;
}

}  // namespace

// Symbolic links are resolved, so the portable marker is looked for beside the real program rather
// than beside a link to it. When the system reports no path, a file name is appended to the
// working directory, which makes executableDir() return that directory.
fs::path executablePath() {
    const auto reported = platform::queryExecutablePath();
    if (!reported) {
        std::error_code error;
        return fs::current_path(error) / kProductFolder;
    }
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(*reported, error);
    return error ? *reported : canonical;
}

fs::path executableDir() {
    return executablePath().parent_path();
}

// The answer is fixed at the first call, so a marker added or removed later counts from the next
// start. symlink_status does not follow links, so even a dangling link named like the marker
// switches portable mode on.
bool isPortable() {
    static const bool portable = [] {
        std::error_code error;
        return fs::exists(fs::symlink_status(executableDir() / kPortableMarker, error));
    }();
    return portable;
}

fs::path configDir() {
    if (isPortable()) return createdPrivate(executableDir() / kPortableData);
    const auto base = platform::userSettingsBase();
    if (!base) return noHomeConfigDir();
    return createdPrivate(*base / kProductFolder);
}

// Without a pictures folder this is the settings folder itself, with no subfolder, unlike videos
// and recordings.
fs::path picturesDir() {
    const auto base = userFolder(kPictures);
    if (!base) return configDir();
    const fs::path folder = *base / kProductFolder;
    createFolders(folder);
    return folder;
}

fs::path videosDir() {
    return folderIn(kVideos, kProductFolder, kFallbackVideos);
}

// With ~/Music found this gives ~/Music/Velmoria-Mitschnitte; with no music folder, Mitschnitte
// inside the settings folder.
fs::path recordingsDir() {
    return folderIn(kMusic, kRecordingsFolder, kFallbackRecordings);
}

// Normalising works on the text alone, so the path need not exist: /a/b/../c becomes /a/c, even if
// b is a link leading elsewhere.
fs::path absoluteNormal(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

}  // namespace velm::paths

#include "update/Updater.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "core/Log.h"
#include "core/Paths.h"
#include "core/Version.h"
#include "update/Changelog.h"
#include "update/InstallFolder.h"
#include "update/Relaunch.h"

#ifndef VELM_UPDATE_MANIFEST_URL
#define VELM_UPDATE_MANIFEST_URL "https://velmoria.app/update/manifest.json"
#endif
#ifndef VELM_UPDATE_PRODUCT_PAGE
#define VELM_UPDATE_PRODUCT_PAGE "https://velmoria.app"
#endif

namespace velm::update {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kManifestLimit = 1048576;
constexpr std::uint64_t kSignatureLimit = 1024;
constexpr std::string_view kStagedSuffix = ".vl-new";
constexpr std::string_view kLinkInPath = "Pfad führt über einen symbolischen Link";
constexpr std::string_view kFolderInPlace = "an dieser Stelle liegt ein Ordner";

std::string_view asText(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The whole installed file, read into a buffer of its size (a patch holds it beside the new file, so
// it must not be held twice while growing); no bytes when it cannot be read.
std::vector<std::uint8_t> readWhole(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in || size > kMaxUnpackedBytes) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::uintmax_t>(in.gcount()) != size) return {};
    return bytes;
}

// Whether a folder between the install folder and the target is a symbolic link: writing through one
// would put a file of the update outside the install folder. The target itself may be a link (a
// library's version link): the swap renames the new file over the link and never writes through it.
bool passesAFolderLink(const fs::path& root, const std::string& relative) {
    const fs::path folders = fs::path(relative).parent_path();
    fs::path at = root;
    for (const fs::path& part : folders) {
        at /= part;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(at, error);
        if (fs::is_symlink(status)) return true;
        if (error || !fs::exists(status)) return false;  // nothing below a missing part can be a link yet
    }
    return false;
}

// The nearest folder of the target that exists: where the new file, or the folders it needs, are made.
fs::path nearestFolder(const fs::path& target) {
    fs::path folder = target.parent_path();
    std::error_code error;
    while (!folder.empty() && folder != folder.root_path() && !fs::is_directory(fs::symlink_status(folder, error))) {
        folder = folder.parent_path();
    }
    return folder;
}

// Why the installation refuses to put a new file at this path of the install folder, in its words;
// empty when it does not. The check asks the same, so that it never offers an installation that is
// bound to fail on the installed files.
std::string whyNotReplaceable(const fs::path& root, const std::string& relative) {
    if (passesAFolderLink(root, relative)) return relative + ": " + std::string(kLinkInPath);
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(root / relative, error))) return relative + ": " + std::string(kFolderInPlace);
    return {};
}

void removeStaged(const std::vector<StagedFile>& staged, FileLayer& layer) {
    for (const StagedFile& file : staged) layer.remove(file.staged);
}

}  // namespace

std::string manifestAddress() {
    const char* value = std::getenv("VELMORIA_UPDATE_URL");
    if (value != nullptr && *value != '\0') return value;
    return VELM_UPDATE_MANIFEST_URL;
}

std::string productPage() {
    return VELM_UPDATE_PRODUCT_PAGE;
}

UpdaterSetup UpdaterSetup::builtIn() {
    return {manifestAddress(), paths::executablePath(), kPublicKey, &FileLayer::system()};
}

Updater::Updater() : Updater(UpdaterSetup::builtIn()) {}

Updater::Updater(UpdaterSetup setup)
    : manifestUrl_(std::move(setup.manifestUrl)),
      exePath_(std::move(setup.exePath)),
      publicKey_(setup.publicKey),
      files_(setup.files != nullptr ? setup.files : &FileLayer::system()) {}

Updater::~Updater() {
    cancel_ = true;
    worker_ = std::jthread();  // asks the worker to stop and joins it
}

void Updater::check(bool manual) {
    {
        const std::lock_guard lock(mutex_);
        if (status_.state == 1 || status_.state == 4 || status_.state == 5) return;
        status_.state = 1;
        ++status_.checks;
        status_.manual = manual;
        status_.error.clear();
    }
    worker_ = std::jthread();  // the previous worker has published; join it before starting the next
    worker_ = std::jthread([this, manual] { runCheck(manual); });
}

void Updater::install() {
    Manifest copy;
    {
        const std::lock_guard lock(mutex_);
        if (status_.state != 3 || !status_.installable || !manifest_) return;
        copy = *manifest_;
        status_.state = 4;
        status_.installFailed = false;
        status_.totalBytes = 0;
        status_.doneBytes = 0;
        status_.error.clear();
    }
    worker_ = std::jthread();
    worker_ = std::jthread([this, manifest = std::move(copy)] { runInstall(manifest); });
}

UpdateStatus Updater::status() const {
    const std::lock_guard lock(mutex_);
    return status_;
}

bool Updater::relaunch() const {
    const fs::path root = installRootOf(exePath_);
    if (root.empty()) return false;
    const fs::path executable = mainExecutable(root);
    std::error_code error;
    if (!fs::is_regular_file(executable, error) || ::access(executable.c_str(), X_OK) != 0) {
        log::warn("Neustart nach dem Update fehlgeschlagen");
        return false;
    }
    requestRelaunch(executable);
    return true;
}

fs::path Updater::installRoot() {
    return installRootOf(paths::executablePath());
}

void Updater::cleanupLeftovers() {
    cleanUpInstallFolder(installRoot(), FileLayer::system());
}

bool Updater::isInstallable(const fs::path& root, const PlatformEntry& platform) const {
    if (root.empty()) return false;
    std::error_code error;
    const bool same = fs::equivalent(mainExecutable(root), exePath_, error);
    if (!same || error || !files_->canWriteIn(root)) return false;
    std::set<fs::path> folders;
    for (const FileEntry& file : platform.files) {
        if (const std::string why = whyNotReplaceable(root, file.path); !why.empty()) {
            log::warn("Update: {}", why);
            return false;
        }
        folders.insert(nearestFolder(root / file.path));
    }
    // Every new file is staged beside its target (or in folders made below the nearest one there is).
    for (const fs::path& folder : folders) {
        if (folder != root && !files_->canWriteIn(folder)) {
            log::warn("Update: kann nicht schreiben: {}", folder.string());
            return false;
        }
    }
    return true;
}

void Updater::runCheck(bool manual) {
    std::vector<std::uint8_t> manifestBytes;
    std::vector<std::uint8_t> signature;
    std::string message;
    std::optional<Manifest> manifest;
    // The signature is fetched and checked before a byte of the manifest is parsed.
    if (auto e = download(manifestUrl_, kManifestLimit, manifestBytes, cancel_, {}); !e.empty()) {
        message = "Manifest nicht erreichbar: " + e;
    } else if (e = download(manifestUrl_ + ".sig", kSignatureLimit, signature, cancel_, {}); !e.empty()) {
        message = "Signatur nicht erreichbar: " + e;
    } else if (!verify(manifestBytes, asText(signature), publicKey_)) {
        message = "Signatur des Manifests ist ungültig";
    } else {
        std::string error;
        manifest = parseManifest(asText(manifestBytes), &error);
        if (!manifest) message = "Manifest unbrauchbar: " + error;
    }
    if (!message.empty()) {
        log::warn("Update: {}", message);
        const std::lock_guard lock(mutex_);
        status_.state = 6;
        status_.installFailed = false;
        status_.error = message;
        return;
    }

    UpdateStatus next;
    next.manual = manual;
    next.state = 2;
    const auto offered = parseVersion(manifest->version);
    const PlatformEntry* platform = findPlatform(*manifest, platformKey());
    if (offered && *offered > parseVersion(kVersion).value_or(Version{}) && platform != nullptr &&
        !platform->files.empty()) {
        next.state = 3;
        next.version = manifest->version;
        next.date = manifest->date;
        next.changelog = manifest->changelog;
        if (platform->download.starts_with("https://")) {
            next.page = platform->download;
        } else if (manifest->page.starts_with("https://")) {
            next.page = manifest->page;
        } else {
            next.page = productPage();
        }
        next.installable = isInstallable(installRootOf(exePath_), *platform);
        log::info("Update: Version {} verfügbar{}", next.version, next.installable ? "" : " (nur manuell installierbar)");
    }
    const std::lock_guard lock(mutex_);
    manifest_ = std::move(manifest);
    next.checks = status_.checks;
    status_ = std::move(next);
}

void Updater::addBytes(std::uint64_t& counter, std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    counter += bytes;
}

void Updater::failInstall(const std::string& message, const std::vector<StagedFile>& staged) {
    removeStaged(staged, *files_);
    log::warn("Update: {}", message);
    const std::lock_guard lock(mutex_);
    status_.state = 6;
    status_.installFailed = true;
    status_.error = message;
}

// The new file's bytes, by patch when planned (falling back to the whole file) and checked against
// the manifest's size and hash. Returns an error text.
std::string Updater::fetchFile(const FileEntry& file, const UpdateStep& step, const fs::path& target,
                               std::vector<std::uint8_t>& bytes) {
    const Progress progress = [this](std::uint64_t received) { addBytes(status_.doneBytes, received); };
    std::vector<std::uint8_t> packed;
    if (step.patch) {
        std::string error;
        {
            const std::vector<std::uint8_t> old = readWhole(target);
            error = download(resolveUrl(manifestUrl_, step.url), step.limit, packed, cancel_, progress);
            if (error.empty()) error = unpack(packed, old, bytes);
        }
        if (error.empty() && sha512Hex(bytes) != file.sha512) error = "Prüfsumme nach dem Patch stimmt nicht";
        if (error.empty()) return cancel_ ? "abgebrochen" : "";
        log::warn("Update: Patch für {} unbrauchbar ({}), lade die ganze Datei", file.path, error);
        addBytes(status_.totalBytes, file.packed);
    }
    std::string error;
    if (!cancel_) {
        packed.clear();
        error = download(resolveUrl(manifestUrl_, file.url), file.packed, packed, cancel_, progress);
        if (error.empty()) error = unpack(packed, {}, bytes);
        if (error.empty() && (bytes.size() != file.size || sha512Hex(bytes) != file.sha512)) {
            error = "Prüfsumme stimmt nicht";
        }
    }
    if (cancel_) error = "abgebrochen";
    return error;
}

void Updater::runInstall(const Manifest& manifest) {
    const PlatformEntry* platform = findPlatform(manifest, platformKey());
    const fs::path root = installRootOf(exePath_);
    if (platform == nullptr || root.empty()) {
        failInstall("keine Dateien für diese Plattform", {});
        return;
    }
    const std::vector<UpdateStep> plan =
        planUpdate(*platform, [&root](const std::string& path) { return sha512File(root / path); });
    std::uint64_t total = 0;
    for (const UpdateStep& step : plan) total += step.limit;
    {
        const std::lock_guard lock(mutex_);
        status_.totalBytes = total;
    }

    std::vector<StagedFile> staged;
    for (const UpdateStep& step : plan) {
        const FileEntry& file = *step.file;
        const fs::path target = root / file.path;
        if (const std::string why = whyNotReplaceable(root, file.path); !why.empty()) {
            failInstall(why, staged);
            return;
        }
        std::vector<std::uint8_t> bytes;
        if (std::string error = fetchFile(file, step, target, bytes); !error.empty()) {
            failInstall(file.path + ": " + error, staged);
            return;
        }
        std::error_code ignored;
        fs::create_directories(target.parent_path(), ignored);
        if (passesAFolderLink(root, file.path)) {  // planted while the file downloaded
            failInstall(file.path + ": " + std::string(kLinkInPath), staged);
            return;
        }
        fs::path stagedPath = target;
        stagedPath += std::string(kStagedSuffix);
        if (files_->writeFile(stagedPath, bytes)) {
            failInstall("kann nicht schreiben: " + stagedPath.string(), staged);
            return;
        }
        if (file.exec) fs::permissions(stagedPath, fs::perms(0755), fs::perm_options::replace, ignored);
        staged.push_back({file.path, stagedPath});
    }

    if (const std::string error = swapIn(root, staged, *files_); !error.empty()) {
        failInstall(error, staged);
        return;
    }
    log::info("Update auf {} installiert ({} Dateien)", manifest.version, staged.size());
    const std::lock_guard lock(mutex_);
    status_.state = 5;
}

}  // namespace velm::update

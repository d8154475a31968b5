#include "update/Swap.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string_view>

#include "core/Log.h"

namespace velm::update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBackup = ".vl-old";
constexpr std::string_view kStaged = ".vl-new";
constexpr int kBackupDigits = 9;

// One swapped file: its path and the suffix of its backup, empty when it had no old version.
struct SwapEntry {
    std::string path;
    std::string backup;
};

// Whether a name exists in its folder, a symbolic link (even a dangling one) counting as itself.
bool linkExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Whether two names are the same entry: the same file, or the same symbolic link (a hard link of a link
// is the link itself, not the file it points to).
bool sameEntry(const fs::path& a, const fs::path& b) {
    struct stat first {};
    struct stat second {};
    return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

fs::path withSuffix(const fs::path& path, std::string_view suffix) {
    fs::path result = path;
    result += std::string(suffix);
    return result;
}

// A free backup name for the target: ".vl-old", else ".vl-old1" to ".vl-old9" (the last one anyway).
std::string freeBackupSuffix(const fs::path& target, FileLayer& layer) {
    std::string suffix(kBackup);
    for (int digit = 0; digit <= kBackupDigits; ++digit) {
        suffix = std::string(kBackup) + (digit == 0 ? "" : std::to_string(digit));
        const fs::path backup = withSuffix(target, suffix);
        layer.remove(backup);
        if (!linkExists(backup)) break;
    }
    return suffix;
}

std::string recordText(const std::vector<SwapEntry>& entries) {
    std::string text;
    for (const SwapEntry& entry : entries) text += entry.path + '\t' + entry.backup + '\n';
    return text;
}

std::vector<SwapEntry> readRecord(const fs::path& path) {
    std::vector<SwapEntry> entries;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return entries;
}

// Back to the old file: its backup is renamed over the target (never leaving a gap); a file that
// was new is removed. Safe to repeat, and right for entries whose swap never began.
void rollBack(const fs::path& root, const std::vector<SwapEntry>& entries, FileLayer& layer) {
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const fs::path target = root / entry->path;
        if (entry->backup.empty()) {
            layer.remove(target);
            continue;
        }
        const fs::path backup = withSuffix(target, entry->backup);
        if (!linkExists(backup)) continue;
        if (sameEntry(backup, target)) {
            layer.remove(backup);  // linked, but the new file never arrived
        } else {
            layer.rename(backup, target);
        }
    }
}

std::error_code writeRecord(const fs::path& root, const std::vector<SwapEntry>& entries, FileLayer& layer) {
    const std::string text = recordText(entries);
    const fs::path temporary = withSuffix(root / kSwapRecord, ".tmp");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (auto error = layer.writeFile(temporary, {bytes, text.size()})) return error;
    return layer.rename(temporary, root / kSwapRecord);
}

bool isLeftover(const std::string& name) {
    return name.ends_with(kStaged) || name.find(kBackup) != std::string::npos;
}

}  // namespace

std::string swapIn(const fs::path& root, const std::vector<StagedFile>& files, FileLayer& layer) {
    std::vector<SwapEntry> entries;
    for (const StagedFile& file : files) {
        const fs::path target = root / file.path;
        entries.push_back({file.path, linkExists(target) ? freeBackupSuffix(target, layer) : std::string()});
    }
    if (const auto error = writeRecord(root, entries, layer)) {
        layer.remove(withSuffix(root / kSwapRecord, ".tmp"));
        return "kann nicht schreiben: " + (root / kSwapRecord).string();
    }

    std::vector<SwapEntry> done;
    std::string message;
    for (std::size_t i = 0; i < files.size() && message.empty(); ++i) {
        const fs::path target = root / entries[i].path;
        const std::string name = target.filename().string();
        const fs::path backup = withSuffix(target, entries[i].backup);
        if (!entries[i].backup.empty()) {
            if (const auto error = layer.link(target, backup)) {
                message = "kann " + name + " nicht ersetzen: " + error.message();
                break;
            }
        }
        if (layer.rename(files[i].staged, target)) {
            if (!entries[i].backup.empty()) layer.remove(backup);
            message = "kann " + name + " nicht ablegen";
            break;
        }
        done.push_back(entries[i]);
    }
    if (!message.empty()) {
        rollBack(root, done, layer);
    }
    // Removing the record commits: from here on the next start keeps whatever is installed.
    layer.remove(root / kSwapRecord);
    for (const SwapEntry& entry : done) {
        if (!message.empty() || entry.backup.empty()) continue;
        layer.remove(withSuffix(root / entry.path, entry.backup));
    }
    return message;
}

void cleanUpInstallFolder(const fs::path& root, FileLayer& layer) {
    if (root.empty()) return;
    const fs::path record = root / kSwapRecord;
    if (linkExists(record)) {
        rollBack(root, readRecord(record), layer);
        layer.remove(record);
    }
    layer.remove(withSuffix(record, ".tmp"));

    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        // A backup of a version link is a link itself, perhaps a dangling one.
        const bool fileOrLink = it->is_symlink(error) || it->is_regular_file(error);
        if (fileOrLink && isLeftover(it->path().filename().string())) found.push_back(it->path());
    }
    for (const fs::path& path : found) {
        const std::string name = path.filename().string();
        if (const std::size_t at = name.rfind(kBackup); at != std::string::npos) {
            const fs::path target = path.parent_path() / name.substr(0, at);
            if (!linkExists(target) && !name.substr(0, at).empty()) {
                // The only copy of an installed file: put it back rather than delete it.
                if (!layer.rename(path, target)) log::info("Update-Sicherung zurückgelegt: {}", name);
                continue;
            }
        }
        if (!layer.remove(path) && !linkExists(path)) log::info("Update-Rest entfernt: {}", name);
    }
}

}  // namespace velm::update

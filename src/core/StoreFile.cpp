/*
 * Reads store files and, when one is unusable, moves it out of the way and remembers that for the
 * toast and for later saves. readStoreFile passes failures to setStoreAside, which logs them and
 * records them through addNotice. Notices wait until takeStoreNotices drains them, while protected
 * paths stay listed until the process ends. Both lists sit behind one mutex. A store has to be
 * loaded before its first save, because only the load can mark it as protected.
 */
#include "core/StoreFile.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/FileRead.h"
#include "core/I18n.h"
#include "core/Log.h"
#include "core/ReplaceFile.h"

namespace velm {
namespace {

constexpr std::size_t kMaxNotices = 16;  // a run has a handful of stores, each read once

struct StoreIncidents {
    std::mutex mutex;
    std::vector<std::filesystem::path> protectedFiles;  // lexically normal
    std::vector<StoreNotice> notices;                   // not yet taken
};

// The local static is built on first use, which C++ makes safe even when several threads arrive
// together.
StoreIncidents& incidents() {
    static StoreIncidents shared;
    return shared;
}

void addNotice(StoreNotice notice) {
    StoreIncidents& shared = incidents();
    std::lock_guard lock(shared.mutex);
    // An empty copy means the file could not be moved. This comes before the cap below, so a 17th
    // waiting notice is dropped but its file is still protected, and before the move that empties
    // notice.
    if (notice.copy.empty()) shared.protectedFiles.push_back(notice.file.lexically_normal());
    if (shared.notices.size() < kMaxNotices) shared.notices.push_back(std::move(notice));
}

}  // namespace

StoreText readStoreFile(const std::filesystem::path& path, std::size_t maxBytes, std::string_view what) {
    removeStaleTemporaries(path);
    FileContent content = readRegularFile(path, maxBytes);
    if (content.ok()) return StoreText{true, std::move(content.bytes)};
    if (content.status == FileReadStatus::NotRegular) {
        log::warn("{} nicht lesbar ({}): {}", what, describeReadFailure(content, maxBytes), path.string());
    } else if (content.status != FileReadStatus::Missing) {
        setStoreAside(path, what, describeReadFailure(content, maxBytes));
    }
    return {};
}

bool setStoreAside(const std::filesystem::path& path, std::string_view what, std::string_view reason) {
    if (const auto copy = keepAside(path)) {
        log::warn("{} unbrauchbar ({}), aufbewahrt als {}", what, reason, copy->string());
        addNotice({std::string(what), path, *copy});
        return true;
    }
    // Fetched before logging, since the log call may itself change errno.
    const std::string cause = std::generic_category().message(errno);
    log::warn("{} unbrauchbar ({}) und nicht beiseitezulegen ({}); die Datei bleibt in diesem Lauf unverändert: {}",
              what, reason, cause, path.string());
    addNotice({std::string(what), path, {}});
    return false;
}

bool storeProtected(const std::filesystem::path& path) {
    // The same normal form as in addNotice, so "data/./a.ini" finds "data/a.ini". It works on the
    // text alone: a relative and an absolute spelling of one file do not match.
    const std::filesystem::path key = path.lexically_normal();
    StoreIncidents& shared = incidents();
    std::lock_guard lock(shared.mutex);
    return std::find(shared.protectedFiles.begin(), shared.protectedFiles.end(), key) != shared.protectedFiles.end();
}

std::vector<StoreNotice> takeStoreNotices() {
    StoreIncidents& shared = incidents();
    std::lock_guard lock(shared.mutex);
    // Takes the list and leaves an empty one under the same lock, so no notice is returned twice
    // and the cap counts from zero again.
    return std::exchange(shared.notices, {});
}

std::string storeNoticeToast(const std::vector<StoreNotice>& notices) {
    std::string toast;
    for (const StoreNotice& notice : notices) {
        if (!toast.empty()) toast += '\n';
        // `what` is one of the stores' names, a German text of the translation table.
        const char* what = i18n::tr(notice.what.c_str());
        if (!notice.copy.empty()) {
            // The format string is looked up at run time, so fmt cannot check it while compiling;
            // a translation must suit these two arguments.
            toast += fmt::format(fmt::runtime(i18n::tr("{} unbrauchbar, aufbewahrt als {}")), what,
                                 notice.copy.filename().string());
        } else {
            toast += fmt::format(fmt::runtime(i18n::tr("{} unbrauchbar und nicht beiseitezulegen: {} bleibt in "
                                                       "diesem Lauf unverändert")),
                                 what, notice.file.filename().string());
        }
    }
    return toast;
}

}  // namespace velm

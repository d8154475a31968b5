#include "core/StoreFile.h"

#include "core/FileRead.h"
#include "core/Log.h"
#include "core/ReplaceFile.h"

namespace velm {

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

void setStoreAside(const std::filesystem::path& path, std::string_view what, std::string_view reason) {
    if (const auto bad = keepAside(path)) {
        log::warn("{} unbrauchbar ({}), aufbewahrt als {}", what, reason, bad->string());
        return;
    }
    log::warn("{} unbrauchbar ({}) und nicht beiseitezulegen: {}", what, reason, path.string());
}

}  // namespace velm

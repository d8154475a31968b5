// Version texts and the changelog Markdown on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/Changelog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    velm::parseVersion(text);
    velm::stripMarkdown(text);
    for (const auto& release : velm::parseChangelog(text)) velm::parseVersion(release.version);
    return 0;
}

/*
 * Finds a resource by exact path in a linear scan; the span views the table's own bytes and is
 * empty without a match.
 */
#include "render/Resources.h"

namespace velm {

std::span<const std::uint8_t> findResource(ResourceTable table, std::string_view path) {
    for (const ResourceEntry& entry : table) {
        if (std::string_view(entry.name, entry.nameLength) == path) {
            return {entry.data, entry.size};
        }
    }
    return {};
}

std::span<const std::uint8_t> findResource(std::string_view path) {
    return findResource(kEntries, path);
}

}  // namespace velm

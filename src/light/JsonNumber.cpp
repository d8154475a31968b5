/*
 * Tests pointer, type and finiteness in that order, then truncates before the range check, so
 * 2147483647.9 still gives 2147483647 while 2147483648 gives nothing.
 */
#include "light/JsonNumber.h"

#include <cmath>
#include <limits>

namespace velm::light {

std::optional<int> intOf(const json::Value* value) {
    if (value == nullptr || value->type != json::Type::Number || !std::isfinite(value->number)) return std::nullopt;
    const double truncated = std::trunc(value->number);
    if (truncated < static_cast<double>(std::numeric_limits<int>::min()) ||
        truncated > static_cast<double>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return static_cast<int>(truncated);
}

}  // namespace velm::light

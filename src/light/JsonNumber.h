// Numbers of device answers read as integers: a JSON number is a double of any size, and turning one
// outside the int range into an int is undefined, so the range is checked first.
#pragma once

#include <optional>

#include "core/Json.h"

namespace velm::light {

// The value truncated toward zero when it is a finite number within the int range; else nothing
// (a missing member, another type and an absurd number all count as absent).
std::optional<int> intOf(const json::Value* value);

}  // namespace velm::light

// The program's version: shown in the usage text and the first log line, compared by the updater.
#pragma once

#include <string_view>

namespace velm {

inline constexpr std::string_view kVersion = "1.7.0";

}  // namespace velm

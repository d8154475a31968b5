// The program's version and web page: shown in the usage text and the first log line, compared by the
// updater, sent in the user agent.
#pragma once

#include <string_view>

namespace velm {

inline constexpr std::string_view kVersion = "1.7.0";

// The product's web page, named in the user agent of every outgoing request.
inline constexpr std::string_view kProductPage = "https://velmoria.app";

}  // namespace velm

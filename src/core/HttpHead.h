// Reading the header lines of a raw HTTP head (the bytes before the blank line), shared by the LAN
// server and the LAN client.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velm::net {

// True when both texts are equal, ignoring the case of ASCII letters.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// The text with the ASCII letters in lower case.
std::string lowerAscii(std::string_view text);

// The values of every header line named `name` (compared ignoring ASCII case), in order, without
// surrounding blanks and tabs. The first line of the head (request or status line) is no header.
std::vector<std::string_view> headerValues(std::string_view head, std::string_view name);

}  // namespace velm::net

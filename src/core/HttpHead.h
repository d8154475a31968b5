// Reading the header lines of a raw HTTP head (the bytes before the blank line), shared by the LAN
// server and the LAN client.
#pragma once

#include <cstddef>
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

// What a head's Content-Length lines announce: nothing, a length (values beyond `cap` read as
// cap + 1, which is all a reader with that cap needs), or something unusable: not decimal digits, or
// lines that contradict each other, which leaves no safe way to find the body's end.
struct BodyLength {
    enum class Kind { Absent, Given, Bad };
    Kind kind = Kind::Absent;
    size_t bytes = 0;
};
BodyLength announcedLength(std::string_view head, size_t cap);

}  // namespace velm::net

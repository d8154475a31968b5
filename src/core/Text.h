// Text helpers for input of unknown origin: tags and playlists in unknown encodings, stream titles,
// and values that go into web addresses. Pure functions of their input; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velm::text {

// One character of UTF-8 text: its code point and the bytes its sequence takes.
struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 0;
};

// The character whose sequence starts at text[at], when it is valid UTF-8: none for a stray
// continuation byte, a lead byte that cannot start a sequence, a cut-off or broken sequence, an
// overlong form, a surrogate or a value above U+10FFFF. The one check every reader of outside text
// uses, so that no byte sequence is valid for one of them and invalid for another.
std::optional<Utf8Char> utf8CharAt(std::string_view text, std::size_t at);

// The UTF-8 sequence of a code point (a surrogate or a value above U+10FFFF gives U+FFFD's).
void appendUtf8(std::string& out, char32_t code);

// Every byte read as ISO 8859-1, returned as UTF-8.
std::string latin1ToUtf8(std::string_view latin1);

// Whether the input is valid UTF-8 throughout (utf8CharAt accepts every sequence of it).
bool isValidUtf8(std::string_view input);

// The input unchanged when it is valid UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF); otherwise the whole input read as Latin-1.
std::string ensureUtf8(std::string_view input);

// Percent-encoding for a URL query value or path segment: only A-Z, a-z, 0-9 and "-._~" stay,
// a space becomes %20.
std::string urlEncode(std::string_view input);

// The input without leading and trailing space, tab, line feed and carriage return (a view into it).
std::string_view trim(std::string_view input);

// The text as one line for a place that shows one: every run of line breaks and other control
// characters (C0 and C1 controls, DEL, the line and paragraph separators U+2028 and U+2029) becomes
// one space; every other byte stays as it is.
std::string oneLine(std::string_view input);

// The local path a "file:" URL names ("file:///a%20b" and "file://localhost/a%20b" give "/a b"),
// percent codes decoded to their bytes. None for another scheme or host, a relative path, or an
// encoded '/' or NUL byte, which no file name can hold.
std::optional<std::string> fileUrlPath(std::string_view url);

// A file path as one line of a list file (a queue, an index): the path itself, or a "file://" URL
// when its bytes would not come back as that line (a line feed or carriage return, a blank at either
// end, a leading "#" or "file:"). None for such a path when it is relative, which no URL can name.
std::optional<std::string> pathLine(std::string_view path);

// The path a line made by pathLine names: the path of a "file:" URL, else the line itself.
std::string linePath(std::string_view line);

}  // namespace velm::text

// Single-line texts that must fit: cut at a UTF-8 character boundary, never inside a sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velm::ui {

// The longest start of the text of at most maxBytes bytes that ends on a character boundary.
std::string_view cutToBytes(std::string_view text, std::size_t maxBytes);

// The text formatted from a printf pattern with one text argument, cut like cutToBytes to fit a
// buffer of bufferBytes (the terminating zero included), as a label of fixed size is.
std::string formatLabel(const char* pattern, std::string_view argument, std::size_t bufferBytes);

// The text when it is at most `width` pixels wide in the current font at fontSize; otherwise its
// last characters (then trailing spaces) removed until the rest plus "…" fits, or "…" alone.
std::string fitText(std::string_view text, float fontSize, float width);

}  // namespace velm::ui

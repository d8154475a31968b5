// A small JSON reader for the answers of web services, devices, the relay and the update manifest:
// one call turns a whole text into a tree of plain values, or gives nothing when the text is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm::json {

enum class Type : std::int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct Member;

// Only the field of the value's kind is filled; the others stay empty or zero.
struct Value {
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;             // decoded UTF-8 bytes of a String
    std::vector<Value> items;     // elements of an Array
    std::vector<Member> members;  // members of an Object, in document order, duplicates kept

    // The value of the first member whose key equals key byte for byte; null when there is none
    // or this is not an object.
    const Value* find(std::string_view key) const;

    // The text of the first member with this key when it is a string, else the fallback. The view
    // stays valid while this value lives.
    std::string_view stringOr(std::string_view key, std::string_view fallback) const;
};

struct Member {
    std::string key;
    Value value;
};

// What one parse may build. Every value takes about 100 bytes of memory however short its text is
// ("0," is two bytes), so an answer of tiny values would cost some 50 times its size: each caller
// allows what a real answer of its service holds, with room to spare, and a text that needs more is
// refused like a syntax error. A string takes about the memory of its text (twice that for Latin-1
// bytes), so the caller's byte limit bounds what strings cost.
struct Limits {
    std::size_t maxValues = 65536;  // values in the tree: the top value, every element and member
    int maxDepth = 64;              // containers a value may sit in below the top value
};

// The tree of the whole text, or nothing. Every decoded string is UTF-8 without NUL bytes: an
// escaped NUL and an escaped surrogate without its partner become U+FFFD; control characters must
// be escaped (RFC 8259); raw bytes that are not UTF-8 are read as Latin-1, byte by byte, for the
// devices that still send it.
std::optional<Value> parse(std::string_view text, const Limits& limits = {});

// parse for a web service's answer, which must be UTF-8 as JSON is: other bytes mean a damaged,
// foreign or compressed body, which must not pass for an answer.
std::optional<Value> parseAnswer(std::string_view text, const Limits& limits);

// parseAnswer whose top value must also be of the kind the service sends (an object, an array …):
// anything else is no answer either, and is refused from its first character.
std::optional<Value> parseAnswer(std::string_view text, Type kind, const Limits& limits);

// Logs once that a service's answer was no usable answer: its size, none of its bytes (they may be
// anything, even a decompression bomb's output).
void logUnusableAnswer(std::string_view service, std::string_view body);

}  // namespace velm::json

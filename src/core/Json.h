// A small JSON reader for the answers of web services, devices, the relay and the update manifest:
// one call turns a whole text into a tree of plain values, or gives nothing when the text is refused.
#pragma once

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

// The tree of the whole text (containers nest at most 64 deep below the top value), or nothing.
std::optional<Value> parse(std::string_view text);

// parse for a web service's answer, which must also be valid UTF-8 as JSON is: other bytes mean a
// damaged, foreign or compressed body, which must not pass for an answer.
std::optional<Value> parseAnswer(std::string_view text);

// parseAnswer whose top value must also be of the kind the service sends (an object, an array …):
// anything else is no answer either.
std::optional<Value> parseAnswer(std::string_view text, Type kind);

}  // namespace velm::json

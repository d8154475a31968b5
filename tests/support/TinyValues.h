// JSON texts made of the cheapest values a reader can be sent ("0," is two bytes, each value it
// builds about a hundred): what a hostile server answers to make a reader take far more memory and
// time than its byte limit suggests. Each text is valid JSON of about the given length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velm::test {

struct TinyValueAnswer {
    std::string name;
    std::string body;
};

// `open`, then `element` repeated with commas until the text is about `bytes` long, then `close`.
inline std::string repeated(std::string_view open, std::string_view element, std::string_view close, std::size_t bytes) {
    std::string text(open);
    text.reserve(bytes + element.size() + close.size() + 1);
    text += element;
    while (text.size() + element.size() + 1 + close.size() <= bytes) {
        text += ',';
        text += element;
    }
    return text + std::string(close);
}

// The shapes of tiny values as a top-level object (`object`) or array, each about `bytes` long.
inline std::vector<TinyValueAnswer> tinyValueAnswers(std::size_t bytes, bool object) {
    const std::string_view open = object ? "{\"list\":[" : "[";
    const std::string_view close = object ? "]}" : "]";
    std::vector<TinyValueAnswer> answers;
    for (const std::string_view element : {"0", "null", "\"\"", "[]", "{}"})
        answers.push_back({"tiny values " + std::string(element), repeated(open, element, close, bytes)});
    answers.push_back({"empty members", object ? repeated("{", "\"\":0", "}", bytes) : repeated("[{", "\"\":0", "}]", bytes)});
    return answers;
}

}  // namespace velm::test

#include "core/Json.h"

#include "core/HexDigit.h"
#include "core/Log.h"
#include "core/Number.h"
#include "core/Text.h"

namespace velm::json {
namespace {

constexpr std::string_view kNumberChars = "+-0123456789.eE";
constexpr char32_t kReplacement = 0xFFFD;  // for an escaped NUL and for a surrogate without its partner

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// How a string's raw bytes that are not UTF-8 are taken.
enum class RawBytes { Refused, Latin1 };

class Parser {
public:
    Parser(std::string_view text, const Limits& limits, RawBytes rawBytes)
        : text_(text), limits_(limits), rawBytes_(rawBytes) {}

    std::optional<Value> parseDocument() {
        Value value;
        if (!readValue(value, 0)) return std::nullopt;
        skipWhiteSpace();
        if (pos_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skipWhiteSpace() {
        while (!atEnd() && isWhiteSpace(peek())) ++pos_;
    }

    bool readValue(Value& value, int depth) {
        if (depth > limits_.maxDepth || ++values_ > limits_.maxValues) return false;
        skipWhiteSpace();
        if (atEnd()) return false;
        switch (peek()) {
            case '"': value.type = Type::String; return readString(value.text);
            case '[': value.type = Type::Array; return readArray(value, depth);
            case '{': value.type = Type::Object; return readObject(value, depth);
            default: break;
        }
        if (readLiteral(value)) return true;
        return readNumber(value);
    }

    bool readArray(Value& value, int depth) {
        ++pos_;
        skipWhiteSpace();
        if (!atEnd() && peek() == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            Value& item = value.items.emplace_back();
            if (!readValue(item, depth + 1)) return false;
            skipWhiteSpace();
            if (atEnd()) return false;
            if (peek() != ',') break;
            ++pos_;
        }
        if (peek() != ']') return false;
        ++pos_;
        return true;
    }

    bool readObject(Value& value, int depth) {
        ++pos_;
        skipWhiteSpace();
        if (!atEnd() && peek() == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            skipWhiteSpace();
            if (atEnd() || peek() != '"') return false;
            Member& member = value.members.emplace_back();
            if (!readString(member.key)) return false;
            skipWhiteSpace();
            if (atEnd() || peek() != ':') return false;
            ++pos_;
            if (!readValue(member.value, depth + 1)) return false;
            skipWhiteSpace();
            if (atEnd()) return false;
            if (peek() != ',') break;
            ++pos_;
        }
        if (peek() != '}') return false;
        ++pos_;
        return true;
    }

    bool readLiteral(Value& value) {
        const std::string_view rest = text_.substr(pos_);
        if (rest.size() < 4) return false;
        if (rest.starts_with("true")) {
            value.type = Type::Bool;
            value.boolean = true;
            pos_ += 4;
        } else if (rest.starts_with("false")) {
            value.type = Type::Bool;
            pos_ += 5;
        } else if (rest.starts_with("null")) {
            value.type = Type::Null;
            pos_ += 4;
        } else {
            return false;
        }
        return true;
    }

    bool readNumber(Value& value) {
        const size_t start = pos_;
        while (!atEnd() && kNumberChars.find(peek()) != std::string_view::npos) ++pos_;
        if (pos_ == start) return false;
        double number = 0;
        if (!parseNumber(text_.substr(start, pos_ - start), number)) return false;
        value.type = Type::Number;
        value.number = number;
        return true;
    }

    bool readHex4(std::uint32_t& unit) {
        if (text_.size() - pos_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(text_[pos_ + i]);
            if (digit < 0) return false;
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        pos_ += 4;
        return true;
    }

    // After "\u": one code unit, or a surrogate pair when a high surrogate is followed by "\u". A
    // surrogate without its partner and an escaped NUL become U+FFFD, so that every decoded string
    // is UTF-8 that a C string or a UTF-8 check downstream takes whole.
    bool readUnicodeEscape(std::string& out) {
        std::uint32_t unit = 0;
        if (!readHex4(unit)) return false;
        if (!isHighSurrogate(unit) || text_.substr(pos_, 2) != "\\u") {
            text::appendUtf8(out, unit == 0 ? kReplacement : unit);  // a lone surrogate gives U+FFFD too
            return true;
        }
        pos_ += 2;
        std::uint32_t low = 0;
        if (!readHex4(low) || !isLowSurrogate(low)) return false;
        text::appendUtf8(out, 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00));
        return true;
    }

    bool readEscape(std::string& out) {
        if (atEnd()) return false;
        const char c = text_[pos_++];
        switch (c) {
            case '"':
            case '/':
            case '\\': out.push_back(c); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': return readUnicodeEscape(out);
            default: return false;
        }
    }

    // A byte of 0x80 or more: a whole UTF-8 sequence is copied; any other byte is refused, or read
    // as Latin-1 where the caller reads devices that may still send it.
    bool readRawCharacter(std::string& out) {
        if (const std::optional<text::Utf8Char> character = text::utf8CharAt(text_, pos_)) {
            out.append(text_.substr(pos_, character->length));
            pos_ += character->length;
            return true;
        }
        if (rawBytes_ == RawBytes::Refused) return false;
        text::appendUtf8(out, static_cast<unsigned char>(text_[pos_++]));
        return true;
    }

    // Where the string starting at `from` (after its opening quote) ends: its closing quote, or npos.
    std::size_t closingQuote(std::size_t from) const {
        for (std::size_t i = from; i < text_.size(); ++i) {
            if (text_[i] == '\\') {
                ++i;
            } else if (text_[i] == '"') {
                return i;
            }
        }
        return std::string_view::npos;
    }

    bool readString(std::string& out) {
        ++pos_;  // the opening quote
        // Decoded, a string is no longer than its text (but for Latin-1 bytes): one allocation of that
        // size, where growing it byte by byte would take up to three times as much for a while.
        if (const std::size_t end = closingQuote(pos_); end != std::string_view::npos) out.reserve(end - pos_);
        while (!atEnd()) {
            const char c = peek();
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x80) {
                if (!readRawCharacter(out)) return false;
                continue;
            }
            ++pos_;
            if (c == '"') return true;
            if (byte < 0x20) return false;  // control characters travel escaped only
            if (c != '\\') {
                out.push_back(c);
            } else if (!readEscape(out)) {
                return false;
            }
        }
        return false;
    }

    std::string_view text_;
    const Limits& limits_;
    RawBytes rawBytes_;
    size_t pos_ = 0;
    std::size_t values_ = 0;
};

// The character a text of that kind must start with (after white space), 0 for any.
char openingOf(Type kind) {
    switch (kind) {
        case Type::Object: return '{';
        case Type::Array: return '[';
        case Type::String: return '"';
        default: return 0;
    }
}

}  // namespace

const Value* Value::find(std::string_view key) const {
    for (const Member& member : members) {
        if (member.key == key) return &member.value;
    }
    return nullptr;
}

std::string_view Value::stringOr(std::string_view key, std::string_view fallback) const {
    const Value* value = find(key);
    return value != nullptr && value->type == Type::String ? std::string_view(value->text) : fallback;
}

std::optional<Value> parse(std::string_view text, const Limits& limits) {
    return Parser(text, limits, RawBytes::Latin1).parseDocument();
}

std::optional<Value> parseAnswer(std::string_view text, const Limits& limits) {
    return Parser(text, limits, RawBytes::Refused).parseDocument();
}

std::optional<Value> parseAnswer(std::string_view text, Type kind, const Limits& limits) {
    // A text of another kind is refused before a single value of it is built.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const char opening = openingOf(kind);
    if (opening != 0 && (first == std::string_view::npos || text[first] != opening)) return std::nullopt;
    std::optional<Value> value = parseAnswer(text, limits);
    if (!value || value->type != kind) return std::nullopt;
    return value;
}

void logUnusableAnswer(std::string_view service, std::string_view body) {
    log::warn("{}: unbrauchbare Antwort ({} Bytes)", service, body.size());
}

}  // namespace velm::json

#include "core/Json.h"

#include "core/HexDigit.h"
#include "core/Number.h"
#include "core/Text.h"

namespace velm::json {
namespace {

constexpr int kMaxDepth = 64;
constexpr std::string_view kNumberChars = "+-0123456789.eE";

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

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
        if (depth > kMaxDepth) return false;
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

    // After "\u": one code unit, or a surrogate pair when a high surrogate is followed by "\u".
    bool readUnicodeEscape(std::string& out) {
        std::uint32_t unit = 0;
        if (!readHex4(unit)) return false;
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (!high || text_.substr(pos_, 2) != "\\u") {
            appendUtf8(out, unit);
            return true;
        }
        pos_ += 2;
        std::uint32_t low = 0;
        if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
        appendUtf8(out, 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00));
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

    bool readString(std::string& out) {
        ++pos_;  // the opening quote
        while (!atEnd()) {
            const char c = text_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                out.push_back(c);
            } else if (!readEscape(out)) {
                return false;
            }
        }
        return false;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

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

std::optional<Value> parse(std::string_view text) { return Parser(text).parseDocument(); }

std::optional<Value> parseAnswer(std::string_view text) {
    if (!text::isValidUtf8(text)) return std::nullopt;
    return parse(text);
}

std::optional<Value> parseAnswer(std::string_view text, Type kind) {
    std::optional<Value> value = parseAnswer(text);
    if (!value || value->type != kind) return std::nullopt;
    return value;
}

}  // namespace velm::json

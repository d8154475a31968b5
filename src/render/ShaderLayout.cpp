/*
 * Rewrites GLSL text in single forward passes over the characters, without a real parser. One
 * entry point lifts binding and location numbers out of uniform declarations and returns them
 * beside the cleaned text. The other two share a token-replacing pass that turns a compute main
 * over particles[] into a callable step body; they differ in whether the invocation index is
 * replaced and in whether a shader reading just its own particle gives a result. No state is kept
 * between calls.
 */
#include "render/ShaderLayout.h"

#include <charconv>
#include <optional>

namespace velm {
namespace {

constexpr std::string_view kLayout = "layout";
constexpr std::string_view kUniform = "uniform";
constexpr std::string_view kInvocation = "gl_GlobalInvocationID.x";
// gl_VertexID is an int while the compute index is a uint, so the cast keeps the type of the
// surrounding expression.
constexpr std::string_view kInvocationVertex = "uint(gl_VertexID)";
constexpr std::string_view kMain = "void main(";
constexpr std::string_view kSimMain = "void simMain(";
constexpr std::string_view kParticles = "particles";

bool isIdent(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Looks just at the character before pos; whoever matches a word must check its end separately.
bool atBoundary(std::string_view text, std::size_t pos) {
    return pos == 0 || !isIdent(text[pos - 1]);
}

std::size_t skipSpace(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    return pos;
}

std::size_t wordEnd(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isIdent(text[pos])) ++pos;
    return pos;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// A decimal int at the start of the text, -1 when it does not start with a number.
int leadingInt(std::string_view text) {
    // from_chars leaves value alone when there is no number and reports overflow through ec, so
    // both end in -1. Text after the digits is ignored: "3u" gives 3. Leading blanks are not
    // skipped, hence the trim in the caller.
    int value = -1;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() ? value : -1;
}

// A uniform declaration with a layout qualifier starting at pos ("layout" at a token boundary).
struct Qualifier {
    std::size_t open = 0;         // index of "("
    std::size_t close = 0;        // index of the first ")" after it
    std::size_t uniformAt = 0;    // index of "uniform"
};

std::optional<Qualifier> matchUniformQualifier(std::string_view text, std::size_t pos) {
    if (text.substr(pos, kLayout.size()) != kLayout || !atBoundary(text, pos)) return std::nullopt;
    std::size_t at = pos + kLayout.size();
    if (at < text.size() && isIdent(text[at])) return std::nullopt;
    at = skipSpace(text, at);
    if (at >= text.size() || text[at] != '(') return std::nullopt;
    Qualifier q;
    q.open = at;
    q.close = text.find(')', at + 1);
    if (q.close == std::string_view::npos) return std::nullopt;
    const std::size_t word = skipSpace(text, q.close + 1);
    // Comparing the length as well rules out "uniforms". Qualifiers on in, out or buffer
    // declarations fail here and stay in the text as they are.
    if (wordEnd(text, word) - word != kUniform.size() || text.substr(word, kUniform.size()) != kUniform) {
        return std::nullopt;
    }
    q.uniformAt = word;
    return q;
}

// Splits the qualifier list, keeps the entries other than binding and location (trimmed) and
// returns the binding and location found (-1 when absent).
void splitEntries(std::string_view list, std::vector<std::string_view>& kept, int& binding, int& location) {
    std::size_t start = 0;
    // With <= an empty list or a trailing comma still yields one last empty entry, which is
    // skipped; the final entry sets start to size + 1 and ends the loop.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        const std::string_view entry = trim(list.substr(start, comma - start));
        start = comma + 1;
        if (entry.empty()) continue;
        const std::size_t eq = entry.find('=');
        const std::string_view key = eq == std::string_view::npos ? entry : trim(entry.substr(0, eq));
        // Entries without "=", such as std140, get -1 and are kept by name; "binding = 3" gives
        // key "binding" and value 3.
        const int value = eq == std::string_view::npos ? -1 : leadingInt(trim(entry.substr(eq + 1)));
        if (key == "binding") {
            binding = value;
        } else if (key == "location") {
            location = value;
        } else {
            kept.push_back(entry);
        }
    }
}

// Reads what follows "uniform": the kind and name of the declared uniform, sampler or block.
ShaderBinding readDeclaration(std::string_view text, std::size_t afterUniform, int binding, int location) {
    std::size_t at = skipSpace(text, afterUniform);
    const std::size_t typeEnd = wordEnd(text, at);
    const std::string_view type = text.substr(at, typeEnd - at);
    at = skipSpace(text, typeEnd);
    ShaderBinding result;
    // A brace straight after the first word means a block, so that word is the block's name:
    // "uniform Sim {" gives kind 2 and name "Sim".
    if (at < text.size() && text[at] == '{') {
        result.kind = 2;
        result.name = std::string(type);
        result.value = binding;
        return result;
    }
    const std::size_t nameEnd = wordEnd(text, at);
    result.name = std::string(text.substr(at, nameEnd - at));
    // Searching anywhere in the word also catches isampler2D and usampler2D.
    const bool sampler = type.size() >= 7 && type.find("sampler") != std::string_view::npos;
    result.kind = sampler ? 1 : 0;
    // A sampler takes its binding and a plain uniform its location; the number of the other sort
    // is dropped.
    result.value = sampler ? binding : location;
    return result;
}

// Copies a comment starting at pos unchanged and returns the position after it (pos when none).
std::size_t copyComment(std::string_view text, std::size_t pos, std::string& out) {
    if (text.substr(pos, 2) == "//") {
        // Stops before the newline, which the caller's loop copies; a comment on the last line
        // runs to the end of the text.
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        out.append(text.substr(pos, end - pos));
        return end;
    }
    if (text.substr(pos, 2) == "/*") {
        std::size_t end = text.find("*/", pos + 2);
        end = end == std::string_view::npos ? text.size() : end + 2;
        out.append(text.substr(pos, end - pos));
        return end;
    }
    return pos;
}

// The index of the "]" matching the "[" at open, counting nested brackets; npos when unmatched.
std::size_t matchingBracket(std::string_view text, std::size_t open) {
    // In "[a[0] + 1]" the depth goes 1, 2, 1, 0, so the last bracket is returned and not the
    // first.
    int depth = 0;
    for (std::size_t at = open; at < text.size(); ++at) {
        if (text[at] == '[') ++depth;
        if (text[at] == ']' && --depth == 0) return at;
    }
    return std::string_view::npos;
}

}  // namespace

ShaderLayout extractShaderLayout(std::string_view source) {
    ShaderLayout result;
    result.source.reserve(source.size());
    std::size_t pos = 0;
    while (pos < source.size()) {
        // Comments are tried first, so a qualifier inside one is copied and not recorded.
        const std::size_t afterComment = copyComment(source, pos, result.source);
        if (afterComment != pos) {
            pos = afterComment;
            continue;
        }
        const std::optional<Qualifier> q = matchUniformQualifier(source, pos);
        if (!q) {
            result.source.push_back(source[pos++]);
            continue;
        }
        std::vector<std::string_view> kept;
        int binding = -1;
        int location = -1;
        splitEntries(source.substr(q->open + 1, q->close - q->open - 1), kept, binding, location);
        ShaderBinding declared = readDeclaration(source, q->uniformAt + kUniform.size(), binding, location);
        if (declared.value >= 0 && !declared.name.empty()) result.bindings.push_back(std::move(declared));
        // With entries left the qualifier is rebuilt: "layout(std140, binding = 1) uniform Sim {"
        // becomes "layout(std140) uniform Sim {". With none left it disappears whole, since GLSL
        // does not allow empty parentheses here.
        if (!kept.empty()) {
            result.source.append("layout(");
            for (std::size_t k = 0; k < kept.size(); ++k) {
                if (k > 0) result.source.append(", ");
                result.source.append(kept[k]);
            }
            result.source.append(") ");
        }
        // Resuming at "uniform" lets the plain copy path write the declaration itself.
        pos = q->uniformAt;
    }
    return result;
}

namespace {

// The step body of both conversions; `invocation` replaces the compute index (empty: kept), and
// `readsOthers` tells whether any particle other than particles[i] is read.
std::string toStepBody(std::string_view source, std::string_view invocation, bool& readsOthers) {
    readsOthers = false;
    std::string out;
    out.reserve(source.size() + 64);
    std::size_t pos = 0;
    while (pos < source.size()) {
        if (!atBoundary(source, pos)) {
            out.push_back(source[pos++]);
            continue;
        }
        const std::string_view rest = source.substr(pos);
        if (!invocation.empty() && rest.starts_with(kInvocation)) {
            out.append(invocation);
            pos += kInvocation.size();
            continue;
        }
        if (rest.starts_with(kMain)) {
            out.append(kSimMain);
            pos += kMain.size();
            continue;
        }
        // The character after the word must end it, otherwise "particlesOld" would match.
        if (rest.starts_with(kParticles) && !(rest.size() > kParticles.size() && isIdent(rest[kParticles.size()]))) {
            const std::size_t open = skipSpace(source, pos + kParticles.size());
            const std::size_t close =
                open < source.size() && source[open] == '[' ? matchingBracket(source, open) : std::string_view::npos;
            if (close != std::string_view::npos) {
                const std::string_view index = trim(source.substr(open + 1, close - open - 1));
                // The comparison is textual: "particles[ i ]" becomes gParticle, while
                // "particles[j + 1]" becomes particleAt(j + 1) and marks the shader as reading
                // others.
                if (index == "i") {
                    out.append("gParticle");
                } else {
                    out.append("particleAt(").append(index).append(")");
                    readsOthers = true;
                }
                pos = close + 1;
                continue;
            }
        }
        out.push_back(source[pos++]);
    }
    return out;
}

}  // namespace

std::string toTransformFeedback(std::string_view source) {
    bool readsOthers = false;
    return toStepBody(source, kInvocationVertex, readsOthers);
}

std::optional<std::string> toPingPongCompute(std::string_view source) {
    bool readsOthers = false;
    // The empty invocation keeps gl_GlobalInvocationID.x, as the result still runs as a compute
    // shader.
    std::string body = toStepBody(source, {}, readsOthers);
    if (!readsOthers) return std::nullopt;
    return body;
}

}  // namespace velm

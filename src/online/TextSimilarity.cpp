#include "online/TextSimilarity.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velm {
namespace {

// Guest credits, cut in this order; each begins with a space so that a text starting with the word
// is not cut there.
constexpr std::array<std::string_view, 4> kGuestMarks = {" feat.", " feat ", " ft.", " featuring "};
constexpr float kContained = 0.8F;
constexpr float kWordShare = 0.75F;

bool isAsciiAlnum(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

// Whether the longer text contains the shorter one (plain bytes, no word boundaries).
bool oneContainsOther(std::string_view a, std::string_view b) {
    return a.size() >= b.size() ? a.find(b) != std::string_view::npos : b.find(a) != std::string_view::npos;
}

}  // namespace

namespace detail {

std::string normalized(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string_view kept(lower);
    for (const std::string_view mark : kGuestMarks) {
        const std::size_t at = kept.find(mark);
        if (at != std::string_view::npos) kept = kept.substr(0, at);
    }
    // Written in place over the lower-cased copy: the result is never longer than what it reads.
    std::size_t length = 0;
    int depth = 0;
    for (const char c : kept) {
        if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            depth = std::max(0, depth - 1);
        } else if (depth > 0) {
            continue;
        } else if (const auto byte = static_cast<unsigned char>(c); isAsciiAlnum(byte) || byte >= 0x80) {
            lower[length++] = c;
        } else if (length > 0 && lower[length - 1] != ' ') {
            lower[length++] = ' ';
        }
    }
    while (length > 0 && lower[length - 1] == ' ') --length;
    lower.resize(length);
    return lower;
}

}  // namespace detail

NormalizedText::NormalizedText(std::string_view text) : text_(detail::normalized(text)) { collectWords(); }

NormalizedText NormalizedText::fromNormalized(std::string normalizedText) {
    NormalizedText result;
    result.text_ = std::move(normalizedText);
    result.collectWords();
    return result;
}

void NormalizedText::collectWords() {
    // The normalised text has single spaces between words and none at either end.
    std::size_t start = 0;
    while (start < text_.size()) {
        std::size_t end = text_.find(' ', start);
        if (end == std::string::npos) end = text_.size();
        words_.emplace_back(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start));
        start = end + 1;
    }
    const std::string_view all(text_);
    const auto wordOf = [all](const std::pair<std::uint32_t, std::uint32_t>& w) { return all.substr(w.first, w.second); };
    std::sort(words_.begin(), words_.end(), [&](const auto& x, const auto& y) { return wordOf(x) < wordOf(y); });
    words_.erase(std::unique(words_.begin(), words_.end(), [&](const auto& x, const auto& y) { return wordOf(x) == wordOf(y); }),
                 words_.end());
}

float textSimilarity(const NormalizedText& a, const NormalizedText& b) {
    if (a.text().empty() || b.text().empty()) return 0.0F;
    if (a.text() == b.text()) return 1.0F;
    if (oneContainsOther(a.text(), b.text())) return kContained;
    // Both word lists are sorted and distinct: count the shared words in one merge.
    std::size_t shared = 0;
    for (std::size_t i = 0, j = 0; i < a.wordCount() && j < b.wordCount();) {
        const int order = a.word(i).compare(b.word(j));
        if (order == 0) {
            ++shared;
            ++i;
            ++j;
        } else if (order < 0) {
            ++i;
        } else {
            ++j;
        }
    }
    const std::size_t distinct = a.wordCount() + b.wordCount() - shared;
    if (distinct == 0) return 0.0F;
    return kWordShare * static_cast<float>(shared) / static_cast<float>(distinct);
}

float textSimilarity(std::string_view a, std::string_view b) {
    std::string first = detail::normalized(a);
    std::string second = detail::normalized(b);
    // The cheap answers first: most title pairs end here without splitting words.
    if (first.empty() || second.empty()) return 0.0F;
    if (first == second) return 1.0F;
    if (oneContainsOther(first, second)) return kContained;
    return textSimilarity(NormalizedText::fromNormalized(std::move(first)), NormalizedText::fromNormalized(std::move(second)));
}

float textSimilarity(std::string_view a, const NormalizedText& b) {
    std::string first = detail::normalized(a);
    if (first.empty() || b.text().empty()) return 0.0F;
    if (first == b.text()) return 1.0F;
    if (oneContainsOther(first, b.text())) return kContained;
    return textSimilarity(NormalizedText::fromNormalized(std::move(first)), b);
}

}  // namespace velm

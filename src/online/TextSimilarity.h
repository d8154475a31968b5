// The one comparison behind every online score: how alike two short texts are (titles, artists,
// albums) after the ways people write them differently are taken out: case, punctuation, bracketed
// version notes, credited guests. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velm {

// 1 for texts equal after normalising, 0.8 when one contains the other, else three quarters of the
// share of words they have in common; 0 when either normalises to nothing. Symmetric.
float textSimilarity(std::string_view a, std::string_view b);

// A text normalised once for many comparisons (a release's track titles against an album's files).
class NormalizedText {
public:
    explicit NormalizedText(std::string_view text);
    // From a text that detail::normalized already gave.
    static NormalizedText fromNormalized(std::string normalizedText);

    const std::string& text() const { return text_; }
    std::size_t wordCount() const { return words_.size(); }
    std::string_view word(std::size_t index) const { return std::string_view(text_).substr(words_[index].first, words_[index].second); }

private:
    NormalizedText() = default;
    void collectWords();

    std::string text_;
    // Offset and length of each distinct word in text_, in byte order of the words.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words_;
};

// textSimilarity of two normalised texts.
float textSimilarity(const NormalizedText& a, const NormalizedText& b);

// textSimilarity of a text and a normalised one (a query compared with many answers).
float textSimilarity(std::string_view a, const NormalizedText& b);

namespace detail {

// Lower-case ASCII, guest credits (" feat.", " feat ", " ft.", " featuring ") and bracketed parts
// cut off, every run of other ASCII bytes one space; bytes from 0x80 kept as they are.
std::string normalized(std::string_view text);

}  // namespace detail
}  // namespace velm

// The tag field model: the ten fields by index, number texts and the change summary.
#include "librarywindow/TagFields.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "core/I18n.h"
#include "core/Text.h"

namespace velm::tagui {
namespace {

// numberFromText applies this cap after every digit, so its running value never goes past 9999 *
// 10 + 9 = 99999.
constexpr int kMaxNumber = 9999;

// For const and writable records alike.
template <typename Tags>
auto textField(Tags& tags, int index) -> decltype(&tags.title) {
    // The returned pointer takes its constness from the record, so getField and setField share
    // this one switch.
    switch (index) {
        case 0: return &tags.title;
        case 1: return &tags.artist;
        case 2: return &tags.album;
        case 3: return &tags.albumArtist;
        case 4: return &tags.year;
        case 5: return &tags.genre;
        default: return nullptr;
    }
}

template <typename Tags>
auto numberField(Tags& tags, int index) -> decltype(&tags.track) {
    // Null for the text indexes 0 to 5 as well as for those outside the table; callers ask
    // textField first.
    switch (index) {
        case 6: return &tags.track;
        case 7: return &tags.trackTotal;
        case 8: return &tags.disc;
        case 9: return &tags.discTotal;
        default: return nullptr;
    }
}

// atoi's reading (space, one sign, digits up to the first other character), but saturating: a
// long run of digits must not overflow before the clamp.
int numberFromText(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // "12345" runs through 1, 12, 123 and 1234, then 12345 is cut to 9999, and further digits
        // leave it there.
        value = std::min<std::int64_t>(value * 10 + (text[at] - '0'), kMaxNumber);
    }
    // A minus sign gives 0 whatever digits follow, so "-5" is stored as 0 and getField shows it as
    // empty.
    if (negative) return 0;
    return static_cast<int>(value);
}

}  // namespace

std::string getField(const TrackTags& tags, int index) {
    if (const std::string* text = textField(tags, index)) return *text;
    if (const std::int32_t* number = numberField(tags, index)) return *number > 0 ? std::to_string(*number) : std::string();
    return {};
}

void setField(TrackTags& tags, int index, const std::string& text) {
    if (std::string* field = textField(tags, index)) {
        *field = text;
    } else if (std::int32_t* number = numberField(tags, index)) {
        *number = numberFromText(text);
    }
}

std::string changeSummary(const TrackTags& before, const TrackTags& after, bool coverChanges) {
    std::string result;
    std::string last;
    for (int index = 0; index < kFieldCount; ++index) {
        // Compares the texts getField returns, so a number going from -1 to 0 is no change: both
        // read as empty.
        if (getField(before, index) == getField(after, index)) continue;
        // A total borrows the label of its number, since "von" alone would not say which field
        // differs.
        const char* label = index == 7 ? "Track" : index == 9 ? "Disc" : kLabels[static_cast<std::size_t>(index)];
        const std::string translated = i18n::trc("Spalte", label);
        // Looking back one label is enough because a number and its total are neighbours: changes
        // at 6 and 7 give "Track" once.
        if (translated == last) continue;
        if (!result.empty()) result += ", ";
        result += translated;
        last = translated;
    }
    if (coverChanges) {
        if (!result.empty()) result += ", ";
        result += i18n::tr("Cover");
    }
    return result;
}

std::string utf8(const std::filesystem::path& path) { return text::ensureUtf8(path.native()); }

}  // namespace velm::tagui

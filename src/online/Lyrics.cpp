/*
 * Reads LRC lyrics into lines and words with times, writes them back, and estimates how far a line
 * has been sung. parseLrc peels the leading tags off each line, lets parseStamp tell stamps from
 * other tags, and passes the rest to splitWords. Timed and plain lines are gathered separately,
 * and the plain ones count only when no line has a stamp. Offsets are applied and lines sorted at
 * the end, which Lyrics::progress relies on when it takes the following entry's time as a line's
 * end.
 */
#include "online/Lyrics.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "core/Number.h"
#include "core/Text.h"

namespace velm {
namespace {

constexpr double kSecondsPerMinute = 60;
constexpr double kLastLineGap = 4;        // seconds a last line without words is given
constexpr double kMinLineDuration = 0.5;  // estimated singing time of a line without words
constexpr double kLineBaseDuration = 0.8;
constexpr double kSecondsPerByte = 0.09;
constexpr double kLineDurationShare = 0.8;
constexpr double kLastWordDuration = 1.5;
constexpr std::string_view kOffsetTag = "offset:";
constexpr std::string_view kInstrumentalTag = "instrumental";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Leading decimal digits with an optional "-" (what follows them is ignored); nothing when the text
// does not start with a number or the number does not fit an int.
std::optional<long long> leadingInteger(std::string_view text) {
    std::size_t at = 0;
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) at = 1;
    if (at >= text.size() || !isDigit(text[at])) return std::nullopt;
    long long value = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        value = value * 10 + (text[at] - '0');
        // Checked after each digit, so value stays far below the long long limit however many
        // digits follow.
        if (value > INT_MAX) return std::nullopt;
    }
    return negative ? -value : value;
}

// Plain "12" or "12.34" is read with from_chars, which gives the same value as parseNumber but
// without building a stream per stamp; every other form goes through parseNumber itself.
bool readSeconds(std::string_view text, double& seconds) {
    const std::size_t point = text.find('.');
    const auto digitsOnly = [](std::string_view part) { return !part.empty() && std::all_of(part.begin(), part.end(), isDigit); };
    const bool plain = point == std::string_view::npos
                           ? digitsOnly(text)
                           : digitsOnly(text.substr(0, point)) && digitsOnly(text.substr(point + 1));
    if (plain) {
        const auto result = std::from_chars(text.data(), text.data() + text.size(), seconds);
        return result.ec == std::errc() && result.ptr == text.data() + text.size();
    }
    return parseNumber(text, seconds);
}

std::optional<double> parseOffset(std::string_view text) {
    text = text::trim(text);
    // leadingInteger knows only "-", so a "+" is removed here. "+250" gives 0.25 seconds and
    // "-500" gives -0.5.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const std::optional<long long> milliseconds = leadingInteger(text);
    if (!milliseconds) return std::nullopt;
    return static_cast<double>(*milliseconds) / 1000.0;
}

// One line after its leading stamps: the text with the word stamps taken out, and the words.
LyricLine splitWords(std::string_view text) {
    // "Hi <00:01.00>big <00:02.00>world" gives the text "Hi big world" and the words "big " at 1 s
    // and "world" at 2 s; "Hi " belongs to no word.
    LyricLine line;
    std::string collected;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '<') {
            const std::size_t close = text.find('>', at + 1);
            if (close != std::string_view::npos) {
                if (const auto time = parseStamp(text.substr(at + 1, close - at - 1))) {
                    line.words.push_back(LyricWord{*time, {}});
                    at = close + 1;
                    continue;
                }
            }
        }
        // Searching from at + 1 makes each round advance: a "<" that opens no valid stamp, as in
        // "I <3 you", is kept as ordinary text.
        const std::size_t next = std::min(text.find('<', at + 1), text.size());
        const std::string_view piece = text.substr(at, next - at);
        if (!line.words.empty()) line.words.back().text += piece;
        collected += piece;
        at = next;
    }
    // A stamp with no text after it, such as one closing the line, leaves an empty word, which is
    // dropped.
    std::erase_if(line.words, [](const LyricWord& word) { return word.text.empty(); });
    line.text = std::string(text::trim(collected));
    return line;
}

// Plain lines without the blank lines at both ends and with runs of blank lines cut to one.
std::vector<LyricLine> unsyncedLines(const std::vector<std::string>& plain) {
    std::vector<LyricLine> lines;
    bool blankPending = false;
    for (const std::string& text : plain) {
        if (text.empty()) {
            // A blank is only noted here and written once more text follows. That drops blanks at
            // the end, merges runs, and ignores blanks before the first line.
            blankPending = !lines.empty();
            continue;
        }
        if (blankPending) lines.push_back(LyricLine{-1, {}, {}});
        blankPending = false;
        lines.push_back(LyricLine{-1, text, {}});
    }
    return lines;
}

void appendStamp(std::string& out, double time, char open, char close) {
    // Rounds to hundredths before splitting, so 59.999 becomes 01:00.00 and not 00:60.00. Negative
    // times are written as 0.
    const long hundredths = std::max(0L, std::lround(time * 100));
    const long minutes = hundredths / 6000;
    // For 75.5 seconds, 7550 hundredths give minute 1, second 75 - 60 = 15 and 50 hundredths.
    fmt::format_to(std::back_inserter(out), "{}{:02d}:{:02d}.{:02d}{}", open, minutes, hundredths / 100 - 60 * minutes,
                   hundredths % 100, close);
}

// The part of a line's text that comes before its first word stamp: the line text is that part and
// the words' texts together, trimmed.
std::string_view textBeforeWords(const LyricLine& line) {
    // The line text was trimmed but the last word may still end in a space, so trailing space is
    // removed before comparing. "Hi big world" with the words "big " and "world" leaves "Hi ".
    std::string words;
    for (const LyricWord& word : line.words) words += word.text;
    std::string_view spoken = words;
    while (!spoken.empty() && text::trim(spoken.substr(spoken.size() - 1)).empty()) spoken.remove_suffix(1);
    const std::string_view whole = line.text;
    // No match means there is nothing to put in front, for instance when trimming cut a leading
    // space that the first word still has.
    if (!whole.ends_with(spoken)) return {};
    return whole.substr(0, whole.size() - spoken.size());
}

// A text that begins with "[" would read back as a tag; the reader trims the space put before it.
void appendText(std::string& out, std::string_view text) {
    if (text.starts_with('[')) out += ' ';
    out += text;
}

}  // namespace

// "01:23.45" gives 83.45 seconds. A tag such as "ar:Name" fails at the minutes, which is how
// parseLrc tells it from a stamp.
std::optional<double> parseStamp(std::string_view stamp) {
    const std::size_t colon = stamp.find(':');
    if (stamp.empty() || colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::optional<long long> minutes = leadingInteger(stamp.substr(0, colon));
    if (!minutes || *minutes < 0) return std::nullopt;
    std::string_view secondsText = stamp.substr(colon + 1);
    // Declared outside the branch because secondsText may point into it until the number is read.
    std::string replaced;
    // A second colon is read as the decimal point, so "01:23:45" also means 83.45 seconds, not
    // hours.
    if (secondsText.find(':') != std::string_view::npos) {
        replaced = std::string(secondsText);
        std::replace(replaced.begin(), replaced.end(), ':', '.');
        secondsText = replaced;
    }
    double seconds = 0;
    if (!readSeconds(secondsText, seconds) || seconds < 0 || seconds >= kSecondsPerMinute) return std::nullopt;
    return static_cast<double>(*minutes) * kSecondsPerMinute + seconds;
}

Lyrics parseLrc(std::string_view text) {
    Lyrics lyrics;
    std::vector<LyricLine> timed;
    std::vector<std::string> plain;
    // Collected during the scan and applied afterwards, so an offset tag also affects lines above
    // it; the last valid one counts.
    double offset = 0;
    std::vector<double> times;
    while (!text.empty()) {
        const std::size_t lineFeed = text.find('\n');
        std::string_view line = text.substr(0, lineFeed);
        text.remove_prefix(lineFeed == std::string_view::npos ? text.size() : lineFeed + 1);
        while (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) {
            plain.emplace_back();
            continue;
        }
        times.clear();
        bool tagged = false;
        std::string_view rest = line;
        std::size_t close = 0;
        // One text may carry several stamps: "[00:10.00][00:50.00]Chorus" gives two lines. A "["
        // without a closing bracket ends the loop and stays in the text.
        while (rest.starts_with('[') && (close = rest.find(']')) != std::string_view::npos) {
            const std::string_view tag = rest.substr(1, close - 1);
            tagged = true;
            if (const auto time = parseStamp(tag)) {
                times.push_back(*time);
            } else if (tag.starts_with(kOffsetTag)) {
                if (const auto value = parseOffset(tag.substr(kOffsetTag.size()))) offset = *value;
            } else if (tag == kInstrumentalTag) {
                lyrics.instrumental = true;
            }
            rest.remove_prefix(close + 1);
        }
        if (times.empty()) {
            // Lines with tags but no stamp, such as "[ti:Song]", add nothing to the plain text.
            if (!tagged) plain.emplace_back(text::trim(text::ensureUtf8(line)));
            continue;
        }
        const LyricLine words = splitWords(text::trim(text::ensureUtf8(rest)));
        for (const double time : times) {
            timed.push_back(words);
            timed.back().time = time;
        }
    }
    if (timed.empty()) {
        lyrics.lines = unsyncedLines(plain);
        return lyrics;
    }
    lyrics.synced = true;
    for (LyricLine& line : timed) {
        // A positive offset shows lyrics earlier: 500 ms moves a line from 10.0 to 9.5 seconds,
        // and nothing goes below 0. Words shift by the same amount to stay in step.
        line.time = std::max(0.0, line.time - offset);
        for (LyricWord& word : line.words) word.time = std::max(0.0, word.time - offset);
    }
    // Stable, so lines sharing a stamp, such as a text and its translation, keep their order in
    // the file.
    std::stable_sort(timed.begin(), timed.end(), [](const LyricLine& a, const LyricLine& b) { return a.time < b.time; });
    lyrics.lines = std::move(timed);
    return lyrics;
}

std::string toLrc(const Lyrics& lyrics) {
    // The tag alone is written, and any lines are left out; parseLrc sets the flag again from it.
    if (lyrics.instrumental) return "[instrumental]\n";
    std::string out;
    for (const LyricLine& line : lyrics.lines) {
        if (lyrics.synced) {
            appendStamp(out, line.time, '[', ']');
            // With word stamps, only the text before the first word goes here; the loop below
            // writes the rest, which would otherwise appear twice.
            appendText(out, line.words.empty() ? std::string_view(line.text) : textBeforeWords(line));
            for (const LyricWord& word : line.words) {
                appendStamp(out, word.time, '<', '>');
                out += word.text;
            }
        } else {
            appendText(out, line.text);
        }
        out += '\n';
    }
    return out;
}

// Gives the sung share of a line from 0 to 1, and 0 for an index outside the lines.
float Lyrics::progress(int index, double time) const {
    if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) return 0;
    const LyricLine& line = lines[static_cast<std::size_t>(index)];
    const LyricLine* next = static_cast<std::size_t>(index) + 1 < lines.size() ? &lines[static_cast<std::size_t>(index) + 1] : nullptr;
    if (line.words.empty()) {
        const double gap = next != nullptr ? next->time - line.time : kLastLineGap;
        // A 30-byte line allows 0.8 + 2.7 = 3.5 seconds, times 0.8 = 2.8. If the next line starts
        // after 2 seconds, that becomes 1.6. The minimum keeps the divisor above 0 when two lines
        // share a time.
        const double estimate = std::max(
            kMinLineDuration,
            std::min(kLineBaseDuration + kSecondsPerByte * static_cast<double>(line.text.size()), gap) * kLineDurationShare);
        return static_cast<float>(std::clamp((time - line.time) / estimate, 0.0, 1.0));
    }
    long total = 0;
    for (const LyricWord& word : line.words) total += static_cast<long>(word.text.size());
    // Words without any text count as fully sung, which also avoids dividing by 0.
    if (total == 0) return 1;
    long sung = 0;
    for (std::size_t i = 0; i < line.words.size() && time >= line.words[i].time; ++i) {
        const double start = line.words[i].time;
        // A word lasts until the next one starts; the last gets 1.5 seconds, or less if the next
        // line begins sooner.
        double end = start + kLastWordDuration;
        if (i + 1 < line.words.size()) {
            end = line.words[i + 1].time;
        } else if (next != nullptr) {
            end = std::min(end, next->time);
        }
        // Words with the same stamp have no duration, so the earlier one counts as done instead of
        // dividing by 0.
        const double fraction = end > start ? std::clamp((time - start) / (end - start), 0.0, 1.0) : 1.0;
        // Words weigh by their bytes: with "big " sung and "world" half done, 4 + 3 of 9 bytes
        // give about 0.78.
        sung += std::lround(static_cast<double>(line.words[i].text.size()) * fraction);
        if (fraction < 1) break;
    }
    return std::min(1.0f, static_cast<float>(sung) / static_cast<float>(total));
}

}  // namespace velm

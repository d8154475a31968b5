/*
 * Turns version texts and changelog Markdown into plain values without ever throwing an error at
 * the caller: a text that does not fit gives nothing or is passed over. The small helpers work on
 * string views and only narrow them, so text is copied when a result is stored. The changelog
 * parser walks the input line by line, hangs sections on the latest release and items on the
 * latest section, and passes item text through the Markdown stripper.
 */
#include "update/Changelog.h"

#include <charconv>
#include <cstddef>

namespace velm {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view withoutLeadingBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    return text;
}

// A decimal int at the start of text as the standard conversion reads it (optional '-', digits);
// `text` is advanced past it.
std::optional<int> readInt(std::string_view& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// The date after a release heading's ']': blanks, dashes (also the UTF-8 bytes of a typographic dash)
// and blanks again are dropped in front of it.
std::string releaseDate(std::string_view rest) {
    rest = withoutLeadingBlanks(rest);
    // For " – 2024-05-01" the blank goes first, then the dash's three bytes, which are all 0x80 or
    // higher, and the final blank trim leaves "2024-05-01".
    while (!rest.empty() && (rest.front() == '-' || static_cast<unsigned char>(rest.front()) >= 0x80)) {
        rest.remove_prefix(1);
    }
    return std::string(withoutLeadingBlanks(rest));
}

}  // namespace

std::optional<Version> parseVersion(std::string_view text) {
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    const auto major = readInt(text);
    // readInt has moved text past the digits, so for "v1.7" it now holds ".7". The empty check
    // must come before front().
    if (!major || *major < 0 || text.empty() || text.front() != '.') return std::nullopt;
    text.remove_prefix(1);
    const auto minor = readInt(text);
    if (!minor || *minor < 0) return std::nullopt;
    int patch = 0;
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        // Reading stops at the first non-digit, so "1.8.2-rc1" gives 1, 8, 2. A dot without a
        // number after it counts as patch 0.
        patch = readInt(text).value_or(0);
    }
    return Version{*major, *minor, patch};
}

std::string stripMarkdown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '`') continue;
        if (c == '*' && i + 1 < text.size() && text[i + 1] == '*') {
            ++i;
            continue;
        }
        if (c == '[') {
            const std::size_t close = text.find(']', i + 1);
            // Only "](" makes a link. Any other bracket falls through and is kept as ordinary
            // text.
            if (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == '(') {
                const std::size_t end = text.find(')', close + 1);
                if (end != std::string_view::npos) {
                    out.append(text.substr(i + 1, close - i - 1));
                    // The loop's own increment then steps past the ')', so "[notes](page)" leaves
                    // just "notes".
                    i = end;
                    continue;
                }
            }
        }
        out.push_back(c);
    }
    return out;
}

std::vector<ChangelogRelease> parseChangelog(std::string_view markdown) {
    std::vector<ChangelogRelease> releases;
    // Points into a vector that may reallocate, so it is set anew after each added item and
    // cleared when a section or release is added.
    std::string* current = nullptr;  // the item that continuation lines extend
    std::size_t start = 0;
    while (start <= markdown.size()) {
        std::size_t end = markdown.find('\n', start);
        if (end == std::string_view::npos) end = markdown.size();
        const std::string_view line = markdown.substr(start, end - start);
        start = end + 1;
        // Trimming also drops the '\r' of CRLF files, while the untrimmed line is kept because its
        // indentation marks a continuation.
        const std::string_view trim = trimmed(line);

        if (trim.empty()) {
            current = nullptr;
        } else if (trim.size() >= 4 && trim.starts_with("## [")) {
            const std::size_t close = trim.find(']');
            if (close != std::string_view::npos) {
                // In "## [1.7.0] - 2024-05-01" the bracket closes at index 9, so five characters
                // from index 4 give "1.7.0".
                releases.push_back({std::string(trim.substr(4, close - 4)), releaseDate(trim.substr(close + 1)), {}});
                current = nullptr;
            }
        } else if (trim.size() >= 4 && trim.starts_with("### ") && !releases.empty()) {
            releases.back().sections.push_back({std::string(withoutLeadingBlanks(trim.substr(4))), {}});
            current = nullptr;
        } else if (trim.starts_with("- ") && !releases.empty() && !releases.back().sections.empty()) {
            auto& items = releases.back().sections.back().items;
            items.push_back(stripMarkdown(withoutLeadingBlanks(trim.substr(2))));
            current = &items.back();
        } else if (line.starts_with("  ") && current != nullptr) {
            *current += ' ';
            *current += stripMarkdown(trim);
        } else {
            current = nullptr;
        }
        if (end == markdown.size()) break;
    }
    // Done last, because a release is stored at its heading, before it is known whether sections
    // follow.
    std::erase_if(releases, [](const ChangelogRelease& release) { return release.sections.empty(); });
    return releases;
}

}  // namespace velm

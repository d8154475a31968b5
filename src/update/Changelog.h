// Version texts and the changelog Markdown: the manifest's "version" and "changelog" and the changelog
// compiled into the program travel as text; these pure functions read them for comparison and display.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// Major, minor and patch; std::array compares them in that order.
using Version = std::array<int, 3>;

struct ChangelogSection {
    std::string title;
    std::vector<std::string> items;  // Markdown removed
};

struct ChangelogRelease {
    std::string version;  // the text between "## [" and the next ']'
    std::string date;
    std::vector<ChangelogSection> sections;
};

// "1.7.0", "v1.7" or "1.8.2-rc1"; nothing for a text that does not start with major '.' minor.
std::optional<Version> parseVersion(std::string_view text);

// The text without backquotes and double asterisks, links reduced to their text.
std::string stripMarkdown(std::string_view text);

// The releases of a changelog in the order of the text; releases without sections are left out.
std::vector<ChangelogRelease> parseChangelog(std::string_view markdown);

}  // namespace velm

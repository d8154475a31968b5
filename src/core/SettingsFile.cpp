#include "core/SettingsFile.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <locale>
#include <sstream>
#include <system_error>
#include <type_traits>

#include "core/FileRead.h"
#include "core/Log.h"
#include "core/Number.h"
#include "core/ReplaceFile.h"
#include "core/StoreFile.h"

namespace velm {
namespace {

constexpr std::string_view kHeader = "# Velmoria Einstellungen";
constexpr std::string_view kStoreName = "Einstellungen";  // in the log and the status toast
constexpr std::size_t kMaxFileBytes = 1 << 20;  // the file is a few kilobytes; more is not a settings file
constexpr std::string_view kLeadingBlanks = " \t";
constexpr std::string_view kTrailingBlanks = " \t\r";

// Leading spaces and tabs, trailing spaces, tabs and carriage returns.
std::string_view trimField(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kLeadingBlanks);
    if (first == std::string_view::npos) return {};
    text.remove_prefix(first);
    const std::size_t last = text.find_last_not_of(kTrailingBlanks);
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// --- Reading -------------------------------------------------------------------------------------

void readValue(std::string_view text, bool& field) {
    if (text == "true" || text == "1") field = true;
    if (text == "false" || text == "0") field = false;
}

void readValue(std::string_view text, int& field) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc{} && ptr == end && !text.empty()) field = value;
}

void readValue(std::string_view text, float& field) { parseNumber(text, field); }

void readValue(std::string_view text, double& field) { parseNumber(text, field); }

void readValue(std::string_view text, std::string& field) {
    if (text.size() <= kMaxTextSettingBytes) field = std::string(text);
}

// Exactly N comma-separated numbers, or nothing is taken.
template <std::size_t N>
bool readList(std::string_view text, std::array<float, N>& out) {
    std::array<float, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t comma = text.find(',');
        const bool last = i + 1 == N;
        if (last != (comma == std::string_view::npos)) return false;
        if (!parseNumber(trimField(text.substr(0, comma)), values[i])) return false;
        if (!last) text.remove_prefix(comma + 1);
    }
    out = values;
    return true;
}

void readValue(std::string_view text, Color3& field) {
    std::array<float, 3> rgb{};
    if (readList(text, rgb)) field = Color3{rgb[0], rgb[1], rgb[2]};
}

void readValue(std::string_view text, std::array<float, 10>& field) { readList(text, field); }

enum class LineKind { Blank, Setting, Other };  // Blank: empty or a comment

LineKind applyLine(Settings& settings, std::string_view line) {
    line = trimField(line);
    if (line.empty() || line.front() == '#') return LineKind::Blank;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return LineKind::Other;
    const std::string_view key = trimField(line.substr(0, equals));
    const std::string_view value = trimField(line.substr(equals + 1));
    bool known = false;
    visitFields(settings, [&](std::string_view name, auto& field) {
        if (name != key) return;
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>) {
            if (value.size() > kMaxTextSettingBytes) log::warn("Einstellungen: {} ist zu lang ({} Bytes), es gilt der Standardwert", key, value.size());
        }
        readValue(value, field);
        known = true;
    });
    return known ? LineKind::Setting : LineKind::Other;
}

// Applies every line of text; false when the text has content but not one line names a setting
// (binary garbage, some other file), which the next save would otherwise silently replace.
bool applyLines(Settings& settings, std::string_view text) {
    bool anySetting = false;
    bool anyOther = false;
    while (true) {
        const std::size_t lineFeed = text.find('\n');
        const LineKind kind = applyLine(settings, text.substr(0, lineFeed));
        anySetting = anySetting || kind == LineKind::Setting;
        anyOther = anyOther || kind == LineKind::Other;
        if (lineFeed == std::string_view::npos) break;
        text.remove_prefix(lineFeed + 1);
    }
    return anySetting || !anyOther;
}

// --- Writing -------------------------------------------------------------------------------------

void writeValue(std::ostream& out, bool value) { out << (value ? "true" : "false"); }

void writeValue(std::ostream& out, int value) { out << value; }

void writeValue(std::ostream& out, float value) { out << formatNumber(value); }

void writeValue(std::ostream& out, double value) { out << formatNumber(value); }

// Line breaks become spaces so each key keeps exactly one line; a value too long to be read back is
// left out (`sanitize` clears it in the live settings).
void writeValue(std::ostream& out, const std::string& value) {
    if (value.size() > kMaxTextSettingBytes) return;
    for (const char ch : value) out << (ch == '\r' || ch == '\n' ? ' ' : ch);
}

void writeValue(std::ostream& out, const Color3& value) {
    out << formatNumber(value.r) << ',' << formatNumber(value.g) << ',' << formatNumber(value.b);
}

void writeValue(std::ostream& out, const std::array<float, 10>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) out << (i == 0 ? "" : ",") << formatNumber(values[i]);
}

}  // namespace

std::string serialize(const Settings& settings) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << kHeader << '\n';
    visitFields(settings, [&out](std::string_view key, const auto& field) {
        out << key << '=';
        writeValue(out, field);
        out << '\n';
    });
    return std::move(out).str();
}

Settings parse(std::string_view text) {
    Settings settings;
    applyLines(settings, text);
    return settings;
}

Settings loadSettings(const std::filesystem::path& path) {
    const FileContent file = readRegularFile(path, kMaxFileBytes);
    if (file.status == FileReadStatus::Missing) return Settings{};
    if (file.status == FileReadStatus::TooLarge || file.status == FileReadStatus::Failed) {
        // A file, but this user cannot have it.
        setStoreAside(path, kStoreName, describeReadFailure(file, kMaxFileBytes));
        return Settings{};
    }
    if (!file.ok()) {
        log::warn("Einstellungen nicht lesbar ({}), es gelten die Standardwerte: {}",
                  describeReadFailure(file, kMaxFileBytes), path.string());
        return Settings{};
    }
    Settings settings;
    if (!applyLines(settings, file.bytes)) {
        setStoreAside(path, kStoreName, "keine Einstellung erkannt");
        return Settings{};
    }
    sanitize(settings);
    return settings;
}

bool saveSettings(const Settings& settings, const std::filesystem::path& path) {
    if (storeProtected(path)) return false;  // the load said so once; the file stays as it is
    if (replacePrivateFile(path, serialize(settings))) return true;
    // One warning per failed save, naming the file, so a settings file that silently stays old is seen.
    log::warn("Einstellungen konnten nicht gespeichert werden: {} ({})", path.string(),
              std::generic_category().message(errno));
    return false;
}

}  // namespace velm

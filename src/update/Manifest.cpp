/*
 * Parses the manifest JSON into plain structs and checks each value before it is kept. The checks
 * run from the outside in: product, schema and version first, then each platform, its files and
 * their patches. The first failure ends the parse and sets one reason, so a caller gets either a
 * complete manifest or none. The path and reference rules are also public functions, and address
 * resolution applies the same ones.
 */
#include "update/Manifest.h"

#include <cmath>
#include <limits>

#include "core/Json.h"

namespace velm::update {
namespace {

constexpr std::size_t kMaxPathBytes = 260;
constexpr double kMaxSize = 9e15;  // integral doubles are exact up to here
// A release's file list of a few dozen entries of about ten values each per platform; the signed
// manifest is read only once its signature holds, but what it may cost is bounded like any answer's.
constexpr json::Limits kManifestLimits{.maxValues = 16384};

using json::Type;
using json::Value;

bool isLowerHex512(std::string_view text) {
    // A SHA-512 digest has 64 bytes, written as two digits each. Upper case is refused, which
    // keeps hashes comparable as plain strings with the lower-case output of sha512Hex.
    if (text.size() != 128) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<std::uint64_t> sizeOf(const Value& object, std::string_view key) {
    const Value* value = object.find(key);
    if (value == nullptr || value->type != Type::Number) return std::nullopt;
    const double number = value->number;
    // The negated comparison also refuses NaN, for which number >= 0 is false. The floor test
    // refuses fractions such as 10.5, and the upper bound keeps the cast below within range.
    if (!(number >= 0) || number > kMaxSize || std::floor(number) != number) return std::nullopt;
    return static_cast<std::uint64_t>(number);
}

// Maps the schema number to an int: 0 when it is missing or not a number, otherwise the value cut
// towards zero, so 1.9 reads as 1.
int schemaOf(const Value& root) {
    const Value* value = root.find("schema");
    if (value == nullptr || value->type != Type::Number) return 0;
    const double truncated = std::trunc(value->number);
    // Converting a double outside the int range is undefined behaviour, so the range is tested
    // first; NaN fails it too. The smallest int stands for such values and is refused by
    // parseChecked like any schema other than 1.
    if (!(truncated >= std::numeric_limits<int>::min() && truncated <= std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(truncated);
}

std::optional<PatchEntry> patchOf(const Value& value) {
    PatchEntry patch;
    patch.from = std::string(value.stringOr("from", ""));
    patch.url = std::string(value.stringOr("url", ""));
    const auto size = sizeOf(value, "size");
    // A missing "from" or "url" has become an empty string, which both checks refuse, so absent
    // and malformed fields end the same way.
    if (!isLowerHex512(patch.from) || !isAcceptedReference(patch.url) || !size) return std::nullopt;
    patch.size = *size;
    return patch;
}

// One element of "files"; an empty result with the error text.
std::optional<FileEntry> fileOf(const Value& value, std::string& error) {
    if (value.type != Type::Object) {
        error = "Dateieintrag ist kein Objekt";
        return std::nullopt;
    }
    FileEntry file;
    file.path = std::string(value.stringOr("path", ""));
    file.sha512 = std::string(value.stringOr("sha512", ""));
    file.url = std::string(value.stringOr("url", ""));
    if (!isSafeRelativePath(file.path)) {
        error = "unzulässiger Dateipfad";
        return std::nullopt;
    }
    if (!isLowerHex512(file.sha512)) {
        error = "ungültige Prüfsumme";
        return std::nullopt;
    }
    // isAcceptedReference would refuse an empty text as well; the separate test only gives a
    // missing address its own message.
    if (file.url.empty()) {
        error = "Datei ohne URL";
        return std::nullopt;
    }
    if (!isAcceptedReference(file.url)) {
        error = "unzulässige Download-Adresse";
        return std::nullopt;
    }
    const auto size = sizeOf(value, "size");
    const auto packed = sizeOf(value, "packed");
    if (!size || !packed) {
        error = "ungültige Größe";
        return std::nullopt;
    }
    file.size = *size;
    file.packed = *packed;
    const Value* exec = value.find("exec");
    // Optional: a missing value or one that is not a boolean means not executable, and is no
    // error.
    file.exec = exec != nullptr && exec->type == Type::Bool && exec->boolean;
    // The key may be absent, which leaves the list empty. When present it must be an array, and
    // one bad entry rejects the whole file rather than being skipped.
    if (const Value* patches = value.find("patches")) {
        if (patches->type != Type::Array) {
            error = "patches ist keine Liste";
            return std::nullopt;
        }
        for (const Value& item : patches->items) {
            auto patch = patchOf(item);
            if (!patch) {
                error = "ungültiger Patch-Eintrag";
                return std::nullopt;
            }
            file.patches.push_back(std::move(*patch));
        }
    }
    return file;
}

std::optional<Manifest> parseChecked(std::string_view text, std::string& error) {
    const auto root = json::parse(text, kManifestLimits);
    if (!root || root->type != Type::Object) {
        error = "Manifest ist kein gültiges JSON";
        return std::nullopt;
    }
    const Value* product = root->find("product");
    if (product == nullptr || product->type != Type::String || product->text != "Velmoria") {
        error = "Manifest gehört nicht zu Velmoria";
        return std::nullopt;
    }
    Manifest manifest;
    manifest.schema = schemaOf(*root);
    // Checked before the remaining fields are read, so that a manifest with another layout is
    // reported as unknown and not as damaged.
    if (manifest.schema != 1) {
        error = "unbekannte Manifest-Version";
        return std::nullopt;
    }
    manifest.version = std::string(root->stringOr("version", ""));
    manifest.date = std::string(root->stringOr("date", ""));
    manifest.page = std::string(root->stringOr("page", ""));
    manifest.changelog = std::string(root->stringOr("changelog", ""));
    if (manifest.version.empty()) {
        error = "Manifest ohne Version";
        return std::nullopt;
    }
    const Value* platforms = root->find("platforms");
    if (platforms == nullptr || platforms->type != Type::Object) {
        error = "Manifest ohne Plattformen";
        return std::nullopt;
    }
    // Every platform is validated, not just the one this system uses, so a faulty entry for
    // another system refuses the manifest too.
    for (const json::Member& member : platforms->members) {
        PlatformEntry entry;
        entry.download = std::string(member.value.stringOr("download", ""));
        const Value* files = member.value.find("files");
        if (files == nullptr || files->type != Type::Array) {
            error = "Plattform ohne Dateiliste";
            return std::nullopt;
        }
        for (const Value& item : files->items) {
            auto file = fileOf(item, error);
            // fileOf has already put the reason in error.
            if (!file) return std::nullopt;
            entry.files.push_back(std::move(*file));
        }
        manifest.platforms.emplace_back(member.key, std::move(entry));
    }
    return manifest;
}

bool isPathCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
           c == '-' || c == '_';
}

}  // namespace

// Collects the reason in a local string, so the inner functions can write to it without a null
// check and *error stays untouched on success.
std::optional<Manifest> parseManifest(std::string_view text, std::string* error) {
    std::string reason;
    auto manifest = parseChecked(text, reason);
    if (!manifest && error != nullptr) *error = reason;
    return manifest;
}

const PlatformEntry* findPlatform(const Manifest& manifest, std::string_view name) {
    for (const auto& [key, entry] : manifest.platforms) {
        if (key == name) return &entry;
    }
    return nullptr;
}

bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.size() > kMaxPathBytes || path.front() == '/' || path.back() == '/') return false;
    std::size_t start = 0;
    // Walks the segments between slashes: "bin/velmoria" gives "bin" and then "velmoria", after
    // which start is one past the size and the loop ends. A double slash yields an empty segment
    // and is refused.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        // The allowed set has no backslash, colon or control character, so none of these can reach
        // a path.
        for (const char c : segment) {
            if (!isPathCharacter(c)) return false;
        }
        start = end + 1;
    }
    return true;
}

bool isAcceptedReference(std::string_view ref) {
    if (ref.starts_with("https://")) return ref.size() > std::string_view("https://").size();
    // A relative reference obeys the same rules as an install path, so it cannot carry a query or
    // percent escapes.
    return ref.find("://") == std::string_view::npos && isSafeRelativePath(ref);
}

std::string resolveUrl(std::string_view base, std::string_view ref) {
    if (ref.starts_with("https://")) return std::string(ref);
    if (!isAcceptedReference(ref)) return {};
    if (base.empty()) return {};
    if (!base.starts_with("https://") && !base.starts_with("http://")) return {};
    const std::size_t lastSlash = base.rfind('/');
    // The scheme's own second slash sits at index 7 for https and 6 for http. A last slash before
    // index 8 therefore means the base has a host but no path, and no folder to append to.
    if (lastSlash == std::string_view::npos || lastSlash < 8) return {};
    // Keeps the base up to and including its last slash: with a base ending in
    // "/dl/manifest.json", the reference "linux/app.zst" ends in "/dl/linux/app.zst".
    return std::string(base.substr(0, lastSlash + 1)).append(ref);
}

}  // namespace velm::update

/*
 * Links without the https prefix are refused before they reach the system layer's opener, and
 * German is recognised by the language code alone of the identifier that layer supplies.
 */
#include "core/Platform.h"

#include "core/Log.h"

#include <cstdlib>

namespace velm::platform {
namespace {

constexpr std::string_view kAllowedScheme = "https://";
constexpr std::string_view kGermanCode = "de";
// Language identifiers end their language code at the first of these ("de_DE.UTF-8@euro", "de-CH").
constexpr std::string_view kCodeEnd = "_.@:-";

bool isGermanLanguage(std::string_view identifier) {
    // Without a separator the whole text is compared, so "de" and "de_DE.UTF-8" match while "den"
    // and an empty identifier do not.
    return identifier.substr(0, identifier.find_first_of(kCodeEnd)) == kGermanCode;
}

}  // namespace

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

bool openUrl(std::string_view url) {
    if (!url.starts_with(kAllowedScheme)) {
        log::warn("URL abgelehnt (nur https erlaubt)");
        return false;
    }
    return startUrlOpener(url);
}

bool systemPrefersGerman() {
    return isGermanLanguage(preferredLanguage());
}

}  // namespace velm::platform

// The update manifest's parser and the address rules on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/Manifest.h"
#include "update/UpdatePlan.h"

// Takes text that parses on through step planning to address resolving; a rejected manifest ends
// the run early, as it has no platforms to plan for.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto manifest = velm::update::parseManifest(text, &error);
    if (!manifest) return 0;
    for (const auto& [name, platform] : manifest->platforms) {
        const auto steps = velm::update::planUpdate(platform, [](const std::string& path) { return path; });
        // The base address is fixed, so only step.url varies from call to call.
        for (const auto& step : steps) velm::update::resolveUrl("https://example.org/u/manifest.json", step.url);
    }
    return 0;
}

/*
 * Decides by the path's extension alone, without opening the file, whether the AAC decoder takes
 * it.
 */
#include "playback/AacDecoder.h"

#include <array>
#include <string>
#include <string_view>

namespace velm {
namespace {

constexpr std::array<std::string_view, 3> kExtensions = {".m4a", ".mp4", ".aac"};

}  // namespace

bool AacDecoder::handles(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // Folds ASCII letters only, so ".M4A" matches ".m4a" whatever the locale.
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::string_view known : kExtensions) {
        if (extension == known) return true;
    }
    return false;
}

}  // namespace velm

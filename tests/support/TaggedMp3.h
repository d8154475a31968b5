// A small stand-in MP3 file for tests that need real files with tags: an ID3v2.3 tag with a title and
// an artist frame (Latin-1), then a few bytes in place of audio.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace velm::test {

inline std::string taggedMp3(std::string_view title, std::string_view artist) {
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string frames;
    for (const auto& [id, text] : {std::pair{"TIT2", title}, std::pair{"TPE1", artist}}) {
        frames += id + be32(static_cast<std::uint32_t>(text.size() + 1)) + std::string(2, '\0') + '\0' + std::string(text);
    }
    const auto size = static_cast<std::uint32_t>(frames.size());
    std::string tag = "ID3\x03";
    tag += std::string(2, '\0');
    for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((size >> shift) & 0x7F);
    return tag + frames + std::string(64, '\0');
}

}  // namespace velm::test

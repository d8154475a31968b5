#include "library/CoverImage.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "library/Id3Tags.h"
#include "library/Mp4Tags.h"
#include "library/TagReader.h"
#include "library/VorbisTags.h"

namespace velm {

namespace {

using namespace tagbytes;

constexpr std::uint64_t kHeadBytes = 10;
constexpr std::uint64_t kPictureRead = 8ull << 20;
constexpr std::uint64_t kMaxSidecar = 8ull << 20;
constexpr std::array<std::string_view, 8> kSidecarNames = {"cover", "folder", "front", "Cover",
                                                           "Folder", "Front", "album", "AlbumArt"};
constexpr std::array<std::string_view, 3> kSidecarExtensions = {".jpg", ".jpeg", ".png"};

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

Bytes oggPicture(ByteSpan head) {
    std::vector<Bytes> packets = oggPackets(head);
    if (packets.size() < 2) return {};
    const Bytes& comment = packets[1];
    std::uint64_t bodyAt = 0;
    if (comment.size() >= 8 && comment[0] == 3 && startsWith(comment, 1, "vorbis")) bodyAt = 7;
    else if (comment.size() >= 9 && startsWith(comment, 0, "OpusTags")) bodyAt = 8;
    else return {};
    TrackTags ignored;
    std::string picture;
    parseVorbisComment(ByteSpan(comment).subspan(bodyAt), ignored, &picture);
    if (picture.empty()) return {};
    auto block = parsePictureBlock(decodeBase64(picture));
    return block ? std::move(block->second) : Bytes{};
}

Bytes mp4Picture(std::ifstream& in) {
    Bytes moov = readMp4Moov(in, mp4::kCoverMoovLimit);
    Bytes picture;
    mp4::walkBoxes(mp4Ilst(moov), [&](const mp4::Box& item) {
        if (item.type != "covr") return true;
        ByteSpan value = mp4Data(item.payload);
        if (value.empty()) return true;
        picture.assign(value.begin(), value.end());
        return false;
    });
    return picture;
}

Bytes embeddedPicture(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    Bytes head = readRange(in, 0, kHeadBytes);
    if (head.size() >= kHeadBytes && startsWith(head, 0, "ID3")) {
        std::uint64_t tagSize = std::min<std::uint64_t>(id3::syncsafe(head, 6), kPictureRead - kHeadBytes);
        return parseId3v2Picture(readRange(in, 0, tagSize + kHeadBytes));
    }
    if (head.size() >= 4 && startsWith(head, 0, "fLaC")) return parseFlacPicture(readRange(in, 0, kPictureRead));
    if (head.size() >= 4 && startsWith(head, 0, "OggS")) return oggPicture(readRange(in, 0, kPictureRead));
    return mp4Picture(in);
}

// On Linux the names are matched without regard to case, as on the case-insensitive file systems
// the names come from: the exact spelling first, then any other spelling of it.
Bytes sidecarPicture(const std::filesystem::path& audio) {
    std::filesystem::path folder = audio.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code error;
    std::vector<std::string> present;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error)) {
        present.push_back(it->path().filename().string());
    }
    for (auto name : kSidecarNames) {
        for (auto extension : kSidecarExtensions) {
            std::string wanted = std::string(name) + std::string(extension);
            std::vector<std::filesystem::path> candidates = {folder / wanted};
            for (const auto& file : present) {
                if (file != wanted && upperAscii(file) == upperAscii(wanted)) candidates.push_back(folder / file);
            }
            for (const auto& candidate : candidates) {
                std::error_code statError;
                if (!std::filesystem::is_regular_file(candidate, statError)) continue;
                std::uintmax_t size = std::filesystem::file_size(candidate, statError);
                if (statError || size < 1 || size > kMaxSidecar) continue;
                std::ifstream in(candidate, std::ios::binary);
                if (!in) return {};
                return readRange(in, 0, size);
            }
        }
    }
    return {};
}

}  // namespace

Bytes decodeBase64(std::string_view text) {
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int digit = base64Digit(c);
        if (digit < 0) continue;
        bits = (bits << 6) | std::uint32_t(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(std::uint8_t(bits >> count));
        }
    }
    return out;
}

Bytes readCoverImage(const std::filesystem::path& path) {
    Bytes picture = embeddedPicture(path);
    if (!picture.empty()) return picture;
    return sidecarPicture(path);
}

}  // namespace velm

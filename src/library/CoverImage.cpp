#include "library/CoverImage.h"

#include <algorithm>
#include <array>
#include <chrono>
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
    ReadBytes moov = readMp4Moov(in, mp4::kCoverMoovLimit);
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
    ReadBytes head = readRange(in, 0, kHeadBytes);
    if (head.size() >= kHeadBytes && startsWith(head, 0, "ID3")) {
        std::uint64_t tagSize = id3::syncsafe(head, 6);
        // A FLAC stream behind the tag keeps its pictures in its own blocks.
        std::uint64_t audioStart = id3::tagLength(head);
        if (startsWith(readRange(in, std::int64_t(audioStart), 4), 0, "fLaC")) {
            ReadBytes flac = readRange(in, std::int64_t(audioStart), kPictureRead);
            return parseFlacPicture(flac);
        }
        return parseId3v2Picture(readRange(in, 0, std::min<std::uint64_t>(tagSize, kPictureRead - kHeadBytes) + kHeadBytes));
    }
    if (head.size() >= 4 && startsWith(head, 0, "fLaC")) return parseFlacPicture(readRange(in, 0, kPictureRead));
    if (head.size() >= 4 && startsWith(head, 0, "OggS")) return oggPicture(readRange(in, 0, kPictureRead));
    return mp4Picture(in);
}

// The names in the folder that match a candidate name only when case is ignored, in the order of the
// candidates, with the folder's modification time they were listed at.
struct FolderListing {
    std::filesystem::path folder;
    std::filesystem::file_time_type modified;
    std::vector<std::filesystem::path> variants;
};

// Where a file name stands among the candidates: the first candidate it matches ignoring case, its
// exact spelling before any other.
std::optional<std::size_t> candidateRank(const std::string& name) {
    std::string upper = upperAscii(name);
    for (std::size_t n = 0; n < kSidecarNames.size(); ++n) {
        for (std::size_t e = 0; e < kSidecarExtensions.size(); ++e) {
            std::string wanted = std::string(kSidecarNames[n]) + std::string(kSidecarExtensions[e]);
            if (upper == upperAscii(wanted)) return 2 * (n * kSidecarExtensions.size() + e) + (name == wanted ? 0 : 1);
        }
    }
    return std::nullopt;
}

FolderListing listFolder(const std::filesystem::path& folder, std::filesystem::file_time_type modified) {
    FolderListing listing{folder, modified, {}};
    std::vector<std::pair<std::size_t, std::filesystem::path>> found;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error)) {
        if (auto rank = candidateRank(it->path().filename().string())) found.emplace_back(*rank, it->path());
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [rank, file] : found) listing.variants.push_back(std::move(file));
    return listing;
}

// A library scan asks once per file of the same folder: the listing is kept per thread for a few
// folders while their modification time stays. A folder changed within the last seconds is listed
// again, as a coarse file system clock could hide a change made in the same tick.
const FolderListing& cachedListing(const std::filesystem::path& folder) {
    constexpr std::size_t kKeptFolders = 8;
    constexpr auto kSettled = std::chrono::seconds(2);
    thread_local std::vector<FolderListing> kept;
    thread_local FolderListing fresh;
    std::error_code error;
    auto modified = std::filesystem::last_write_time(folder, error);
    if (error) {
        fresh = listFolder(folder, {});
        return fresh;
    }
    for (const auto& listing : kept) {
        if (listing.folder == folder && listing.modified == modified) return listing;
    }
    bool settled = std::filesystem::file_time_type::clock::now() - modified > kSettled;
    if (!settled) {
        fresh = listFolder(folder, modified);
        return fresh;
    }
    std::erase_if(kept, [&](const FolderListing& listing) { return listing.folder == folder; });
    if (kept.size() >= kKeptFolders) kept.erase(kept.begin());
    kept.push_back(listFolder(folder, modified));
    return kept.back();
}

// Reads the candidate when it qualifies: nullopt when it is no regular file of a fitting size, an
// empty result when it qualifies but cannot be read.
std::optional<Bytes> readSidecar(const std::filesystem::path& candidate) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(candidate, error)) return std::nullopt;
    std::uintmax_t size = std::filesystem::file_size(candidate, error);
    if (error || size < 1 || size > kMaxSidecar) return std::nullopt;
    std::ifstream in(candidate, std::ios::binary);
    Bytes data(in ? size : 0);
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    data.resize(std::size_t(in.gcount()));
    return data;
}

// On Linux the names are matched without regard to case, as on the case-insensitive file systems
// the names come from. The first candidate's exact spelling is looked up directly; only otherwise is
// the folder listed (see cachedListing) to find every spelling in candidate order.
Bytes sidecarPicture(const std::filesystem::path& audio) {
    std::filesystem::path folder = audio.parent_path();
    if (folder.empty()) folder = ".";
    std::string first = std::string(kSidecarNames[0]) + std::string(kSidecarExtensions[0]);
    if (auto data = readSidecar(folder / first)) return std::move(*data);
    for (const auto& candidate : cachedListing(folder).variants) {
        if (auto data = readSidecar(candidate)) return std::move(*data);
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

// Byte-level builders for the tag structures the library tests feed the readers: ID3 frames and
// tags, FLAC blocks, Vorbis comments and pictures, Ogg pages, MP4 boxes; writing files, running tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "library/TagBytes.h"
#include "library/TrackTags.h"

extern char** environ;

namespace velm::fx {

inline Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes& operator+=(Bytes& a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a += b;
    return a;
}

inline Bytes be16(std::uint32_t v) {
    return {std::uint8_t(v >> 8), std::uint8_t(v)};
}
inline Bytes be24(std::uint32_t v) {
    return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
inline Bytes be32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
inline Bytes be64(std::uint64_t v) {
    return be32(std::uint32_t(v >> 32)) + be32(std::uint32_t(v));
}
inline Bytes le16(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8)};
}
inline Bytes le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}
inline Bytes le64(std::uint64_t v) {
    return le32(std::uint32_t(v)) + le32(std::uint32_t(v >> 32));
}
inline Bytes syncsafe(std::uint32_t v) {
    return {std::uint8_t((v >> 21) & 0x7F), std::uint8_t((v >> 14) & 0x7F), std::uint8_t((v >> 7) & 0x7F),
            std::uint8_t(v & 0x7F)};
}
inline Bytes filler(std::size_t n, std::uint8_t value = 0xAB) {
    return Bytes(n, value);
}
// Bytes that never contain a frame sync, "OggS" or a tag id by accident.
inline Bytes noise(std::size_t n, unsigned seed = 1) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (auto& b : out) b = std::uint8_t(0x20 + random() % 0x50);
    return out;
}

// ID3v2 frame of the given major version (2: 3-character ids and 24-bit sizes; 4: syncsafe sizes).
inline Bytes id3Frame(int version, std::string_view id, const Bytes& data, std::uint8_t flag1 = 0, std::uint8_t flag2 = 0) {
    if (version == 2) return bytes(id) + be24(std::uint32_t(data.size())) + data;
    Bytes size = version == 4 ? syncsafe(std::uint32_t(data.size())) : be32(std::uint32_t(data.size()));
    return bytes(id) + size + Bytes{flag1, flag2} + data;
}
inline Bytes id3Text(std::string_view text, std::uint8_t encoding = 0) {
    return Bytes{encoding} + bytes(text);
}
inline Bytes id3Tag(int version, const Bytes& body, std::uint8_t flags = 0) {
    return bytes("ID3") + Bytes{std::uint8_t(version), 0, flags} + syncsafe(std::uint32_t(body.size())) + body;
}
// The bytes unsynchronised as an ID3v2 writer does it: a zero byte after every 0xFF that a byte of
// 0xE0 or more, a zero byte or the end follows.
inline Bytes unsynchronise(const Bytes& data) {
    Bytes out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        out.push_back(data[i]);
        if (data[i] == 0xFF && (i + 1 == data.size() || data[i + 1] >= 0xE0 || data[i + 1] == 0)) out.push_back(0);
    }
    return out;
}
// APIC data: Latin-1, MIME, type, empty description, picture.
inline Bytes apic(std::uint8_t type, const Bytes& picture, std::string_view mime = "image/jpeg") {
    return Bytes{0} + bytes(mime) + Bytes{0, type, 0} + picture;
}
// UTF-16 code units as bytes, little- or big-endian.
inline Bytes utf16(const std::u16string& text, bool bigEndian) {
    Bytes out;
    for (char16_t c : text) out += bigEndian ? be16(c) : le16(c);
    return out;
}

inline Bytes flacBlock(int type, const Bytes& body, bool last = false) {
    return Bytes{std::uint8_t(type | (last ? 0x80 : 0))} + be24(std::uint32_t(body.size())) + body;
}
inline Bytes streamInfo(std::uint32_t rate, std::uint64_t samples) {
    Bytes body(34, 0);
    body[10] = std::uint8_t(rate >> 12);
    body[11] = std::uint8_t(rate >> 4);
    body[12] = std::uint8_t((rate & 0x0F) << 4 | 0x02);  // stereo bits around it must not matter
    body[13] = std::uint8_t(0xF0 | ((samples >> 32) & 0x0F));
    body[14] = std::uint8_t(samples >> 24);
    body[15] = std::uint8_t(samples >> 16);
    body[16] = std::uint8_t(samples >> 8);
    body[17] = std::uint8_t(samples);
    return body;
}
inline Bytes vorbisBody(const std::vector<std::string>& comments, std::string_view vendor = "fixture") {
    Bytes out = le32(std::uint32_t(vendor.size())) + bytes(vendor) + le32(std::uint32_t(comments.size()));
    for (const auto& c : comments) out += le32(std::uint32_t(c.size())) + bytes(c);
    return out;
}
inline Bytes pictureBody(std::uint32_t type, const Bytes& data, std::string_view mime = "image/png") {
    return be32(type) + be32(std::uint32_t(mime.size())) + bytes(mime) + be32(4) + bytes("desc") + be32(1) + be32(1) +
           be32(24) + be32(0) + be32(std::uint32_t(data.size())) + data;
}

inline Bytes oggPage(std::uint32_t serial, std::uint64_t granule, const Bytes& lacing, const Bytes& body,
                     std::uint8_t flags = 0) {
    return bytes("OggS") + Bytes{0, flags} + le64(granule) + le32(serial) + le32(0) + le32(0) +
           Bytes{std::uint8_t(lacing.size())} + lacing + body;
}
// Pages carrying the packets in order, at most `segmentsPerPage` lacing values each, so packets run
// across pages; the last page carries `lastGranule`.
inline Bytes oggStream(std::uint32_t serial, const std::vector<Bytes>& packets, std::uint64_t lastGranule,
                       std::size_t segmentsPerPage = 255) {
    Bytes lacingAll;
    Bytes bodyAll;
    for (const auto& p : packets) {
        std::size_t n = p.size();
        while (n >= 255) {
            lacingAll.push_back(255);
            n -= 255;
        }
        lacingAll.push_back(std::uint8_t(n));
        bodyAll += p;
    }
    Bytes out;
    std::size_t segment = 0;
    std::size_t bodyPos = 0;
    while (segment < lacingAll.size()) {
        std::size_t count = std::min(segmentsPerPage, lacingAll.size() - segment);
        Bytes lacing(lacingAll.begin() + std::ptrdiff_t(segment), lacingAll.begin() + std::ptrdiff_t(segment + count));
        std::size_t length = 0;
        for (auto l : lacing) length += l;
        Bytes body(bodyAll.begin() + std::ptrdiff_t(bodyPos), bodyAll.begin() + std::ptrdiff_t(bodyPos + length));
        segment += count;
        bodyPos += length;
        out += oggPage(serial, segment == lacingAll.size() ? lastGranule : 0, lacing, body);
    }
    return out;
}
inline Bytes opusHead(std::uint16_t preSkip) {
    return bytes("OpusHead") + Bytes{1, 2} + le16(preSkip) + le32(48000) + Bytes{0, 0, 0};
}
inline Bytes vorbisId(std::uint32_t rate) {
    return Bytes{1} + bytes("vorbis") + le32(0) + Bytes{2} + le32(rate) + le32(0) + le32(128000) + le32(0) + Bytes{0xB8, 1};
}

inline Bytes box(std::string_view type, const Bytes& payload) {
    return be32(std::uint32_t(payload.size() + 8)) + bytes(type) + payload;
}
inline Bytes box64(std::string_view type, const Bytes& payload) {
    return be32(1) + bytes(type) + be64(payload.size() + 16) + payload;
}
inline Bytes mp4Item(std::string_view type, const Bytes& value, std::uint32_t indicator = 1) {
    return box(type, box("data", be32(indicator) + be32(0) + value));
}
inline Bytes mvhd(std::uint32_t timescale, std::uint32_t duration) {
    return box("mvhd", Bytes{0, 0, 0, 0} + be32(0) + be32(0) + be32(timescale) + be32(duration) + filler(80, 0));
}
inline Bytes mp4File(const Bytes& ilst, std::uint32_t timescale = 1000, std::uint32_t duration = 0) {
    Bytes meta = box("meta", Bytes{0, 0, 0, 0} + box("hdlr", filler(25, 0)) + box("ilst", ilst));
    return box("ftyp", bytes("M4A ") + be32(0) + bytes("isomM4A ")) + box("moov", mvhd(timescale, duration) + box("udta", meta));
}

// MPEG-1 Layer III frame header bytes: 44.1 kHz, stereo, bitrate index `index` (9 = 128 kbit/s).
inline Bytes mpegHeader(std::uint8_t index = 9, bool mono = false) {
    return {0xFF, 0xFB, std::uint8_t(index << 4), std::uint8_t(mono ? 0xC4 : 0x44)};
}

// Every field the tag builders write, filled.
inline TrackTags everyWrittenField() {
    TrackTags tags;
    tags.title = "T";
    tags.artist = "\xC3\x84rzte";
    tags.album = "Al";
    tags.albumArtist = "AA";
    tags.year = "2020";
    tags.genre = "Jazz";
    tags.track = 2;
    tags.trackTotal = 9;
    tags.disc = 1;
    tags.discTotal = 2;
    return tags;
}

// Runs a tool (no shell) with its output discarded; true when it exits with 0.
inline bool runQuiet(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A command's standard output, every byte of it. The command goes through the shell: the fixed call
// sites quote the paths they pass.
inline std::string commandOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

// The output without the line ends at its end.
inline std::string commandLine(const std::string& command) {
    std::string text = commandOutput(command);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A container tag as ffprobe reads it; empty when the file has none.
inline std::string ffprobeTag(const std::filesystem::path& file, const std::string& key) {
    return commandLine("ffprobe -v quiet -show_entries format_tags=" + key + " -of default=nw=1:nk=1 '" + file.string() +
                       "'");
}

inline std::filesystem::path writeFile(const std::filesystem::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return path;
}

}  // namespace velm::fx

#include "render/Image.h"

#include "core/Log.h"
#include "core/ReplaceFile.h"
#include "render/BoxScaler.h"
#include "render/JpegDecoder.h"
#include "render/PngDecoder.h"
#include "render/Resources.h"

#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace velm {
namespace {

constexpr const char* kTooLong = "Daten zu lang";
constexpr const char* kUnknownType = "unknown image type";
constexpr const char* kBadHuffman = "Huffman-Tabelle zu groß";
constexpr const char* kMissingHuffman = "Huffman-Tabelle fehlt";
constexpr const char* kChunkTooLong = "PNG-Block länger als die Datei";
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kHuffmanTable = 0xC4;
constexpr std::uint8_t kProgressiveFrame = 0xC2;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::size_t kHuffmanSymbols = 256;  // the most symbols one table holds

thread_local std::string t_failureReason;

DecodedImage refuse(std::string reason) {
    t_failureReason = std::move(reason);
    return {};
}

// What the short walk over a JPEG's segments found; the picture is decoded only when they are sound.
enum class JpegTables { Sound, TooManySymbols, Missing };

// The Huffman tables a JPEG has defined so far: DC and AC, four slots each.
struct DefinedTables {
    bool slot[2][4] = {};
};

// The tables of the DHT segment whose length field is at `at`: while the segment has bytes left, a class
// byte, 16 code counts and that many symbols, where a table may run past the segment's end and bytes
// past the file's end read as 0.
bool huffmanSegmentSound(std::span<const std::uint8_t> bytes, std::size_t at, DefinedTables& defined) {
    const auto byteAt = [&](std::size_t i) -> std::size_t { return i < bytes.size() ? bytes[i] : 0; };
    const std::size_t length = (byteAt(at) << 8) | byteAt(at + 1);
    const std::size_t end = at + std::max<std::size_t>(length, 2);
    for (std::size_t table = at + 2; table < end;) {
        std::size_t symbols = 0;
        for (std::size_t i = 1; i <= 16; ++i) symbols += byteAt(table + i);
        if (symbols > kHuffmanSymbols) return false;
        const std::size_t kind = byteAt(table) >> 4;
        const std::size_t slot = byteAt(table) & 15;
        if (kind < 2 && slot < 4) defined.slot[kind][slot] = true;
        table += 17 + symbols;
    }
    return true;
}

// The scan whose length field is at `at` uses only defined tables. A progressive scan needs the DC
// table only in its first DC pass and the AC table only in AC passes.
bool scanTablesDefined(std::span<const std::uint8_t> bytes, std::size_t at, bool progressive,
                       const DefinedTables& defined) {
    const auto byteAt = [&](std::size_t i) -> std::size_t { return i < bytes.size() ? bytes[i] : 0; };
    const std::size_t components = byteAt(at + 2);
    const std::size_t after = at + 3 + 2 * components;  // spectral start, end, approximation
    const bool dcPass = byteAt(after) == 0;
    const bool needDc = !progressive || (dcPass && (byteAt(after + 2) >> 4) == 0);
    const bool needAc = !progressive || !dcPass;
    for (std::size_t c = 0; c < components; ++c) {
        const std::size_t tables = byteAt(at + 4 + 2 * c);
        const std::size_t dc = tables >> 4;
        const std::size_t ac = tables & 15;
        if (dc > 3 || ac > 3) return true;  // the decoder refuses these itself
        if ((needDc && !defined.slot[0][dc]) || (needAc && !defined.slot[1][ac])) return false;
    }
    return true;
}

// Where a JPEG's start-of-image marker begins, after any run of fill bytes; the size of the bytes when
// they are no JPEG.
std::size_t jpegStart(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] == kMarker) ++at;
    if (at == 0 || at >= bytes.size() || bytes[at] != kStartOfImage) return bytes.size();
    return at - 1;
}

bool isPng(std::span<const std::uint8_t> bytes) {
    const auto signature = std::span<const std::uint8_t>(kPngSignature);
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

// A frame header (start of frame) of any coding: C0 to CF but for C4 (tables), C8 (reserved) and CC.
bool isFrameHeader(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != kHuffmanTable && marker != 0xC8 && marker != 0xCC;
}

// A Huffman table whose counts add up past the 256 symbols a table holds, or a scan that uses a table
// the file never defined, marks a damaged or crafted JPEG: it is refused with that reason before it is
// decoded. The segments are walked, the entropy-coded data between them skipped (progressive pictures
// define tables between their scans). Anything else passes. `size` receives the first frame's size.
JpegTables checkJpegTables(std::span<const std::uint8_t> bytes, std::optional<PictureSize>& size) {
    std::size_t at = jpegStart(bytes);
    if (at >= bytes.size()) return JpegTables::Sound;
    at += 2;
    DefinedTables defined;
    bool progressive = false;
    while (at + 1 < bytes.size()) {
        const std::uint8_t marker = bytes[at + 1];
        if (bytes[at] != kMarker || marker == kMarker) {
            ++at;  // entropy-coded data, or fill bytes before a marker
            continue;
        }
        // Stuffed zero, restart markers and the start of the image carry no length.
        if (marker == 0x00 || marker == 0x01 || marker == kStartOfImage || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == kEndOfImage || at + 4 > bytes.size()) return JpegTables::Sound;
        if (marker == kProgressiveFrame) progressive = true;
        if (isFrameHeader(marker) && !size && at + 9 <= bytes.size()) {
            size = PictureSize{(bytes[at + 7] << 8) | bytes[at + 8], (bytes[at + 5] << 8) | bytes[at + 6]};
        }
        if (marker == kHuffmanTable && !huffmanSegmentSound(bytes, at + 2, defined)) {
            return JpegTables::TooManySymbols;
        }
        if (marker == kStartOfScan && !scanTablesDefined(bytes, at + 2, progressive, defined)) {
            return JpegTables::Missing;
        }
        const std::size_t length = (static_cast<std::size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
        at += 2 + std::max<std::size_t>(length, 2);
    }
    return JpegTables::Sound;
}

// The size a PNG's header chunk states; nothing when the bytes end before it.
std::optional<PictureSize> pngSize(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kHeaderEnd = sizeof kPngSignature + 8 + 8;  // length, type, width, height
    if (bytes.size() < kHeaderEnd || !std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR")) return std::nullopt;
    const auto read32 = [&](std::size_t at) {
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    };
    const std::uint32_t width = read32(16);
    const std::uint32_t height = read32(20);
    // Beyond any accepted side: kept as one past it, so the size check refuses it.
    const auto side = [](std::uint32_t value) { return static_cast<int>(std::min<std::uint32_t>(value, kMaxImageSide + 1)); };
    return PictureSize{side(width), side(height)};
}

// A PNG chunk that claims more bytes than the rest of the file holds marks a file cut short or crafted
// (100 bytes can claim 1.4 GB): it is refused before anything is decoded or reserved for it.
bool pngChunksFit(std::span<const std::uint8_t> bytes) {
    if (!isPng(bytes)) return true;
    std::size_t at = sizeof kPngSignature;
    while (at + 8 <= bytes.size()) {
        std::size_t length = 0;
        for (std::size_t i = 0; i < 4; ++i) length = (length << 8) | bytes[at + i];
        if (length > bytes.size() - at - 8) return false;
        if (std::equal(bytes.begin() + at + 4, bytes.begin() + at + 8, "IEND")) return true;
        at += 12 + length;
    }
    return true;
}

int mipLevels(int width, int height) {
    int levels = 1;
    for (int side = std::max(width, height); side > 1; side >>= 1) ++levels;
    return levels;
}

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

const char* imageFailureReason() {
    return t_failureReason.c_str();
}

DecodedImage decodeImage(std::span<const std::uint8_t> bytes, int maxSide) {
    if (bytes.empty()) return refuse("");
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return refuse(kTooLong);
    std::optional<PictureSize> size;
    const JpegTables tables = checkJpegTables(bytes, size);
    if (tables == JpegTables::TooManySymbols) return refuse(kBadHuffman);
    if (tables == JpegTables::Missing) return refuse(kMissingHuffman);
    if (!pngChunksFit(bytes)) return refuse(kChunkTooLong);
    // The header alone decides whether the picture is worth decoding at all.
    if (isPng(bytes)) size = pngSize(bytes);
    if (size && !decodableSize(size->width, size->height)) return refuse(kPictureTooLarge);
    PictureDecode decoded;
    if (const std::size_t start = jpegStart(bytes); start < bytes.size()) {
        decoded = decodeJpeg(bytes.subspan(start), maxSide, kMaxDecodeBytes);
    } else if (isPng(bytes)) {
        decoded = decodePng(bytes, maxSide, kMaxDecodeBytes);
    } else {
        return refuse(kUnknownType);
    }
    if (decoded.needed > 0 && size) {
        log::warn("Bild {}x{} nicht dekodiert: bräuchte {} MiB (höchstens {} MiB)", size->width, size->height,
                  (decoded.needed + (1u << 20) - 1) >> 20, kMaxDecodeBytes >> 20);
    }
    if (decoded.image.pixels.empty()) return refuse(std::move(decoded.failure));
    return std::move(decoded.image);
}

bool decodesAsPicture(std::span<const std::uint8_t> bytes) {
    constexpr int kProbeSide = 64;
    return !decodeImage(bytes, kProbeSide).pixels.empty();
}

DecodedImage scaleToFit(const DecodedImage& image, int maxSide) {
    const PictureSize target = fittedSize(image.width, image.height, maxSide);
    if (image.pixels.empty() || (target.width == image.width && target.height == image.height)) return image;
    BoxScaler scaler({image.width, image.height}, target, true);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y) {
        scaler.add(y, 0, 1, image.pixels.data() + static_cast<std::size_t>(y) * rowBytes, image.width);
    }
    return scaler.finish();
}

ImageTexture uploadImage(const DecodedImage& image) {
    if (image.pixels.empty()) return {};
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    if (maxTexture > 0 && (image.width > maxTexture || image.height > maxTexture)) {
        const DecodedImage scaled = scaleToFit(image, maxTexture);
        log::warn("Bild {}x{} auf {}x{} verkleinert (größte Textur {})", image.width, image.height, scaled.width,
                  scaled.height, maxTexture);
        return uploadImage(scaled);
    }
    ImageTexture result;
    result.width = image.width;
    result.height = image.height;
    result.texture = gl::createTexture(GL_TEXTURE_2D);  // bound on the scratch unit
    const int levels = mipLevels(image.width, image.height);
    for (int level = 0; level < levels; ++level) {
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, std::max(1, image.width >> level),
                     std::max(1, image.height >> level), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    image.pixels.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return result;
}

ImageTexture loadImageTexture(std::string_view path) {
    const std::span<const std::uint8_t> data = findResource(path);
    if (data.empty()) {
        log::error("Bild-Ressource fehlt: {}", path);
        return {};
    }
    const DecodedImage image = decodeImage(data);
    if (image.pixels.empty()) {
        log::error("Bild {} nicht dekodierbar: {}", path, imageFailureReason());
        return {};
    }
    return uploadImage(image);
}

bool writePng(const std::filesystem::path& path, int width, int height, const std::vector<std::uint8_t>& pixels) {
    if (width < 1 || height < 1 || width > INT_MAX / 4) return false;
    if (pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) return false;
    // The switch is process-wide; it is only ever turned on, once.
    static std::once_flag flipOnce;
    std::call_once(flipOnce, [] { stbi_flip_vertically_on_write(1); });
    std::vector<std::uint8_t> encoded;
    if (!stbi_write_png_to_func(appendBytes, &encoded, width, height, 4, pixels.data(), width * 4)) return false;

    return replaceFile(path, std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
}

}  // namespace velm

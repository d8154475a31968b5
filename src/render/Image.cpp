#include "render/Image.h"

#include "core/Log.h"
#include "core/ReplaceFile.h"
#include "render/Resources.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

// Defined beside stb_image's implementation: while set, stb's first buffer of `size` bytes (or one
// more) on this thread is the one `allocate` gives out when stb asks for it; a null `allocate` ends it.
extern "C" void velmStbDecodeInto(void* (*allocate)(void* context, std::size_t size), void* context,
                                  std::size_t size);

namespace velm {
namespace {

constexpr const char* kTooLarge = "Bild zu groß";
constexpr const char* kTooLong = "Daten zu lang";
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

thread_local const char* t_failureReason = "";

DecodedImage refuse(const char* reason) {
    t_failureReason = reason;
    return {};
}

bool sizeAccepted(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           static_cast<std::size_t>(width) * static_cast<std::size_t>(height) <= kMaxImagePixels;
}

// What the short walk over a JPEG's segments found; stb_image is not given the picture otherwise.
enum class JpegTables { Sound, TooManySymbols, Missing };

// The Huffman tables a JPEG has defined so far: DC and AC, four slots each.
struct DefinedTables {
    bool slot[2][4] = {};
};

// The tables of the DHT segment whose length field is at `at`, read as stb_image reads them: while the
// segment has bytes left, a class byte, 16 code counts and that many symbols, where a table may run
// past the segment's end and bytes past the file's end read as 0.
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

// The scan whose length field is at `at` uses only defined tables. stb_image would read a table it was
// never given from uninitialised memory and index far outside it. A progressive scan needs the DC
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
        if (dc > 3 || ac > 3) return true;  // stb refuses these itself
        if ((needDc && !defined.slot[0][dc]) || (needAc && !defined.slot[1][ac])) return false;
    }
    return true;
}

// Debian's stb_image fills a Huffman table from counts that may add up past its 256 symbols and then
// writes past the table; it also decodes with tables the file never defined. Such a JPEG is refused
// before stb sees it: the segments are walked as stb walks them, the entropy-coded data between them
// skipped (progressive pictures define tables between their scans). Anything else passes.
JpegTables checkJpegTables(std::span<const std::uint8_t> bytes, bool& progressive) {
    // stb takes any run of fill bytes before the start-of-image marker.
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] == kMarker) ++at;
    if (at == 0 || at >= bytes.size() || bytes[at] != kStartOfImage) return JpegTables::Sound;
    ++at;
    DefinedTables defined;
    progressive = false;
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

// stb_image reserves the memory for a PNG data chunk from the length the chunk states, before it reads
// it: 100 bytes claiming 1.4 GB reserve 1.4 GB. A chunk longer than the rest of the file is refused
// before stb sees it (such a file is cut short or crafted; stb could not decode it either).
bool pngChunksFit(std::span<const std::uint8_t> bytes) {
    const auto signature = std::span<const std::uint8_t>(kPngSignature);
    if (bytes.size() < signature.size() || !std::equal(signature.begin(), signature.end(), bytes.begin())) return true;
    std::size_t at = signature.size();
    while (at + 8 <= bytes.size()) {
        std::size_t length = 0;
        for (std::size_t i = 0; i < 4; ++i) length = (length << 8) | bytes[at + i];
        if (length > bytes.size() - at - 8) return false;
        if (std::equal(bytes.begin() + at + 4, bytes.begin() + at + 8, "IEND")) return true;
        at += 12 + length;
    }
    return true;
}

// The most memory stb_image holds at once while decoding the picture, from its header: the RGBA result
// plus the decoder's own buffers. A PNG is inflated whole (16-bit samples take two bytes) and then
// unfiltered into a buffer of the output's layout; a 16-bit one is converted to 8 bits after that. A
// JPEG keeps one plane per component, padded to whole 16-pixel blocks, and a progressive one also
// keeps every coefficient (two bytes per pixel and component) until its last scan.
std::size_t decodeMemory(std::span<const std::uint8_t> bytes, int width, int height, int channels,
                         bool progressive) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t result = pixels * 4;
    const auto signature = std::span<const std::uint8_t>(kPngSignature);
    if (bytes.size() >= 26 && std::equal(signature.begin(), signature.end(), bytes.begin())) {
        const std::size_t sampleBytes = bytes[24] == 16 ? 2 : 1;
        std::size_t samples = 1;  // grey, palette indices
        if (bytes[25] == 2) samples = 3;
        if (bytes[25] == 4) samples = 2;
        if (bytes[25] == 6) samples = 4;
        const std::size_t unfiltered = pixels * 4 * sampleBytes;
        return pixels * samples * sampleBytes + unfiltered + (sampleBytes == 2 ? result : 0);
    }
    const std::size_t padded = static_cast<std::size_t>((width + 15) / 16 * 16) *
                               static_cast<std::size_t>((height + 15) / 16 * 16);
    const std::size_t components = static_cast<std::size_t>(std::max(channels, 1));
    return result + padded * components * (progressive ? 3 : 1);
}

// Gives stb the result's pixel vector as its buffer for the decoded picture.
void* allocatePixels(void* context, std::size_t size) {
    auto* pixels = static_cast<std::vector<std::uint8_t>*>(context);
    try {
        pixels->resize(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return pixels->data();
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
    return t_failureReason;
}

DecodedImage decodeImage(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return refuse("");
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return refuse(kTooLong);
    const int length = static_cast<int>(bytes.size());
    bool progressive = false;
    const JpegTables tables = checkJpegTables(bytes, progressive);
    if (tables == JpegTables::TooManySymbols) return refuse(kBadHuffman);
    if (tables == JpegTables::Missing) return refuse(kMissingHuffman);
    if (!pngChunksFit(bytes)) return refuse(kChunkTooLong);
    int width = 0;
    int height = 0;
    int channels = 0;
    // The header alone decides whether the picture is worth decoding at all.
    if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) return refuse(stbi_failure_reason());
    if (!sizeAccepted(width, height)) return refuse(kTooLarge);
    // Pictures are shown a few hundred pixels wide: one whose decoding alone would take more memory
    // than that is worth is not decoded at all.
    if (const std::size_t memory = decodeMemory(bytes, width, height, channels, progressive);
        memory > kMaxDecodeBytes) {
        log::warn("Bild {}x{} nicht dekodiert: bräuchte {} MiB (höchstens {} MiB)", width, height,
                  (memory + (1u << 20) - 1) >> 20, kMaxDecodeBytes >> 20);
        return refuse(kTooLarge);
    }
    // stb decodes into the result's vector; a copy after it would double the memory of a big picture.
    DecodedImage image;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    velmStbDecodeInto(allocatePixels, &image.pixels, size);
    int decodedWidth = 0;
    int decodedHeight = 0;
    stbi_uc* decoded = stbi_load_from_memory(bytes.data(), length, &decodedWidth, &decodedHeight, &channels, 4);
    velmStbDecodeInto(nullptr, nullptr, 0);
    if (decoded == nullptr) return refuse(stbi_failure_reason());
    const bool sameSize = decodedWidth == width && decodedHeight == height;
    // stb ends in a buffer of its own only when it used the vector for something else on the way.
    if (!image.pixels.empty() && decoded == image.pixels.data()) {
        image.pixels.resize(size);  // drops the JPEG decoder's spare byte, keeping the memory
    } else {
        if (sameSize) image.pixels.assign(decoded, decoded + size);
        stbi_image_free(decoded);
    }
    if (!sameSize) return refuse(kTooLarge);
    image.width = width;
    image.height = height;
    return image;
}

DecodedImage scaleToFit(const DecodedImage& image, int maxSide) {
    if (image.pixels.empty() || maxSide < 1 || (image.width <= maxSide && image.height <= maxSide)) return image;
    const std::size_t w = static_cast<std::size_t>(image.width);
    const std::size_t h = static_cast<std::size_t>(image.height);
    const std::size_t longest = std::max(w, h);
    const std::size_t side = static_cast<std::size_t>(maxSide);
    DecodedImage scaled;
    scaled.width = static_cast<int>(std::clamp<std::size_t>((w * side + longest / 2) / longest, 1, side));
    scaled.height = static_cast<int>(std::clamp<std::size_t>((h * side + longest / 2) / longest, 1, side));
    const std::size_t sw = static_cast<std::size_t>(scaled.width);
    const std::size_t sh = static_cast<std::size_t>(scaled.height);
    scaled.pixels.resize(sw * sh * 4);
    // Each target pixel averages the block of source pixels it covers.
    for (std::size_t y = 0; y < sh; ++y) {
        const std::size_t y0 = y * h / sh;
        const std::size_t y1 = std::max(y0 + 1, (y + 1) * h / sh);
        for (std::size_t x = 0; x < sw; ++x) {
            const std::size_t x0 = x * w / sw;
            const std::size_t x1 = std::max(x0 + 1, (x + 1) * w / sw);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::size_t sy = y0; sy < y1; ++sy) {
                const std::uint8_t* row = image.pixels.data() + (sy * w + x0) * 4;
                for (std::size_t sx = x0; sx < x1; ++sx, row += 4) {
                    for (int c = 0; c < 4; ++c) sum[c] += row[c];
                }
            }
            const std::uint64_t count = (y1 - y0) * (x1 - x0);
            std::uint8_t* out = scaled.pixels.data() + (y * sw + x) * 4;
            for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
        }
    }
    return scaled;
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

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
#include <string>

namespace velm {
namespace {

constexpr const char* kTooLarge = "Bild zu groß";
constexpr const char* kTooLong = "Daten zu lang";

thread_local const char* t_failureReason = "";

DecodedImage refuse(const char* reason) {
    t_failureReason = reason;
    return {};
}

bool sizeAccepted(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           static_cast<std::size_t>(width) * static_cast<std::size_t>(height) <= kMaxImagePixels;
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
    int width = 0;
    int height = 0;
    int channels = 0;
    // The header alone decides whether the picture is worth decoding at all.
    if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) return refuse(stbi_failure_reason());
    if (!sizeAccepted(width, height)) return refuse(kTooLarge);
    stbi_uc* decoded = stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4);
    if (decoded == nullptr) return refuse(stbi_failure_reason());
    if (!sizeAccepted(width, height)) {
        stbi_image_free(decoded);
        return refuse(kTooLarge);
    }
    DecodedImage image;
    image.width = width;
    image.height = height;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    image.pixels.assign(decoded, decoded + size);
    stbi_image_free(decoded);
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

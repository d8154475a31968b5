#include "render/PngDecoder.h"

#include "render/BoxScaler.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <png.h>

namespace velm {
namespace {

constexpr const char* kTooShort = "PNG-Daten zu kurz";
constexpr const char* kUnexpectedLayout = "PNG-Zeilen nicht RGBA";
constexpr int kAdam7Passes = 7;
// libpng's own buffers: the inflater with its window, and a raw and a converted row (8 bytes a pixel
// at most each), with room to spare.
constexpr std::size_t kLibpngBytes = std::size_t{64} << 10;
constexpr std::size_t kLibpngBytesPerColumn = 24;
// Chunks that are not needed for the pixels (colour profiles, texts, palettes of suggestions,
// metadata) are skipped unread: compressed ones could cost any amount of inflating.
constexpr png_byte kSkippedChunks[] = {'i', 'C', 'C', 'P', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0,
                                       't', 'E', 'X', 't', 0, 's', 'P', 'L', 'T', 0, 'e', 'X', 'I', 'f', 0};

struct PngState : PictureWork {
    using PictureWork::PictureWork;
    std::size_t at = 0;  // next byte libpng reads
};

void readBytes(png_structp png, png_bytep out, std::size_t count) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (count > state->bytes.size() - state->at) png_error(png, kTooShort);
    std::memcpy(out, state->bytes.data() + state->at, count);
    state->at += count;
}

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    if (state->result.failure.empty()) state->result.failure = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Destroys libpng's structures however decodePng ends.
struct ReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadGuard() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

// The largest result within the budget that is no larger than the wanted size; nothing when not even
// a single pixel fits.
std::optional<PictureSize> resultSize(PictureSize full, PictureSize wanted, bool interlaced, std::size_t budget,
                                      std::size_t& needed) {
    const std::size_t fixed = kLibpngBytes + static_cast<std::size_t>(full.width) * (kLibpngBytesPerColumn + 4);
    PictureSize target = wanted;
    for (;;) {
        needed = fixed + BoxScaler::memory(full, target, !interlaced);
        if (needed <= budget) return target;
        const int side = std::max(target.width, target.height);
        if (side <= 1) return std::nullopt;
        target = fittedSize(full.width, full.height, side * 7 / 8);
    }
}

// Sets libpng up to deliver every layout as 8-bit RGBA rows.
void askForRgba(png_structp png, png_infop info) {
    const int type = png_get_color_type(png, info);
    png_set_expand(png);  // palettes, grey below 8 bits, transparency to an alpha channel
    png_set_scale_16(png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if ((type & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) == 0) {
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
}

// The decoding proper; false (with the reason in state.result) when libpng or the plan refuses.
bool decodeInto(png_structp png, png_infop info, PngState& state) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_read_info(png, info);
    const auto width = png_get_image_width(png, info);
    const auto height = png_get_image_height(png, info);
    if (!decodableSize(width, height)) {
        state.result.failure = kPictureTooLarge;
        return false;
    }
    const PictureSize full{static_cast<int>(width), static_cast<int>(height)};
    const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    const std::optional<PictureSize> target = resultSize(
        full, fittedSize(full.width, full.height, state.maxSide), interlaced, state.budget, state.result.needed);
    if (!target) {
        state.result.failure = kPictureTooLarge;
        return false;
    }
    state.result.needed = 0;
    askForRgba(png, info);
    // Without libpng's interlace handling, an interlaced picture's rows come pass after pass.
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(full.width) * 4) {
        state.result.failure = kUnexpectedLayout;
        return false;
    }
    state.scaler.emplace(full, *target, !interlaced);
    state.row.resize(static_cast<std::size_t>(full.width) * 4);
    for (int pass = 0; pass < (interlaced ? kAdam7Passes : 1); ++pass) {
        const int columns = interlaced ? static_cast<int>(PNG_PASS_COLS(width, pass)) : full.width;
        const int rows = interlaced ? static_cast<int>(PNG_PASS_ROWS(height, pass)) : full.height;
        if (columns == 0 || rows == 0) continue;  // libpng skips empty passes too
        const int firstColumn = interlaced ? PNG_PASS_START_COL(pass) : 0;
        const int step = interlaced ? PNG_PASS_COL_OFFSET(pass) : 1;
        for (int r = 0; r < rows; ++r) {
            png_read_row(png, state.row.data(), nullptr);
            const int y = interlaced ? static_cast<int>(PNG_ROW_FROM_PASS_ROW(r, pass)) : r;
            state.scaler->add(y, firstColumn, step, state.row.data(), columns);
        }
    }
    state.result.image = state.scaler->finish();
    return true;
}

}  // namespace

PictureDecode decodePng(std::span<const std::uint8_t> bytes, int maxSide, std::size_t budget) {
    PngState state(bytes, maxSide, budget);
    ReadGuard guard;
    guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    if (guard.png != nullptr) guard.info = png_create_info_struct(guard.png);
    if (guard.info == nullptr) {
        state.result.failure = kPictureOutOfMemory;
        return std::move(state.result);
    }
    png_set_read_fn(guard.png, &state, readBytes);
    png_set_keep_unknown_chunks(guard.png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                                static_cast<int>(sizeof kSkippedChunks / 5));
    // Checksums are not checked: a picture whose data decode shows, with any damaged bytes as they are.
    png_set_crc_action(guard.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(guard.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    try {
        if (!decodeInto(guard.png, guard.info, state)) state.result.image = {};
    } catch (const std::bad_alloc&) {
        state.result = {};
        state.result.failure = kPictureOutOfMemory;
    }
    return std::move(state.result);
}

}  // namespace velm

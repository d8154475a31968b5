#include "render/JpegDecoder.h"

#include "render/BoxScaler.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include <jpeglib.h>

namespace velm {
namespace {

constexpr const char* kTooManyScans = "zu viele JPEG-Scans";
constexpr int kEighths = 8;  // libjpeg-turbo scales by m/8
// libjpeg's working rows beside the coefficients (a few block rows of every component, upsampling),
// per source pixel of one row, and its fixed pools.
constexpr std::size_t kWorkingBytesPerColumn = 256;
constexpr std::size_t kWorkingBytes = std::size_t{1} << 20;

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back into
// decodeJpeg. The manager is the first member, so libjpeg's pointer to it is one to the whole.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = "";
};

[[noreturn]] void onError(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (errors->message[0] == '\0') info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Damaged data only warns (the picture is completed in grey, as other decoders do); nothing is printed.
void onMessage(j_common_ptr, int) {}

// Called between the parts of the input; ends a picture with more progressive scans than any encoder writes.
void onProgress(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number <= kMaxJpegScans) return;
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    std::snprintf(errors->message, sizeof errors->message, "%s", kTooManyScans);
    info->err->error_exit(info);
}

std::size_t divideUp(std::size_t value, std::size_t by) {
    return (value + by - 1) / by;
}

// The coefficients libjpeg keeps for the whole picture when it has more than one scan (progressive,
// or components sent one after the other): 64 of 2 bytes per block of every component.
std::size_t coefficientBytes(j_decompress_ptr info) {
    if (!jpeg_has_multiple_scans(info)) return 0;
    std::size_t total = 0;
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info& component = info->comp_info[c];
        const auto h = static_cast<std::size_t>(std::max(component.h_samp_factor, 1));
        const auto v = static_cast<std::size_t>(std::max(component.v_samp_factor, 1));
        const std::size_t columns = divideUp(info->image_width * h, static_cast<std::size_t>(info->max_h_samp_factor));
        const std::size_t rows = divideUp(info->image_height * v, static_cast<std::size_t>(info->max_v_samp_factor));
        const std::size_t blocksWide = divideUp(divideUp(columns, DCTSIZE), h) * h;
        const std::size_t blocksHigh = divideUp(divideUp(rows, DCTSIZE), v) * v;
        total += blocksWide * blocksHigh * DCTSIZE2 * sizeof(JCOEF);
    }
    return total;
}

// The decoding chosen for a picture: libjpeg's scale, the size it delivers, the size of the result.
struct JpegPlan {
    int eighths = kEighths;
    PictureSize decoded;
    PictureSize result;
    std::size_t ownBytes = 0;   // the scan row, the scaler and the result
    std::size_t memory = 0;     // all of it, libjpeg's own included
};

PictureSize scaledBy(PictureSize full, int eighths) {
    return {static_cast<int>(divideUp(static_cast<std::size_t>(full.width) * static_cast<std::size_t>(eighths), kEighths)),
            static_cast<int>(divideUp(static_cast<std::size_t>(full.height) * static_cast<std::size_t>(eighths), kEighths))};
}

JpegPlan planFor(PictureSize full, int eighths, PictureSize wanted, std::size_t libjpegBytes) {
    JpegPlan plan;
    plan.eighths = eighths;
    plan.decoded = scaledBy(full, eighths);
    const bool reaches = plan.decoded.width >= wanted.width && plan.decoded.height >= wanted.height;
    plan.result = reaches ? wanted : plan.decoded;
    plan.ownBytes = static_cast<std::size_t>(plan.decoded.width) * 4 + BoxScaler::memory(plan.decoded, plan.result, true);
    plan.memory = libjpegBytes + plan.ownBytes;
    return plan;
}

// The largest decoding within the budget that needs no more than the wanted size: libjpeg's smallest
// scale that still reaches it, else (the budget) a smaller one. The smallest one when none fits.
JpegPlan choosePlan(PictureSize full, PictureSize wanted, std::size_t libjpegBytes, std::size_t budget) {
    int eighths = 1;
    while (eighths < kEighths && !(scaledBy(full, eighths).width >= wanted.width &&
                                   scaledBy(full, eighths).height >= wanted.height)) {
        ++eighths;
    }
    JpegPlan plan = planFor(full, eighths, wanted, libjpegBytes);
    while (plan.memory > budget && plan.eighths > 1) plan = planFor(full, plan.eighths - 1, wanted, libjpegBytes);
    return plan;
}

// CMYK as Adobe's programs write it (ink stored inverted), or plain, to RGBA.
void cmykToRgba(const std::uint8_t* cmyk, std::uint8_t* rgba, int count, bool inverted) {
    for (int i = 0; i < count; ++i, cmyk += 4, rgba += 4) {
        const int k = inverted ? cmyk[3] : 255 - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const int ink = inverted ? cmyk[c] : 255 - cmyk[c];
            rgba[c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
        }
        rgba[3] = 255;
    }
}

struct JpegState : PictureWork {
    using PictureWork::PictureWork;
    std::vector<std::uint8_t> converted;  // a CMYK row as RGBA
};

// Destroys the decompressor however decodeJpeg ends.
struct DecompressGuard {
    jpeg_decompress_struct* info;
    ~DecompressGuard() { jpeg_destroy_decompress(info); }
};

// The decoding proper; false (with the reason in state.result) when libjpeg or the plan refuses.
bool decodeInto(jpeg_decompress_struct& info, JpegErrors& errors, JpegState& state) {
    if (setjmp(errors.jump) != 0) {
        state.result.failure = errors.message;
        return false;
    }
    jpeg_mem_src(&info, state.bytes.data(), static_cast<unsigned long>(state.bytes.size()));
    jpeg_read_header(&info, TRUE);
    const PictureSize full{static_cast<int>(info.image_width), static_cast<int>(info.image_height)};
    if (!decodableSize(info.image_width, info.image_height)) {
        state.result.failure = kPictureTooLarge;
        return false;
    }
    const std::size_t libjpegBytes = coefficientBytes(&info) + kWorkingBytes +
                                     static_cast<std::size_t>(full.width) * kWorkingBytesPerColumn;
    const JpegPlan plan = choosePlan(full, fittedSize(full.width, full.height, state.maxSide), libjpegBytes, state.budget);
    if (plan.memory > state.budget) {
        state.result.failure = kPictureTooLarge;
        state.result.needed = plan.memory;
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    info.scale_num = static_cast<unsigned int>(plan.eighths);
    info.scale_denom = kEighths;
    // What libjpeg itself may hold: whole-picture coefficients beyond it end the decoding.
    info.mem->max_memory_to_use = static_cast<long>(state.budget - plan.ownBytes);
    jpeg_calc_output_dimensions(&info);
    const PictureSize decoded{static_cast<int>(info.output_width), static_cast<int>(info.output_height)};
    state.scaler.emplace(decoded, plan.result, true);
    state.row.resize(static_cast<std::size_t>(decoded.width) * 4);
    if (cmyk) state.converted.resize(state.row.size());
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW rows[1] = {state.row.data()};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        const std::uint8_t* rgba = state.row.data();
        if (cmyk) {
            cmykToRgba(state.row.data(), state.converted.data(), decoded.width, info.saw_Adobe_marker);
            rgba = state.converted.data();
        }
        state.scaler->add(y, 0, 1, rgba, decoded.width);
    }
    jpeg_finish_decompress(&info);
    state.result.image = state.scaler->finish();
    return true;
}

}  // namespace

PictureDecode decodeJpeg(std::span<const std::uint8_t> bytes, int maxSide, std::size_t budget) {
    JpegState state(bytes, maxSide, budget);
    jpeg_decompress_struct info{};
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    errors.manager.emit_message = onMessage;
    jpeg_create_decompress(&info);
    DecompressGuard guard{&info};
    jpeg_progress_mgr progress{};
    progress.progress_monitor = onProgress;
    info.progress = &progress;
    try {
        if (!decodeInto(info, errors, state)) state.result.image = {};
    } catch (const std::bad_alloc&) {
        state.result = {};
        state.result.failure = kPictureOutOfMemory;
    }
    return std::move(state.result);
}

}  // namespace velm

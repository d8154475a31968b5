/*
 * Decides what an installation has to download, fetches it over HTTP under a byte limit, and
 * decodes one zstd frame into a file's contents. The functions share no state: a step's limit
 * suits download, whose bytes suit unpack, with the installed file's bytes as prefix when the step
 * is a patch. Both fetching and decoding clear out first and report failure as a text to show.
 */
#include "update/UpdatePlan.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <new>

#include "core/Http.h"

namespace velm::update {
namespace {

constexpr int kWindowLog = 28;  // windows up to 2^28 bytes, the largest file unpack accepts
constexpr int kConnectTimeout = 10;
constexpr int kLowSpeedTime = 15;

struct ContextDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

}  // namespace

std::vector<UpdateStep> planUpdate(const PlatformEntry& platform, const LocalHash& localHash) {
    std::vector<UpdateStep> steps;
    for (const FileEntry& file : platform.files) {
        const std::string installed = localHash(file.path);
        // A missing file gives an empty hash, so it keeps the full download chosen below: no patch
        // has a base to start from.
        if (installed == file.sha512) continue;
        UpdateStep step{&file, false, file.url, file.packed};
        if (!installed.empty()) {
            for (const PatchEntry& patch : file.patches) {
                // step.limit doubles as the best size so far. With a full file of 900 bytes and
                // fitting patches of 400, 400 and 250, the first 400 replaces the full file, the
                // second doesn't, and 250 wins.
                if (patch.from == installed && patch.size < step.limit) step = {&file, true, patch.url, patch.size};
            }
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

std::string unpack(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix,
                   std::vector<std::uint8_t>& out) {
    out.clear();
    // 0 for a skippable frame; an unreadable header or one without the size gives an error value.
    const unsigned long long contentSize = ZSTD_getFrameContentSize(data.data(), data.size());
    // Both markers are huge unsigned values, so testing them after the size limit would report
    // them as too large.
    if (contentSize == ZSTD_CONTENTSIZE_UNKNOWN || contentSize == ZSTD_CONTENTSIZE_ERROR) {
        return "Kein gültiges Update-Paket";
    }
    if (contentSize > kMaxUnpackedBytes) return "Update-Datei zu groß";
    const std::size_t frameSize = ZSTD_findFrameCompressedSize(data.data(), data.size());
    // The frame must span the input exactly: a 100-byte frame in 104 bytes of data is refused, as
    // is a second frame behind the first.
    if (ZSTD_isError(frameSize) || frameSize != data.size()) return "Update-Paket beschädigt";

    const std::unique_ptr<ZSTD_DCtx, ContextDeleter> context(ZSTD_createDCtx());
    if (!context) return "Zu wenig Speicher";
    // By default zstd's streaming decoder refuses windows above 2^27 bytes, so larger frames need
    // this before decoding starts.
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kWindowLog);
    // zstd only references the prefix and uses it for the next frame alone, so the bytes must stay
    // alive and unchanged until the loop ends.
    if (!prefix.empty() && ZSTD_isError(ZSTD_DCtx_refPrefix(context.get(), prefix.data(), prefix.size()))) {
        return "Patch konnte nicht vorbereitet werden";
    }
    try {
        out.resize(contentSize);
    } catch (const std::bad_alloc&) {
        return "Zu wenig Speicher";
    }
    ZSTD_inBuffer input{data.data(), data.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    while (true) {
        const std::size_t inBefore = input.pos;
        const std::size_t outBefore = output.pos;
        const std::size_t result = ZSTD_decompressStream(context.get(), &output, &input);
        if (ZSTD_isError(result)) {
            out.clear();
            return std::string("Entpacken fehlgeschlagen: ") + ZSTD_getErrorName(result);
        }
        // 0 means the frame is fully decoded and flushed; another non-error value asks for a
        // further call.
        if (result == 0) {
            if (output.pos == contentSize) return {};
            out.clear();
            return "Update-Paket hat die falsche Größe";
        }
        // Neither side moved, so another call would change nothing and the loop would never end.
        if (input.pos == inBefore && output.pos == outBefore) {
            out.clear();
            return "Update-Paket unvollständig";
        }
    }
}

std::string download(const std::string& url, std::uint64_t limit, std::vector<std::uint8_t>& out,
                     const std::atomic<bool>& cancel, const Progress& progress) {
    out.clear();
    // Room for the whole answer up front (capped, the limit comes from the manifest), so a large file
    // is not copied on every growth: at most the packed size is held, never twice.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit, kMaxUnpackedBytes + (1u << 20))));
    http::Request request;
    request.url = url;
    request.headers.emplace_back("Cache-Control", "no-cache");
    request.connectTimeout = kConnectTimeout;
    request.lowSpeedTime = kLowSpeedTime;
    int status = 0;
    bool tooLarge = false;
    const std::string error = http::get(
        request,
        [&](const http::ResponseInfo& info) {
            status = info.status;
            return status >= 200 && status <= 299;
        },
        [&](std::span<const std::uint8_t> chunk) {
            // Checked before the insert, so out never exceeds the limit: with 900 of 1000 bytes
            // held, a chunk of 100 fits and one of 101 stops the transfer.
            if (out.size() + chunk.size() > limit) {
                tooLarge = true;
                return false;
            }
            out.insert(out.end(), chunk.begin(), chunk.end());
            if (progress) progress(chunk.size());
            return true;
        },
        cancel);
    // The local reasons come first so that an error text from the request can't hide them. A
    // cancel set just after the last byte still counts as cancelled.
    if (cancel.load()) return "abgebrochen";
    if (tooLarge) return "Antwort zu groß";
    if (!error.empty()) return error;
    if (status < 200 || status > 299) return "Server antwortet mit HTTP " + std::to_string(status);
    return {};
}

}  // namespace velm::update

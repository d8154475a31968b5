#include "ui/CoverArt.h"

#include <chrono>
#include <exception>
#include <span>
#include <utility>

#include "core/Log.h"
#include "render/CoverColors.h"

namespace velm {
namespace {

bool isReady(const std::future<CoverArt::Result>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The task of one request. A loader, the decoder or an allocation that throws must not end the
// program from a worker thread: whatever goes wrong counts as "no cover".
CoverArt::Result loadCover(const CoverArt::Loader& loader, const std::atomic<bool>& cancel) {
    try {
        const std::vector<std::uint8_t> bytes = loader(cancel);
        CoverArt::Result result;
        // Nothing shows the cover larger than kMaxSide, but the texture, its mip chain and the
        // transition's copy of it would each hold a large picture at full size; and the picture is
        // shrunk while it is decoded, so a large cover never exists at full size at all.
        result.image = decodeImage(std::span<const std::uint8_t>(bytes), CoverArt::kMaxSide);
        if (!result.image.pixels.empty()) {
            result.colors = extractCoverColors(result.image.width, result.image.height, result.image.pixels);
        }
        return result;
    } catch (const std::exception& error) {
        log::warn("Cover nicht ladbar: {}", error.what());
    } catch (...) {
        log::warn("Cover nicht ladbar: unbekannter Fehler");
    }
    return {};
}

}  // namespace

CoverArt::~CoverArt() {
    // Only here may the UI thread wait: every task is cancelled first, so a download ends quickly.
    cancelPending();
    retired.clear();
}

void CoverArt::request(const std::string& newKey, Loader loader) {
    if (newKey == key) return;
    key = newKey;
    retireCurrent();
    cancelPending();
    if (!loader) return;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    try {
        pending = std::async(std::launch::async, [loader = std::move(loader), flag] { return loadCover(loader, *flag); });
        cancel = std::move(flag);
    } catch (const std::exception& error) {  // no thread could be started: no cover this time
        log::warn("Cover nicht ladbar: {}", error.what());
    }
}

bool CoverArt::update() {
    std::erase_if(retired, isReady);
    if (!pending.valid() || !isReady(pending)) return false;
    cancel.reset();
    try {
        Result result = pending.get();
        if (result.image.pixels.empty()) return false;
        current = uploadImage(result.image);
        colors = result.colors;
        return current.texture.get() != 0;
    } catch (const std::exception& error) {
        log::warn("Cover nicht ladbar: {}", error.what());
    }
    return false;
}

void CoverArt::clear() {
    key.clear();
    retireCurrent();
    cancelPending();
}

void CoverArt::releasePrevious() { previous = {}; }

void CoverArt::retireCurrent() {
    if (current.texture.get() != 0) previous = std::move(current);
    current = {};
}

void CoverArt::cancelPending() {
    if (cancel) cancel->store(true);
    cancel.reset();
    // Dropping a running task's future would wait for it on the UI thread: it is parked instead and
    // dropped by update once it has finished.
    if (pending.valid()) retired.push_back(std::move(pending));
    pending = {};
}

}  // namespace velm

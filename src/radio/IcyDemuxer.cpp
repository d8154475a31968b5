/*
 * Cuts a stream into audio runs and metadata blocks with a small state machine that keeps its
 * place across chunk boundaries. feed passes audio on straight from the caller's chunk, while a
 * metadata block is gathered in a string until it is complete; finishBlock then reports its title
 * and starts the next audio run.
 */
#include "radio/IcyDemuxer.h"

#include <algorithm>
#include <utility>

namespace velm {
namespace {

constexpr std::size_t kMinBlock = 13;
constexpr std::string_view kTitleKey = "StreamTitle='";

}  // namespace

// remaining is set from metaint, so metaint must stay declared before it: members are initialised
// in declaration order.
IcyDemuxer::IcyDemuxer(int64_t interval, AudioCallback audio, TitleCallback title)
    : metaint(interval > 0 ? static_cast<uint64_t>(interval) : 0),
      onAudio(std::move(audio)),
      onTitle(std::move(title)),
      remaining(metaint) {}

void IcyDemuxer::feed(std::span<const uint8_t> data) {
    if (metaint == 0) {
        if (!data.empty()) onAudio(data);
        return;
    }
    while (!data.empty()) {
        if (state == 0) {
            const uint64_t n = std::min<uint64_t>(data.size(), remaining);
            if (remaining != 0) onAudio(data.first(static_cast<std::size_t>(n)));
            const bool runDone = n == remaining;
            remaining -= n;
            data = data.subspan(static_cast<std::size_t>(n));
            if (runDone) state = 1;
        } else if (state == 1) {
            const uint8_t length = data.front();
            data = data.subspan(1);
            // A length byte of 3 announces 48 bytes of metadata.
            remaining = uint64_t{length} * 16;
            metadata.clear();
            if (length == 0) {
                state = 0;
                remaining = metaint;
            } else {
                state = 2;
            }
        } else {
            const auto n = static_cast<std::size_t>(std::min<uint64_t>(data.size(), remaining));
            metadata.append(reinterpret_cast<const char*>(data.data()), n);
            remaining -= n;
            data = data.subspan(n);
            if (remaining == 0) finishBlock();
        }
    }
}

void IcyDemuxer::finishBlock() {
    const std::string_view title = titleOf(metadata);
    // The view points into metadata, so it holds only until the next length byte clears that
    // string.
    if (!title.empty()) onTitle(title);
    state = 0;
    remaining = metaint;
}

std::string_view IcyDemuxer::titleOf(std::string_view block) {
    if (block.size() < kMinBlock) return {};
    const std::size_t key = block.find(kTitleKey);
    if (key == std::string_view::npos) return {};
    const std::size_t start = key + kTitleKey.size();
    // Searching for the quote together with its semicolon keeps apostrophes: StreamTitle='It's
    // me'; yields It's me, not It.
    std::size_t end = block.find("';", start);
    if (end == std::string_view::npos) end = block.find('\'', start);
    if (end == std::string_view::npos) return {};
    std::string_view title = block.substr(start, end - start);
    while (!title.empty() && (title.back() == '\0' || title.back() == ' ')) title.remove_suffix(1);
    while (!title.empty() && title.front() == ' ') title.remove_prefix(1);
    return title;
}

}  // namespace velm

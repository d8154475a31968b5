/*
 * Moves titles through two queues, from byte offsets to frame numbers and then to the current
 * title. The decoder's progress since an anchor supplies the bytes-to-frames ratio for the first
 * step; the played frame count triggers the second. A reset replaces anchor, queues and current
 * title under one lock, so positions from before a jump do not mix with the new mapping.
 */
#include "radio/StreamTitles.h"

#include <algorithm>

namespace velm {
namespace {

void pushCapped(std::deque<StreamTitles::Pending>& list, StreamTitles::Pending entry) {
    list.push_back(std::move(entry));
    if (list.size() > StreamTitles::kMaxPending) list.pop_front();
}

}  // namespace

void StreamTitles::arrived(uint64_t offset, std::string text) {
    std::lock_guard lock(mutex);
    pushCapped(waiting, Pending{offset, std::move(text)});
}

void StreamTitles::decoded(uint64_t byteOffset, uint64_t framesDelivered) {
    std::lock_guard lock(mutex);
    // Without progress in both bytes and frames there is no ratio: the unsigned differences could
    // wrap or the division be by zero. The titles simply keep waiting.
    if (byteOffset <= anchorBytes || framesDelivered <= anchorFrames || waiting.empty()) return;
    const double frameSpan = static_cast<double>(framesDelivered - anchorFrames);
    const double byteSpan = static_cast<double>(byteOffset - anchorBytes);
    while (!waiting.empty() && waiting.front().position <= byteOffset) {
        const uint64_t into = waiting.front().position > anchorBytes ? waiting.front().position - anchorBytes : 0;
        // Assumes an even rate since the anchor. With anchor 1000 bytes / 48000 frames and
        // progress 5000 / 144000, a title at byte 2000 gets 48000 + 1000 * 96000 / 4000 = 72000.
        // One at or before the anchor gets the anchor's frame.
        const auto frame = static_cast<uint64_t>(static_cast<double>(anchorFrames) +
                                                 static_cast<double>(into) * frameSpan / byteSpan);
        pushCapped(scheduled, Pending{std::min(frame, framesDelivered), std::move(waiting.front().text)});
        waiting.pop_front();
    }
}

void StreamTitles::reset(uint64_t bytes, uint64_t frames, std::string now,
                         std::vector<std::pair<uint64_t, std::string>> later) {
    std::lock_guard lock(mutex);
    anchorBytes = bytes;
    anchorFrames = frames;
    currentTitle = std::move(now);
    waiting.clear();
    scheduled.clear();
    for (auto& [offset, text] : later) pushCapped(waiting, Pending{offset, std::move(text)});
}

std::string StreamTitles::current(uint64_t framesPlayed) {
    std::lock_guard lock(mutex);
    // When several titles are due at once, the last one wins; it then stays current until another
    // is reached or a reset.
    while (!scheduled.empty() && scheduled.front().position <= framesPlayed) {
        currentTitle = std::move(scheduled.front().text);
        scheduled.pop_front();
    }
    return currentTitle;
}

}  // namespace velm

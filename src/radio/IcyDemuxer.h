// Splits an ICY response body into pure audio bytes and stream titles: after every `metaint` audio
// bytes comes one length byte L and L x 16 bytes of metadata ("StreamTitle='...';"). One demuxer per
// HTTP response, used by the network thread alone.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace velm {

class IcyDemuxer {
public:
    using AudioCallback = std::function<void(std::span<const uint8_t>)>;
    using TitleCallback = std::function<void(std::string_view)>;

    // A negative interval counts as 0 (no metadata: every byte is audio).
    IcyDemuxer(int64_t interval, AudioCallback audio, TitleCallback title);

    // Consumes one received chunk (any size, boundaries anywhere); calls back synchronously.
    void feed(std::span<const uint8_t> data);

    // The title of one metadata block (raw bytes), or an empty text when it holds none.
    static std::string_view titleOf(std::string_view block);

private:
    void finishBlock();

    uint64_t metaint = 0;      // audio bytes between two metadata blocks; 0 = no metadata
    AudioCallback onAudio;     // every audio byte, in order
    TitleCallback onTitle;     // every non-empty title, raw bytes
    int state = 0;             // 0 audio run, 1 length byte, 2 metadata block
    uint64_t remaining = 0;    // bytes left in the audio run or the metadata block
    std::string metadata;      // the block collected so far (at most 4,080 bytes)
};

}  // namespace velm

// Decoder of AAC, M4A and MP4 audio as a miniaudio data source: 32-bit float frames at the file's own
// rate and channel count, seekable, with a length when the container tells it.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include <miniaudio.h>

namespace velm {

class AacDecoder {
public:
    virtual ~AacDecoder() = default;

    // The engine data source; valid as long as this object. Read and seek it from one thread at a time.
    virtual ma_data_source* dataSource() = 0;

    // True for paths ending in .m4a, .mp4 or .aac (any case): those go through this decoder.
    static bool handles(const std::filesystem::path& path);

    // Opens and prepares the file; null when it cannot be decoded. Opening, and later each read or seek,
    // gives up when it blocks too long or when `cancel` (may be null; must outlive the decoder) is set.
    static std::unique_ptr<AacDecoder> open(const std::filesystem::path& path,
                                            const std::atomic<bool>* cancel = nullptr);
};

}  // namespace velm

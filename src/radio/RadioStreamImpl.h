// The downstream half of a radio stream: the MP3 decoder over the archive, the ring of decoded
// samples and the data source the player's deck pulls. Private to the radio stream's sources.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <miniaudio.h>

#include "radio/Mp3FrameWalk.h"
#include "radio/RadioStream.h"

namespace velm {

struct RadioStream::Impl {
    // The data source the player plays, with the way back to its Impl.
    struct Source {
        ma_data_source_base base{};   // must stay first: miniaudio treats the source as its base
        Impl* owner = nullptr;
    };

    static const ma_data_source_vtable kVtable;

    ma_decoder decoder{};                     // the current MP3 decoder
    bool decoderReady = false;                // decoder must be uninitialised before reuse
    ma_pcm_rb ring{};                         // decoded float stereo, 8 seconds
    std::atomic<bool> ringReady{false};       // ring and source are set up (once per stream)
    std::atomic<uint32_t> sampleRate{0};      // the decoder's output rate; 0 before the ring exists
    Source source;                            // what the player plays
    std::atomic<bool>* underrunFlag = nullptr;// the stream's underrun flag
    std::atomic<uint64_t> framesPlayed{0};    // frames handed to the player; never decreases
    // Steady-clock ticks since the decoder waits for bytes from the network without having decoded
    // anything meanwhile; 0 while it is not waiting for them.
    std::atomic<int64_t> starvedSince{0};

    // Frames waiting in the ring (0 before it exists).
    uint32_t bufferedFrames();
};

// The decoder's input: the archive's bytes from a place in the stream, through the frame walk that
// passes on whole frames of one kind. The archive position and the walk carry on across the decoder
// runs from that place (each new kind of frames starts a run); a jump starts a new input. Each run
// keeps the bytes its decoder read while initialising, so that it can seek back inside them.
struct DecoderInput {
    StreamArchive* archive = nullptr;
    uint64_t archivePos = 0;                   // next stream offset to read
    std::atomic<uint64_t>* readPos = nullptr;  // receives decoderOffset() after every read
    std::atomic<int64_t>* seekTarget = nullptr;// a pending jump ends reads early
    std::atomic<bool>* stop = nullptr;         // cancels the archive reads
    std::atomic<int64_t>* starvedSince = nullptr;  // marked when a read has to wait for the network
    Mp3FrameWalk frames{0};                    // what of the bytes read goes to the decoder
    // The current run:
    uint64_t runStart = 0;                     // stream offset where its frames begin
    std::vector<uint8_t> head;                 // bytes given to the decoder while it initialises
    bool caching = true;                       // head is still being replayed
    bool initDone = false;                     // the decoder's initialisation has finished
    uint64_t pos = 0;                          // the decoder's position in the bytes given in this run
    uint64_t given = 0;                        // bytes given to the decoder in this run

    // Starts the next decoder run on the frames from `start` on.
    void beginRun(uint64_t start);
    // Bytes taken from the archive since the run's start.
    uint64_t fetched() const { return archivePos > runStart ? archivePos - runStart : 0; }
    // Stream offset up to which bytes went to the decoder or were left out.
    uint64_t decoderOffset() const { return archivePos - frames.heldBytes(); }
};

// The decode thread's own counts across decoder runs.
struct RadioStream::DecodeCounters {
    uint64_t jumpTarget = 0;   // stream offset of the last jump
    uint64_t framesTotal = 0;  // frames written to the ring, on the played-frame scale
    uint64_t runFrames = 0;    // framesTotal when the run began
};

}  // namespace velm

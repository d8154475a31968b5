// The cover of the track that plays now: a loader runs on a task thread of its own, the picture is
// decoded and its three colours taken there, and the UI thread polls the task each frame and uploads
// the texture. The cover it replaces stays as `previous` until the title card lets it go.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/Color3.h"
#include "render/Image.h"

namespace velm {

class CoverArt {
public:
    // Returns the encoded picture (JPEG, PNG, ...), empty when there is none. Runs on the task thread;
    // a loader that blocks (a download) watches the flag.
    using Loader = std::function<std::vector<std::uint8_t>(const std::atomic<bool>& cancel)>;

    struct Result {
        DecodedImage image;                              // empty when nothing came or it did not decode
        std::array<Color3, 3> colors = whiteColors();   // of the image; white when it is empty
    };

    // A larger picture is scaled down (keeping its aspect) on the task thread before it is uploaded.
    static constexpr int kMaxSide = kMaxShownSide;

    static constexpr std::array<Color3, 3> whiteColors() {
        return {Color3{1, 1, 1}, Color3{1, 1, 1}, Color3{1, 1, 1}};
    }

    CoverArt() = default;
    CoverArt(const CoverArt&) = delete;
    CoverArt& operator=(const CoverArt&) = delete;
    // Cancels the running and the parked tasks and waits for them; frees both textures. Main thread.
    ~CoverArt();

    // Asks for the cover of `newKey`; the same key as the last request costs nothing. The shown cover
    // becomes `previous`; an empty loader stores the key and loads nothing.
    void request(const std::string& newKey, Loader loader);
    // Once per frame: takes a finished result without waiting and uploads it. True when a new
    // texture was uploaded; a result without picture changes nothing (the colours stay).
    bool update();
    // Forgets the key and cancels the running task; the shown cover becomes `previous`.
    void clear();
    // Frees the previous cover.
    void releasePrevious();

    // Tasks that were cancelled but may still run: parked here so that no frame waits for them.
    std::size_t parkedTasks() const { return retired.size(); }

    std::string key;                            // of the last request; empty = none
    std::shared_ptr<std::atomic<bool>> cancel;  // of the running request; the task holds the other reference
    std::future<Result> pending;                // of the running request; empty when none
    ImageTexture current;                       // the cover shown now; texture 0 = none
    ImageTexture previous;                      // what `current` held before the last request
    std::array<Color3, 3> colors = whiteColors();  // of the current cover

private:
    void retireCurrent();
    void cancelPending();

    std::vector<std::future<Result>> retired;  // cancelled tasks, dropped once they are ready
};

}  // namespace velm

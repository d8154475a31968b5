// A small picture of what the window shows, for the room lights' ambient mode: the finished frame is
// scaled down on the GPU and a tiny mip level is read back through a ring of three pixel-pack
// buffers guarded by fences, so the GPU is never waited for. Main thread, context current.
#pragma once
#include "render/Gl.h"

#include <cstdint>
#include <vector>

namespace velm {

struct AmbientImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width x height x 4, RGBA, rows bottom-up
};

class AmbientCapture {
public:
    static constexpr int kRing = 3;
    static constexpr int kMaxWidth = 64;  // the level read back is at most this wide

    AmbientCapture() = default;
    AmbientCapture(const AmbientCapture&) = delete;
    AmbientCapture& operator=(const AmbientCapture&) = delete;
    ~AmbientCapture();

    // Once per frame after the composite, with the window framebuffer's size; `latest` then holds
    // the newest completed image (0 x 0 until the first read has finished, about three frames).
    void capture(int width, int height);
    // Deletes every GL object and empties `latest`; the ring position stays.
    void release();

    // Sizes an allocation would have for a window (also what capture allocates).
    struct Sizes {
        int halfWidth = 0;
        int halfHeight = 0;
        int mipLevel = 0;
        int mipWidth = 0;
        int mipHeight = 0;
    };
    static Sizes sizesFor(int width, int height);

    AmbientImage latest;

    int halfWidth = 0;  // size of level 0; 0 while nothing is allocated
    int halfHeight = 0;
    int mipLevel = 0;   // the level read back
    int mipWidth = 0;
    int mipHeight = 0;
    int ringIndex = 0;  // buffer used by the next capture

private:
    void allocate(const Sizes& sizes);
    // Maps a finished slot into `latest`; false while its read is still running.
    bool collect(int slot);

    gl::Texture texture;               // RGBA8 at half the window size with levels 0..mipLevel
    gl::Framebuffer blitFramebuffer;   // level 0 of texture
    GLuint readFramebuffer = 0;        // level mipLevel of texture
    GLuint packBuffers[kRing] = {0, 0, 0};
    GLsync fences[kRing] = {nullptr, nullptr, nullptr};
    int slotWidth[kRing] = {0, 0, 0};
    int slotHeight[kRing] = {0, 0, 0};
};

}  // namespace velm

// GPU time of each frame from a ring of four GL_TIME_ELAPSED queries, read only when a result is
// available, so measuring never waits for the GPU. Main thread, context current.
#pragma once
#include <glad/gl.h>

namespace velm {

struct GpuTimer {
    GLuint queries[4] = {0, 0, 0, 0};  // made at first use
    bool pending[4] = {false, false, false, false};  // ended, result not yet read
    int index = 0;                     // slot of the current frame
    bool active = false;               // a query was begun in this frame
    float lastMs = -1;                 // newest completed measurement; -1 until the first

    // Collects finished results and begins this frame's query unless its slot is still busy.
    // Call at the start of every drawn frame.
    void begin();
    // Ends this frame's query, if one was begun.
    void end();
    // Deletes the queries (if they were ever made); the context must be current.
    void release();
};

}  // namespace velm

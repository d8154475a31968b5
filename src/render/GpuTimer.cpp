/*
 * Rotates through four queries, so that a result can be read some frames after its query ended.
 * begin collects finished results and opens a query in the current slot; end marks that slot
 * pending and moves on.
 */
#include "render/GpuTimer.h"

namespace velm {
namespace {

constexpr int kSlots = 4;
constexpr double kMsPerNs = 0.000001;

}  // namespace

void GpuTimer::begin() {
    if (queries[0] == 0) glGenQueries(kSlots, queries);
    for (int k = 0; k < kSlots; ++k) {
        // Starts at the oldest slot: with index 2 the order is 2, 3, 0, 1, so lastMs ends up with
        // the newest finished result.
        const int slot = (index + k) % kSlots;
        if (!pending[slot]) continue;
        GLint available = 0;
        glGetQueryObjectiv(queries[slot], GL_QUERY_RESULT_AVAILABLE, &available);
        if (available == 0) break;  // later slots are younger
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v(queries[slot], GL_QUERY_RESULT, &nanoseconds);
        lastMs = static_cast<float>(static_cast<double>(nanoseconds) * kMsPerNs);
        pending[slot] = false;
    }
    // A slot still pending here means this frame goes unmeasured; end then leaves index alone.
    active = !pending[index];
    if (active) glBeginQuery(GL_TIME_ELAPSED, queries[index]);
}

void GpuTimer::end() {
    if (!active) return;
    glEndQuery(GL_TIME_ELAPSED);
    pending[index] = true;
    index = (index + 1) % kSlots;
    active = false;
}

void GpuTimer::release() {
    if (queries[0] == 0) return;
    glDeleteQueries(kSlots, queries);
    for (int k = 0; k < kSlots; ++k) {
        queries[k] = 0;
        pending[k] = false;
    }
}

}  // namespace velm

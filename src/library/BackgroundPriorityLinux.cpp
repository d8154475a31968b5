#include "library/BackgroundPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace velm {

namespace {
constexpr int kLowestNice = 19;
}  // namespace

void lowerThreadPriority() {
    const sched_param param{};
    if (::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param) == 0) return;
    // On Linux a nice value set for a thread id applies to that thread alone.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLowestNice);
}

void batchThreadPriority() {
    const sched_param param{};
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &param);
}

}  // namespace velm

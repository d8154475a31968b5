#include "audio/AlsaMessages.h"

#include <dlfcn.h>

#include <mutex>

namespace velm {
namespace {

// snd_lib_error_handler_t of <alsa/error.h>.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

extern "C" void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void silenceAlsaMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The same library miniaudio loads at run time. The handle is kept for the whole process:
        // were the library unloaded when miniaudio lets go of it, the next load would print again.
        void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        auto setHandler = reinterpret_cast<SetAlsaErrorHandler>(::dlsym(library, "snd_lib_error_set_handler"));
        if (setHandler != nullptr) setHandler(ignoreAlsaMessage);
    });
}

}  // namespace velm

#include <linux/close_range.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>

#include "core/Log.h"
#include "update/Relaunch.h"

namespace velm::update {
namespace {

std::mutex requestMutex;
std::filesystem::path requested;

}  // namespace

void requestRelaunch(const std::filesystem::path& executable) {
    const std::lock_guard lock(requestMutex);
    requested = executable;
}

std::filesystem::path takeRelaunchRequest() {
    const std::lock_guard lock(requestMutex);
    return std::exchange(requested, {});
}

bool execRelaunch(const std::filesystem::path& executable) {
    std::string program = executable.string();
    std::string flag = "--after-update";
    char* const argv[] = {program.data(), flag.data(), nullptr};
    // Descriptors of libraries that did not ask for close-on-exec must not leak into the new instance.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(program.c_str(), argv);
    log::warn("Neustart nach dem Update fehlgeschlagen");
    return false;
}

}  // namespace velm::update

// The whole file path: container sniffing, bounded reads that skip pictures, durations and covers,
// on arbitrary file contents held in an anonymous memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "library/CoverImage.h"
#include "library/TagReader.h"

namespace {

// The input is reached through /proc/self/fd, so nothing lies on disk however libFuzzer ends the
// process (a timeout, a crash or the memory limit end it with _Exit, past every exit handler). The
// cover search beside the file sees only descriptor numbers there, never an image name.
int inputDescriptor() {
    static const int fd = memfd_create("velm-fuzz-tags", MFD_CLOEXEC);
    return fd;
}

bool storeInput(int fd, const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd, 0) != 0) return false;
    std::size_t done = 0;
    while (done < size) {
        ssize_t written = pwrite(fd, data + done, size - done, off_t(done));
        if (written <= 0) return false;
        done += std::size_t(written);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fd = inputDescriptor();
    if (fd < 0 || !storeInput(fd, data, size)) return 0;
    static const std::filesystem::path path = "/proc/self/fd/" + std::to_string(fd);
    velm::readTags(path);
    velm::readCoverImage(path);
    if (size >= 4) velm::mp3Duration(velm::ByteSpan(data, size), size + 1000, 100, size % 2 == 0);
    return 0;
}

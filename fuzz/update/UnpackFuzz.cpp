// Unpacking of update files and patches: the first byte gives the length of an old file (a patch's
// prefix) taken from the input's start, the rest is the frame.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "update/UpdatePlan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const std::size_t prefixSize = data[0] <= input.size() ? data[0] : 0;
    std::vector<std::uint8_t> out;
    velm::update::unpack(input, {}, out);
    velm::update::unpack(input.subspan(prefixSize), input.first(prefixSize), out);
    return 0;
}

// The LAN client's reading of a device answer (status, body, chunked transfer) on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/LanClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    const velm::net::LanResponse response = velm::net::parseLanAnswer(answer);
    if (response.body.size() > size) __builtin_trap();  // de-chunking never grows the body
    if (response.status != 0 && (response.status < 100 || response.status > 999)) __builtin_trap();  // three digits
    if (response.status == 0 && !response.body.empty() && answer.starts_with("HTTP/") &&
        answer.find("\r\n\r\n") == std::string_view::npos) {
        __builtin_trap();  // an answer closed inside its head has no body
    }
    return 0;
}

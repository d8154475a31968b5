// A blocking plain-TCP HTTP/1.1 client for devices on the local network (light controllers and
// bridges): IPv4 only, one deadline for the whole exchange, never throws and never logs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velm::net {

struct LanResponse {
    int status = 0;    // status code of the answer; 0 when nothing usable arrived
    std::string body;  // the answer's body, de-chunked when sent chunked; empty on failure
};

// Sends one request and reads the answer until the peer closes or its Content-Length has arrived.
// Name lookup, connect, send and receive share one deadline of timeoutMs. An answer cut by that
// deadline or by the 1 MiB cap counts as failed (status 0), like every other failure. Host, method
// and path must not contain line breaks or NUL, method and path no blanks; such a request is
// refused with status 0.
LanResponse lanRequest(const std::string& host, std::uint16_t port, const std::string& method,
                       const std::string& path, const std::string& body, int timeoutMs);

// Status and body of a whole raw answer (everything the device sent before it closed): the
// three-digit status after "HTTP/"'s first blank, the body after the first blank line, de-chunked
// when the head's Transfer-Encoding names chunked, else cut to its Content-Length. A head without
// its blank line or a body shorter than its Content-Length gives status 0 and no body.
LanResponse parseLanAnswer(std::string_view answer, bool headRequest = false);

}  // namespace velm::net

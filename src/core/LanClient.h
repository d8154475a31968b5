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

// Sends one request and reads the answer until the peer closes, 1 MiB arrived or timeoutMs passed
// (connect, send and receive share that deadline). Host, method and path must not contain line
// breaks or NUL, method and path no blanks; such a request is refused with status 0.
LanResponse lanRequest(const std::string& host, std::uint16_t port, const std::string& method,
                       const std::string& path, const std::string& body, int timeoutMs);

// Status and body of a raw answer: the status after "HTTP/"'s first blank, the body after the
// first blank line, de-chunked when the head's Transfer-Encoding names chunked.
LanResponse parseLanAnswer(std::string_view answer);

}  // namespace velm::net

// One GET of a small document from a web service, as every online lookup of this folder makes it:
// the status is reported (so an outage is told apart from "nothing there"), and a server that trickles
// bytes just above the low-speed limit is still cut off by a total time limit.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace velm {

class RequestGate;

// Where a web service is reached. The program's services are built in; tests hand their own.
struct WebEndpoint {
    std::string base;       // scheme and host, without a trailing slash
    int totalSeconds = 60;  // limit of one whole request: enough for a few MiB at any usable speed
    RequestGate* gate = nullptr;  // the service's request gate, when it limits the program's rate
};

struct WebDocument {
    std::string error;  // empty when an answer arrived (any status) or the cancel flag stopped it
    int status = 0;     // status of the final answer; 0 without one
    std::string body;   // at most the byte limit; an oversized answer is an error ("Antwort zu groß")

    bool ok() const { return error.empty() && status >= 200 && status <= 299; }
};

// Whether the address is an http or https address (scheme compared without ASCII case).
bool isWebAddress(std::string_view url);

// Loads `url` within `totalSeconds` and with the cancel flag; addresses other than http and https
// are not requested (error).
WebDocument fetchWebDocument(const std::string& url, std::size_t maxBytes, int totalSeconds,
                             const std::atomic<bool>& cancel);

// fetchWebDocument of an address of the service, once the service's gate (when it has one) lets the
// request pass; a cancel while waiting gives an empty document and no request.
WebDocument fetchFromService(const WebEndpoint& service, const std::string& url, std::size_t maxBytes,
                             const std::atomic<bool>& cancel);

}  // namespace velm

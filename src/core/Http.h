// The HTTP client: every outgoing HTTP and HTTPS request goes through these blocking calls, one
// libcurl transfer each. Only http and https addresses are followed (also through redirects).
// Every call takes a cancel flag that the owner sets to end the transfer early.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velm::http {

struct Request {
    std::string url;
    std::string method = "GET";  // only exactly "POST" sends a POST; anything else a GET
    std::string body;            // the POST body
    std::vector<std::pair<std::string, std::string>> headers;
    int connectTimeout = 10;  // seconds to establish the connection
    int lowSpeedTime = 15;    // seconds below 1 byte per second before the transfer is aborted
    int totalTimeout = 0;     // seconds for the whole transfer; 0 = no limit for get, 60 s for send
};

// The total limit of fetch and send unless the caller asks for another, in seconds: a server that
// trickles a byte now and then must not keep a worker for days.
constexpr int kDocumentTimeout = 60;

// The total limit fetch and send apply to a request: its own, else kDocumentTimeout.
int documentTimeout(const Request& request);

struct ResponseInfo {
    int status = 0;           // status of the final response of a redirect chain
    std::string contentType;  // trimmed, lower-cased, parameters included
    std::string icyName;      // a radio station's name, case kept, control bytes (but tabs) dropped
    int icyMetaint = 0;       // bytes between in-stream metadata blocks; 0 when absent or beyond 16 MiB
};

using ResponseCallback = std::function<bool(const ResponseInfo&)>;
using DataCallback = std::function<bool(std::span<const std::uint8_t>)>;

// Streams the response: onResponse once with the head (before the first body bytes, or after the
// transfer when there were none), onData for every body chunk; either returning false ends the
// transfer. Returns an empty text on success, on cancellation and after a callback stopped it,
// else the error text.
std::string get(const Request& request, const ResponseCallback& onResponse, const DataCallback& onData,
                const std::atomic<bool>& cancel);

// Loads a small document into body (at most maxBytes, else "Antwort zu groß"). A status outside
// 200..299 ends with an empty error text and an empty body; use send or get to tell them apart.
// The whole transfer ends with an error after totalTimeout seconds (0: kDocumentTimeout).
std::string fetch(const std::string& url, std::string& body, std::size_t maxBytes, const std::atomic<bool>& cancel,
                  int totalTimeout = kDocumentTimeout);

// Runs a prepared request and returns its final status and body (at most maxBytes), within
// documentTimeout(request) seconds.
std::string send(const Request& request, int& status, std::string& body, std::size_t maxBytes,
                 const std::atomic<bool>& cancel);

}  // namespace velm::http

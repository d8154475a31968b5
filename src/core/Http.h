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
    int totalTimeout = 0;     // seconds for the whole transfer; 0 = no limit (streams run on)
};

struct ResponseInfo {
    int status = 0;           // status of the final response of a redirect chain
    std::string contentType;  // trimmed, lower-cased, parameters included
    std::string icyName;      // a radio station's name, case kept
    int icyMetaint = 0;       // bytes between in-stream metadata blocks; 0 when absent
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
std::string fetch(const std::string& url, std::string& body, std::size_t maxBytes, const std::atomic<bool>& cancel);

// Runs a prepared request and returns its final status and body (at most maxBytes).
std::string send(const Request& request, int& status, std::string& body, std::size_t maxBytes,
                 const std::atomic<bool>& cancel);

}  // namespace velm::http

/*
 * Checks the scheme, makes one GET through the HTTP client and gathers status, body and error text
 * in a WebDocument; for a service with a gate, that same fetch runs inside the gate's pass.
 */
#include "online/WebDocument.h"

#include "core/Http.h"
#include "core/HttpHead.h"
#include "online/RequestGate.h"

namespace velm {
namespace {

constexpr const char* kAccept = "application/json, audio/x-mpegurl, audio/x-scpls, */*";
constexpr int kConnectSeconds = 10;
constexpr int kLowSpeedSeconds = 15;
constexpr std::string_view kNoWebAddress = "keine http- oder https-Adresse";

}  // namespace

bool isWebAddress(std::string_view url) {
    const std::string lower = net::lowerAscii(url.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

WebDocument fetchWebDocument(const std::string& url, std::size_t maxBytes, int totalSeconds,
                             const std::atomic<bool>& cancel) {
    WebDocument document;
    if (!isWebAddress(url)) {
        document.error = kNoWebAddress;
        return document;
    }
    http::Request request;
    request.url = url;
    request.headers.emplace_back("Accept", kAccept);
    request.connectTimeout = kConnectSeconds;
    request.lowSpeedTime = kLowSpeedSeconds;
    request.totalTimeout = totalSeconds;
    document.error = http::send(request, document.status, document.body, maxBytes, cancel);
    return document;
}

WebDocument fetchFromService(const WebEndpoint& service, const std::string& url, std::size_t maxBytes,
                             const std::atomic<bool>& cancel) {
    WebDocument document;
    // Writes to the local document by reference, so it has to run before this function returns; if
    // the gate never runs it, status stays 0 and ok() is false.
    const auto request = [&] { document = fetchWebDocument(url, maxBytes, service.totalSeconds, cancel); };
    if (service.gate == nullptr) {
        request();
    } else {
        service.gate->pass(request, cancel);
    }
    return document;
}

}  // namespace velm

#include "core/Http.h"

#include <mutex>
#include <string_view>

#include <curl/curl.h>

#include "core/HttpHead.h"
#include "core/Version.h"

namespace velm::http {
namespace {

constexpr long kMaxRedirects = 8;
constexpr long kLowSpeedBytes = 1;
// Only web addresses: file:, dict:, gopher: and the like must not be reachable, not even through a
// redirect that a server hands out.
constexpr const char* kAllowedProtocols = "http,https";
constexpr const char* kFetchAccept = "application/json, audio/x-mpegurl, audio/x-scpls, */*";
constexpr std::string_view kTooLarge = "Antwort zu groß";
constexpr int kMaxMetaint = 1 << 24;
constexpr std::string_view kValueLead = " \t";
constexpr std::string_view kValueTail = " \r\n";  // a trailing tab belongs to the value
constexpr int kCancelPollMs = 50;

struct Context {
    const ResponseCallback* onResponse = nullptr;
    const DataCallback* onData = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    CURL* handle = nullptr;
    ResponseInfo info;
    bool headDelivered = false;
    bool stopped = false;
};

// Frees libcurl's lists and handle on every path out of a transfer.
struct Transfer {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    curl_slist* aliases = nullptr;
    ~Transfer() {
        curl_slist_free_all(headers);
        curl_slist_free_all(aliases);
        if (handle != nullptr) curl_easy_cleanup(handle);
    }
};

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

const std::string& userAgent() {
    static const std::string agent = "Velmoria/" + std::string(kVersion) + " ( " + std::string(kProductPage) + " )";
    return agent;
}

// The metadata interval: digits up to the first other character. An interval beyond the cap is no
// real one (and would overflow on the way): such a stream counts as one without metadata.
int leadingNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        const int digit = c - '0';
        if (value > (kMaxMetaint - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

// A station name goes to the screen and the log: control bytes (a tab aside) have no place there.
std::string withoutControlBytes(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 0x20 && byte != 0x7F) || c == '\t') kept.push_back(c);
    }
    return kept;
}

// A header value without the blanks after the colon and without the line end.
std::string_view headerValue(std::string_view text) {
    const size_t first = text.find_first_not_of(kValueLead);
    if (first == std::string_view::npos) return {};
    text.remove_prefix(first);
    return text.substr(0, text.find_last_not_of(kValueTail) + 1);
}

void readStatus(Context& context) {
    long code = 0;
    curl_easy_getinfo(context.handle, CURLINFO_RESPONSE_CODE, &code);
    context.info.status = static_cast<int>(code);
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& context = *static_cast<Context*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    // Every response of a redirect chain starts afresh, so only the final one's headers count.
    if (line.starts_with("HTTP/") || line.starts_with("ICY ")) context.info = ResponseInfo{};
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = headerValue(line.substr(colon + 1));
    if (net::equalsIgnoreCase(name, "content-type")) {
        context.info.contentType = net::lowerAscii(value);
    } else if (net::equalsIgnoreCase(name, "icy-name")) {
        context.info.icyName = withoutControlBytes(value);
    } else if (net::equalsIgnoreCase(name, "icy-metaint")) {
        context.info.icyMetaint = leadingNumber(value);
    }
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& context = *static_cast<Context*>(user);
    if (context.cancel->load()) return 0;
    if (!context.headDelivered) {
        readStatus(context);
        context.headDelivered = true;
        if (!(*context.onResponse)(context.info)) {
            context.stopped = true;
            return 0;
        }
    }
    const size_t length = size * count;
    if (!(*context.onData)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), length))) {
        context.stopped = true;
        return 0;
    }
    return length;
}

// Runs the transfer on a multi handle that wakes at least every kCancelPollMs: the easy interface
// asks the progress callback only about once a second while a peer stays silent, which would keep an
// owner that cancels (a radio stream being destroyed) waiting that long.
CURLcode performWatching(CURL* handle, const std::atomic<bool>& cancel) {
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return curl_easy_perform(handle);
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return curl_easy_perform(handle);
    }
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) break;
        if (cancel.load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kCancelPollMs, nullptr);
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
    }
    curl_multi_remove_handle(multi, handle);
    curl_multi_cleanup(multi);
    return result;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Context*>(user)->cancel->load() ? 1 : 0;
}

void setOptions(Transfer& transfer, const Request& request, int totalTimeout, Context& context) {
    CURL* handle = transfer.handle;
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    if (request.method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    if (transfer.headers != nullptr) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, transfer.headers);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent().c_str());
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connectTimeout));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.lowSpeedTime));
    if (totalTimeout > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(totalTimeout));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP09_ALLOWED, 1L);
    // Internet radio servers answer with "ICY 200 OK"; libcurl reads that as a status line only
    // when it is listed as an alias.
    curl_easy_setopt(handle, CURLOPT_HTTP200ALIASES, transfer.aliases);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &context);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &context);
}

// onData for fetch and send: appends while the body stays within maxBytes.
DataCallback cappedAppend(std::string& body, std::size_t maxBytes, bool& tooLarge) {
    return [&body, maxBytes, &tooLarge](std::span<const std::uint8_t> chunk) {
        if (body.size() + chunk.size() > maxBytes) {
            tooLarge = true;
            return false;
        }
        body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return true;
    };
}

// get with the total limit given apart from the request, so that send need not copy the request.
std::string perform(const Request& request, int totalTimeout, const ResponseCallback& onResponse,
                    const DataCallback& onData, const std::atomic<bool>& cancel) {
    globalInit();
    Transfer transfer;
    if (transfer.handle == nullptr) return "curl nicht verfügbar";
    Context context;
    context.onResponse = &onResponse;
    context.onData = &onData;
    context.cancel = &cancel;
    context.handle = transfer.handle;
    for (const auto& [name, value] : request.headers) {
        transfer.headers = curl_slist_append(transfer.headers, (name + ": " + value).c_str());
    }
    transfer.aliases = curl_slist_append(nullptr, "ICY 200 OK");
    setOptions(transfer, request, totalTimeout, context);

    const CURLcode result = performWatching(transfer.handle, cancel);
    if (cancel.load() || context.stopped) return {};
    if (result != CURLE_OK) return curl_easy_strerror(result);
    if (!context.headDelivered) {
        readStatus(context);
        onResponse(context.info);
    }
    return {};
}

}  // namespace

int documentTimeout(const Request& request) { return request.totalTimeout > 0 ? request.totalTimeout : kDocumentTimeout; }

std::string get(const Request& request, const ResponseCallback& onResponse, const DataCallback& onData,
                const std::atomic<bool>& cancel) {
    return perform(request, request.totalTimeout, onResponse, onData, cancel);
}

std::string fetch(const std::string& url, std::string& body, std::size_t maxBytes, const std::atomic<bool>& cancel,
                  int totalTimeout) {
    body.clear();
    Request request;
    request.url = url;
    request.headers.emplace_back("Accept", kFetchAccept);
    request.totalTimeout = totalTimeout;
    bool tooLarge = false;
    const std::string error = perform(
        request, documentTimeout(request), [](const ResponseInfo& info) { return info.status >= 200 && info.status <= 299; },
        cappedAppend(body, maxBytes, tooLarge), cancel);
    return tooLarge ? std::string(kTooLarge) : error;
}

std::string send(const Request& request, int& status, std::string& body, std::size_t maxBytes,
                 const std::atomic<bool>& cancel) {
    status = 0;
    body.clear();
    bool tooLarge = false;
    const std::string error = perform(
        request, documentTimeout(request),
        [&status](const ResponseInfo& info) {
            status = info.status;
            return true;
        },
        cappedAppend(body, maxBytes, tooLarge), cancel);
    return tooLarge ? std::string(kTooLarge) : error;
}

}  // namespace velm::http

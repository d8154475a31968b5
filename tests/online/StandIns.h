// Loopback stand-ins for the web services of the online lookups: a lyrics database with the routes
// "/api/get" and "/api/search", and an iTunes-like "/search" with pictures served by itself. Each
// route answers through a function the test sets before it asks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "online/WebDocument.h"
#include "support/LoopbackServer.h"

namespace velm::test {

using Route = std::function<Reply(const ReceivedRequest&)>;

inline Reply jsonAnswer(std::string_view body, int status = 200) { return answer(status, "application/json", body); }

// A JSON string literal of the text.
inline std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// One answer object of the lyrics database; an empty text leaves its member out, a negative
// duration too.
inline std::string lyricsEntry(std::string_view synced, std::string_view plain, double duration = -1,
                               bool instrumental = false) {
    std::vector<std::string> members = {"\"id\":1", "\"trackName\":\"Song\""};
    if (duration >= 0) members.push_back(fmt::format("\"duration\":{}", duration));
    members.push_back(fmt::format("\"instrumental\":{}", instrumental));
    if (!plain.empty()) members.push_back("\"plainLyrics\":" + quoted(plain));
    if (!synced.empty()) members.push_back("\"syncedLyrics\":" + quoted(synced));
    return "{" + fmt::format("{}", fmt::join(members, ",")) + "}";
}

inline std::string jsonArray(const std::vector<std::string>& items) { return fmt::format("[{}]", fmt::join(items, ",")); }

class LyricsDatabase {
public:
    Route get = [](const ReceivedRequest&) { return jsonAnswer(R"({"code":404,"name":"TrackNotFound"})", 404); };
    Route search = [](const ReceivedRequest&) { return jsonAnswer("[]"); };

    WebEndpoint endpoint(int totalSeconds = 60) const { return {server.url(""), totalSeconds}; }
    std::vector<ReceivedRequest> requests() const { return server.requests(); }

    LoopbackServer server{[this](const ReceivedRequest& request) {
        if (request.path == "/api/get") return get(request);
        if (request.path == "/api/search") return search(request);
        return answer(404, "text/plain", "no such route");
    }};
};

class CoverService {
public:
    Route search = [](const ReceivedRequest&) { return jsonAnswer(R"({"resultCount":0,"results":[]})"); };
    Route picture = [](const ReceivedRequest&) { return answer(200, "image/jpeg", "\xFF\xD8\xFF\xE0picture"); };

    WebEndpoint endpoint(int totalSeconds = 60) const { return {server.url(""), totalSeconds}; }
    std::vector<ReceivedRequest> requests() const { return server.requests(); }

    LoopbackServer server{[this](const ReceivedRequest& request) {
        if (request.path == "/search") return search(request);
        return picture(request);
    }};
};

}  // namespace velm::test

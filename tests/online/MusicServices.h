// Loopback stand-ins for the services of the tag and album lookups: MusicBrainz ("/ws/2/recording",
// "/ws/2/release", "/ws/2/release/<id>"), the iTunes Search API ("/search") and a cover server for
// every other path, all on one server. Each route answers through a function the test sets; the log
// keeps every request with the moments its handling started and ended, so tests can check the gates.
// The MusicBrainz and Cover Art Archive bases reach the code through their environment variables.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <stdlib.h>

#include "online/RequestGate.h"
#include "online/StandIns.h"
#include "online/TagLookup.h"
#include "render/Image.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace velm::test {

struct LoggedRequest {
    ReceivedRequest request;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point end;
};

// A real picture: a small PNG as the cover server would deliver it.
inline std::string pngPicture(int side = 32) {
    TempDir folder("velm_png");
    const std::filesystem::path file = folder / "cover.png";
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side * side * 4));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    if (!writePng(file, side, side, pixels)) return {};
    return readFile(file);
}

class MusicServices {
public:
    Route recordings = [](const ReceivedRequest&) { return jsonAnswer(R"({"recordings":[]})"); };
    Route releaseSearch = [](const ReceivedRequest&) { return jsonAnswer(R"({"releases":[]})"); };
    Route release = [](const ReceivedRequest&) { return jsonAnswer("{}", 404); };
    Route songs = [](const ReceivedRequest&) { return jsonAnswer(R"({"resultCount":0,"results":[]})"); };
    Route picture = [](const ReceivedRequest&) { return answer(200, "image/png", pngPicture()); };
    // How long each MusicBrainz or iTunes answer takes to be made, so that overlaps would show.
    std::chrono::milliseconds work{0};

    MusicServices() {
        ::setenv("VELMORIA_MUSICBRAINZ_API", server.url("").c_str(), 1);
        ::setenv("VELMORIA_COVERART_API", server.url("/caa").c_str(), 1);
    }
    ~MusicServices() {
        ::unsetenv("VELMORIA_MUSICBRAINZ_API");
        ::unsetenv("VELMORIA_COVERART_API");
    }
    MusicServices(const MusicServices&) = delete;
    MusicServices& operator=(const MusicServices&) = delete;

    // The iTunes service at this server behind the program-wide iTunes gate, and its own cover base.
    detail::TagServices services() const { return {{server.url(""), 60, &itunesSearchGate()}, server.url("/caa")}; }

    std::vector<LoggedRequest> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::vector<LoggedRequest> logOf(std::string_view pathStart) const {
        std::vector<LoggedRequest> kept;
        for (const LoggedRequest& entry : log()) {
            if (entry.request.path.starts_with(pathStart)) kept.push_back(entry);
        }
        return kept;
    }

private:
    mutable std::mutex mutex_;
    std::vector<LoggedRequest> log_;

public:
    // Last, so that it stops before the log it writes goes.
    LoopbackServer server{[this](const ReceivedRequest& request) {
        const auto start = std::chrono::steady_clock::now();
        const Reply reply = route(request);
        const auto end = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        log_.push_back({request, start, end});
        return reply;
    }};

private:
    Reply route(const ReceivedRequest& request) {
        if (request.path == "/ws/2/recording") return worked(recordings, request);
        if (request.path == "/ws/2/release") return worked(releaseSearch, request);
        if (request.path.starts_with("/ws/2/release/")) return worked(release, request);
        if (request.path == "/search") return worked(songs, request);
        return picture(request);
    }
    Reply worked(const Route& answerWith, const ReceivedRequest& request) {
        if (work.count() > 0) std::this_thread::sleep_for(work);
        return answerWith(request);
    }
};

// The value of a query key of a logged request ("" when absent).
inline std::string queryValue(const ReceivedRequest& request, std::string_view key) {
    for (const auto& [name, value] : queryPairs(request.target)) {
        if (name == key) return value;
    }
    return {};
}

}  // namespace velm::test

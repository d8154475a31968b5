// The phone API on arbitrary requests over a small library: no crash, and every JSON answer parses.
// The input is a raw HTTP request; the first byte picks party mode, karaoke-only and the wish limit.
#include <stdlib.h>

#include "RemoteFixture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/HttpServer.h"
#include "core/Json.h"

namespace {

constexpr std::string_view kToken = "fuzzfuzzfuzzfuzz";

// The phone API over four tracks with awkward tags, a queue and a playing track.
struct Hub : velm::fuzz::RemoteFixture {
    Hub() : RemoteFixture("velm_remote_fuzz") {
        std::vector<velm::LibraryTrack> tracks(4);
        const char* paths[] = {"/m/a.mp3", "/m/b\xff.mp3", "/m/c.mp3", "/m/\xc3\xa9.flac"};
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            tracks[i].path = paths[i];
            tracks[i].tags.title = i % 2 == 0 ? "Tit\"el" : "";
            tracks[i].tags.artist = i < 2 ? "Band & Co" : "Chor";
            tracks[i].tags.album = "Album";
            tracks[i].tags.hasCover = i == 0;
            tracks[i].tags.duration = i == 3 ? 1e308 : 61.5;
        }
        std::sort(tracks.begin(), tracks.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
        {
            std::lock_guard lock(library->mutex);
            library->tracks = std::make_shared<const std::vector<velm::LibraryTrack>>(std::move(tracks));
        }
        {
            std::lock_guard lock(karaoke->mutex);
            karaoke->entries["/m/a.mp3"].found = true;
        }
        velm::RemoteState state;
        state.queue = {{"A", "B", "/m/a.mp3"}, {"C", "D", "/m/b\xff.mp3"}};
        state.upcoming = {"/m/a.mp3"};
        state.current = "/m/c.mp3";
        control->publish(state);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static Hub hub;
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    velm::RemoteControl& control = *hub.control;
    control.configure(false, (flags & 1) != 0, 0, std::string(kToken), (flags & 2) != 0, (flags & 4) != 0,
                      (flags & 8) != 0, (flags & 16) != 0);
    control.setWishLimit((flags >> 5) - 1);
    velm::net::HttpServer::Request request;
    if (!velm::net::HttpServer::parseRequest(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), request))
        return 0;
    if ((flags & 0x80) != 0) request.query["k"] = std::string(kToken);
    request.remote = "192.168.1.7";
    const velm::net::HttpServer::Response response = control.handle(request);
    // Every document is valid UTF-8 JSON, whatever the request's names and texts hold.
    const velm::json::Limits limits;
    if (response.contentType.starts_with("application/json") && !response.body.empty() &&
        !velm::json::parseAnswer(response.body, limits)) {
        __builtin_trap();
    }
    if (control.takeCommands().size() > velm::RemoteControl::kMaxCommands) __builtin_trap();
    if (!velm::json::parseAnswer(control.stateJson(), limits)) __builtin_trap();
    return 0;
}

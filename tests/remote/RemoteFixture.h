// A hub over a small real library, its LAN server on 127.0.0.1, and a raw client for it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/KaraokeIndex.h"
#include "library/Library.h"
#include "remote/RemoteControl.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace velm::test {

struct Answer {
    int status = 0;
    std::string contentType;
    std::string head;
    std::string body;
};

// Sends one raw request to 127.0.0.1:port and splits the answer; an empty host sends no Host line.
inline Answer fetch(std::uint16_t port, std::string_view method, std::string_view target,
                    std::string_view host = "127.0.0.1") {
    RawClient client(port);
    Answer result;
    if (!client.connected()) return result;
    const std::string hostLine = host.empty() ? std::string() : "Host: " + std::string(host) + "\r\n";
    client.send(std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n" + hostLine +
                "Connection: close\r\nContent-Length: 0\r\n\r\n");
    const std::string raw = client.readAll(std::chrono::seconds(10));
    const std::size_t blank = raw.find("\r\n\r\n");
    if (raw.size() < 12 || blank == std::string::npos) return result;
    // Whatever else listens on a port being probed may answer anything: no status then, no throw.
    if (raw.compare(0, 5, "HTTP/") != 0 || !std::all_of(raw.begin() + 9, raw.begin() + 12, ::isdigit)) return result;
    result.status = std::stoi(raw.substr(9, 3));
    result.head = raw.substr(0, blank);
    result.body = raw.substr(blank + 4);
    const std::size_t type = result.head.find("Content-Type: ");
    if (type != std::string::npos) result.contentType = result.head.substr(type + 14, result.head.find("\r\n", type) - type - 14);
    return result;
}

// Holds listening sockets on the first ports of a range, so the server must move up.
class PortBlocker {
public:
    explicit PortBlocker(std::uint16_t first, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const int reuse = 1;  // earlier tests leave closed connections waiting on these ports
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(first + i));
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
                ::close(fd);
                continue;
            }
            fds_.push_back(fd);
        }
    }
    ~PortBlocker() {
        for (const int fd : fds_) ::close(fd);
    }
    std::size_t held() const { return fds_.size(); }

private:
    std::vector<int> fds_;
};

inline LibraryTrack makeTrack(std::string path, std::string title, std::string artist, std::string album = "",
                              bool cover = false, double duration = 0) {
    LibraryTrack track;
    track.path = std::move(path);
    track.tags.title = std::move(title);
    track.tags.artist = std::move(artist);
    track.tags.album = std::move(album);
    track.tags.hasCover = cover;
    track.tags.duration = duration;
    return track;
}

inline void setTracks(Library& library, std::vector<LibraryTrack> tracks) {
    std::sort(tracks.begin(), tracks.end(), [](const LibraryTrack& a, const LibraryTrack& b) { return a.path < b.path; });
    std::lock_guard lock(library.mutex);
    library.tracks = std::make_shared<const std::vector<LibraryTrack>>(std::move(tracks));
}

inline void markKaraoke(KaraokeIndex& index, const std::filesystem::path& path) {
    std::lock_guard lock(index.mutex);
    index.entries[path] = KaraokeIndex::Entry{true, false, 0};
}

// A port range of ten for this process, away from the usual ones and below Linux's ephemeral ports
// (32768 and up), where any outgoing connection of a test running beside it could hold one for a while.
inline std::uint16_t testPortBase() { return static_cast<std::uint16_t>(10000 + (::getpid() % 2000) * 10); }

// The port, from `first` up over ten, where a running program's phone state answers to `token`; 0 when
// none does within 30 s.
inline std::uint16_t phoneStatePort(std::uint16_t first, std::string_view token) {
    const std::string target = "/api/state?k=" + std::string(token);
    for (int attempt = 0; attempt < 300; ++attempt) {
        for (std::uint16_t port = first; port < first + 10; ++port) {
            if (fetch(port, "GET", target).status == 200) return port;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

}  // namespace velm::test

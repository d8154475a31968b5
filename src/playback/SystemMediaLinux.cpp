#include "playback/SystemMediaWatcher.h"

namespace velm {

struct MediaPlayers::State {};

MediaPlayers::MediaPlayers(const std::atomic<bool>&) : state(std::make_unique<State>()) {}
MediaPlayers::~MediaPlayers() = default;

std::optional<SystemMedia::Info> MediaPlayers::sample() { return std::nullopt; }

void MediaPlayers::send(int) {}

}  // namespace velm

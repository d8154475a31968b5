// A relay's poll answer on arbitrary bytes: the input is read once as the answer itself, and once
// sealed as a phone's request inside a well-formed answer, so that the opening, the request parser,
// the phone API and the reply sealing all see it. No crash, no unbounded queue.
#include <stdlib.h>

#include "RemoteFixture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "remote/RelaySeal.h"
#include "remote/RemoteRelay.h"

namespace {

// The phone API behind a relay with a fixed room and key.
struct Relay : velm::fuzz::RemoteFixture {
    Relay() : RemoteFixture("velm_relay_fuzz") {
        control->configure(false, true, 0, "fuzzfuzzfuzzfuzz", false, true, true, true);
        relay = std::make_unique<velm::RemoteRelay>(control.get());
        config.room = "roomroomroomroom";
        for (std::size_t i = 0; i < config.key.size(); ++i) config.key[i] = static_cast<std::uint8_t>(i);
    }
    ~Relay() override { relay.reset(); }  // before the phone API it talks to
    std::unique_ptr<velm::RemoteRelay> relay;
    velm::RemoteRelay::Config config;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static Relay fixture;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    velm::RemoteRelay::Session session;
    fixture.relay->readAnswer(fixture.config, session, input, 0);

    const std::string id = "f" + std::to_string(size);
    const std::string box =
        velm::relay::seal(fixture.config.key, fixture.config.room + "|req|" + id, input, velm::relay::randomNonce());
    const std::string answer = "{\"phones\":1,\"requests\":[{\"id\":\"" + id + "\",\"data\":\"" +
                               velm::relay::base64url(box) + "\",\"phone\":\"fuzz\"}]}";
    const auto outcome = fixture.relay->readAnswer(fixture.config, session, answer, 1);
    if (!outcome.json || session.queuedBytes > velm::RemoteRelay::kMaxQueuedReplyBytes) abort();
    for (const auto& reply : session.replies) {
        const auto sealed = velm::relay::base64urlDecode(reply.data);
        if (!sealed || !velm::relay::open(fixture.config.key, fixture.config.room + "|rep|" + reply.id, *sealed)) abort();
    }
    fixture.control->takeCommands();
    return 0;
}

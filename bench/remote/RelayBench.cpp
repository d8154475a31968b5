// The relay's sealing and encoding beside libsodium's own combined calls and Base64 encoder, in the
// same run, and one request's round trip through a relay on 127.0.0.1: from the poll answer that
// brings the sealed request to the poll that brings back its sealed reply.
//   RelayBench [--benchmark_filter=...]
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/Json.h"
#include "library/KaraokeIndex.h"
#include "library/Library.h"
#include "remote/RelaySeal.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteRelay.h"
#include "support/LoopbackServer.h"

namespace {

using namespace velm;

// A fixed key, so all runs and both sides of each comparison work with the same bytes.
relay::Key benchKey() {
    relay::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 3);
    return key;
}

// Repeatable bytes that use the whole range instead of one repeated value: the cast keeps the low
// 8 bits, so the first three are 7, 138 and 13 (269 - 256).
std::string payload(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    return bytes;
}

// Authenticated with the box but not encrypted. Opening needs exactly the same text as sealing, so
// both benchmarks pass this one string.
const std::string kAssociated = "roomroomroomroom|rep|request-17";

void SealOpen(benchmark::State& state) {
    const relay::Key key = benchKey();
    const std::string plain = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The nonce is drawn inside the loop, as in the libsodium reference, so both figures
        // include its cost.
        const std::string box = relay::seal(key, kAssociated, plain, relay::randomNonce());
        auto opened = relay::open(key, kAssociated, box);
        benchmark::DoNotOptimize(opened);
    }
    // One iteration seals and opens, but the plain size is counted once; the rate is that of the
    // pair, not of either half.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(SealOpen)->Arg(200)->Arg(1400000);

// The reference: the combined calls (tag after the ciphertext) on buffers of the same sizes.
void SodiumCombined(benchmark::State& state) {
    const relay::Key key = benchKey();
    const std::string plain = payload(static_cast<std::size_t>(state.range(0)));
    const auto* ad = reinterpret_cast<const unsigned char*>(kAssociated.data());
    for (auto _ : state) {
        relay::Nonce nonce = relay::randomNonce();
        // The combined form appends its 16-byte tag, so 200 plain bytes need a box of 216. The
        // buffers are made anew in each iteration, so allocation is part of the reference.
        std::vector<unsigned char> box(plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
        unsigned long long boxSize = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(box.data(), &boxSize,
                                                   reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                                   ad, kAssociated.size(), nullptr, nonce.data(), key.data());
        std::string opened(plain.size(), '\0');
        unsigned long long openedSize = 0;
        // Zero on success and -1 when the tag does not match. Handing it to DoNotOptimize keeps
        // the compiler from dropping it as unused.
        const int result = crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(opened.data()), &openedSize, nullptr, box.data(), boxSize, ad,
            kAssociated.size(), nonce.data(), key.data());
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(SodiumCombined)->Arg(200)->Arg(1400000);

void Base64url(benchmark::State& state) {
    const std::string bytes = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string text = relay::base64url(bytes);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// The sizes are 40 bytes above those of SealOpen, which is what a 24-byte nonce and a 16-byte tag
// add to the plain text.
BENCHMARK(Base64url)->Arg(240)->Arg(1400040);

void SodiumBin2Base64(benchmark::State& state) {
    const std::string bytes = payload(static_cast<std::size_t>(state.range(0)));
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    for (auto _ : state) {
        // The length macro counts the terminating zero: 240 bytes become 320 characters, so it
        // asks for 321, and the resize below brings that back to 320.
        std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
        sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          variant);
        text.resize(text.size() - 1);  // the terminating zero
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(SodiumBin2Base64)->Arg(240)->Arg(1400040);

void Base64urlDecode(benchmark::State& state) {
    const std::string text = relay::base64url(payload(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto bytes = relay::base64urlDecode(text);
        benchmark::DoNotOptimize(bytes);
    }
    // Counts decoded bytes, not characters of text, so the rate can be set beside that of the
    // encoder.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(Base64urlDecode)->Arg(240)->Arg(1400040);

void SodiumBase642Bin(benchmark::State& state) {
    const std::string text = relay::base64url(payload(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        // Four characters carry three bytes: 320 characters give 240, and the extra byte covers
        // the rounding down of the division. The real size comes back in size.
        std::string bytes(text.size() * 3 / 4 + 1, '\0');
        std::size_t size = 0;
        sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &size, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
        bytes.resize(size);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(SodiumBase642Bin)->Arg(240)->Arg(1400040);

// A relay on 127.0.0.1 that hands out one sealed "/api/state" request per round and notes when its
// reply comes back; every iteration is one such round.
class RoundTrip {
public:
    // The server is built last, when all that poll uses exists. The configuration has to be
    // complete before relay.configure starts the polling, because poll seals with its key and
    // room, and its address can only come from the running server.
    explicit RoundTrip(std::filesystem::path dir)
        : library(dir), karaoke(dir / "karaoke.txt", dir / "lyrics"), control(&library, &karaoke), relay(&control),
          server([this](const test::ReceivedRequest& request) { return poll(request); }) {
        control.configure(false, false, 0, "benchbenchbenchb", false, true, true, true);
        config.url = server.url("/control/relay.php");
        config.room = "roomroomroomroom";
        config.appToken = "appappappappappappappapp";
        config.phoneToken = "phonephonephonephonephon";
        config.key = benchKey();
        relay.configure(true, config);
    }
    // Wakes a poll that is being held open before the relay is switched off; otherwise it could
    // sit out the rest of its 5 seconds. The lock is released first, since poll needs it to
    // finish.
    ~RoundTrip() {
        {
            std::lock_guard lock(mutex);
            closing = true;
            done.notify_all();
        }
        relay.configure(false, {});
    }

    // Offers the next request and waits for its reply; seconds from the answer to the reply.
    double once() {
        // once runs on the benchmark's thread and poll on the server's side. They meet through
        // this mutex and one condition variable, and each waits for its own condition on the
        // counters.
        std::unique_lock lock(mutex);
        const int round = ++wanted;
        done.notify_all();
        // A reply to this round or a later one ends the wait. The limit of 10 s keeps a lost reply
        // from hanging the benchmark.
        done.wait_for(lock, std::chrono::seconds(10), [&] { return returned >= round; });
        return seconds;
    }

private:
    test::Reply poll(const test::ReceivedRequest& request) {
        // Taken before the lock, so time spent waiting for the mutex does not count towards the
        // round trip.
        const auto now = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex);
        const auto body = json::parse(request.body);
        // Only a request still unanswered can be completed. With offered 3 and returned 2 a reply
        // ends round 3; once both are 3, further replies change nothing.
        if (body && offered > returned)
            if (const json::Value* replies = body->find("replies"); replies && !replies->items.empty()) {
                seconds = std::chrono::duration<double>(now - sentAt).count();
                returned = offered;
                done.notify_all();
            }
        // A long poll: the relay holds the poll open until there is a request to hand out.
        done.wait_for(lock, std::chrono::seconds(5), [&] { return wanted > offered || closing; });
        std::string requests;
        if (wanted > offered) {
            // Marks the round as handed out, so the next poll waits for a new one instead of
            // sending this request again.
            offered = wanted;
            const std::string id = "q" + std::to_string(offered);
            // The associated text binds the box to the room, the direction and this id, and the
            // same id travels openly beside the box.
            const std::string box = relay::seal(config.key, config.room + "|req|" + id,
                                                "GET /api/state HTTP/1.1\r\nHost: relay\r\n\r\n", relay::randomNonce());
            requests = "{\"id\":\"" + id + "\",\"data\":\"" + relay::base64url(box) + "\"}";
            // Set after sealing and encoding, so the relay's work on the test side is not part of
            // the measured time.
            sentAt = std::chrono::steady_clock::now();
        }
        return test::answer(200, "application/json", "{\"phones\":1,\"requests\":[" + requests + "]}");
    }

    Library library;
    KaraokeIndex karaoke;
    RemoteControl control;
    RemoteRelay relay;
    RemoteRelay::Config config;
    std::mutex mutex;
    std::condition_variable done;
    bool closing = false;
    // The round counters keep returned <= offered <= wanted: once raises wanted, and poll lets the
    // other two catch up. All are read and written under the mutex.
    int wanted = 0;
    int offered = 0;
    int returned = 0;
    double seconds = 0;
    std::chrono::steady_clock::time_point sentAt;
    // Declared last, so it is destroyed first: its handler uses the mutex, the counters and the
    // configuration above. In the same way the relay goes before the control it points to, and the
    // control before the library and the index.
    test::LoopbackServer server;
};

void RelayRoundTrip(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velm_relay_bench";
    std::filesystem::create_directories(dir);
    {
        // The inner block ends the relay and the server before their directory is removed.
        RoundTrip trip(dir);
        trip.once();  // the first poll, connection set-up included
        for (auto _ : state) state.SetIterationTime(trip.once());
    }
    std::error_code error;
    std::filesystem::remove_all(dir, error);
}
// Manual time makes the reported figure the one measured in poll, without the wake-ups of the
// waiting thread. The count is fixed at 100 rounds rather than chosen by the library.
BENCHMARK(RelayRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();

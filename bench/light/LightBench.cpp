// The room lights' share of a frame on the main thread. Goals at 4096 LEDs on one core: strip under
// 0.3 ms, ambilight under 0.5 ms, RoomLight::update in mode 0 with its packets under 0.5 ms; no heap
// allocation after the first frame (the counter "allocs" is per frame after a warm-up).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "light/LightShow.h"
#include "light/RoomLight.h"
#include "support/AllocationCounter.h"

namespace velm {
namespace {

constexpr float kDt = 1.0f / 60.0f;
const LightPalette kPalette{{{0.42f, 0.66f, 1.0f}, {0.65f, 0.48f, 1.0f}, {1.0f, 0.56f, 0.64f}}};

// A busy frame: beats every half second, 96 bands moving, the flowing section (Auto's busiest).
class Music {
public:
    const AudioFrame& next() {
        const float t = static_cast<float>(n_++) * kDt;
        const bool beat = n_ % 30 == 0;
        for (size_t k = 0; k < bands_.size(); ++k) {
            bands_[k] = 0.5f + 0.4f * std::sin(t * 3.0f + static_cast<float>(k) * 0.2f);
        }
        frame_.bands = bands_;
        frame_.level = 0.6f;
        frame_.bass = 0.7f;
        frame_.treble = 0.4f;
        frame_.beat = beat;
        frame_.beatPulse = beat ? 1.0f : frame_.beatPulse * 0.9f;
        frame_.bpm = 120.0f;
        frame_.music.trebleOnsets = beat ? 0.5f : 0.1f;
        frame_.music.section = 1;
        frame_.music.active = true;
        return frame_;
    }

private:
    std::vector<float> bands_ = std::vector<float>(96);
    AudioFrame frame_;
    long n_ = 0;
};

void stripEffect(benchmark::State& state) {
    const auto effect = static_cast<StripEffect>(state.range(0));
    const int leds = static_cast<int>(state.range(1));
    LightShow show;
    Music music;
    StripStyle style;
    style.effect = effect;
    style.direction = 0;
    for (int i = 0; i < 120; ++i) show.strip(music.next(), kPalette, leds, style, kDt);  // warm-up
    const long before = test::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(show.strip(music.next(), kPalette, leds, style, kDt).data());
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(test::allocationCount() - before),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(stripEffect)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {300, 4096}})
    ->ArgNames({"effect", "leds"})
    ->Unit(benchmark::kMicrosecond);

AmbientImage picture() {
    AmbientImage image;
    image.width = 64;
    image.height = 36;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 7), 128, 255});
        }
    }
    return image;
}

void ambient(benchmark::State& state) {
    const int leds = static_cast<int>(state.range(0));
    LightShow show;
    Music music;
    const AmbientImage image = picture();
    StripLayout layout;
    layout.shape = 2;
    layout.sides = {leds / 4, leds / 4, leds / 4, leds - 3 * (leds / 4)};
    for (int i = 0; i < 10; ++i) show.ambient(image, music.next(), leds, layout, 0.8f, 0.5f, 1.0f, kDt);
    const long before = test::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(show.ambient(image, music.next(), leds, layout, 0.8f, 0.5f, 1.0f, kDt).data());
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(test::allocationCount() - before),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(ambient)->Arg(300)->Arg(4096)->ArgName("leds")->Unit(benchmark::kMicrosecond);

// The driver's whole frame in mode 0 (Auto) with a realtime update every frame (dt 30 ms > 25 ms):
// nine DNRGB datagrams to a port on 127.0.0.2 where nobody listens.
void roomLightUpdate(benchmark::State& state) {
    const int leds = static_cast<int>(state.range(0));
    Settings settings;
    settings.light_wled = true;
    settings.wled_host = "127.0.0.2";
    settings.wled_leds = leds;
    settings.wled_mode = 0;
    RoomLight light;
    Music music;
    RoomLight::Input input;
    input.vizColors = kPalette;
    input.dt = 0.03f;
    const auto frame = [&] {
        light.configure(settings);
        if (const auto count = light.takeLedCount()) settings.wled_leds = leds;  // no controller answers
        input.audio = &music.next();
        input.time += input.dt;
        light.update(input);
    };
    // The LED-count query runs once on a thread of its own (its allocations are not the frame's):
    // let it end before counting.
    for (int i = 0; i < 10; ++i) frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 10; ++i) frame();
    const long before = test::allocationCount();
    for (auto _ : state) frame();
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(test::allocationCount() - before),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(roomLightUpdate)->Arg(300)->Arg(4096)->ArgName("leds")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velm

BENCHMARK_MAIN();

// The room-light step of the frame loop against a stand-in WLED controller on 127.0.0.7: its JSON API
// on port 80 tells 60 LEDs, and the realtime packets arrive on UDP port 21324.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "app/RoomLightStep.h"
#include "support/UdpListener.h"
#include "light/RoomLight.h"
#include "support/LoopbackServer.h"

namespace velm {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDevice = "127.0.0.7";
constexpr std::uint16_t kRealtimePort = 21324;

class RoomLightStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(wled.port(), 80) << "127.0.0.7:80 is taken";
        ASSERT_TRUE(realtime.bound()) << "127.0.0.7:21324 is taken";
        // As "--wled" sets it: the strip on, the LED count still to be asked.
        settings.light_wled = true;
        settings.wled_host = kDevice;
        settings.wled_leds = 1;
        settings.wled_mode = 0;
        settings.wled_effect = 1;  // every LED lit
    }

    void frame(bool skip) {
        RoomLightFrame input;
        input.audio = &audio;
        input.vizColors = {{{1, 0.5f, 0}, {0, 1, 0.5f}, {0.5f, 0, 1}}};
        input.title = "Titel";
        input.dt = 1.0f / 30;
        input.time = time += input.dt;
        stepRoomLight(light, settings, ambient, input, skip);
    }

    test::LoopbackServer wled{[](const test::ReceivedRequest& request) {
                                  if (request.path == "/json/info") {
                                      return test::answer(200, "application/json", R"({"leds":{"count":60}})");
                                  }
                                  return test::answer(404, "text/plain", "not found");
                              },
                              kDevice, 80};
    test::UdpListener realtime{kDevice, kRealtimePort};
    Settings settings;
    AudioFrame audio;
    AmbientCapture ambient;  // stays empty: the strip does not follow the picture here
    RoomLight light;
    float time = 0;
};

TEST_F(RoomLightStepTest, AFreshRunWithoutAnAddressLeavesTheLightsAlone) {
    for (int i = 0; i < 10; ++i) frame(true);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(realtime.take().empty());
    EXPECT_TRUE(wled.requests().empty());
    EXPECT_FALSE(light.wledActive());
    EXPECT_EQ(settings.wled_leds, 1);
}

TEST_F(RoomLightStepTest, TheStripTakesTheControllersLedCountAndGetsLitPackets) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (settings.wled_leds != 60 && std::chrono::steady_clock::now() < end) {
        frame(false);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(settings.wled_leds, 60);  // the reported count is kept in the settings
    realtime.take();
    for (int i = 0; i < 10; ++i) frame(false);
    const auto packets = realtime.take();
    ASSERT_FALSE(packets.empty());
    const std::vector<std::uint8_t>& last = packets.back();
    ASSERT_EQ(last.size(), 2u + 60 * 3);  // one DRGB packet of 60 LEDs
    EXPECT_EQ(last[0], 2);
    EXPECT_TRUE(std::any_of(last.begin() + 2, last.end(), [](std::uint8_t v) { return v != 0; }));
    EXPECT_TRUE(ambient.latest.pixels.empty());
}

}  // namespace
}  // namespace velm

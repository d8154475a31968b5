// CPU time of the settings window per frame and page at 1280 x 720 (llvmpipe under Xvfb), of the info
// page with 50 releases open, and of release notes (three releases) drawn as in the update toast.
// Every page is drawn as in the program: with a media controller, a room light whose strip was found
// and whose bridge is paired, and a phone remote whose relay link shows as a QR code. Also counts how
// often the remote page encodes its QR code: once per link, however many frames it draws.
// Medians over the frames after a warm-up. Run under a display, for example:
//   xvfb-run -a build/bench/ui/SettingsBench [frames]
#include "UiHarness.h"
#include "light/RoomLight.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteRelay.h"
#include "settingswindow/Pages.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int kWarmUp = 30;
constexpr int kReleases = 50;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median CPU milliseconds of `body`, run inside each frame after the interface.
double measure(velm::test::UiHarness& harness, int frames, const std::function<void()>& body) {
    std::vector<double> ms;
    harness.extra = [&] {
        const auto start = std::chrono::steady_clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    };
    for (int i = 0; i < kWarmUp + frames; ++i) harness.frame();
    harness.extra = nullptr;
    ms.erase(ms.begin(), ms.begin() + kWarmUp);
    return median(ms);
}

std::vector<velm::ChangelogRelease> manyReleases() {
    std::vector<velm::ChangelogRelease> releases;
    for (int i = 0; i < kReleases; ++i) {
        velm::ChangelogRelease release{"1." + std::to_string(kReleases - i) + ".0", "2026-01-02", {}};
        release.sections.push_back({"Neu", {"Ein neuer Modus mit Bloom und Nachleuchten.", "Schnellere Bibliothek."}});
        release.sections.push_back({"Behoben", {"Der Equalizer merkt sich seine Stufe wieder."}});
        releases.push_back(std::move(release));
    }
    return releases;
}

// Vertices the settings window and its child regions drew in the last frame.
int vertices() {
    int count = 0;
    for (const ImGuiWindow* window : GImGui->Windows) {
        if (std::string(window->Name).starts_with("##settings") && window->Active) count += window->DrawList->VtxBuffer.Size;
    }
    return count;
}

// A relay link as the program makes it: the relay's address, then room, phone token and key.
std::string relayLink(char variant) {
    velm::RemoteRelay::Config config;
    config.url = velm::RemoteRelay::defaultUrl();
    config.room = std::string(16, 'r');
    config.phoneToken = std::string(24, variant);
    config.key.fill(static_cast<std::uint8_t>(variant));
    return velm::RemoteRelay::link(config);
}

// A private data folder for the media controller, removed at the end.
struct DataFolder {
    DataFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velm_settingsbench_XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~DataFolder() {
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
    std::filesystem::path path;
};

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 300;
    velm::test::UiHarness harness;
    if (!harness.open(1280, 720)) {
        std::fprintf(stderr, "SettingsBench: %s\n", harness.error.c_str());
        return 1;
    }
    DataFolder data;
    if (data.path.empty()) {
        std::fprintf(stderr, "SettingsBench: no temporary folder\n");
        return 1;
    }
    harness.addMedia(data.path);
    velm::Ui& ui = *harness.ui;
    velm::UiActions actions;
    // The GUI frames carry only the measured body.
    harness.drawInterface = false;
    ui.settingsOpen = true;
    std::printf("%-34s %12s\n", "case", "CPU ms/frame");
    velm::Settings& settings = harness.settings;
    // The equalizer on, so the playback page computes its curve; the alarm on, so its next time is found.
    settings.eq_enabled = true;
    settings.eq_gains = {5, 4, 2, -1, -2, -1, 2, 3, 4, 4};
    settings.alarm_enabled = true;
    // Overlays: karaoke with its check line, the clock with all its rows live.
    settings.karaoke = true;
    settings.clock_mode = 1;
    // Audio: the microphone rows and a spectrum preview of 96 bands.
    settings.listen_mic = true;
    std::vector<float> bands(96);
    for (std::size_t i = 0; i < bands.size(); ++i) bands[i] = 0.2f + 0.6f * static_cast<float>(i % 7) / 7.0f;
    harness.audio.bands = bands;
    // Lights: a detected strip with the own-effects rows, a paired bridge with three lamps listed.
    velm::RoomLight light;
    harness.context.roomLight = &light;
    settings.light_wled = true;
    settings.wled_host = "192.168.178.50";
    settings.wled_leds = 60;
    settings.light_hue = true;
    settings.hue_bridge = "192.168.178.20";
    settings.hue_user = "benchuser0123456789";
    settings.hue_lights = "1,3";
    velm::settingswindow::LightPageState& lightPage = velm::settingswindow::lightPageState();
    lightPage.hueLamps = {{"1", "Wohnzimmer"}, {"2", "Flur"}, {"3", "Stehlampe"}};
    lightPage.lightStatus = "Gekoppelt.";
    // Remote: the relay's link with its code, the QR overlay rows and the party rules.
    velm::RemoteControl remote(nullptr, nullptr);
    harness.context.remote = &remote;
    harness.context.relayLink = relayLink('a');
    settings.remote_enabled = true;
    settings.remote_internet = true;
    settings.remote_qr_overlay = true;
    settings.remote_party = true;
    for (const int page : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        ui.settingsPage = page;
        const double ms = measure(harness, frames, [&] {
            ui.settingsOpen = true;
            ui.drawSettings(harness.context, actions);
        });
        std::printf("drawSettings page %-16d %12.3f   (%d vertices)\n", page, ms, vertices());
    }
    const auto pageCase = [&](const char* name, int page) {
        ui.settingsPage = page;
        const double ms = measure(harness, frames, [&] { ui.drawSettings(harness.context, actions); });
        std::printf("%-34s %12.3f   (%d vertices)\n", name, ms, vertices());
    };
    settings.wled_mode = 1;
    settings.wled_shape = 2;
    pageCase("light page, ambilight frame", 5);
    settings.wled_mode = 2;
    pageCase("light page, strip's own effects", 5);

    // The QR code is encoded once per link: a new link (a new key) once more, however long it shows.
    velm::QrCode& qr = velm::settingswindow::remotePageQr();
    const int before = qr.encodings;
    harness.context.relayLink = relayLink('b');
    pageCase("remote page, new relay link", 6);
    const int encoded = qr.encodings - before;
    std::printf("%-34s %12d   (over %d frames)\n", "QR encodings for one new link", encoded, kWarmUp + frames);
    // What a frame would pay if the code were encoded every frame: one encoding of a relay link.
    std::vector<double> encodeMs;
    velm::QrCode fresh;
    for (int i = 0; i < 200; ++i) {
        const std::string link = relayLink(i % 2 == 0 ? 'c' : 'd');
        const auto start = std::chrono::steady_clock::now();
        fresh.update(link);
        encodeMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%-34s %12.3f   (%d modules a side)\n", "one QR encoding of a relay link", median(encodeMs), fresh.size);
    // Without the relay: the LAN server's addresses are asked for every frame.
    harness.context.relayLink.clear();
    settings.remote_internet = false;
    remote.configure(true, true, 0, "benchtoken23456789abcd", false, true, true, true);
    pageCase("remote page, LAN server", 6);
    remote.configure(false, true, 0, "benchtoken23456789abcd", false, true, true, true);
    if (encoded != 1) {
        std::fprintf(stderr, "SettingsBench: the remote page encoded its QR code %d times for one link\n", encoded);
        return 1;
    }
    ui.changelog = manyReleases();
    ui.releaseOpen.assign(ui.changelog.size(), 1);
    ui.settingsPage = 8;
    std::printf("%-34s %12.3f\n", "info page, 50 releases open",
                measure(harness, frames, [&] { ui.drawSettings(harness.context, actions); }));
    const std::string notes = "## [2.0.0]\n### Neu\n- Eins\n- Zwei\n## [1.9.0]\n### Behoben\n- Drei\n"
                              "## [1.8.0]\n### Neu\n- Vier";
    const double toastMs = measure(harness, frames, [&] {
        ImGui::SetNextWindowPos(ImVec2(18, 702), ImGuiCond_Always, ImVec2(0, 1));
        ImGui::SetNextWindowSize(ImVec2(460, 0));
        ImGui::Begin("##toast-bench", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        ui.updateView.notes("2.0.0", notes, 1e9f);
        ImGui::End();
    });
    std::printf("%-34s %12.3f\n", "toast notes (three releases)", toastMs);
    return 0;
}

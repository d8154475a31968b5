// The command line turned into one record: what the user's autostart, the updater's relaunch and
// test scripts ask of a run. Values of -1 or empty mean "not given".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velm {

struct LaunchOptions {
    struct View {
        float yaw = 0.0f;    // radians
        float pitch = 0.0f;  // radians
        float zoom = 1.0f;
    };

    bool demo = false;
    bool fresh = false;                               // default settings, nothing saved
    int mode = -1;
    std::optional<int> settingsPage;                  // settings window page 0..9
    std::optional<int> language;                      // 1 German, 2 English
    std::filesystem::path screenshot;
    int frames = 0;                                   // > 0: quit after that many frames
    bool benchmark = false;
    bool clean = false;                               // screenshot without the interface
    float budgetMs = 0.0f;
    std::string wledHost;
    int wledMode = -1;
    int wledEffect = -1;
    int width = 0;
    int height = 0;
    std::vector<std::filesystem::path> play;          // in command-line order
    std::string radio;
    std::optional<bool> musicPanel;                   // false playlist page, true radio page
    std::string libraryView;
    std::vector<std::filesystem::path> musicFolders;  // in command-line order
    bool minimized = false;
    bool afterUpdate = false;                         // relaunched by the updater
    bool menu = false;
    bool hud = false;
    int clock = -1;                                   // 0 digital, 1 analogue
    int clockPosition = -1;                           // 0..5
    float density = -1.0f;
    std::optional<View> view;
    std::filesystem::path cover;
    std::filesystem::path exportVideo;
    int exportFormat = 0;                             // 0 square, 1 portrait, 2 landscape
    int exportFps = 30;
    std::filesystem::path editTags;
    std::filesystem::path albumLookup;
    bool splash = false;
    bool voiceDemo = false;
    bool mono = false;
    bool karaoke = false;
    bool director = false;
    bool gl41 = false;
};

// Parses argv[1..argc-1] strictly left to right. Empty on a usage error, which includes "--help".
std::optional<LaunchOptions> parseLaunchOptions(int argc, const char* const* argv);

// The usage text (German in every language), without its final line feed.
const std::string& usageText();

}  // namespace velm

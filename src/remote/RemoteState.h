// What the application publishes for the phones, and the commands phones send back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velm {

struct RemoteState {
    struct QueueItem {
        std::string title;
        std::string artist;
        std::filesystem::path path;
    };

    std::string title;
    std::string artist;
    std::string album;  // the station name on radio
    std::string app;    // the other player whose track is shown
    bool playing = false;
    bool radio = false;
    double position = -1;  // seconds; negative = unknown
    double duration = 0;   // seconds; 0 = unknown
    double radioDelay = 0;
    float volume = 0.8f;
    std::string mode;
    std::string lyric;
    std::filesystem::path current;  // the playing file, empty unless a file plays
    std::vector<QueueItem> queue;
    std::vector<std::filesystem::path> upcoming;  // the queue from the current track on
    std::filesystem::path coverPath;
    std::vector<std::uint8_t> cover;  // encoded image served as is
    std::string coverKey;
    bool german = true;
};

// One phone command, carried out by the application on its main thread.
struct RemoteCommand {
    enum Type : int {
        Play = 0,
        Next = 1,
        Prev = 2,
        Volume = 3,
        ModeNext = 4,
        ModePrev = 5,
        Seek = 6,
        Live = 7,
        Enqueue = 8,
        PlayNext = 9,
    };
    int type = Play;
    double value = 0;
    std::filesystem::path path;  // Enqueue and PlayNext only
    std::string wisherId;
    std::string wisherName;
};

}  // namespace velm

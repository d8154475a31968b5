// What another music player on this computer plays, watched on a thread of its own, and its
// play/pause, next and previous. The UI thread polls the published record once per frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velm {

class SystemMedia {
public:
    struct Info {
        std::string title;  // empty when no player is shown
        std::string artist;
        std::string album;
        std::string source;  // display name of the player; empty when none
        bool playing = false;
        std::vector<std::uint8_t> artwork;  // encoded image file; empty when unknown
        double position = -1;               // seconds when sampled; -1 = unknown
        double stamp = 0;                   // wall-clock seconds since 1970 of the sample
        double duration = 0;                // seconds; 0 = unknown

        // Whether `other` shows something else (see the implementation for what counts).
        bool differs(const Info& other) const;
    };

    struct Impl;

    // Starts the watcher thread.
    SystemMedia();
    // Stops the watcher; returns once it has left its current call.
    ~SystemMedia();
    SystemMedia(const SystemMedia&) = delete;
    SystemMedia& operator=(const SystemMedia&) = delete;

    // Copies the published record into `info` when its generation differs from `generation`.
    bool poll(Info& info, std::uint64_t& generation);
    // Queue a command for the shown player; never blocks.
    void togglePlay();
    void next();
    void previous();

private:
    void command(int which);
    std::unique_ptr<Impl> impl;
};

}  // namespace velm

// One entry of the play queue, shared by the queue, the library scan and the library window.
#pragma once

#include <filesystem>
#include <string>

namespace velm {

struct Track {
    std::filesystem::path path;  // the audio file
    std::string title;           // title tag, may be empty
    std::string artist;          // artist tag, may be empty
    bool queued = false;         // inserted by "play next"; false for every other way in

    // "artist – title" when both are known, else the title, else the file name without extension.
    std::string displayName() const;
};

}  // namespace velm

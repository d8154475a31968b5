// What a deck of the player plays: nothing, a file or a radio station, with its texts.
#pragma once

#include <string>

namespace velm {

struct NowPlaying {
    int kind = 0;        // 0 none, 1 file, 2 radio
    std::string title;   // track title; for radio the current stream title
    std::string artist;  // track artist; for radio the station name
    std::string album;   // empty for radio
    std::string path;    // native UTF-8 path; empty for radio
};

}  // namespace velm

// Where the sound of a track's edge begins and ends and where its beats fall: the analysis the
// auto-DJ runs on the end of the playing track and the start of the next one.
#pragma once

namespace velm {

struct TrackEdge {
    double bpm = 0;          // beats per minute; 0 = no tempo found
    double beatOffset = 0;   // seconds from the window start to the first beat at or after it
    double confidence = 0;   // 0..1, how clearly the tempo stands out
    double firstSound = 0;   // seconds from the window start to the first audible block
    double lastSound = 0;    // seconds from the window start to the end of the last audible block
    double windowStart = 0;  // where the window starts in the track, seconds
    bool valid = false;      // lastSound > 0
};

}  // namespace velm

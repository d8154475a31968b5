// The LRC reader, the writer and the database answer reader on arbitrary text; what the writer
// makes of a parse must read back to the same lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "online/Lyrics.h"
#include "online/LyricsLookup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const velm::Lyrics lyrics = velm::parseLrc(text);
    const velm::Lyrics again = velm::parseLrc(velm::toLrc(lyrics));
    if (again.lines.size() != lyrics.lines.size() && !lyrics.instrumental) std::abort();
    for (std::size_t i = 0; i < lyrics.lines.size() && i < again.lines.size() && !lyrics.instrumental; ++i) {
        if (again.lines[i].text != lyrics.lines[i].text) std::abort();
        lyrics.progress(static_cast<int>(i), lyrics.lines[i].time + 0.5);
    }
    velm::parseLrclib(text);
    return 0;
}

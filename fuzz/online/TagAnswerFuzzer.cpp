// The readers of the recording lookup's answers (MusicBrainz recordings, iTunes songs) on arbitrary
// text: no crash, no proposal without a title, every score within 0..100.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "online/TagLookup.h"

namespace {

// A failed read (no value) is a valid outcome for arbitrary text.
void check(const std::optional<std::vector<velm::TagCandidate>>& proposals) {
    if (!proposals) return;
    for (const velm::TagCandidate& proposal : *proposals) {
        if (proposal.tags.title.empty() || proposal.score < 0 || proposal.score > 100) std::abort();
        if (proposal.tags.track < 0 || proposal.tags.track > 99999 || proposal.tags.trackTotal > 9999) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const velm::LookupQuery query{"Band", "Song", "Album", 200};
    check(velm::detail::readRecordings(text, query, "http://caa.test"));
    check(velm::detail::readItunesSongs(text, query));
    return 0;
}

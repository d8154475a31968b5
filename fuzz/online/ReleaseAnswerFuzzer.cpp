// The readers of the album lookup's answers (release search, release lookup) on arbitrary text: no
// crash, no release without a real id, and per-disc counts that stay small whatever the positions say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "online/AlbumMatch.h"
#include "online/MusicBrainz.h"
#include "online/ReleaseSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto candidates = velm::parseReleaseSearch(text, {"Album", "Band", 12});  // none: an unusable answer
    for (const velm::ReleaseCandidate& candidate : candidates.value_or(std::vector<velm::ReleaseCandidate>{})) {
        if (!velm::isMusicBrainzId(candidate.id) || candidate.title.empty() || candidate.score < 0 || candidate.score > 100) {
            std::abort();
        }
    }
    const std::optional<velm::ReleaseDetails> details = velm::parseReleaseDetails(text, "http://caa.test");
    if (!details) return 0;
    if (details->tracks.empty() || details->tracksPerMedium.size() > 99 || !velm::isMusicBrainzId(details->id)) std::abort();
    // What the album lookup does next with the details.
    std::vector<velm::TrackTags> files(3);
    files[0].title = "One";
    files[1].track = 2;
    const std::vector<int> matches = velm::matchReleaseTracks(files, *details);
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (matches[i] >= static_cast<int>(details->tracks.size())) std::abort();
        if (matches[i] >= 0) velm::albumProposal(files[i], details->tracks[static_cast<std::size_t>(matches[i])], *details);
    }
    return 0;
}

/*
 * Checks how files are paired with the tracks of an online release, and which tags are then
 * proposed for a paired file. Small builders make the file tags and a release whose media totals
 * are filled in; the tests hand these to matchReleaseTracks and albumProposal and compare the
 * results with literal values. The two steps are tested apart: the proposal tests pick the release
 * track themselves instead of taking it from a match. The last test covers the vote that
 * mostCommon takes over a list of texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online/AlbumMatch.h"

namespace velm {
namespace {

// Zero for track, duration or disc stands for a value the file does not have, so
// fileTags("Middle") leaves the title as the only evidence.
TrackTags fileTags(const std::string& title, int track = 0, double duration = 0, int disc = 0) {
    TrackTags tags;
    tags.title = title;
    tags.track = track;
    tags.duration = duration;
    tags.disc = disc;
    return tags;
}

ReleaseTrack releaseTrack(const std::string& title, int number, double duration = 0, int disc = 1) {
    return ReleaseTrack{disc, number, title, "Band", duration};
}

// An empty perMedium means one medium holding all the tracks: three tracks give {3} and a
// mediaCount of 1. A given list is taken as it stands, so {12, 9} gives a mediaCount of 2 however
// few tracks are listed.
ReleaseDetails release(std::vector<ReleaseTrack> tracks, std::vector<int> perMedium = {}) {
    ReleaseDetails details;
    details.id = "0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5b";
    details.title = "Album";
    details.artist = "Band";
    details.year = "2004";
    details.genre = "Rock";
    details.tracks = std::move(tracks);
    // Counts details.tracks, because the parameter has been moved from by now.
    details.tracksPerMedium = perMedium.empty() ? std::vector<int>{static_cast<int>(details.tracks.size())} : perMedium;
    details.mediaCount = details.tracksPerMedium.size() >= 2 ? static_cast<int>(details.tracksPerMedium.size()) : 1;
    return details;
}

// expected has one entry per file, in file order: the index into details.tracks, not the track
// number, or -1 for no match.
struct MatchCase {
    const char* name;
    std::vector<TrackTags> files;
    ReleaseDetails details;
    std::vector<int> expected;
};

// By the scores in the case names, the cut lies above 0.43 and no higher than 0.46. In the first
// case both files are called "Intro", so only number and length can send the 95 second file to
// index 2 and the 61 second one to index 0.
TEST(AlbumMatchTest, Matching) {
    // Four shared words of five distinct ones are 0.6 similar; eleven of fifteen 0.55.
    const std::vector<MatchCase> cases = {
        {"an intro and its reprise go by length and number",
         {fileTags("Intro", 12, 95), fileTags("Intro", 1, 61)},
         release({releaseTrack("Intro", 1, 60), releaseTrack("Middle", 2, 200), releaseTrack("Intro", 12, 96)}),
         {2, 0}},
        {"exact title without number or length: 0.6 + 0.1 + 0.05",
         {fileTags("Middle")},
         release({releaseTrack("Intro", 1), releaseTrack("Middle", 2)}),
         {1}},
        {"0.6 similar title with the right number: 0.36 + 0.1 + 0.15",
         {fileTags("Alpha Beta Gamma Delta", 5)},
         release({releaseTrack("Alpha Beta Omega Gamma Delta", 5)}),
         {0}},
        {"0.6 similar title with a wrong number: 0.46 is still kept",
         {fileTags("Alpha Beta Gamma Delta", 5)},
         release({releaseTrack("Alpha Beta Omega Gamma Delta", 6)}),
         {0}},
        {"0.55 similar title with a wrong number: 0.43 is dropped",
         {fileTags("a b c d e f g h i j k l m", 5)},
         release({releaseTrack("a b c d e f g h i j k n o", 6)}),
         {-1}},
        {"the file's disc must agree with the track's",
         {fileTags("Song", 3, 0, 2)},
         release({releaseTrack("Song", 3, 0, 1), releaseTrack("Song", 3, 0, 2)}, {1, 1}),
         {1}},
        {"surplus files stay unmatched",
         {fileTags("One", 1), fileTags("Two", 2), fileTags("Three", 3)},
         release({releaseTrack("One", 1), releaseTrack("Two", 2)}),
         {0, 1, -1}},
        {"a release without tracks matches nothing",
         {fileTags("One", 1), fileTags("Two", 2)},
         release({}, {0}),
         {-1, -1}},
        {"no files", {}, release({releaseTrack("One", 1)}), {}},
    };
    for (const MatchCase& c : cases) EXPECT_EQ(matchReleaseTracks(c.files, c.details), c.expected) << c.name;
}

TEST(AlbumMatchTest, ProposalKeepsWhatTheFileHas) {
    TrackTags current = fileTags("Intro", 4, 61);
    current.album = "Old Album";
    current.albumArtist = "Old Artist";
    current.year = "1999";
    current.trackTotal = 20;
    current.hasCover = true;
    current.trackGain = -6.5F;
    // The length of 60 differs from the file's 61, so the duration check below can tell whose
    // value was kept.
    const ReleaseDetails details = release({releaseTrack("Intro (Remastered)", 1, 60)});

    const TrackTags proposal = albumProposal(current, details.tracks[0], details);
    EXPECT_EQ(proposal.title, "Intro");
    EXPECT_EQ(proposal.artist, "Band");  // the file had none
    EXPECT_EQ(proposal.genre, "Rock");
    EXPECT_EQ(proposal.album, "Album");
    EXPECT_EQ(proposal.albumArtist, "Band");
    EXPECT_EQ(proposal.year, "2004");
    EXPECT_EQ(proposal.track, 1);
    // Counted from the one-track release; the file's 20 is replaced.
    EXPECT_EQ(proposal.trackTotal, 1);
    EXPECT_EQ(proposal.disc, 1);
    EXPECT_EQ(proposal.discTotal, 1);
    EXPECT_TRUE(proposal.hasCover);
    EXPECT_DOUBLE_EQ(proposal.duration, 61);
    EXPECT_EQ(proposal.trackGain, -6.5F);

    TrackTags withGenre = current;
    withGenre.genre = "Jazz";
    withGenre.artist = "Someone";
    ReleaseDetails noYear = details;
    // An empty year in the release must not wipe the file's 1999.
    noYear.year.clear();
    noYear.title.clear();
    const TrackTags kept = albumProposal(withGenre, noYear.tracks[0], noYear);
    EXPECT_EQ(kept.genre, "Jazz");
    EXPECT_EQ(kept.artist, "Someone");
    EXPECT_EQ(kept.year, "1999");
    EXPECT_EQ(kept.album, "");  // always the release's, even empty
}

TEST(AlbumMatchTest, ProposalTotalsFollowTheDisc) {
    // Totals are looked up by disc: {12, 9} answers for discs 1 and 2, so "B" gets 9 although its
    // own number is 3. Disc 3 lies past the end of the list and leaves the file's 7 in place.
    const ReleaseDetails details = release({releaseTrack("A", 1, 0, 1), releaseTrack("B", 3, 0, 2), releaseTrack("C", 1, 0, 3)}, {12, 9});
    TrackTags current;
    current.trackTotal = 7;
    const TrackTags second = albumProposal(current, details.tracks[1], details);
    EXPECT_EQ(second.trackTotal, 9);
    EXPECT_EQ(second.discTotal, 2);
    EXPECT_EQ(second.disc, 2);
    EXPECT_EQ(albumProposal(current, details.tracks[0], details).trackTotal, 12);
    EXPECT_EQ(albumProposal(current, details.tracks[2], details).trackTotal, 7);  // no entry for disc 3
}

// Two "B" and two "A" are a tie, which goes to the text that sorts first, not the one seen first.
// Empty texts have no vote: counted, the one in {"", "x"} would tie with "x" and sort before it.
TEST(AlbumMatchTest, MostCommon) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"B", "A", "B", "A", ""}, "A"},
        {{"B", "B", "A"}, "B"},
        {{"", "", ""}, ""},
        {{}, ""},
        {{"", "x"}, "x"},
    };
    for (const auto& [texts, expected] : cases) EXPECT_EQ(mostCommon(texts), expected);
}

}  // namespace
}  // namespace velm

// Speed of the online tag and album lookup on the paths that run per file or per answer: comparing
// titles, turning a full-size MusicBrainz recording answer into proposals, matching an album's files
// to a large release, and reading full-size release answers. Full size is the most values a
// MusicBrainz answer may hold (kMusicBrainzAnswerLimits): these dense answers come near it at 384
// KiB, a real answer (some 24 bytes a value) at about 750 KiB. Goals: a million title pairs a
// second; a full-size recording answer under 20 ms; 100 files against 100 tracks under 5 ms; a
// full-size release answer under 20 ms. A benchmark whose answer is refused stops with an error.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/Json.h"
#include "online/AlbumMatch.h"
#include "online/MusicBrainz.h"
#include "online/ReleaseSearch.h"
#include "online/TagLookup.h"
#include "online/TextSimilarity.h"

namespace velm {
namespace {

// The generators below test the size only before they append an entry and stop 4096 bytes short of
// this, so an entry under 4 KiB cannot carry the answer past it.
constexpr std::size_t kAnswerBytes = 384 * 1024;

// Built on the first call and then shared, so BM_TextSimilarity, which fetches the list before its
// loop, does not time its construction.
const std::vector<std::string>& titles() {
    static const std::vector<std::string> list = {
        "Bohemian Rhapsody", "Bohemian Rhapsody (Remastered 2011)J", "Stairway to Heaven", "Hotel California - Live",
        "Song 2", "Smells Like Teen Spirit", "Wonderwall [Demo]", "Hey Jude", "Yesterday feat. Someone", "Let It Be",
        "Imagine", "One", "Billie Jean", "Like a Rolling Stone", "Purple Rain (Single Version)J", "Creep",
    };
    return list;
}

void BM_TextSimilarity(benchmark::State& state) {
    const std::vector<std::string>& list = titles();
    std::size_t i = 0;
    for (auto _ : state) {
        // With 16 titles the indices i and 7i + 3 differ by 6i + 3, which is odd, so no title
        // meets itself: i = 0 pairs 0 with 3, i = 1 pairs 1 with 10. Another list length can break
        // this; with 15 titles, i = 2 would pair title 2 with itself.
        benchmark::DoNotOptimize(textSimilarity(list[i % list.size()], list[(i * 7 + 3) % list.size()]));
        ++i;
    }
    // One item is one compared pair, which makes the reported items per second the figure to hold
    // against the goal.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TextSimilarity);

// Builds whole recordings, six releases each, until the size limit is near; the "count" of 100000
// is fixed text and does not follow the number of entries.
std::string recordingAnswer() {
    std::string answer = R"J({"created":"2024-01-01T00:00:00.000Z","count":100000,"offset":0,"recordings":[)J";
    for (int i = 0; answer.size() < kAnswerBytes - 4096; ++i) {
        if (i > 0) answer += ',';
        std::string releases;
        for (int r = 0; r < 6; ++r) {
            if (r > 0) releases += ',';
            // Doubled braces are literal JSON braces to fmt. The id depends on r alone, so the
            // same six release ids return in every recording under other titles. The mix follows r
            // too: r = 0 is an official album of 1990, r = 2 an official single marked as a
            // compilation, r = 3 a bootleg album of 1993.
            releases += fmt::format(
                R"J({{"id":"0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f{:04x}","title":"Album {} Edition {}","status":"{}","date":"{}-05-17","country":"DE",)J"
                R"J("artist-credit":[{{"name":"Band {}"}}],"release-group":{{"primary-type":"{}","secondary-types":[{}]}},)J"
                R"J("media":[{{"position":1,"format":"CD","track-count":12,"track":[{{"number":"{}","title":"Song {}"}}]}}]}})J",
                r, i, r, r % 2 == 0 ? "Official" : "Bootleg", 1990 + r, i, r % 3 == 0 ? "Album" : "Single",
                r == 2 ? R"J("Compilation")J" : "", r + 1, i);
        }
        // Here the id is unique, as i fills its last twelve hex digits. Scores run from 100 down
        // to 51 and then start again.
        answer += fmt::format(
            R"J({{"id":"7e1f2e3d-4b5a-6978-8a9b-{:012x}","score":{},"title":"Song {} (Live)","length":{},)J"
            R"J("artist-credit":[{{"name":"Band {}","joinphrase":" feat. "}},{{"name":"Guest"}}],"first-release-date":"1990-01-01",)J"
            R"J("releases":[{}],"tags":[{{"count":2,"name":"synth-pop"}},{{"count":3,"name":"rock"}}]}})J",
            i, 100 - i % 50, i, 180000 + i, i, releases);
    }
    return answer + "]}";
}

void BM_RecordingAnswerIntoProposals(benchmark::State& state) {
    const std::string answer = recordingAnswer();
    // The texts point at the recording with i = 7, whose title carries an extra "(Live)" and whose
    // releases are named "Album 7 Edition 0" to "Album 7 Edition 5".
    const LookupQuery query{"Band 7", "Song 7", "Album 7", 181};
    // One untimed trial run. After SkipWithError the loop below makes no passes, but the function
    // still runs to its end, so the counter reports 0.
    if (!detail::readRecordings(answer, query, "https://caa.test")) state.SkipWithError("answer refused");
    std::size_t proposals = 0;
    for (auto _ : state) {
        // The result is destroyed at the end of each pass, so freeing the proposals is part of the
        // measured time.
        const std::optional<std::vector<TagCandidate>> found = detail::readRecordings(answer, query, "https://caa.test");
        proposals = found ? found->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
    state.counters["proposals"] = static_cast<double>(proposals);
}
BENCHMARK(BM_RecordingAnswerIntoProposals)->Unit(benchmark::kMillisecond);

// The JSON reader alone on the same answer: the share of the time the proposals themselves take.
void BM_RecordingAnswerParseOnly(benchmark::State& state) {
    const std::string answer = recordingAnswer();
    if (!json::parseAnswer(answer, json::Type::Object, kMusicBrainzAnswerLimits)) state.SkipWithError("answer refused");
    // The parsed value is a temporary that dies within the pass, so its destruction is timed as
    // well.
    for (auto _ : state) benchmark::DoNotOptimize(json::parseAnswer(answer, json::Type::Object, kMusicBrainzAnswerLimits));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_RecordingAnswerParseOnly)->Unit(benchmark::kMillisecond);

void BM_MatchReleaseTracks(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ReleaseDetails details;
    details.title = "Album";
    std::vector<TrackTags> files;
    for (int i = 0; i < count; ++i) {
        // Fifty tracks to a disc: i = 73 becomes disc 2, track 24.
        details.tracks.push_back({1 + i / 50, 1 + i % 50, fmt::format("Track Title Number {} (Remastered)J", i), "Band", 180.0 + i});
        TrackTags file;
        // 37 shares no factor with 100, so each title is used exactly once, in shuffled order; a
        // count divisible by 37 would repeat titles. File 3 gets title 11 but track number 4, so
        // number and title mostly disagree, and the title also lacks the release's suffix and
        // capitals.
        file.title = fmt::format("track title number {}", (i * 37) % count);
        file.track = i % 50 + 1;
        // One second longer than the track of the same title: title 11 lasts 192 here and 191 on
        // the release.
        file.duration = 181.0 + (i * 37) % count;
        files.push_back(file);
    }
    // Fixed for the registered argument of 100; another count needs other values here.
    details.tracksPerMedium = {50, 50};
    for (auto _ : state) benchmark::DoNotOptimize(matchReleaseTracks(files, details));
}
BENCHMARK(BM_MatchReleaseTracks)->Arg(100)->Unit(benchmark::kMillisecond);

std::string releaseAnswer() {
    std::string answer = R"J({"id":"0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5b","title":"Album","date":"2004-05-17","artist-credit":[{"name":"Band"}],)J"
                         R"J("genres":[{"name":"pop","count":3},{"name":"synth-pop","count":5}],"media":[)J";
    // A disc of 200 tracks is far larger than the 4096 bytes held back, so this answer can end
    // past kAnswerBytes.
    for (int disc = 1; answer.size() < kAnswerBytes - 4096; ++disc) {
        if (disc > 1) answer += ',';
        // Keeps positions within 1 to 99, starting at 2 for the first disc. The track count of 200
        // must agree with the loop below.
        answer += fmt::format(R"J({{"position":{},"format":"CD","track-count":200,"tracks":[)J", disc % 99 + 1);
        for (int t = 1; t <= 200; ++t) {
            if (t > 1) answer += ',';
            answer += fmt::format(
                R"J({{"id":"x{}","position":{},"number":"{}","title":"Track {} of disc {}","length":{},)J"
                R"J("artist-credit":[{{"name":"Soloist {}","joinphrase":" & "}},{{"name":"Band"}}],"recording":{{"id":"r{}","title":"Track {}"}}}})J",
                t, t, t, t, disc, 180000 + t, t, t, t);
        }
        answer += "]}";
    }
    return answer + "]}";
}

void BM_ReleaseAnswer(benchmark::State& state) {
    const std::string answer = releaseAnswer();
    if (!parseReleaseDetails(answer, "https://caa.test")) state.SkipWithError("answer refused");
    std::size_t tracks = 0;
    for (auto _ : state) {
        const std::optional<ReleaseDetails> details = parseReleaseDetails(answer, "https://caa.test");
        // Holds the count of the last pass; every pass reads the same answer.
        tracks = details ? details->tracks.size() : 0;
        benchmark::DoNotOptimize(details);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
    state.counters["tracks"] = static_cast<double>(tracks);
}
BENCHMARK(BM_ReleaseAnswer)->Unit(benchmark::kMillisecond);

// Subtract this from BM_ReleaseAnswer to estimate what building the release details costs beyond
// reading the JSON.
void BM_ReleaseAnswerParseOnly(benchmark::State& state) {
    const std::string answer = releaseAnswer();
    if (!json::parseAnswer(answer, json::Type::Object, kMusicBrainzAnswerLimits)) state.SkipWithError("answer refused");
    for (auto _ : state) benchmark::DoNotOptimize(json::parseAnswer(answer, json::Type::Object, kMusicBrainzAnswerLimits));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ReleaseAnswerParseOnly)->Unit(benchmark::kMillisecond);

std::string releaseSearchAnswer() {
    std::string answer = R"J({"created":"2024-01-01T00:00:00.000Z","count":100000,"offset":0,"releases":[)J";
    for (int i = 0; answer.size() < kAnswerBytes - 4096; ++i) {
        if (i > 0) answer += ',';
        // The track count cycles from 10 to 17 while the media list stays the same: two CDs of 12
        // and a DVD without a count. Entry 7 matches the query's names below but has 17 tracks,
        // not 12.
        answer += fmt::format(
            R"J({{"id":"0c1f2e3d-4b5a-6978-8a9b-{:012x}","score":{},"title":"Album {} (Deluxe)","status":"Official","date":"2004","country":"DE",)J"
            R"J("artist-credit":[{{"name":"Band {}"}}],"track-count":{},"release-group":{{"primary-type":"Album","secondary-types":[]}},)J"
            R"J("media":[{{"format":"CD","track-count":12}},{{"format":"CD","track-count":12}},{{"format":"DVD"}}]}})J",
            i, 100 - i % 60, i, i, 10 + i % 8);
    }
    return answer + "]}";
}

void BM_ReleaseSearchAnswer(benchmark::State& state) {
    const std::string answer = releaseSearchAnswer();
    if (!parseReleaseSearch(answer, {"Album 7", "Band 7", 12})) state.SkipWithError("answer refused");
    // The query is built anew from its literals in each pass, so that small cost is included.
    for (auto _ : state) benchmark::DoNotOptimize(parseReleaseSearch(answer, {"Album 7", "Band 7", 12}));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ReleaseSearchAnswer)->Unit(benchmark::kMillisecond);

void BM_ReleaseSearchAnswerParseOnly(benchmark::State& state) {
    const std::string answer = releaseSearchAnswer();
    if (!json::parseAnswer(answer, json::Type::Object, kMusicBrainzAnswerLimits)) state.SkipWithError("answer refused");
    for (auto _ : state) benchmark::DoNotOptimize(json::parseAnswer(answer, json::Type::Object, kMusicBrainzAnswerLimits));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ReleaseSearchAnswerParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velm
// Must stay outside the namespaces, because it defines the program's main, which runs the
// benchmarks registered above.
BENCHMARK_MAIN();

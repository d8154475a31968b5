// Audio files made at test time (lame MP3, flac with metaflac tags, an oggenc Ogg) and loopback
// MusicBrainz, iTunes and cover stand-ins whose recording answers give each file a chosen score.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "library/TagFixtures.h"
#include "library/TagReader.h"
#include "librarywindow/LibraryWindow.h"
#include "online/MusicServices.h"
#include "playback/MediaController.h"
#include "support/TempDir.h"

namespace velm::test {

inline constexpr const char* kReleaseId = "0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5b";

using fx::ffprobeTag;

inline std::string flacTag(const std::filesystem::path& file, const std::string& key) {
    const std::string line = fx::commandLine("metaflac --show-tag=" + key + " '" + file.string() + "'");
    const std::size_t equals = line.find('=');
    return equals == std::string::npos ? std::string() : line.substr(equals + 1);
}

// One file of the batch: its name, its tags and how its recording answer should score.
struct PlannedFile {
    std::string name;    // .mp3, .flac or .ogg
    std::string title;   // the file's title; its first word is what the answer's title is
    std::string artist;
    bool answerArtistMatches = true;
    int score = 0;       // 0: MusicBrainz knows nothing of it
};

class TagCompletionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fx::runQuiet({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", (dir / "sine.wav").string(), "synth", "2", "sine", "440"}));
        ASSERT_TRUE(fx::runQuiet({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", (dir / "other.wav").string(), "synth", "2", "sine", "660"}));
        services.recordings = [this](const ReceivedRequest& request) { return recordingAnswer(queryValue(request, "query")); };
        media = std::make_unique<MediaController>(dir / "data", PlayerOutput::Offline);
        fast = {{services.server.url(""), 60, nullptr}, services.server.url("/caa")};
        window.tagLookup = [this](const LookupQuery& query, const std::atomic<bool>& cancel) {
            return detail::lookupTagsAt(fast, query, cancel);
        };
    }

    void TearDown() override {
        window.stopWorkers();
        media.reset();
    }

    // Makes the file with its encoder and tagger; registers its answer.
    std::filesystem::path make(const PlannedFile& plan) {
        const std::filesystem::path file = dir / plan.name;
        const std::string wav = (dir / "sine.wav").string();
        const std::string ext = file.extension().string();
        bool made = false;
        if (ext == ".mp3") {
            made = fx::runQuiet({"lame", "--quiet", "-b", "128", "--add-id3v2", "--tt", plan.title, "--ta", plan.artist, wav, file.string()});
        } else if (ext == ".flac") {
            made = fx::runQuiet({"flac", "-s", "-f", wav, "-o", file.string()}) &&
                   fx::runQuiet({"metaflac", "--set-tag=TITLE=" + plan.title, "--set-tag=ARTIST=" + plan.artist, file.string()});
        } else {
            made = fx::runQuiet({"oggenc", "-Q", "-t", plan.title, "-a", plan.artist, "-o", file.string(), wav});
        }
        EXPECT_TRUE(made) << plan.name;
        if (plan.score > 0) plans[firstWord(plan.title)] = {plan, relevanceFor(file, plan)};
        return file;
    }

    // The MusicBrainz relevance that makes the answer score exactly as planned for this file.
    int relevanceFor(const std::filesystem::path& file, const PlannedFile& plan) {
        const LookupQuery query = queryFromTrack(readTags(file), file);
        TrackTags proposal;
        proposal.title = firstWord(plan.title);
        proposal.artist = plan.answerArtistMatches ? plan.artist : "Zed";
        proposal.album = "Das Album";
        for (int relevance = 0; relevance <= 100; ++relevance) {
            if (scoreCandidate(proposal, query, 0, relevance) == plan.score) return relevance;
        }
        ADD_FAILURE() << "no relevance scores " << plan.score << " for " << plan.name;
        return 0;
    }

    static std::string firstWord(const std::string& title) { return title.substr(0, title.find(' ')); }

    Reply recordingAnswer(const std::string& query) {
        for (const auto& [word, planned] : plans) {
            if (query.find(word) == std::string::npos) continue;
            const PlannedFile& plan = planned.first;
            const std::string artist = plan.answerArtistMatches ? plan.artist : "Zed";
            return jsonAnswer(fmt::format(
                R"({{"recordings":[{{"id":"r1","score":{},"title":"{}","artist-credit":[{{"name":"{}"}}],)"
                R"("first-release-date":"1999-05-01","releases":[{{"id":"{}","title":"Das Album","status":"Official",)"
                R"("release-group":{{"primary-type":"Album"}},"media":[{{"position":1,"track-count":12,"track":[{{"number":"3"}}]}}]}}]}}]}})",
                planned.second, word, artist, kReleaseId));
        }
        return jsonAnswer(R"({"recordings":[]})");
    }

    void waitFor(const std::function<bool()>& done, int seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(done()) << "timed out";
    }

    LibraryWindow::BatchItem item(std::size_t index) {
        std::lock_guard lock(window.batchMutex);
        return window.batchItems.at(index);
    }

    TempDir dir{"tagcompletion"};
    MusicServices services;
    detail::TagServices fast;  // the stand-ins without the iTunes gate, so a batch takes the MusicBrainz gate only
    std::map<std::string, std::pair<PlannedFile, int>> plans;
    std::unique_ptr<MediaController> media;
    LibraryWindow window;
};

}  // namespace velm::test

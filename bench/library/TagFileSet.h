// One audio file of each kind the tag readers know (MP3 with ID3v2.3 and 2.4, FLAC, Opus, M4A, Ogg
// Vorbis, WAVE; with and without covers), made by the real tagging tools, for the benchmarks.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "library/TagFixtures.h"

namespace velm::bench {

using velm::fx::runQuiet;
namespace fs = std::filesystem;

// Returns ffmpeg options as flag and value pairs. They have to stand before the output path, since
// ffmpeg applies options to the file named after them.
inline std::vector<std::string> metadata(const std::string& title) {
    return {"-metadata", "title=" + title, "-metadata", "artist=Bench Artist", "-metadata", "album=Bench Album",
            "-metadata", "date=2024", "-metadata", "genre=Electronic", "-metadata", "track=4/11"};
}

// One file of each kind, made by the real tools; empty when a tool failed.
inline std::vector<fs::path> makeKinds(const fs::path& dir) {
    std::string wav = (dir / "src.wav").string();
    std::string cover = (dir / "cover.jpg").string();
    // The WAV and the JPEG feed all later steps, so a failure here returns an empty list. A later
    // failure merely leaves out the one kind concerned.
    if (!runQuiet({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=8:sample_rate=44100", "-ac", "2", wav}) ||
        !runQuiet({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=500x500", "-frames:v", "1", "-q:v", "3", cover})) {
        return {};
    }
    std::vector<fs::path> kinds;
    // The arguments must already name dir / name as their output; the name given here serves the
    // list and the error message.
    auto add = [&](const std::string& name, std::vector<std::string> args) {
        if (runQuiet(args)) kinds.push_back(dir / name);
        else std::fprintf(stderr, "could not make %s\n", name.c_str());
    };
    // Two versions times two cover states give four files: id3v23.mp3, id3v23-cover.mp3,
    // id3v24.mp3 and id3v24-cover.mp3.
    for (std::string version : {"3", "4"}) {
        for (bool withCover : {false, true}) {
            std::string name = "id3v2" + version + (withCover ? "-cover" : "") + ".mp3";
            std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-i", wav};
            // With a -map option ffmpeg stops choosing streams itself, so both the audio of input
            // 0 and the picture of input 1 are mapped. The copy codec keeps the JPEG as it is.
            if (withCover) args.insert(args.end(), {"-i", cover, "-map", "0:a", "-map", "1", "-c:v", "copy"});
            args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", version});
            for (auto& m : metadata(name)) args.push_back(m);
            args.push_back((dir / name).string());
            add(name, args);
        }
    }
    for (bool withCover : {false, true}) {
        std::string suffix = withCover ? "-cover" : "";
        std::string flac = (dir / ("a" + suffix + ".flac")).string();
        std::vector<std::string> tags = {"metaflac", "--set-tag=TITLE=Flac", "--set-tag=ARTIST=Bench Artist",
                                         "--set-tag=ALBUM=Bench Album", "--set-tag=DATE=2024", "--set-tag=TRACKNUMBER=4"};
        if (withCover) tags.push_back("--import-picture-from=" + cover);
        tags.push_back(flac);
        // metaflac edits an existing file, so the encoder has to succeed first.
        if (runQuiet({"flac", "-s", "-f", "-o", flac, wav}) && runQuiet(tags)) kinds.push_back(flac);
        // opusenc writes tags and picture while encoding, so one command is enough and add can run
        // it.
        std::vector<std::string> opus = {"opusenc", "--quiet", "--title", "Opus", "--artist", "Bench Artist", "--date", "2024"};
        if (withCover) opus.insert(opus.end(), {"--picture", cover});
        opus.insert(opus.end(), {wav, (dir / ("a" + suffix + ".opus")).string()});
        add("a" + suffix + ".opus", opus);
        std::string m4a = (dir / ("a" + suffix + ".m4a")).string();
        std::vector<std::string> parsley = {"AtomicParsley", m4a, "--overWrite", "--title", "M4a", "--artist", "Bench Artist",
                                            "--year", "2024", "--tracknum", "4/11"};
        if (withCover) parsley.insert(parsley.end(), {"--artwork", cover});
        // AtomicParsley changes the finished M4A in place, hence ffmpeg runs before it.
        if (runQuiet({"ffmpeg", "-nostdin", "-y", "-i", wav, "-c:a", "aac", "-b:a", "128k", m4a}) && runQuiet(parsley)) kinds.push_back(m4a);
    }
    std::string ogg = (dir / "a.ogg").string();
    if (runQuiet({"oggenc", "-Q", "-o", ogg, wav}) && runQuiet({"vorbiscomment", "-w", "-t", "TITLE=Ogg", "-t", "ARTIST=Bench Artist", ogg})) {
        kinds.push_back(ogg);
    }
    // The source WAV joins untagged and without a further tool run. A full set has 4 MP3, 2 FLAC,
    // 2 Opus, 2 M4A, 1 Ogg and 1 WAVE file, 12 in all.
    kinds.push_back(wav);
    return kinds;
}

}  // namespace velm::bench

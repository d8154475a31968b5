/*
 * Turns the captured part of a radio stream into a file of its own and reports the outcome as
 * text. saveRadioSong checks that there is enough to keep, splits the stream title, derives a file
 * name from the parts, reserves that name on disk and writes the tag followed by the audio. A
 * failed write removes the new file again.
 */
#include "playback/RadioSongSave.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/I18n.h"
#include "core/Log.h"
#include "library/Id3Tags.h"

namespace velm {

namespace {

// At 128 kbit/s, or 16000 bytes a second, this is about 4 seconds of sound.
constexpr std::size_t kMinimumSongBytes = 65536;
constexpr int kLastNumber = 99;
constexpr std::size_t kMessageBytes = 255;

// The longest prefix of at most limit bytes that does not end inside a UTF-8 sequence.
std::string_view cutWhole(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // The text is longer than limit here, so text[end] exists. With limit 200 and a two-byte
    // character at 199 and 200, the cut moves back to 199 and drops the character whole.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure, since repeating the call could loop forever.
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Creates the first free name of base, "base (2)" ... "base (99)"; exclusive, so no file is replaced.
int createFree(const std::filesystem::path& folder, const std::string& base, std::filesystem::path& path) {
    for (int n = 1; n <= kLastNumber; ++n) {
        std::string name = n == 1 ? base + ".mp3" : base + " (" + std::to_string(n) + ").mp3";
        path = folder / std::filesystem::u8path(name);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Only a taken name leads to the next number; another error, such as a missing folder,
        // would meet the other names too and ends the search.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

namespace radio {

std::string firstStationTag(std::string_view tags) { return std::string(tags.substr(0, tags.find(','))); }

std::string songFileBase(std::string_view artist, std::string_view title) {
    std::string base = artist.empty() ? std::string(title) : std::string(artist) + " - " + std::string(title);
    for (char& c : base) {
        // The cast matters: where char is signed, the bytes of non-ASCII characters are negative
        // and would pass for control characters.
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            c = '_';
    }
    // The cut comes before the trimming because it can leave a dot or space at the end. 200 bytes
    // plus " (99).mp3" make 209, within the usual 255 for a file name.
    base = std::string(cutWhole(base, kSongNameBytes));
    while (!base.empty() && (base.back() == '.' || base.back() == ' ')) base.pop_back();
    return base.empty() ? "Radio" : base;
}

}  // namespace radio

RadioSongSaveResult saveRadioSong(const RadioStream::Recording& song, const std::string& album,
                                  const std::string& genre, const std::filesystem::path& folder) {
    RadioSongSaveResult result;
    if (song.bytes.size() < kMinimumSongBytes || song.title.empty()) {
        result.message = i18n::tr("Noch nichts zum Speichern – der Titel läuft gerade erst.");
        return result;
    }
    TrackTags tags;
    // The first " - " splits: "A - B - C" gives artist "A" and title "B - C".
    if (std::size_t dash = song.title.find(" - "); dash != std::string::npos) {
        tags.artist = song.title.substr(0, dash);
        tags.title = song.title.substr(dash + 3);
    } else {
        tags.title = song.title;
    }
    tags.album = album;
    tags.genre = genre;
    std::string base = radio::songFileBase(tags.artist, tags.title);

    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::path path;
    int fd = createFree(folder, base, path);
    if (fd < 0) {
        result.message = i18n::tr("Speichern fehlgeschlagen");
        return result;
    }
    Bytes tag = buildId3v24({}, tags, std::nullopt);
    bool written = writeAll(fd, tag.data(), tag.size()) && writeAll(fd, song.bytes.data(), song.bytes.size());
    // Some file systems report a delayed write error only at close, so its result counts too.
    if (::close(fd) != 0) written = false;
    if (!written) {
        std::filesystem::remove(path, ignored);  // a cut file must not pass for a song
        result.message = i18n::tr("Speichern fehlgeschlagen");
        return result;
    }
    result.ok = true;
    result.path = path.string();
    result.message = std::string(cutWhole(std::string(i18n::tr("Gespeichert: ")) + base, kMessageBytes));
    if (!song.startCaptured) {
        result.message += i18n::tr(" (Anfang fehlt – lief schon vor dem Einschalten)");
    } else if (song.stillRunning) {
        result.message += i18n::tr(" (bis jetzt – der Titel läuft noch)");
    }
    log::info("Radio-Mitschnitt: {}", result.path);
    return result;
}

}  // namespace velm

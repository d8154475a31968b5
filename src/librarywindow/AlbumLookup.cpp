// The album lookup's engine: one album's files read, releases searched, one release loaded and
// matched, and the chosen proposals written. All work runs on the one worker in albumThread; the
// dialog reads what the worker publishes under albumMutex.
#include <algorithm>
#include <cstdio>
#include <stop_token>
#include <system_error>

#include "core/Http.h"
#include "core/I18n.h"
#include "library/TagReader.h"
#include "library/TagWriter.h"
#include "librarywindow/LibraryWindow.h"
#include "online/AlbumMatch.h"
#include "online/LookupQuery.h"
#include "playback/Playlist.h"
#include "render/Image.h"

namespace velm {
namespace {

// 8 MiB, as 8 * 1024 * 1024, given to http::fetch as the size limit of a cover.
constexpr std::size_t kMaxCoverBytes = 8388608;

// A worker body gets a cancel flag that its thread's stop request sets, so a stop aborts a running
// download at once.
template <typename Body>
std::jthread startWorker(Body body) {
    // The body moves into the thread's own closure, so it outlives this call. std::jthread passes
    // its stop token as the first argument.
    return std::jthread([body = std::move(body)](std::stop_token stop) mutable {
        // cancel lives on the worker's stack, so a body must not keep the reference after it
        // returns. It stands before onStop because locals die in reverse order: the callback is
        // unregistered before the flag it writes to is gone.
        std::atomic<bool> cancel{false};
        std::stop_callback onStop(stop, [&cancel] { cancel.store(true); });
        body(stop, cancel);
    });
}

// The release's front cover, or none when it cannot be fetched or is no picture we can decode: an
// error page must never become every file's cover.
std::optional<Bytes> fetchCover(const std::string& url, const std::atomic<bool>& cancel) {
    // Any other scheme, and an empty URL too, counts as having no cover.
    if (!url.starts_with("http://") && !url.starts_with("https://")) return std::nullopt;
    std::string body;
    // http::fetch returns an error text, so an empty result means success. A successful answer
    // without bytes is treated like a failure.
    if (!http::fetch(url, body, kMaxCoverBytes, cancel).empty() || body.empty()) return std::nullopt;
    Bytes bytes(body.begin(), body.end());
    if (!decodesAsPicture(bytes)) return std::nullopt;
    return bytes;
}

// The last status of a save: stopped, all written, or how many of how many with how many errors.
std::string saveSummary(int written, int total, int failed, bool stopped) {
    char text[256];
    // A stop wins over the error count. The number given is the files tried: 3 written and 1
    // failed read as 4.
    if (stopped) {
        std::snprintf(text, sizeof text, i18n::tr("Abgebrochen nach %d Dateien."), written + failed);
    } else if (failed == 0) {
        std::snprintf(text, sizeof text, i18n::tr("Alle %d Dateien gespeichert."), written);
    } else {
        // With 10 files chosen and 1 failure this reads 9 of 10 saved, 1 error.
        std::snprintf(text, sizeof text, i18n::tr("%d von %d Dateien gespeichert, %d Fehler."), written, total, failed);
    }
    return text;
}

}  // namespace

// Takes the supported audio files directly in the folder, without its subfolders. A folder that
// cannot be read or holds none gives an empty list, and then startAlbumLookup leaves everything as
// it was.
void LibraryWindow::openAlbumLookupFor(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code overloads keep the iterator from throwing. A failed open or step ends the
    // loop, and the files found so far are used.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Kept apart from the loop's error, so one entry whose type cannot be read is skipped
        // instead of ending the listing.
        std::error_code statusError;
        if (!it->is_regular_file(statusError) || statusError) continue;
        if (Playlist::isSupportedAudio(it->path())) files.push_back(it->path());
    }
    // A directory lists its entries in no fixed order; the sorted paths set the row order of the
    // dialog's table and the order given to the matching.
    std::sort(files.begin(), files.end());
    startAlbumLookup(files, "", "");
}

// Starts the lookup and opens the dialog. An album or artist passed in goes into the query as it
// is; an empty one is replaced by the most common value in the files' tags.
void LibraryWindow::startAlbumLookup(const std::vector<std::filesystem::path>& files, const std::string& album,
                                     const std::string& artist) {
    if (files.empty()) return;
    // Assigning an empty jthread requests a stop and joins the old worker, so nobody else writes
    // the state reset below. This must come before locking albumMutex: the old worker may need
    // that mutex to finish, and joining it with the mutex held would deadlock.
    albumThread = std::jthread();
    {
        std::lock_guard lock(albumMutex);
        albumStatus = 0;
        albumFiles.clear();
        releaseCandidates.clear();
        selectedRelease = -1;
        releaseDetails.reset();
        queryTextsPending = false;
        albumSaveSummary.clear();
    }
    // The input buffers belong to the dialog and are changed without the lock. The worker hands
    // its texts over through queryAlbum, queryArtist and queryTextsPending instead.
    albumField.fill('\0');
    artistField.fill('\0');
    albumLookupOpen = true;
    // The arguments are captured by value, as the caller's vector and strings may be gone while
    // the worker still reads.
    albumThread = startWorker([this, files, album, artist](std::stop_token stop, const std::atomic<bool>& cancel) {
        std::vector<AlbumFile> read;
        std::vector<std::string> albums;
        std::vector<std::string> artists;
        bool anyWithoutCover = false;
        // Tags are read into local vectors without the lock, so the dialog keeps drawing. The
        // finished list is published in one step below.
        for (const std::filesystem::path& file : files) {
            if (stop.stop_requested()) return;
            AlbumFile entry;
            entry.file = file;
            entry.current = readTags(file);
            entry.proposed = entry.current;
            albums.push_back(entry.current.album);
            // The album artist is preferred, so guest artists on single tracks do not split the
            // count where it is set.
            artists.push_back(entry.current.albumArtist.empty() ? entry.current.artist : entry.current.albumArtist);
            anyWithoutCover = anyWithoutCover || !entry.current.hasCover;
            read.push_back(std::move(entry));
        }
        const AlbumQuery query{album.empty() ? mostCommon(albums) : album,
                               artist.empty() ? mostCommon(artists) : artist, static_cast<int>(files.size())};
        {
            std::lock_guard lock(albumMutex);
            albumFiles = std::move(read);
            queryAlbum = query.album;
            queryArtist = query.artist;
            queryTextsPending = true;
            // One file without a picture is enough to preset the cover option.
            embedCover = anyWithoutCover;
            albumStatus = 1;
        }
        std::optional<std::vector<ReleaseCandidate>> found = searchReleases(query, cancel);
        if (stop.stop_requested()) return;
        {
            std::lock_guard lock(albumMutex);
            const bool failed = !found;
            releaseCandidates = std::move(found).value_or(std::vector<ReleaseCandidate>());
            if (releaseCandidates.empty()) {
                // 4 reports no match, 5 a failed request. An empty album name with no hits also
                // ends in 5.
                albumStatus = query.album.empty() || failed ? 5 : 4;
                return;
            }
            selectedRelease = 0;
            albumStatus = 2;
        }
        // The first release is loaded on this same worker. The lock's block has ended by now
        // because albumLoad takes albumMutex itself.
        albumLoad(0, cancel);
    });
}

// Runs on the worker, called without albumMutex held. It copies what it needs under the lock,
// fetches and matches without it, then locks again to publish.
void LibraryWindow::albumLoad(std::size_t candidate, const std::atomic<bool>& cancel) {
    std::string id;
    std::vector<TrackTags> matching;
    {
        std::lock_guard lock(albumMutex);
        if (candidate >= releaseCandidates.size()) return;
        id = releaseCandidates[candidate].id;
        for (const AlbumFile& entry : albumFiles) {
            TrackTags tags = entry.current;
            // The substitute title goes into the copy used for matching. entry.current stays as
            // read, so the later comparison still sees the title as missing.
            if (tags.title.empty()) tags.title = queryFromTrack(entry.current, entry.file).title;
            matching.push_back(std::move(tags));
        }
    }
    std::optional<ReleaseDetails> details = fetchReleaseDetails(id, cancel);
    if (cancel.load()) return;
    std::vector<int> matches;
    if (details) matches = matchReleaseTracks(matching, *details);
    std::lock_guard lock(albumMutex);
    releaseDetails = std::move(details);
    if (!releaseDetails) {
        albumStatus = 5;
        return;
    }
    // matching was filled in the order of albumFiles, so matches[i] belongs to file i. The second
    // bound covers a shorter result.
    for (std::size_t i = 0; i < albumFiles.size() && i < matches.size(); ++i) {
        AlbumFile& entry = albumFiles[i];
        const int index = matches[i];
        const bool valid = index >= 0 && static_cast<std::size_t>(index) < releaseDetails->tracks.size();
        entry.match = valid ? index : -1;
        entry.status.clear();
        // Resetting the proposal matters when another release was loaded before; its values would
        // otherwise stay on a file that no longer has a track.
        if (!valid) {
            entry.proposed = entry.current;
            entry.checked = false;
            continue;
        }
        // Built from the current tags, not from the last proposal, so switching between releases
        // does not pile up their values.
        entry.proposed = albumProposal(entry.current, releaseDetails->tracks[static_cast<std::size_t>(index)],
                                       *releaseDetails);
        entry.checked = entry.proposed != entry.current || embedCover;
    }
    albumSaveSummary.clear();
    albumStatus = 3;
}

// Searches again with the texts typed in the dialog. The files and their tags stay as they were
// read; just the releases and the match are renewed.
void LibraryWindow::albumSearchAsync(std::string album, std::string artist) {
    albumThread = std::jthread();
    int files = 0;
    {
        std::lock_guard lock(albumMutex);
        albumStatus = 1;
        releaseCandidates.clear();
        selectedRelease = -1;
        releaseDetails.reset();
        files = static_cast<int>(albumFiles.size());
    }
    albumThread = startWorker([this, query = AlbumQuery{std::move(album), std::move(artist), files}](
                                  std::stop_token stop, const std::atomic<bool>& cancel) {
        std::optional<std::vector<ReleaseCandidate>> found = searchReleases(query, cancel);
        if (stop.stop_requested()) return;
        {
            std::lock_guard lock(albumMutex);
            const bool failed = !found;
            releaseCandidates = std::move(found).value_or(std::vector<ReleaseCandidate>());
            if (releaseCandidates.empty()) {
                // Unlike the first search there is no test for an empty album, as the dialog does
                // not search without one.
                albumStatus = failed ? 5 : 4;
                return;
            }
            selectedRelease = 0;
            albumStatus = 2;
        }
        albumLoad(0, cancel);
    });
}

// Status 2 is set before the worker starts, so the next frame already counts as busy. The old
// releaseDetails stay until albumLoad replaces them, hidden by that status.
void LibraryWindow::albumLoadAsync(std::size_t candidate) {
    albumThread = std::jthread();
    {
        std::lock_guard lock(albumMutex);
        selectedRelease = static_cast<int>(candidate);
        albumStatus = 2;
    }
    albumThread = startWorker([this, candidate](std::stop_token, const std::atomic<bool>& cancel) {
        albumLoad(candidate, cancel);
    });
}

// Without a library the backup path is empty and no track is refreshed. The worker keeps the raw
// pointer, so the library must outlive it.
void LibraryWindow::startAlbumSave(Library* library) {
    std::string coverUrl;
    {
        std::lock_guard lock(albumMutex);
        if (!releaseDetails) return;
        albumStatus = 6;
        albumSaveSummary.clear();
        if (embedCover) coverUrl = releaseDetails->coverUrl;
    }
    const std::filesystem::path backups = library != nullptr ? library->backupDir() : std::filesystem::path();
    std::jthread writer = startWorker([this, coverUrl, backups, library](std::stop_token stop,
                                                                         const std::atomic<bool>& cancel) {
        std::optional<Bytes> cover;
        // A cover that cannot be fetched does not end the save; the tags are then written without
        // a new picture.
        if (!coverUrl.empty()) cover = fetchCover(coverUrl, cancel);
        std::vector<std::size_t> chosen;
        {
            std::lock_guard lock(albumMutex);
            for (std::size_t i = 0; i < albumFiles.size(); ++i) {
                // The choice is fixed once, as indices. They stay valid because albumFiles is
                // refilled only after startAlbumLookup has joined this worker.
                if (albumFiles[i].checked && albumFiles[i].match >= 0) chosen.push_back(i);
            }
        }
        int written = 0;
        int failed = 0;
        bool stopped = false;
        for (std::size_t index : chosen) {
            // Checked between files, so a file whose writing has begun is finished first.
            if (stop.stop_requested()) {
                stopped = true;
                break;
            }
            AlbumFile entry;
            {
                std::lock_guard lock(albumMutex);
                // Works on a copy, so the slow write runs without the lock and the dialog can show
                // the row's status meanwhile.
                entry = albumFiles[index];
                albumFiles[index].status = i18n::tr("schreibe …");
            }
            const std::string error = writeTags(entry.file, entry.proposed, cover, backups);
            if (error.empty() && library != nullptr) library->refreshTrack(entry.file);
            std::lock_guard lock(albumMutex);
            AlbumFile& done = albumFiles[index];
            done.status = error.empty() ? i18n::tr("gespeichert ✓") : error;
            done.checked = false;
            if (error.empty()) {
                // The written tags become the current ones, so a later comparison starts from
                // them. A failed file keeps its old tags and shows the error text as its status.
                done.current = entry.proposed;
                if (cover) done.current.hasCover = true;
                ++written;
            } else {
                ++failed;
            }
        }
        std::lock_guard lock(albumMutex);
        albumSaveSummary = saveSummary(written, static_cast<int>(chosen.size()), failed, stopped);
        albumStatus = 7;
    });
    // The move assignment stops and joins whatever worker albumThread held before, then takes over
    // the new one.
    albumThread = std::move(writer);
}

// Takes no lock itself; the dialog calls it with albumMutex held. The texts stand in the order of
// the status numbers 0 to 7.
std::string LibraryWindow::albumStatusText() const {
    static constexpr const char* kTexts[] = {
        "Lese Tags …",
        "Suche bei MusicBrainz …",
        "Lade Titelliste …",
        "Ausgabe wählen, Zuordnung prüfen, speichern.",
        "Keine passende Veröffentlichung gefunden – Album oder Interpret anpassen.",
        "MusicBrainz nicht erreichbar oder keine Daten.",
        "Schreibe …",
        "Gespeichert.",
    };
    if (albumStatus == 7 && !albumSaveSummary.empty()) return albumSaveSummary;
    if (albumStatus < 0 || albumStatus > 7) return {};
    return i18n::tr(kTexts[albumStatus]);
}

}  // namespace velm

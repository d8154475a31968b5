// The large library window: a sidebar of views over the music library, the queue, the named
// playlists, the music folders and the radio stations, with a search field, a karaoke filter, the
// page of the current view and a status line. One instance lives inside the interface and is drawn
// on the main thread every frame while a media controller exists. Every member has a default value,
// so the window has no constructor of its own; its public members are read and written by the
// interface and by the window's pages.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "library/Library.h"
#include "library/LibraryTrack.h"
#include "library/TrackTags.h"
#include "online/ReleaseSearch.h"
#include "library/TagBytes.h"
#include "online/TagLookup.h"
#include "librarywindow/RadioPage.h"
#include "playback/Track.h"
#include "radio/RadioDirectory.h"
#include "radio/Station.h"
#include "radio/StationCheck.h"
#include "ui/CoverCache.h"
#include "ui/LibraryRequests.h"

namespace velm {

class MediaController;

// What a tag restore hands back to the window: every file that had a backup, restored or not.
struct RestoreResult {
    std::vector<std::filesystem::path> files;
    int restored = 0;
    std::string error;  // empty when every restore succeeded
};

// Restores the newest tag backup of each file (files without one are left out of the result).
// Never throws on a failing file; the first failure names the file.
RestoreResult restorePreviousTags(const std::vector<std::filesystem::path>& files,
                                  const std::filesystem::path& backupFolder);

// Group name of the tracks without artist or genre; the group page shows it as "(unbekannt)".
inline const std::string kUnknownGroup(1, '\x01');

class LibraryWindow {
public:
    enum View : int {
        All = 0,
        Artists = 1,
        Albums = 2,
        Genres = 3,
        RecentlyAdded = 4,
        RecentlyPlayed = 5,
        MostPlayed = 6,
        Incomplete = 7,
        Queue = 8,
        Playlist = 9,
        Folders = 10,
        Favorites = 11,
        RecentStations = 12,
        SearchStations = 13,
    };

    // One album of the album grid.
    struct AlbumCard {
        std::string key;    // albumKey of its tracks
        std::string album;
        std::string artist;  // album artist, else artist, of the first track met
        std::string year;    // the first non-empty year met
        std::filesystem::path coverSource;  // the first track met
        int trackCount = 0;
    };

    // One file of the album lookup.
    struct AlbumFile {
        std::filesystem::path file;
        TrackTags current;   // as read; the written tags after a successful save
        TrackTags proposed;  // from the chosen release; a copy of current while unmatched
        int match = -1;      // index into the release's tracks, -1 = none
        bool checked = false;
        std::string status;  // save text: empty, "schreibe …", "gespeichert ✓" or the error
    };

    // Everything the rows of a view are built from, gathered from the controller once per rebuild,
    // so the building itself needs neither a controller nor a GUI.
    struct RowSource {
        Library::Snapshot tracks;                          // may be null
        std::uint64_t libraryGeneration = 0;
        const std::vector<Track>* queue = nullptr;        // the play queue in list order
        std::optional<std::size_t> queueCurrent;
        std::vector<std::filesystem::path> playlist;      // the paths of the shown named playlist
        std::function<bool(const std::filesystem::path&)> hasKaraoke;  // null: karaoke filter off
        std::uint64_t karaokeGeneration = 0;
    };

    // One editable field of the tag editor.
    struct TagRow {
        const char* label = nullptr;
        std::array<char, 256> text{};
        bool mixed = false;     // the files differ here; the input starts empty
        bool edited = false;
        std::string proposal;   // the selected proposal's value; empty = none
        bool take = false;
    };

    // One field to write: index 0..9 and the text set with tagui::setField.
    struct Change {
        int field = 0;
        std::string value;
    };

    // What a task of the editor was started for, so a result meant for other files or another
    // proposal is dropped.
    struct CoverDownload {
        std::size_t candidate = 0;
        std::string address;                       // the proposal's cover and fallback addresses
        std::vector<std::filesystem::path> files;  // the editor's files at the start
        std::vector<std::uint8_t> bytes;           // empty: no picture
        DecodedImage picture;                      // decoded on the task, uploaded on the UI thread
    };
    struct LookupOutcome {
        std::vector<std::filesystem::path> files;
        std::optional<std::vector<TagCandidate>> candidates;  // nothing: the search failed
    };
    struct SaveOutcome {
        std::vector<std::filesystem::path> files;
        std::vector<std::string> errors;
    };

    // One file of a batch completion.
    struct BatchItem {
        std::filesystem::path file;
        TrackTags current;
        TrackTags proposed;
        TagCandidate best;
        bool found = false;
        bool checked = false;
        bool addCover = false;
        std::string status;
    };

    ~LibraryWindow();

    // --- Entry points ---
    // Every frame while a controller exists: polls the window's tasks, draws its open dialogs and,
    // while `open`, the window itself. `bottomReserve` is the height kept free for the media bar.
    void draw(MediaController& media, float scale, float bottomReserve, LibraryRequests& requests);
    // Opens the window on the view of a command-line name ("artists", "queue", …; others: all titles).
    void openView(const std::string& name);
    // Stops and joins every worker of the window; run before the media controller goes away, since
    // the workers call into its library. Also run by the destructor.
    void stopWorkers();

    // --- Rows (row building) ---
    void rebuildRows(MediaController& media);
    // The signature of the inputs of the current view's rows; a change rebuilds them.
    std::string rowSignatureFor(const RowSource& source) const;
    // Whether the karaoke filter narrows this view's rows (never the queue's or a playlist's).
    bool karaokeFilters(const RowSource& source) const;
    // Rebuilds rows, groups and album cards from `source` when its signature differs from
    // `rowSignature` or `rowsDirty` is set; true when it rebuilt.
    bool buildRows(const RowSource& source);
    std::vector<std::filesystem::path> selectedFiles() const;
    std::vector<std::filesystem::path> rowFiles() const;
    // The queue position of row `row` in the queue view (rows may be filtered); the row itself elsewhere.
    std::size_t queuePosition(std::size_t row) const;
    // The selection key of a path: its bytes as they are, so names that display alike stay apart.
    static std::string selectionKey(const std::filesystem::path& path) { return path.native(); }

    // --- Track table ---
    // Selection after a click on `row` of `rowCount` rows with the given modifiers ("Cmd" is Ctrl).
    void clickRow(int row, bool shift, bool ctrl);
    void drawTrackTable(MediaController& media, const char* id, bool editable);

    // --- Status line ---
    std::string statusText(MediaController& media) const;
    // Stations of the radio views: favourites for the sidebar count, and the page's list.
    std::size_t favoriteCount(MediaController& media) const;
    std::size_t stationCount(MediaController& media) const;

    // --- The radio views: favourites, recently heard stations and the directory search ---
    void drawRadio(MediaController& media, LibraryRequests& requests);
    // The distinct non-empty groups of the favourites, sorted byte by byte.
    std::vector<std::string> stationGroups(const MediaController& media) const;
    // Opens the station editor on a copy of the station, or empty for a new one (null).
    void openStationEditor(const Station* station);
    // One station list; `favourites` adds the group column and the check marks, `reorderable` lets
    // rows be dragged (only when row i is favourite i).
    void drawStationTable(MediaController& media, const std::vector<Station>& stations, bool favourites,
                          bool reorderable);

    // --- Tag editor, batch completion and the track context menu ---
    void drawTagEditor(MediaController& media);
    void drawBatch(MediaController& media);
    void drawContextMenu(MediaController& media, int row);
    void openTagEditor(const std::vector<std::filesystem::path>& files, MediaController& media);
    void startBatch(const std::vector<std::filesystem::path>& files, MediaController& media);
    // Tag editor actions behind its buttons.
    void applyCandidate(std::size_t index);
    void startTagSearch();
    void takeWholeProposal();
    void saveTags(MediaController& media);
    // Batch: starts the writer of the checked rows ("Ausgewählte speichern").
    void startBatchWriter(Library* library);

    // --- Album grid and album lookup (interface thread unless noted) ---
    // The "Alben" view: a click opens an album, a double click plays it, the card's menu looks it up.
    void drawAlbumGrid(MediaController& media);
    // The dialog "Album online ergänzen", every frame while albumLookupOpen.
    void drawAlbumLookup(MediaController& media);
    // The supported audio files directly in the folder, in path order, to startAlbumLookup.
    void openAlbumLookupFor(const std::filesystem::path& folder);
    // Stops the album worker, resets the lookup and opens the dialog; empty texts are taken from the tags.
    void startAlbumLookup(const std::vector<std::filesystem::path>& files, const std::string& album,
                          const std::string& artist);
    // A new release search with the dialog's texts, or loading another candidate.
    void albumSearchAsync(std::string album, std::string artist);
    void albumLoadAsync(std::size_t candidate);
    // Writes the checked, matched files from the loaded release (status 6, then 7); nothing without
    // a loaded release. `library` may be null (no backups, no refresh).
    void startAlbumSave(Library* library);
    // Worker thread: loads candidate `candidate`'s release and matches the files to it.
    void albumLoad(std::size_t candidate, const std::atomic<bool>& cancel);
    // The status line of the dialog: the status text, or after a save the counts of that save.
    std::string albumStatusText() const;  // call under albumMutex

    // --- State, in the order of destruction reversed ---
    bool open = false;
    float uiScale = 1.0f;
    int view = All;
    std::string search;                   // ASCII letters lower-cased
    std::array<char, 128> searchBuffer{};
    std::string selectedGroup;
    std::string selectedAlbum;            // albumKey; empty shows the album grid
    std::string selectedPlaylist;
    std::array<char, 96> newPlaylistBuffer{};
    Library::Snapshot tracks;             // this frame's snapshot
    std::vector<LibraryTrack> listTracks;  // copies for the queue and playlist rows
    std::vector<const LibraryTrack*> rows;
    std::vector<std::size_t> rowQueueIndex;  // queue view: each row's queue position
    std::vector<std::pair<std::string, int>> groups;
    std::vector<AlbumCard> albums;
    std::string rowSignature;
    int sortColumn = 2;
    bool sortAscending = true;
    bool rowsDirty = true;
    std::unordered_set<std::string> selection;  // selectionKey of the selected rows' paths
    int anchorRow = -1;
    std::size_t queueLength = 0;
    std::optional<std::size_t> queueCurrent;
    CoverCache covers;
    // Radio views.
    StationCheck stationCheck;
    int favSort = 0;  // 0 own order, 1 name, 2 last heard, 3 most heard
    std::string groupFilter;
    std::string favCountry;
    std::string favGenre;
    std::array<char, 64> countryFilterText{};
    std::array<char, 64> genreFilterText{};
    FavouriteLists favouriteLists;  // the favourites view's lists, rebuilt when their inputs change
    std::string selectedStation;  // url; shared by every station table
    // Directory search form and the copy of its last finished results.
    std::array<char, 128> searchName{};
    std::string searchCountry;
    std::string searchGenre;
    int searchBitrate = 0;  // index into kBitrates
    int searchOrder = 0;    // 0 popular, 1 name, 2 bit rate
    bool searchStarted = false;
    int searchStateSeen = 0;
    std::uint64_t searchesSeen = 0;  // ended searches whose results the page took
    std::vector<Station> searchResults;
    // Station editor: adds a station by hand or edits a favourite. The fields are strings, so the
    // address is never cut (a cut address would break the station).
    bool editorOpen = false;
    bool editorIsNew = false;
    std::string editorKey;  // url of the edited favourite; empty for a new station
    std::string editName;
    std::string editUrl;
    std::string editGroup;
    std::string editTags;
    // What a station table's rows asked for, carried out after the table.
    std::optional<Station> stationToPlay;
    std::optional<Station> stationToToggle;
    std::optional<std::pair<int, int>> stationMove;
    // Popup buffers of the toolbar.
    std::array<char, 96> saveQueueName{};
    std::array<char, 96> renameBuffer{};
    // Tag editor, tag restore, batch completion and album lookup (filled by later work).
    bool tagEditorOpen = false;
    std::shared_ptr<std::atomic<bool>> lookupCancel;
    std::future<RestoreResult> restoreTask;
    bool batchOpen = false;
    std::jthread batchThread;
    // Tag editor.
    std::vector<std::filesystem::path> tagFiles;
    std::array<TagRow, 10> tagRows{};
    ImageTexture currentCover;
    Bytes currentCoverBytes;
    bool anyHasCover = false;
    bool removeCover = false;
    std::future<LookupOutcome> lookupTask;
    std::vector<TagCandidate> candidates;
    int selectedCandidate = -1;
    bool useOnlineCover = false;
    std::future<CoverDownload> coverTask;
    std::vector<std::uint8_t> onlineCoverBytes;
    ImageTexture onlineCover;
    std::future<SaveOutcome> saveTask;
    std::string tagMessage;
    // The recording lookup the editor and the batch ask; tests point it at stand-ins.
    std::function<std::optional<std::vector<TagCandidate>>(const LookupQuery&, const std::atomic<bool>&)> tagLookup = lookupTags;
    // Batch completion.
    std::mutex batchMutex;
    std::vector<BatchItem> batchItems;
    std::atomic<int> batchDone{0};
    std::atomic<bool> batchWriting{false};
    bool albumLookupOpen = false;
    // Album grid: a card clicked once opens when no second click follows within the double-click time.
    std::string pendingAlbumClick;
    double pendingAlbumClickTime = 0.0;
    int albumGridFrame = -1;  // the GUI frame the grid was last drawn in
    // Album lookup; albumMutex guards everything below but the two fields and the thread.
    mutable std::mutex albumMutex;
    int albumStatus = 0;
    std::vector<AlbumFile> albumFiles;
    std::vector<ReleaseCandidate> releaseCandidates;
    int selectedRelease = -1;
    std::optional<ReleaseDetails> releaseDetails;
    bool queryTextsPending = false;
    std::string queryAlbum;
    std::string queryArtist;
    std::string albumSaveSummary;  // the counts of the last save; empty before one ends
    std::array<char, 256> albumField{};
    std::array<char, 256> artistField{};
    bool embedCover = true;
    std::jthread albumThread;

    // The directory search's form; true when it asks for a new search.
    bool drawSearchForm(MediaController& media);

private:
    void drawHeader(MediaController& media, LibraryRequests& requests);
    void drawSidebar(MediaController& media);
    void drawViewRow(const char* label, int number, int count);
    void drawPlaylistRows(MediaController& media);
    void drawNewPlaylistField(MediaController& media);
    void drawPage(MediaController& media, LibraryRequests& requests);
    void takeRestoreResult(MediaController& media, LibraryRequests& requests);
    void keepInsideDisplay();
    // Sets up the next window as a dialog: centred on its first frame at width x height (unscaled,
    // within the display) and never smaller than minWidth x minHeight where the display allows.
    void placeDialog(float width, float height, float minWidth, float minHeight) const;
    // Pages
    void drawToolbar(MediaController& media);
    void drawQueuePopups(MediaController& media);
    void drawPlaylistPopups(MediaController& media);
    void drawAlbumHeader();
    void drawGroupPage(MediaController& media);
    void drawFoldersPage(MediaController& media, LibraryRequests& requests);
    void drawFavorites(MediaController& media, LibraryRequests& requests);
    void drawFavoritesToolbar(MediaController& media, LibraryRequests& requests);
    void drawRecentStations(MediaController& media);
    void drawDirectorySearch(MediaController& media);
    void drawStationEditor(MediaController& media);
    void saveStationEditor(MediaController& media, const std::string& address);
    void startDirectorySearch(MediaController& media);
    void drawStationRow(MediaController& media, const Station& station, int index, bool favourites,
                        bool reorderable, bool radioPlays);
    void drawStationStar(MediaController& media, const Station& station);
    bool drawCheckMark(const Station& station);
    void drawStationContextMenu(MediaController& media, const Station& station);
    void setStationGroup(MediaController& media, const std::string& url, const std::string& group);
    void selectView(int number);
    // Tag editor and batch parts.
    void takeTagResults(MediaController& media);
    void drawTagFields();
    void drawTagCovers();
    void drawCandidateList();
    void drawTagFooter(MediaController& media);
    void searchBatch(std::stop_token stop);
    void writeBatch(std::stop_token stop, std::filesystem::path backupFolder, Library* library);
    void drawBatchTable();
    void startRestore(MediaController& media, const std::vector<std::filesystem::path>& files);
    void removeSelectedRows(MediaController& media);
};

// Copies `text` into a NUL-terminated buffer of `size` bytes, cut at a UTF-8 character boundary when
// it does not fit.
void copyTextCut(char* buffer, std::size_t size, std::string_view text);

// Whole seconds as "m:ss", from an hour on "h:mm:ss".
std::string clockText(long seconds);


}  // namespace velm

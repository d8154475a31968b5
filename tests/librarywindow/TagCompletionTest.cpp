// Batch tag completion and the tag restore end to end without a display: files made by lame, flac
// and oggenc, proposals from loopback stand-ins, tags read back by ffprobe, metaflac and readTags.
#include "librarywindow/TagCompletionFixture.h"

#include "core/I18n.h"
#include "library/TagWriter.h"
#include "online/UnusableAnswers.h"

namespace velm {
namespace {

using test::PlannedFile;

// Runs the batch in two stages and checks both the window's rows and the files on disk. The path
// is make, which builds a file and registers its planned answer, then startBatch, whose lookups
// ask the loopback server, then startBatchWriter for the checked rows. Files must be made before
// the batch starts, because the answers are picked from the plans that make stores. Progress is
// read from batchDone and batchWriting, and rows are copied out under batchMutex through item().
class TagCompletion : public test::TagCompletionFixture {};

TEST_F(TagCompletion, BatchScoresFillsOnlyEmptyFieldsAndWritesWithBackups) {
    // The scores sit on both sides of the two limits: 54 is dropped and 55 is offered, 74 is left
    // unchecked and 75 is pre-checked. A score of 0 registers no answer, so f.mp3 gets an empty
    // recording list. First words must differ, since the answer is chosen by finding that word in
    // the query.
    const std::vector<PlannedFile> planned = {
        {"a.mp3", "Alpha Song", "Anna", false, 54},   {"b.mp3", "Bravo Song", "Anna", false, 55},
        {"c.flac", "Charlie Song", "Anna", true, 74}, {"d.mp3", "Delta Song", "Anna", true, 75},
        {"e.ogg", "Echo Song", "Anna", true, 75},     {"f.mp3", "Foxtrot Song", "Anna", true, 0},
    };
    std::vector<std::filesystem::path> files;
    for (const PlannedFile& plan : planned) files.push_back(make(plan));
    window.startBatch(files, *media);
    EXPECT_TRUE(window.batchOpen);
    waitFor([&] { return window.batchDone.load() == static_cast<int>(files.size()); });

    struct Expected {
        const char* status;
        bool found;
        bool checked;
    };
    // Same order as the planned files. The Ogg row is pre-checked like an MP3, because its format
    // is refused at writing and not at the search.
    const Expected expected[] = {{"nichts gefunden", false, false}, {"Vorschlag", true, false}, {"Vorschlag", true, false},
                                 {"Vorschlag", true, true},         {"Vorschlag", true, true},  {"nichts gefunden", false, false}};
    for (std::size_t index = 0; index < files.size(); ++index) {
        const LibraryWindow::BatchItem row = item(index);
        EXPECT_EQ(row.status, expected[index].status) << planned[index].name;
        EXPECT_EQ(row.found, expected[index].found) << planned[index].name;
        EXPECT_EQ(row.checked, expected[index].checked) << planned[index].name;
        if (row.found) {
            EXPECT_EQ(row.best.score, planned[index].score) << planned[index].name;
            EXPECT_TRUE(row.addCover) << planned[index].name;
            // The answer's title is just the first word, "Bravo" for "Bravo Song", so an
            // overwritten title would show here.
            EXPECT_EQ(row.proposed.title, planned[index].title) << "a filled title stays";
            // For b.mp3 the answer's artist is "Zed", so this row proves that the file's own
            // artist wins over a different proposal.
            EXPECT_EQ(row.proposed.artist, "Anna") << "a filled artist stays";
            EXPECT_EQ(row.proposed.album, "Das Album");
        }
    }
    {
        // The lock ends with this block, because item() takes the same mutex further down.
        std::lock_guard lock(window.batchMutex);
        window.batchItems[2].checked = true;  // the user checks the FLAC file too
    }
    window.startBatchWriter(media->library.get());
    // This wait holds just if startBatchWriter sets batchWriting before it returns; a flag set
    // later by the thread would let the checks run too early.
    waitFor([&] { return !window.batchWriting.load(); });

    const std::filesystem::path backups = media->library->backupDir();
    // Index 2 was checked by hand and index 3 by its score. The Ogg file at index 4 was checked as
    // well, but its write fails and is examined separately.
    for (const std::size_t written : {std::size_t{2}, std::size_t{3}}) {
        const LibraryWindow::BatchItem row = item(written);
        EXPECT_EQ(row.status, "gespeichert ✓") << planned[written].name;
        EXPECT_FALSE(row.found) << "a written row cannot be checked again";
        EXPECT_TRUE(latestTagBackup(files[written], backups).has_value()) << planned[written].name;
        const TrackTags tags = readTags(files[written]);
        EXPECT_EQ(tags.title, planned[written].title);
        EXPECT_EQ(tags.album, "Das Album");
        // The answer's release date "1999-05-01" is cut to its year; track 3 and total 12 come
        // from the medium's "number" and "track-count".
        EXPECT_EQ(tags.year, "1999");
        EXPECT_EQ(tags.track, 3);
        EXPECT_EQ(tags.trackTotal, 12);
        EXPECT_TRUE(tags.hasCover) << "the stand-in's picture became the front cover";
    }
    // Outside tools read the tags here, so a mistake shared by the writer and readTags would still
    // be noticed.
    EXPECT_EQ(test::ffprobeTag(files[3], "title"), "Delta Song");
    EXPECT_EQ(test::ffprobeTag(files[3], "album"), "Das Album");
    EXPECT_EQ(test::flacTag(files[2], "ALBUM"), "Das Album");
    EXPECT_EQ(test::flacTag(files[2], "TITLE"), "Charlie Song");

    const LibraryWindow::BatchItem ogg = item(4);
    EXPECT_EQ(ogg.status, i18n::tr("In dieses Format kann Velmoria keine Tags schreiben (nur MP3 und FLAC)."));
    EXPECT_TRUE(ogg.found) << "a failed row can be checked again";
    EXPECT_EQ(item(1).status, "Vorschlag") << "unchecked rows are not written";
    EXPECT_EQ(readTags(files[1]).album, "");

    // The restore of the context menu brings the old tags back; a file without backup is left out,
    // a file whose music changed since its backup fails by name.
    ASSERT_TRUE(fx::runQuiet({"flac", "-s", "-f", (dir / "other.wav").string(), "-o", files[2].string()}));
    const RestoreResult restored = restorePreviousTags({files[0], files[3], files[2]}, backups);
    // Three files go in, two have a backup and are listed in the order given, and one is restored.
    // The list therefore includes the file that failed.
    EXPECT_EQ(restored.files, (std::vector<std::filesystem::path>{files[3], files[2]}));
    EXPECT_EQ(restored.restored, 1);
    EXPECT_TRUE(restored.error.starts_with("c.flac: ")) << restored.error;
    EXPECT_EQ(test::ffprobeTag(files[3], "album"), "");
    EXPECT_EQ(test::ffprobeTag(files[3], "title"), "Delta Song");
    EXPECT_FALSE(readTags(files[3]).hasCover);
}

// A file whose search got an unusable answer is marked as failed, not as "nothing found".
TEST_F(TagCompletion, BatchTellsAFailedSearchFromNoHit) {
    const std::vector<std::filesystem::path> files = {make({"k.mp3", "Kilo Song", "Anna", true, 0}),
                                                      make({"l.mp3", "Lima Song", "Anna", true, 0})};
    const test::UnusableAnswer& broken = test::unusableObjectAnswers().front();
    services.recordings = [this, &broken](const test::ReceivedRequest& request) {
        return test::queryValue(request, "query").find("Kilo") != std::string::npos ? broken.reply()
                                                                                     : recordingAnswer(test::queryValue(request, "query"));
    };
    window.startBatch(files, *media);
    // A failed lookup counts as done too, otherwise this would wait until the time runs out.
    waitFor([&] { return window.batchDone.load() == 2; });
    EXPECT_EQ(item(0).status, "Suche fehlgeschlagen");
    EXPECT_FALSE(item(0).found);
    EXPECT_EQ(item(1).status, "nichts gefunden");
}

TEST_F(TagCompletion, RestoreOfAFlacBringsItsCommentsBack) {
    const std::filesystem::path file = make({"g.flac", "Golf Song", "Anna", true, 0});
    TrackTags tags = readTags(file);
    tags.album = "Neu";
    tags.title = "Anders";
    const std::filesystem::path backups = media->library->backupDir();
    ASSERT_EQ(writeTags(file, tags, std::nullopt, backups), "");
    // Proves that the write took effect; without it the checks after the restore could pass on a
    // file that was never changed.
    ASSERT_EQ(test::flacTag(file, "TITLE"), "Anders");
    const RestoreResult restored = restorePreviousTags({file}, backups);
    EXPECT_EQ(restored.restored, 1);
    EXPECT_EQ(restored.error, "");
    EXPECT_EQ(test::flacTag(file, "TITLE"), "Golf Song");
    // The file had no album before the write, so the restore has to remove a comment and not just
    // put old values back.
    EXPECT_EQ(test::flacTag(file, "ALBUM"), "");
}

TEST_F(TagCompletion, StopWorkersJoinsARunningWriterBeforeTheLibraryGoes) {
    std::vector<std::filesystem::path> files;
    // The name's first letter makes the titles "hx Song" and "ix Song". A score of 80 is above the
    // pre-check limit of 75, so the writer has two files to do.
    for (const char* name : {"h.mp3", "i.mp3"}) files.push_back(make({name, std::string(name, 1) + "x Song", "Anna", true, 80}));
    window.startBatch(files, *media);
    waitFor([&] { return window.batchDone.load() == 2; });
    window.startBatchWriter(media->library.get());
    // Called without waiting for the writer, which works on a raw pointer to the library that
    // media owns. Joining here is what makes the reset below possible.
    window.stopWorkers();
    EXPECT_FALSE(window.batchThread.joinable());
    EXPECT_FALSE(window.batchWriting.load()) << "the writer ended before stopWorkers returned";
    media.reset();  // the library goes; no worker may touch it any more
}

TEST_F(TagCompletion, NewBatchWhileWritingIsIgnored) {
    const std::filesystem::path file = make({"j.mp3", "Juliet Song", "Anna", true, 80});
    window.startBatch({file}, *media);
    waitFor([&] { return window.batchDone.load() == 1; });
    window.batchWriting = true;  // as while the writer runs
    // Two entries are passed, so an accepted batch would show two rows instead of the one already
    // there.
    window.startBatch({file, file}, *media);
    EXPECT_EQ(window.batchItems.size(), 1u);
    // No writer thread exists to clear the flag, so it is put back by hand before TearDown stops
    // the workers.
    window.batchWriting = false;
}

}  // namespace
}  // namespace velm

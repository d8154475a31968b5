// The tag editor without a display: common values of several files, proposals taken field by
// field, saves with backups and error lines, and task results that no longer fit being dropped.
// Proposals come through the window's lookup seam; covers from the loopback picture server.
#include "librarywindow/TagWindowFixture.h"

#include <stdexcept>

#include "core/I18n.h"
#include "library/TagWriter.h"
#include "online/UnusableAnswers.h"

namespace velm {
namespace {

using test::PlannedFile;

// Drives the editor through its own methods and state instead of mouse input. openTagEditor fills
// the rows, startTagSearch brings candidates, applyCandidate puts one beside the fields and
// saveTags writes the rows that were edited or taken. Search, cover, save and restore each run as
// a task held in a future, and the tests draw frames until that future is no longer valid, which
// means its result was taken. Rows are addressed by index: 0 title, 1 artist, 2 album, 5 genre, 6
// track and 7 track total.
class TagEditor : public test::TagWindowFixture {
protected:
    // Draws a frame between checks so that the window can pick up finished tasks; sleeping alone
    // would not give it that chance. The condition is evaluated again after the loop, so it must
    // be free of side effects.
    void framesUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A fatal failure leaves this helper but not the calling test, whose later checks still
        // run after a timeout.
        ASSERT_TRUE(done()) << "timed out";
    }

    // The field is a character buffer, so the string ends at its first zero byte.
    std::string row(int index) { return window.tagRows[static_cast<std::size_t>(index)].text.data(); }

    // Title and cover address vary; the rest is fixed so that tests can recognise it, such as year
    // 2001, track 7 and total 9. An empty cover address means there is nothing to download.
    static TagCandidate proposal(const std::string& title, const std::string& coverUrl = "") {
        TagCandidate candidate;
        candidate.tags.title = title;
        candidate.tags.artist = "Anna";
        candidate.tags.album = "Vorschlag";
        candidate.tags.year = "2001";
        candidate.tags.track = 7;
        candidate.tags.trackTotal = 9;
        candidate.source = "MusicBrainz";
        candidate.score = 90;
        candidate.coverUrl = coverUrl;
        return candidate;
    }
};

TEST_F(TagEditor, SeveralFilesShowCommonValuesAndWriteOnlyEditedFields) {
    std::vector<std::filesystem::path> files;
    // Gives the titles "a Song", "b Song" and "c Song" with one artist, so the title row is mixed
    // while the artist row has a common value.
    for (const char* name : {"a.mp3", "b.mp3", "c.flac"}) files.push_back(make({name, std::string(name, 1) + " Song", "Anna"}));
    window.openTagEditor(files, *media);
    ASSERT_TRUE(window.tagEditorOpen);
    EXPECT_TRUE(window.tagRows[0].mixed);
    EXPECT_EQ(row(0), "");
    EXPECT_FALSE(window.tagRows[1].mixed);
    EXPECT_EQ(row(1), "Anna");
    frames(2);

    // Album typed, year emptied (it was empty anyway), title untouched.
    copyTextCut(window.tagRows[2].text.data(), 256, "Gemeinsam");
    // The text was put straight into the buffer, so the flag that marks a changed field has to be
    // set by hand as well.
    window.tagRows[2].edited = true;
    // The track field takes number and total together; "3/12" is read back below as track 3.
    copyTextCut(window.tagRows[6].text.data(), 256, "3/12");
    window.tagRows[6].edited = true;
    window.saveTags(*media);
    framesUntil([&] { return !window.tagEditorOpen; });
    for (std::size_t index = 0; index < files.size(); ++index) {
        const TrackTags tags = readTags(files[index]);
        // Index 0 gives "a Song" and index 2 gives "c Song", so each file must have kept its own
        // title although the mixed row was shown empty.
        EXPECT_EQ(tags.title, std::string(1, static_cast<char>('a' + index)) + " Song") << "an untouched mixed field stays";
        EXPECT_EQ(tags.album, "Gemeinsam");
        EXPECT_EQ(tags.track, 3);
        EXPECT_TRUE(latestTagBackup(files[index], media->library->backupDir()).has_value());
    }
    EXPECT_EQ(test::flacTag(files[2], "ALBUM"), "Gemeinsam");
}

TEST_F(TagEditor, ProposalsPreCheckEmptyFieldsAndSeveralFilesNeverTakeTitleOrTrack) {
    const std::filesystem::path one = make({"d.mp3", "Delta Song", "Anna"});
    window.tagLookup = [](const LookupQuery& query, const std::atomic<bool>&) {
        // The first proposal repeats the file's own title and the second differs, which separates
        // "equal to the field" from "field already filled".
        return std::vector<TagCandidate>{proposal(query.title), proposal("Andere")};
    };
    window.openTagEditor({one}, *media);
    window.startTagSearch();
    framesUntil([&] { return window.selectedCandidate == 0; });
    EXPECT_EQ(window.candidates.size(), 2u);
    EXPECT_FALSE(window.tagRows[0].take) << "a proposal equal to the field";
    EXPECT_FALSE(window.tagRows[1].take) << "a filled field is not pre-checked";
    EXPECT_TRUE(window.tagRows[2].take) << "an empty field is";
    EXPECT_TRUE(window.tagRows[6].take);
    window.applyCandidate(1);
    EXPECT_EQ(window.tagRows[0].proposal, "Andere");
    // This proposal does differ from the title, yet it stays unchecked because the field is
    // filled.
    EXPECT_FALSE(window.tagRows[0].take);
    window.takeWholeProposal();
    EXPECT_TRUE(window.tagRows[0].take) << "taking everything checks filled fields too";
    // Must come after takeWholeProposal, which would check the album again. The save then leaves
    // the album empty while title, year and track are taken.
    window.tagRows[2].take = false;
    window.saveTags(*media);
    framesUntil([&] { return !window.tagEditorOpen; });
    const TrackTags tags = readTags(one);
    EXPECT_EQ(tags.title, "Andere");
    EXPECT_EQ(tags.album, "");
    EXPECT_EQ(tags.year, "2001");
    EXPECT_EQ(tags.track, 7);

    const std::filesystem::path two = make({"e.mp3", "Echo Song", "Anna"});
    window.openTagEditor({one, two}, *media);
    window.startTagSearch();
    framesUntil([&] { return window.selectedCandidate == 0; });
    EXPECT_EQ(window.tagRows[0].proposal, "") << "no title for several files";
    EXPECT_EQ(window.tagRows[6].proposal, "") << "no track number for several files";
    // The total is still offered, since files of one album can share it, unlike a title or track
    // number.
    EXPECT_EQ(window.tagRows[7].proposal, "9");
}

TEST_F(TagEditor, AFailingTaskBecomesTheEditorsLine) {
    const std::filesystem::path file = make({"f.mp3", "Foxtrot Song", "Anna"});
    // The return type is spelled out because a body that just throws would otherwise be deduced as
    // void and not fit the seam.
    window.tagLookup = [](const LookupQuery&, const std::atomic<bool>&) -> std::vector<TagCandidate> {
        throw std::runtime_error("Dienst kaputt");
    };
    window.openTagEditor({file}, *media);
    window.startTagSearch();
    // Taking the result rethrows the task's exception and also empties the future, so this wait
    // ends for failures as well as for successes.
    framesUntil([&] { return !window.lookupTask.valid(); });
    EXPECT_EQ(window.tagMessage, "Dienst kaputt");
    EXPECT_TRUE(window.tagEditorOpen);

    window.tagLookup = [](const LookupQuery&, const std::atomic<bool>&) { return std::vector<TagCandidate>{}; };
    window.startTagSearch();
    framesUntil([&] { return !window.lookupTask.valid(); });
    // An empty result without an exception is a search that worked, so the earlier error line has
    // to be replaced by this one.
    EXPECT_EQ(window.tagMessage, "Online nichts Passendes gefunden.");

    // The restore task's failure becomes the window's message.
    window.restoreTask = std::async(std::launch::async, []() -> RestoreResult { throw std::runtime_error("Platte weg"); });
    framesUntil([&] { return !window.restoreTask.valid(); });
    // The restore does not belong to the editor, so its error goes to the window's general message
    // and not to tagMessage.
    EXPECT_EQ(message, "Platte weg");
}

// A search whose services answer with anything but their JSON has failed: the editor says so
// instead of "nothing found", and still shows the hits of a service that answered.
TEST_F(TagEditor, AnUnusableAnswerIsAFailedSearchNotNoHit) {
    const std::filesystem::path file = make({"k.mp3", "Kilo Song", "Anna"});
    const auto& unusable = test::unusableObjectAnswers();
    // The tagLookup seam is left as the fixture set it, so swapping the service handlers between
    // calls changes what each search receives.
    const auto search = [&] {
        window.startTagSearch();
        framesUntil([&] { return !window.lookupTask.valid(); });
    };
    window.openTagEditor({file}, *media);
    // Both services fail, each with a different kind of unusable answer. The indices need at least
    // six entries in the list.
    services.recordings = [&unusable](const test::ReceivedRequest&) { return unusable[0].reply(); };
    services.songs = [&unusable](const test::ReceivedRequest&) { return unusable[5].reply(); };
    search();
    EXPECT_EQ(window.tagMessage, "Online-Suche fehlgeschlagen – Dienst nicht erreichbar oder Antwort unbrauchbar.");
    EXPECT_TRUE(window.candidates.empty());

    // The recordings handler from above still answers with rubbish, so this search has one failed
    // service and one hit, and the hit must win over the error line.
    services.songs = [](const test::ReceivedRequest&) {
        return test::jsonAnswer(R"({"resultCount":1,"results":[{"wrapperType":"track","trackName":"Kilo Song","artistName":"Anna"}]})");
    };
    search();
    ASSERT_EQ(window.candidates.size(), 1u);
    EXPECT_EQ(window.candidates[0].source, "iTunes");
    EXPECT_EQ(window.selectedCandidate, 0);

    // Both answers are now well formed but empty, which is the one case here that may be called
    // "nothing found".
    services.recordings = [](const test::ReceivedRequest&) { return test::jsonAnswer(R"({"count":0,"recordings":[]})"); };
    services.songs = [](const test::ReceivedRequest&) { return test::jsonAnswer(R"({"resultCount":0,"results":[]})"); };
    search();
    EXPECT_EQ(window.tagMessage, "Online nichts Passendes gefunden.");
}

TEST_F(TagEditor, ACoverForAnEarlierProposalOrOtherFilesIsDropped) {
    const std::filesystem::path file = make({"g.mp3", "Golf Song", "Anna"});
    const std::string cover = services.server.url("/caa/cover.png");
    // The address is captured by value, so the lookup does not depend on a local variable of the
    // test.
    window.tagLookup = [cover](const LookupQuery&, const std::atomic<bool>&) {
        return std::vector<TagCandidate>{proposal("Golf", cover), proposal("Golf 2")};
    };
    window.openTagEditor({file}, *media);
    window.startTagSearch();
    framesUntil([&] { return window.selectedCandidate == 0; });
    EXPECT_TRUE(window.useOnlineCover) << "no file has a cover: the online one is pre-checked";
    window.applyCandidate(1);  // no cover addresses; the download for proposal 0 still runs
    // The wait lasts until the late download has been taken, so the empty bytes below show that it
    // was dropped and not merely still on its way.
    framesUntil([&] { return !window.coverTask.valid(); });
    EXPECT_TRUE(window.onlineCoverBytes.empty()) << "the picture of proposal 0 is not proposal 1's cover";

    // A save started for other files does not close the editor opened meanwhile.
    window.saveTags(*media);
    // No frame is drawn between saveTags and the next openTagEditor, so even a save that finishes
    // early is picked up when the editor already shows the other file.
    const std::filesystem::path other = make({"h.mp3", "Hotel Song", "Anna"});
    window.openTagEditor({other}, *media);
    framesUntil([&] { return !window.saveTask.valid(); });
    EXPECT_TRUE(window.tagEditorOpen);
    EXPECT_EQ(window.tagFiles, std::vector<std::filesystem::path>{other});
}

TEST_F(TagEditor, AnHtmlPageIsNoCoverAndTheFallbackPictureIs) {
    const std::filesystem::path file = make({"k.mp3", "Kilo Song", "Anna"});
    const std::string page(4000, 'x');
    // Both replies have status 200, so the status alone cannot tell the page from the picture.
    // Paths starting with "/fallback" get a real PNG.
    services.picture = [page](const test::ReceivedRequest& request) {
        if (request.path.starts_with("/fallback")) return test::answer(200, "image/png", test::pngPicture());
        return test::answer(200, "text/html", "<html>" + page + "</html>");
    };
    const std::string html = services.server.url("/caa/front");
    window.tagLookup = [html](const LookupQuery&, const std::atomic<bool>&) { return std::vector<TagCandidate>{proposal("Kilo", html)}; };
    window.openTagEditor({file}, *media);
    window.startTagSearch();
    // Both conditions are needed: before the search result is taken there is no cover task yet, so
    // its future alone would look finished too soon.
    framesUntil([&] { return window.selectedCandidate == 0 && !window.coverTask.valid(); });
    EXPECT_TRUE(window.onlineCoverBytes.empty()) << "an HTML page is no cover";
    EXPECT_FALSE(window.useOnlineCover);

    // With a fallback that serves a picture, the bytes are taken (the preview needs a display, so
    // the batch's writer shows it: the file gets the fallback picture as its cover).
    window.tagLookup = [html, fallback = services.server.url("/fallback.png")](const LookupQuery&, const std::atomic<bool>&) {
        TagCandidate candidate = proposal("Kilo", html);
        candidate.fallbackCoverUrl = fallback;
        // Above the batch's pre-check limit of 75, so the row is written without being checked by
        // hand.
        candidate.score = 80;
        return std::vector<TagCandidate>{candidate};
    };
    window.startBatch({file}, *media);
    waitFor([&] { return window.batchDone.load() == 1; });
    window.startBatchWriter(media->library.get());
    waitFor([&] { return !window.batchWriting.load(); });
    EXPECT_EQ(item(0).status, "gespeichert ✓");
    // The first address still serves the HTML page, so a cover in the file can have come just from
    // the fallback address.
    EXPECT_TRUE(readTags(file).hasCover);
}

TEST_F(TagEditor, ASaveWithAFailingFileKeepsTheDialogWithItsLine) {
    const std::filesystem::path mp3 = make({"i.mp3", "India Song", "Anna"});
    const std::filesystem::path ogg = make({"j.ogg", "Juliet Song", "Anna"});
    window.openTagEditor({mp3, ogg}, *media);
    copyTextCut(window.tagRows[5].text.data(), 256, "Jazz");
    window.tagRows[5].edited = true;
    window.saveTags(*media);
    // Waits for the save task and not for the dialog to close, because a failing file keeps the
    // dialog open and that wait would time out.
    framesUntil([&] { return !window.saveTask.valid(); });
    EXPECT_TRUE(window.tagEditorOpen);
    // The failing file gets a line made of its name, a colon, the reason and a line break; the MP3
    // that was saved adds nothing.
    EXPECT_EQ(window.tagMessage, std::string("j.ogg: ") + i18n::tr("In dieses Format kann Velmoria keine Tags schreiben (nur MP3 und FLAC).") + "\n");
    // The failure of one file does not undo the other: the MP3 keeps its new genre.
    EXPECT_EQ(readTags(mp3).genre, "Jazz");
}

}  // namespace
}  // namespace velm

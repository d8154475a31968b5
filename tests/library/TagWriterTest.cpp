// The tag writer and its backups on files built byte by byte: where a head fits in place and where
// the file is rewritten, the audio bytes after every write and restore, the ID3v1 tail, damaged
// files, backup names, retention and the durable rewrite (links, mode bits, no leftovers).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "TagFixtures.h"
#include "library/Id3Tags.h"
#include "library/TagReader.h"
#include "library/TagWriter.h"
#include "library/VorbisTags.h"
#include "support/TempDir.h"

namespace velm {
namespace {

using namespace fx;
namespace fs = std::filesystem;

// Both sides of that limit are needed: the restore tests flip a byte at audio offset 10, which
// must be noticed, and one 1000 bytes before the end, at offset 199000, which must not.
constexpr std::size_t kAudioBytes = 200000;  // more than the fingerprint's 64 KiB

Bytes readAll(const fs::path& path) {
    const std::string text = test::readFile(path);
    return Bytes(text.begin(), text.end());
}

// Comparing the number before and after a write tells an in-place write (same inode) from a
// rewrite, which puts a new file under the old name. stat follows links, and a failed call yields
// 0 because the struct starts zeroed.
ino_t inode(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// Takes the error code overloads so that a missing folder counts as 0 instead of throwing.
// Subfolders count as one entry each and are not entered.
std::size_t countFiles(const fs::path& folder) {
    std::error_code error;
    std::size_t n = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++n;
    return n;
}

// The changed title differs from every title the tests put into their old heads, so reading it
// back proves that the new head is the one in the file.
TrackTags someTags() {
    TrackTags tags = everyWrittenField();
    tags.title = "Neuer Titel";
    return tags;
}

// Builds the 128 bytes of an ID3v1 tag: 3 for the marker, 124 for all text fields together, 1 for
// the genre. Only the title is filled, at offset 3; one longer than 30 bytes would run into the
// artist field.
Bytes id3v1Tail(std::string_view title) {
    Bytes tail = bytes("TAG");
    Bytes field = bytes(title);
    field.resize(124, 0);
    tail += field;
    // Any fixed value works, but the tail test expects exactly this 7 back when the new genre has
    // no ID3v1 number.
    tail.push_back(7);  // genre byte
    return tail;
}

// Each test gets a fresh object and so its own folder. dir must stay declared before backups,
// because members are initialised in declaration order and the backup path is built from it.
class TagWriterTest : public ::testing::Test {
protected:
    test::TempDir dir{"tagwriter"};
    // Only the path is set here. writeTags has to create the folder, and the cover test relies on
    // its absence to show that a refused write made no backup.
    fs::path backups = dir / "backups";
    Bytes audio = noise(kAudioBytes, 7);

    // Calls with the same name write to the same path, so loops over cases start each round with
    // new content; an inode to compare must be read after this call.
    fs::path mp3(const Bytes& head, const Bytes& tail = {}, const std::string& name = "song.mp3") {
        return writeFile(dir / name, head + audio + tail);
    }
    // The blocks are joined as given, so the caller must set the last-block flag on the final one
    // and on no other; otherwise the audio would be parsed as metadata.
    fs::path flacFile(const std::vector<Bytes>& blocks, const std::string& name = "song.flac") {
        Bytes file = bytes("fLaC");
        for (const Bytes& b : blocks) file += b;
        return writeFile(dir / name, file + audio);
    }
    // The audio must sit unchanged between the head of `headSize` bytes and the tail.
    void expectAudio(const fs::path& path, std::size_t headSize, std::size_t tailSize = 0) {
        // The exact size is asserted first: it catches lost or added bytes and also keeps the
        // comparison below inside the buffer. A failed assertion leaves only this helper, not the
        // calling test.
        const Bytes now = readAll(path);
        ASSERT_EQ(now.size(), headSize + audio.size() + tailSize);
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), now.begin() + std::ptrdiff_t(headSize)));
    }
};

// The length of the built tag is the smallest old head that can take it. An old head of that
// length or 300 bytes more keeps its size, the surplus staying as padding; one byte less forces a
// rewrite, which adds 4096 bytes of padding for later writes.
TEST_F(TagWriterTest, Id3TagOfEqualLengthInPlaceOneByteLongerRewrittenWithPadding) {
    const Bytes frames = id3Frame(4, "TIT2", id3Text("Alt"));
    const Bytes built = buildId3v24(id3Tag(4, frames), someTags(), std::nullopt);
    ASSERT_EQ(built, buildId3v24(id3Tag(4, frames + Bytes(500, 0)), someTags(), std::nullopt))
        << "padding must not change the built tag";
    struct Case {
        std::size_t oldHead;
        bool inPlace;
        std::size_t newHead;
    };
    for (const Case& c : {Case{built.size(), true, built.size()}, Case{built.size() + 300, true, built.size() + 300},
                          Case{built.size() - 1, false, built.size() + 4096}}) {
        SCOPED_TRACE(c.oldHead);
        // id3Tag adds a 10-byte header, so the zero filling is the wanted head less the header and
        // the old frames.
        const fs::path file = mp3(id3Tag(4, frames + Bytes(c.oldHead - 10 - frames.size(), 0)));
        const ino_t before = inode(file);
        ASSERT_EQ(writeTags(file, someTags(), std::nullopt, backups), "");
        EXPECT_EQ(inode(file) == before, c.inPlace);
        expectAudio(file, c.newHead);
        EXPECT_EQ(readTags(file).title, "Neuer Titel");
        // The size field at offset 6 leaves out the 10-byte header. It must cover the padding too,
        // or players would look for audio inside the zeros.
        EXPECT_EQ(id3::syncsafe(readAll(file), 6), c.newHead - 10);
    }
}

TEST_F(TagWriterTest, Mp3WithoutTagIsRewrittenBeforeEveryOldByte) {
    const fs::path file = mp3({});
    ASSERT_EQ(writeTags(file, someTags(), std::nullopt, backups), "");
    const Bytes now = readAll(file);
    // The head length comes from the tag just written, so the size check in expectAudio also
    // proves that the declared length ends exactly where the old first byte now stands.
    const std::size_t head = 10 + id3::syncsafe(now, 6);
    expectAudio(file, head);
    EXPECT_EQ(readTags(file).artist, someTags().artist);
}

// A PADDING block needs a 4-byte header, so a gap of 1 to 3 bytes cannot be expressed and forces a
// rewrite. A gap of 0 needs no block, 4 gives an empty one, and 100 gives a body of 96.
TEST_F(TagWriterTest, FlacShrinkOfOneToThreeRewritesFourOrMorePadsInPlace) {
    const Bytes oldComment = vorbisBody({"TITLE=alt"});
    const std::size_t newComment = buildVorbisComment(oldComment, someTags()).size();
    // Old metadata: STREAMINFO, comment, PADDING; new: STREAMINFO, comment (+ padding when it fits).
    const std::size_t newMeta = 4 + 34 + 4 + newComment;
    struct Case {
        std::size_t smaller;  // old metadata minus new
        bool inPlace;
        std::size_t padding;  // body of the final PADDING, or none when -1
    };
    for (const Case& c : {Case{0, true, std::size_t(-1)}, Case{1, false, 4096}, Case{3, false, 4096},
                          Case{4, true, 0}, Case{100, true, 96}}) {
        SCOPED_TRACE(c.smaller);
        const std::size_t oldMeta = newMeta + c.smaller;
        // Sizes the old padding so that the old metadata is exactly c.smaller bytes longer than
        // the new: the total less the STREAMINFO block, the old comment block and the padding's
        // own header.
        const std::size_t oldPadding = oldMeta - (4 + 34 + 4 + oldComment.size()) - 4;
        // The subtraction is unsigned. If the new comment were not long enough, it would wrap to a
        // huge number, which is caught here before a buffer of that size is requested.
        ASSERT_LT(oldPadding, 1u << 20);
        const fs::path file = flacFile({flacBlock(0, streamInfo(44100, 441000)), flacBlock(4, oldComment),
                                        flacBlock(1, Bytes(oldPadding, 0), true)});
        const ino_t before = inode(file);
        ASSERT_EQ(writeTags(file, someTags(), std::nullopt, backups), "");
        EXPECT_EQ(inode(file) == before, c.inPlace);
        // The leading 4 is the fLaC marker; the 4 before c.padding is the PADDING header, absent
        // when no padding block is expected.
        const std::size_t head = 4 + newMeta + (c.padding == std::size_t(-1) ? 0 : 4 + c.padding);
        expectAudio(file, head);
        EXPECT_EQ(readTags(file).title, "Neuer Titel");
    }
}

TEST_F(TagWriterTest, FlacCommentsAndPicturesRebuilt) {
    const Bytes back = pictureBody(4, bytes("back"));
    const fs::path file = flacFile({flacBlock(0, streamInfo(44100, 441000)), flacBlock(6, pictureBody(3, bytes("front"))),
                                    flacBlock(6, back), flacBlock(4, vorbisBody({"A=1"})),
                                    flacBlock(4, vorbisBody({"B=2"}), true)});
    // Empty cover: front covers go, others stay; two comments become one.
    ASSERT_EQ(writeTags(file, someTags(), Bytes{}, backups), "");
    Bytes now = readAll(file);
    std::vector<int> types;
    std::size_t at = 4;
    // Walks the block headers: the low 7 bits are the type, the top bit marks the last block, and
    // the next three bytes hold the body length. Afterwards `at` is the offset of the first audio
    // byte.
    for (;;) {
        types.push_back(now[at] & 0x7f);
        const bool last = now[at] & 0x80;
        at += 4 + tagbytes::be24(now, at + 1);
        if (last) break;
    }
    // STREAMINFO, the back cover, the single merged comment, then padding. The front picture,
    // which stood before the back cover, is gone.
    EXPECT_EQ(types, (std::vector<int>{0, 6, 4, 1}));
    expectAudio(file, at);

    // A file without a comment gets one second; a short "PNG" is labelled JPEG.
    const fs::path bare = flacFile({flacBlock(0, streamInfo(44100, 441000), true)}, "bare.flac");
    // These four bytes are only the first half of the 8-byte PNG signature, so they do not pass as
    // a PNG.
    ASSERT_EQ(writeTags(bare, someTags(), bytes("\x89PNG"), backups), "");
    now = readAll(bare);
    // Offset 42 is the header of the second block, after the marker, the STREAMINFO header and its
    // 34-byte body.
    EXPECT_EQ(now[4 + 4 + 34] & 0x7f, 4);
    const std::string text(now.begin(), now.begin() + 2000);
    EXPECT_NE(text.find("image/jpeg"), std::string::npos);
}

TEST_F(TagWriterTest, CoverOfEightMebibytesAcceptedOneByteMoreRefusedBeforeBackup) {
    const fs::path file = flacFile({flacBlock(0, streamInfo(44100, 441000), true)});
    const Bytes before = readAll(file);
    // 8 MiB is 8388608 bytes, and the limit is inclusive. The size is tested before anything
    // touches the disk, hence the unchanged file and the missing folder below.
    EXPECT_EQ(writeTags(file, someTags(), Bytes((8u << 20) + 1, 1), backups), "Das Cover ist zu groß (höchstens 8 MB).");
    EXPECT_EQ(readAll(file), before);
    EXPECT_FALSE(fs::exists(backups));
    ASSERT_EQ(writeTags(file, someTags(), Bytes(8u << 20, 1), backups), "");
    EXPECT_EQ(countFiles(backups), 1u);
    // The picture block is a 4-byte header, 8 bytes for type and MIME length, 10 for "image/jpeg",
    // 24 for the empty description's length, four image numbers and the data length, then the
    // data. The comment block and a padding block of 4 + 4096 follow.
    EXPECT_EQ(fs::file_size(file), before.size() + 4 + 8 + 10 + 24 + (8u << 20) + 4 +
                                       buildVorbisComment({}, someTags()).size() + 4 + 4096);
}

TEST_F(TagWriterTest, Id3v1TailUpdatedInLatin1) {
    struct Case {
        std::string title;
        int track;
        std::string genre;
        std::string expectTitle;
        std::uint8_t expectTrack;
        std::uint8_t expectGenre;
    };
    // é is two bytes in UTF-8 but one in Latin-1; the euro sign has no Latin-1 code and becomes a
    // single question mark. The title is cut at 30 bytes, and the track is clamped to one byte, so
    // 300 gives 255 and -3 gives 0. "rock" finds number 17 despite its case, while an empty or
    // unknown genre leaves the old 7.
    for (const Case& c : {Case{"Caf\xC3\xA9", 5, "rock", "Caf\xE9", 5, 17},
                          Case{"5 \xE2\x82\xAC", 300, "", "5 ?", 255, 7},
                          Case{std::string(40, 'x'), -3, "keine", std::string(30, 'x'), 0, 7}}) {
        SCOPED_TRACE(c.title);
        const fs::path file = mp3(id3Tag(4, Bytes(2000, 0)), id3v1Tail("alt"));
        TrackTags tags = someTags();
        tags.title = c.title;
        tags.track = c.track;
        tags.genre = c.genre;
        ASSERT_EQ(writeTags(file, tags, std::nullopt, backups), "");
        const Bytes now = readAll(file);
        const Bytes tail(now.end() - 128, now.end());
        // c_str() ends the text at the first zero, so titles shorter than the 30-byte field
        // compare without their filling.
        EXPECT_EQ(std::string(tail.begin() + 3, tail.begin() + 33).c_str(), c.expectTitle);
        // A zero here followed by the track number is the ID3v1.1 layout; without it byte 126
        // would belong to the comment text.
        EXPECT_EQ(tail[125], 0);
        EXPECT_EQ(tail[126], c.expectTrack);
        EXPECT_EQ(tail[127], c.expectGenre);
        // 2010 is the old head, a 10-byte header and 2000 zeros. The new tag fits into it, so head
        // and tail keep their places.
        expectAudio(file, 2010, 128);
    }
    // No tail: none is added, and the last bytes stay.
    const fs::path plain = mp3(id3Tag(4, Bytes(2000, 0)), {}, "plain.mp3");
    ASSERT_EQ(writeTags(plain, someTags(), std::nullopt, backups), "");
    expectAudio(plain, 2010);
}

TEST_F(TagWriterTest, DamagedAndForeignFilesStayUntouched) {
    Bytes thousand;
    // 1001 blocks with valid headers, none flagged as last, so the metadata has no end.
    for (int i = 0; i < 1001; ++i) thousand += flacBlock(i == 0 ? 0 : 2, i == 0 ? streamInfo(44100, 1) : Bytes{});
    struct Case {
        std::string name;
        Bytes content;
        std::string message;
    };
    const std::string damaged = "Datei ist beschädigt (Tags unvollständig).";
    // past.flac ends right after a comment header (0x84: last block, type 4) that claims 0x100000
    // bytes. big.mp3 claims a 1 MiB tag but holds 100 bytes. noinfo.flac is well formed except
    // that it starts with a comment block.
    for (const Case& c :
         {Case{"past.flac", bytes("fLaC") + flacBlock(0, streamInfo(44100, 1)) + Bytes{0x84, 0x10, 0, 0}, damaged},
          Case{"big.mp3", bytes("ID3") + Bytes{4, 0, 0} + syncsafe(1u << 20) + Bytes(100, 0), damaged},
          Case{"many.flac", bytes("fLaC") + thousand, damaged},
          Case{"noinfo.flac", bytes("fLaC") + flacBlock(4, vorbisBody({}), true), "Datei ist beschädigt (STREAMINFO fehlt)."},
          Case{"song.ogg", bytes("OggS") + Bytes(100, 0), "In dieses Format kann Velmoria keine Tags schreiben (nur MP3 und FLAC)."}}) {
        SCOPED_TRACE(c.name);
        const fs::path file = writeFile(dir / c.name, c.content);
        EXPECT_EQ(writeTags(file, someTags(), std::nullopt, backups), c.message);
        EXPECT_EQ(readAll(file), c.content);
    }
    // The extension test ignores case.
    EXPECT_EQ(writeTags(mp3({}, {}, "LOUD.MP3"), someTags(), std::nullopt, ""), "");
}

TEST_F(TagWriterTest, RestoreGivesTheOriginalBackAndCanBeUndone) {
    const fs::path file = mp3(id3Tag(3, id3Frame(3, "TIT2", id3Text("Original"))), id3v1Tail("Original"));
    const Bytes original = readAll(file);
    ASSERT_EQ(writeTags(file, someTags(), Bytes(5000, 9), backups), "");  // grows: rewritten
    const Bytes written = readAll(file);
    // A restore first backs up the state it replaces, so taking the newest backup each time swaps
    // back and forth: the first restore brings the original and saves the written state, the
    // second brings that back and saves the original, the third ends at the original.
    for (const Bytes* expected : {&original, &written, &original}) {
        const std::optional<fs::path> latest = latestTagBackup(file, backups);
        ASSERT_TRUE(latest);
        ASSERT_EQ(restoreTags(file, *latest, backups), "");
        EXPECT_EQ(readAll(file), *expected);
    }
}

TEST_F(TagWriterTest, RestoreAddsAndRemovesTheTailAndRefusesChangedAudio) {
    const fs::path withTail = mp3(id3Tag(4, Bytes(3000, 0)), id3v1Tail("x"), "tail.mp3");
    const Bytes original = readAll(withTail);
    ASSERT_EQ(writeTags(withTail, someTags(), std::nullopt, backups), "");
    // The new tag fitted into the old 3010-byte head, so the file kept its length and this cuts
    // off exactly the tail.
    fs::resize_file(withTail, original.size() - 128);  // the tail went missing since
    ASSERT_EQ(restoreTags(withTail, *latestTagBackup(withTail, backups), backups), "");
    EXPECT_EQ(readAll(withTail), original);

    const fs::path noTail = mp3(id3Tag(4, Bytes(3000, 0)), {}, "notail.mp3");
    const Bytes plain = readAll(noTail);
    ASSERT_EQ(writeTags(noTail, someTags(), std::nullopt, backups), "");
    // The opposite case: the backup knows of no tail, so the restore has to drop the one added
    // since, not keep it as audio.
    writeFile(noTail, readAll(noTail) + id3v1Tail("added"));
    ASSERT_EQ(restoreTags(noTail, *latestTagBackup(noTail, backups), backups), "");
    EXPECT_EQ(readAll(noTail), plain);

    ASSERT_EQ(writeTags(noTail, someTags(), std::nullopt, backups), "");
    Bytes changed = readAll(noTail);
    // The file has no tail at this point, so counting from the end lands in the audio. Only its
    // size and first part are compared, and a flip this far back passes.
    changed[changed.size() - 1000] ^= 1;  // after the fingerprint's reach, same size: accepted
    writeFile(noTail, changed);
    EXPECT_EQ(restoreTags(noTail, *latestTagBackup(noTail, backups), backups), "");
    changed = readAll(noTail);
    // Audio offset 10, counted from the end because the length of the head does not matter that
    // way. The size still matches, so only the fingerprint can refuse.
    changed[changed.size() - audio.size() + 10] ^= 1;
    writeFile(noTail, changed);
    EXPECT_EQ(restoreTags(noTail, *latestTagBackup(noTail, backups), backups),
              "Die Musik in der Datei hat sich seit der Sicherung geändert – die Tags passen nicht mehr dazu.");
    EXPECT_EQ(readAll(noTail), changed);
}

TEST_F(TagWriterTest, RestoreMendsAHeadLeftHalfWritten) {
    const fs::path file = flacFile({flacBlock(0, streamInfo(44100, 441000)), flacBlock(4, vorbisBody({"TITLE=a"})),
                                    flacBlock(1, Bytes(8000, 0), true)});
    const Bytes original = readAll(file);
    ASSERT_EQ(writeTags(file, someTags(), std::nullopt, backups), "");
    Bytes broken = readAll(file);
    // This overwrites the STREAMINFO block (offsets 4 to 41) and the start of the comment block.
    // The restore cannot walk the blocks to find the audio and must locate it by other means.
    std::fill(broken.begin() + 4, broken.begin() + 60, 0xFF);  // block headers that no longer parse
    writeFile(file, broken);
    ASSERT_EQ(restoreTags(file, *latestTagBackup(file, backups), backups), "");
    EXPECT_EQ(readAll(file), original);
}

TEST_F(TagWriterTest, BackupNamesWithinOneSecondAndAtOnce) {
    const fs::path file = mp3(id3Tag(4, Bytes(3000, 0)));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(writeTags(file, someTags(), std::nullopt, backups), "");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(backups)) names.push_back(entry.path().filename().string());
    // A stamp with its underscore takes 16 characters, as in "20260101-000000_". Digits sort
    // before letters, so within one second the names with a counter come first and the plain name,
    // though written first, comes last.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u);
    // Three within one second (the usual case) give the plain stamp, then 1 and 2 inserted.
    if (names[0].substr(0, 16) == names[2].substr(0, 16)) {
        EXPECT_EQ(names[0].substr(16), "1_song.mp3.vltags");
        EXPECT_EQ(names[1].substr(16), "2_song.mp3.vltags");
        EXPECT_EQ(names[2].substr(16), "song.mp3.vltags");
    }
    // On equal write times the later stamp wins, then the higher counter.
    const auto same = fs::file_time_type::clock::now();
    // Equal times take away the first criterion, so the choice rests on the names alone. Within
    // one second that is names[1], the one with counter 2.
    for (const auto& name : names) fs::last_write_time(backups / name, same);
    fs::path expected = backups / names[1];
    if (names[0].substr(0, 16) != names[2].substr(0, 16)) expected = backups / names[2];
    EXPECT_EQ(latestTagBackup(file, backups), expected);

    // Files of one name in several folders backed up at once: each gets its own backup file.
    constexpr int kThreads = 8;
    // The folder is not part of a backup's name, so all eight writes want the same name in the
    // same second.
    std::vector<fs::path> copies;
    for (int i = 0; i < kThreads; ++i) {
        fs::create_directories(dir / std::to_string(i));
        copies.push_back(writeFile(dir / std::to_string(i) / "same.mp3", id3Tag(4, Bytes(3000, 0)) + audio));
    }
    std::vector<std::thread> threads;
    std::vector<std::string> results(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on while the thread runs. Each
        // thread writes only its own slot of a vector already at full size, so no lock is needed;
        // the results are checked after the join.
        threads.emplace_back([&, i] { results[i] = writeTags(copies[i], someTags(), std::nullopt, backups); });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "");
    // 3 from above plus 8. Two threads sharing a name would leave fewer files.
    EXPECT_EQ(countFiles(backups), 3u + kThreads);
}

TEST_F(TagWriterTest, RetentionKeepsThousandBackupsAndTheNewestLargeOne) {
    fs::create_directories(backups);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (int i = 0; i < 1000; ++i) {
        // The 8-byte marker alone is enough to count as a backup for retention. The times set
        // below are one second apart, so old0 is the oldest and the first to go.
        const fs::path p = writeFile(backups / ("old" + std::to_string(i) + ".vltags"), bytes("VLTAGS1\n"));
        fs::last_write_time(p, old + std::chrono::seconds(i));
    }
    writeFile(backups / "notes.txt", bytes("not a backup"));
    // Right extension, wrong content, and older than every backup: deletion by name or age alone
    // would take this file first.
    const fs::path foreign = writeFile(backups / "aaa.vltags", bytes("no backup inside"));
    fs::last_write_time(foreign, old - std::chrono::hours(1));
    const fs::path file = mp3(id3Tag(4, Bytes(3000, 0)));
    ASSERT_EQ(writeTags(file, someTags(), std::nullopt, backups), "");
    // The write adds backup number 1001, so exactly one, old0, has to go.
    EXPECT_EQ(countFiles(backups), 1002u);  // 1000 backups and the two foreign files
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_FALSE(fs::exists(backups / "old0.vltags"));
    EXPECT_TRUE(fs::exists(backups / "old1.vltags"));
    EXPECT_TRUE(fs::exists(backups / "notes.txt"));

    // A newest backup over 500 MiB (sparse) stays and every older one goes.
    const fs::path large = backups / "large.vltags";
    writeFile(large, bytes("VLTAGS1\n"));
    // 524288001 bytes, one over the limit. Growing the file this way adds zeros without writing
    // them, so the test needs hardly any disk space.
    fs::resize_file(large, (500u << 20) + 1);
    // Dated an hour ahead so that it stays the newest even after the next write makes its own
    // backup. That fresh backup then counts as older and is removed as well, which is why only 3
    // files remain.
    fs::last_write_time(large, fs::file_time_type::clock::now() + std::chrono::hours(1));
    ASSERT_EQ(writeTags(file, someTags(), std::nullopt, backups), "");
    EXPECT_EQ(countFiles(backups), 3u);  // the large one and the two foreign files
    EXPECT_TRUE(fs::exists(large));
}

TEST_F(TagWriterTest, RewriteKeepsLinkAndModeAndLeavesNothingBehind) {
    fs::create_directories(dir / "real");
    // The file is pure audio with no tag, so the write has to grow it and takes the rewrite path.
    // It sits in a folder of its own so that a leftover temporary file would show in the count.
    const fs::path real = writeFile(dir / "real" / "song.mp3", audio);
    // Set explicitly because the mode of a new file depends on the umask; 0640 also differs from
    // the usual default, so a rewrite that did not copy the mode would show.
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const fs::path link = dir / "link.mp3";
    fs::create_symlink(real, link);
    ASSERT_EQ(writeTags(link, someTags(), std::nullopt, backups), "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readTags(real).title, "Neuer Titel");
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(countFiles(dir / "real"), 1u);
    // A link planted at the old fixed temporary name is never written through.
    const fs::path victim = writeFile(dir / "victim", bytes("keep"));
    fs::create_symlink(victim, dir / "real" / "song.mp3.velmoria-tmp");
    // The 9000-byte cover outgrows the 4096 bytes of padding left by the first rewrite, so a
    // second rewrite and its temporary file are certain.
    ASSERT_EQ(writeTags(real, someTags(), Bytes(9000, 1), backups), "");
    EXPECT_EQ(test::readFile(victim), "keep");
}

TEST_F(TagWriterTest, EmptyBackupFolderWritesWithoutBackup) {
    const fs::path file = mp3(id3Tag(4, Bytes(3000, 0)));
    EXPECT_EQ(writeTags(file, someTags(), std::nullopt, ""), "");
    EXPECT_FALSE(latestTagBackup(file, ""));
    // Foreign and damaged files in the backup folder are skipped.
    fs::create_directories(backups);
    // The name fits the song, but the record claims a path of 70000 bytes and ends there, so the
    // content has to rule it out.
    writeFile(backups / "20260101-000000_song.mp3.vltags", bytes("VLTAGS1\n") + le32(70000));
    EXPECT_FALSE(latestTagBackup(file, backups));
    // A head over 64 MiB: the header decodes, the full record does not.
    const std::string key = fs::absolute(file).lexically_normal().string();
    // The record holds the marker, the path length and path, one byte, the audio size, another
    // 64-bit value and the head length, here 67108865, one byte over the limit, with no head after
    // it.
    const fs::path huge = writeFile(backups / "20260101-000001_song.mp3.vltags",
                                    bytes("VLTAGS1\n") + le32(std::uint32_t(key.size())) + bytes(key) + Bytes{0} +
                                        le64(audio.size()) + le64(0) + le32((64u << 20) + 1));
    // The search reads only the header and so offers this record; the refusal comes when
    // restoreTags decodes all of it.
    ASSERT_EQ(latestTagBackup(file, backups), huge);
    EXPECT_EQ(restoreTags(file, huge, backups), "Die Sicherung ist nicht lesbar.");
}

}  // namespace
}  // namespace velm

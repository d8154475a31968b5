/*
 * Writes tags and covers into MP3 and FLAC files without re-encoding the audio, and keeps backups
 * of the old tag bytes that can be put back later. A write first measures the tag region, saves it
 * as a backup, builds a new head in memory and then either overwrites the old head in place, when
 * it fits, or copies the whole file behind a longer head. Restoring takes the same two routes,
 * after the audio's size and hash show that the backup belongs to the file. No state is kept
 * between calls: each step reads the file again by path, so the order of backup, head and ID3v1
 * tail matters. Errors come back as translated text, and an empty string means success.
 */
#include "library/TagWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <ctime>
#include <system_error>
#include <tuple>

#include "core/I18n.h"
#include "core/Paths.h"
#include "library/Id3Tags.h"
#include "library/PendingFile.h"
#include "library/VorbisTags.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using i18n::tr;

constexpr std::size_t kMaxCover = 8u << 20;               // exactly 8 MiB is accepted
constexpr std::size_t kMaxFlacBody = (1u << 24) - 1;      // 24-bit length field
// Spare room added whenever the whole file has to be rewritten, so that a later, slightly larger
// tag fits in place.
constexpr std::size_t kRewritePadding = 4096;
constexpr std::size_t kCopyChunk = 65536;
constexpr int kMaxFlacBlocks = 1000;
// Part of the backup format in effect: with another value, the hashes in existing backups of
// longer audio would no longer match.
constexpr std::size_t kFingerprintBytes = 65536;
constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::string_view kBackupMagic = "VLTAGS1\n";
constexpr std::string_view kBackupExtension = ".vltags";
// This limit and the next are checked against lengths read from a backup before the bytes they
// announce are read.
constexpr std::uint32_t kMaxKeyBytes = 65536;
constexpr std::uint32_t kMaxHeadBytes = 64u << 20;
constexpr std::size_t kKeepBackups = 1000;
constexpr std::uint64_t kKeepBackupBytes = 500ull << 20;
constexpr int kMaxNameCounter = 99;
// Must equal the length of what localStamp returns: 8 date digits, a dash, 6 time digits and an
// underscore make 16.
constexpr std::size_t kStampLength = 16;
constexpr mode_t kBackupMode = 0600;
constexpr int kFlacPadding = 1;

const char* const kCannotWrite = "Datei kann nicht geschrieben werden.";
const char* const kDiskFull = "Datei kann nicht geschrieben werden (voll oder schreibgeschützt?).";
const char* const kInUse = "Die Datei ist gerade geöffnet (wird sie abgespielt?). Später noch einmal versuchen.";
const char* const kCoverTooLarge = "Das Cover ist zu groß (höchstens 8 MB).";
const char* const kTagsDamaged = "Datei ist beschädigt (Tags unvollständig).";
const char* const kAudioChanged =
    "Die Musik in der Datei hat sich seit der Sicherung geändert – die Tags passen nicht mehr dazu.";

// Splits a file into head, audio and optional ID3v1 tail. The head is everything before the audio:
// the ID3v2 tag of an MP3, or for FLAC the marker and all metadata blocks, together with an ID3v2
// tag in front of them.
struct TagRegion {
    bool flac = false;
    std::uint64_t headSize = 0;
    bool hasId3v1 = false;
    std::uint64_t fileSize = 0;

    // The subtraction is unsigned, so fileSize must cover head and tail. tagRegion returns only
    // regions that do, and matchingRegion checks this before it calls here.
    std::uint64_t audioSize() const { return fileSize - headSize - (hasId3v1 ? id3::kTailSize : 0); }
};

// What a backup file holds. The key is the normalised path of the music file, the audio size and
// hash tell whether the tags still fit, and an empty tail means there was no ID3v1 tag.
struct TagBackup {
    std::string key;
    bool flac = false;
    std::uint64_t audioSize = 0;
    std::uint64_t audioHash = 0;
    Bytes head;
    Bytes tail;
};

// --- File helpers ----------------------------------------------------------------------------------

class Fd {
public:
    // Takes ownership of the descriptor. A failed open may be passed in as -1; ok() then reports
    // false and nothing is closed.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice, and the second close could hit an unrelated
    // file opened in between.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Repeats pread until `count` bytes are in, since one call may deliver less. A result below
// `count` means the end of the file or a read error; callers that need all the bytes compare the
// size.
std::size_t readAt(int fd, std::uint8_t* out, std::size_t count, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        // A signal arrived before any data did; the same position is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Reads at most `count` bytes and gives an empty result when the file cannot be opened or `offset`
// lies behind its end. Callers detect a cut-off file by comparing the size they got with the size
// they asked for.
Bytes readFile(const fs::path& path, std::uint64_t offset, std::size_t count) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok() || offset > static_cast<std::uint64_t>(LLONG_MAX)) return {};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || offset > static_cast<std::uint64_t>(info.st_size)) return {};
    // Capped by what the file still holds, so a damaged length field cannot cause a huge
    // allocation: asking for 16 MB at offset 900 of a 1000-byte file allocates 100 bytes.
    Bytes bytes(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(info.st_size) - offset));
    bytes.resize(readAt(fd.get(), bytes.data(), bytes.size(), offset));
    return bytes;
}

// Follows links, and gives nothing for folders, devices and other things that are not regular
// files.
std::optional<std::uint64_t> fileSizeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

// Where the FLAC stream begins: at 0, or after an ID3v2 tag that some taggers put in front of it.
// FLAC readers skip such a tag, so the stream's own metadata is where tags must go.
std::optional<std::uint64_t> flacStart(const fs::path& path) {
    const Bytes start = readFile(path, 0, id3::kHeaderSize);
    if (tagbytes::startsWith(start, 0, "fLaC")) return 0;
    const std::uint64_t id3Size = id3::tagLength(start);
    if (id3Size > 0 && tagbytes::startsWith(readFile(path, id3Size, 4), 0, "fLaC")) return id3Size;
    return std::nullopt;
}

// Finds the tag region from headers alone; the block bodies of a FLAC file are skipped, not
// loaded. Gives nothing when the structure runs past the end of the file, which callers treat as
// damage.
std::optional<TagRegion> tagRegion(const fs::path& path) {
    const std::optional<std::uint64_t> size = fileSizeOf(path);
    if (!size) return std::nullopt;
    TagRegion region;
    region.fileSize = *size;
    if (const std::optional<std::uint64_t> origin = flacStart(path)) {
        // Skips the 4-byte "fLaC" marker; the first block header follows directly.
        std::uint64_t offset = *origin + 4;
        for (int block = 0; block < kMaxFlacBlocks; ++block) {
            const Bytes header = readFile(path, offset, flac::kBlockHeaderSize);
            if (header.size() < flac::kBlockHeaderSize) return std::nullopt;
            // Byte 0 of a block header holds the type and the last-block flag, bytes 1 to 3 the
            // body length. A length pointing past the end is caught by the next short header read
            // or, for the last block, by the size check below.
            offset += flac::kBlockHeaderSize + tagbytes::be24(header, 1);
            if (header[0] & flac::kLastBlock) {
                if (offset > region.fileSize) return std::nullopt;
                region.flac = true;
                region.headSize = offset;
                return region;
            }
        }
        return std::nullopt;
    }
    region.headSize = id3::tagLength(readFile(path, 0, id3::kHeaderSize));
    // Guards the subtraction and keeps the tail from overlapping the head. With a 1000-byte head
    // and a 1100-byte file there is no room for 128 more bytes, so "TAG" is not looked for.
    if (region.fileSize >= region.headSize + id3::kTailSize) {
        region.hasId3v1 = tagbytes::startsWith(readFile(path, region.fileSize - id3::kTailSize, 3), 0, "TAG");
    }
    if (region.fileSize < region.headSize + (region.hasId3v1 ? id3::kTailSize : 0)) return std::nullopt;
    return region;
}

// The new head in one positioned write over the old one at `at`, then on disk before anything else
// happens.
std::string overwriteHead(const fs::path& path, ByteSpan bytes, std::uint64_t at = 0) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.ok()) return tr(kCannotWrite);
    // The length stays, so the data alone must reach the disk; the time stamps may follow later.
    if (!writeAllAt(fd.get(), bytes, at) || ::fdatasync(fd.get()) != 0) return tr(kCannotWrite);
    return {};
}

// The file becomes `head` followed by its own bytes from `audioOffset` on. The new file is made
// unnamed beside the real file (a link is followed, so it stays a link), carries the old mode bits,
// and is on disk before it takes the file's name.
std::string replaceFile(const fs::path& path, ByteSpan head, std::uint64_t audioOffset) {
    std::error_code error;
    const fs::path target = fs::canonical(path, error);
    if (error) return tr(kCannotWrite);
    Fd in(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!in.ok() || ::fstat(in.get(), &info) != 0) return tr(kCannotWrite);
    PendingFile out;
    if (!out.create(target.parent_path(), target.filename().string(), info.st_mode & 07777)) return tr(kCannotWrite);
    if (!out.write(head)) return tr(kDiskFull);
    std::vector<std::uint8_t> buffer(kCopyChunk);
    // The old head is left out and all that follows is copied, an ID3v1 tail included. With a
    // 5000-byte new head and audioOffset 1000, the audio ends up 4000 bytes further back.
    std::uint64_t offset = audioOffset;
    for (;;) {
        const std::size_t got = readAt(in.get(), buffer.data(), buffer.size(), offset);
        if (got == 0) break;
        if (!out.write(ByteSpan(buffer.data(), got))) return tr(kDiskFull);
        offset += got;
    }
    // The data must be on disk before the rename; otherwise a power cut could leave the file's
    // name on incomplete contents.
    if (!out.sync()) return tr(kDiskFull);
    if (!out.replace(target)) return tr(kInUse);
    return {};
}

// --- Backups ---------------------------------------------------------------------------------------

std::uint64_t audioFingerprint(const fs::path& path, std::uint64_t headSize, std::uint64_t audioSize) {
    std::uint64_t hash = kFnvStart;
    for (const std::uint8_t byte : readFile(path, headSize, std::min<std::uint64_t>(audioSize, kFingerprintBytes))) {
        hash ^= byte;
        hash *= kFnvPrime;
    }
    return hash;
}

// The absolute, normalised path, so the same file gets the same key however the caller spelled a
// relative path. After a move, latestTagBackup no longer finds the older backups.
std::string backupKey(const fs::path& file) { return paths::absoluteNormal(file).string(); }

void putLe64(Bytes& out, std::uint64_t value) {
    // Low half first, so the eight bytes form one little-endian number that decodeBackup reads
    // back with le64.
    tagbytes::putLe32(out, value & 0xffffffffu);
    tagbytes::putLe32(out, value >> 32);
}

// Layout: magic, key length and key, FLAC flag, audio size, audio hash, head length and head, tail
// flag, tail. Integers are little-endian, and the tail has no length because its size is fixed.
// decodeBackup reads the same order, so both must change together, along with the magic.
Bytes encodeBackup(const TagBackup& backup) {
    Bytes out(kBackupMagic.begin(), kBackupMagic.end());
    tagbytes::putLe32(out, backup.key.size());
    out.insert(out.end(), backup.key.begin(), backup.key.end());
    out.push_back(backup.flac ? 1 : 0);
    putLe64(out, backup.audioSize);
    putLe64(out, backup.audioHash);
    tagbytes::putLe32(out, backup.head.size());
    out.insert(out.end(), backup.head.begin(), backup.head.end());
    out.push_back(backup.tail.empty() ? 0 : 1);
    out.insert(out.end(), backup.tail.begin(), backup.tail.end());
    return out;
}

// Reads a backup strictly from front to back and gives nothing on a wrong magic, an oversized
// length or a file that ends early. With `full` false it stops after the hash and leaves head and
// tail empty, which is enough to compare keys: for a 20-byte key that is 8 + 4 + 20 + 17 = 49
// bytes.
std::optional<TagBackup> decodeBackup(const fs::path& file, bool full) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd.ok() || ::fstat(fd.get(), &info) != 0) return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t offset = 0;
    // Exactly n bytes, or empty; a length beyond the file's end is not allocated.
    auto readBytes = [&](std::size_t n) {
        // The inner min keeps the unsigned subtraction from wrapping should the offset ever pass
        // the size taken at the start.
        if (n > fileSize - std::min(offset, fileSize)) return Bytes{};
        Bytes bytes(n);
        const std::size_t got = readAt(fd.get(), bytes.data(), n, offset);
        offset += got;
        if (got < n) bytes.clear();
        return bytes;
    };
    TagBackup backup;
    const Bytes magic = readBytes(kBackupMagic.size());
    if (magic.empty() || tagbytes::asText(magic) != kBackupMagic) return std::nullopt;
    const Bytes keyLength = readBytes(4);
    if (keyLength.empty() || tagbytes::le32(keyLength, 0) > kMaxKeyBytes) return std::nullopt;
    const Bytes key = readBytes(tagbytes::le32(keyLength, 0));
    // readBytes returns empty both for a failed read and for a length of 0; only the stored length
    // tells them apart. The head below needs the same test, because a file without tags has a
    // valid empty head.
    if (key.empty() && tagbytes::le32(keyLength, 0) != 0) return std::nullopt;
    backup.key.assign(key.begin(), key.end());
    // One flag byte and two 64-bit numbers: 1 + 8 + 8 = 17.
    const Bytes numbers = readBytes(17);
    if (numbers.empty()) return std::nullopt;
    backup.flac = numbers[0] != 0;
    backup.audioSize = tagbytes::le64(numbers, 1);
    backup.audioHash = tagbytes::le64(numbers, 9);
    if (!full) return backup;
    const Bytes headLength = readBytes(4);
    if (headLength.empty() || tagbytes::le32(headLength, 0) > kMaxHeadBytes) return std::nullopt;
    backup.head = readBytes(tagbytes::le32(headLength, 0));
    if (backup.head.empty() && tagbytes::le32(headLength, 0) != 0) return std::nullopt;
    const Bytes tailFlag = readBytes(1);
    if (tailFlag.empty()) return std::nullopt;
    if (tailFlag[0] != 0) {
        backup.tail = readBytes(id3::kTailSize);
        if (backup.tail.empty()) return std::nullopt;
    }
    return backup;
}

// Local time to the second, so two backups can get the same stamp; backupRegion then adds a
// counter.
std::string localStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y%m%d-%H%M%S_", &local);
    return text.data();
}


struct Entry {
    fs::path path;
    timespec writeTime{};
    std::uint64_t size = 0;
};

// A file that is unreadable or shorter than the magic yields fewer bytes and so counts as no
// backup.
bool hasBackupMagic(const fs::path& path) {
    const Bytes magic = readFile(path, 0, kBackupMagic.size());
    return tagbytes::asText(magic) == kBackupMagic;
}

// Keeps the newest backup and at most 1000 backups and 500 MiB. Only backup files count and go: a
// file of another name, or one that is no backup inside, is the user's and stays (checked only for
// the files about to go, so a pass reads no more than it deletes).
void trimBackups(const fs::path& folder) {
    // One stat per entry, relative to the open folder: the folder holds up to a thousand backups and
    // is listed after every backup.
    std::vector<Entry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        // A file named just ".vltags" is left alone too: a backup name has something in front of
        // the extension.
        if (name.size() <= kBackupExtension.size() || !name.ends_with(kBackupExtension)) continue;
        struct stat info {};
        // Links are not followed, so a link fails the regular-file test and is neither counted nor
        // removed.
        if (::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        entries.push_back(Entry{folder / name, info.st_mtim, static_cast<std::uint64_t>(info.st_size)});
    }
    ::closedir(dir);
    // Newest first, down to the nanosecond, so the loop below reaches the oldest files last.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.writeTime.tv_sec, a.writeTime.tv_nsec) > std::tie(b.writeTime.tv_sec, b.writeTime.tv_nsec);
    });
    // The newest entry is counted here and the loop starts at the second, so it survives even if
    // it alone exceeds the size limit.
    std::uint64_t total = entries.empty() ? 0 : entries.front().size;
    std::size_t position = 1;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const bool over = position >= kKeepBackups || total + entries[i].size > kKeepBackupBytes;
        if (over && !hasBackupMagic(entries[i].path)) continue;
        // Files that are removed are counted as well, so once one is over the limit, all older
        // backups go too. With sizes of 300, 250 and 1 MiB, the second brings the total to 550 and
        // goes, and the third goes with it although 301 would have fitted.
        total += entries[i].size;
        ++position;
        if (over) ::unlink(entries[i].path.c_str());
    }
}

std::string backupFailed() { return std::string(tr("Sicherung fehlgeschlagen: ")) + tr(kCannotWrite); }

// Saves the file's tag bytes, taken at `region`, as a new backup file that is complete and on disk
// before it gets its name; two backups at once never share a name.
std::string backupRegion(const fs::path& file, const TagRegion& region, const fs::path& folder) {
    TagBackup backup;
    backup.key = backupKey(file);
    backup.flac = region.flac;
    backup.audioSize = region.audioSize();
    backup.audioHash = audioFingerprint(file, region.headSize, backup.audioSize);
    backup.head = readFile(file, 0, region.headSize);
    if (region.hasId3v1) backup.tail = readFile(file, region.fileSize - id3::kTailSize, id3::kTailSize);
    // A short read would produce a backup that cannot restore the file, so it is refused before
    // anything is written to the folder.
    if (backup.head.size() != region.headSize || (region.hasId3v1 && backup.tail.size() != id3::kTailSize)) {
        return tr(kTagsDamaged);
    }
    std::error_code error;
    fs::create_directories(folder, error);
    PendingFile out;
    // The pending name does not end in ".vltags", so neither trimBackups nor latestTagBackup would
    // take such a file for a backup.
    if (!out.create(folder, ".vltags-pending", kBackupMode) || !out.write(encodeBackup(backup)) || !out.sync()) {
        return backupFailed();
    }
    const std::string stamp = localStamp();
    const std::string name = file.filename().string() + std::string(kBackupExtension);
    bool published = out.publish(folder / (stamp + name));
    // Only a name already taken leads to another try; any other error ends the loop. The second
    // backup of "song.mp3" within a second is the stamp followed by "1_song.mp3.vltags". errno
    // must still be that of the failed publish, so no other call may come between.
    for (int n = 1; !published && errno == EEXIST && n <= kMaxNameCounter; ++n) {
        published = out.publish(folder / (stamp + std::to_string(n) + "_" + name));
    }
    if (!published) return backupFailed();
    // Runs only after the new backup has its name, so old ones are not given up for a backup that
    // failed.
    trimBackups(folder);
    return {};
}

// An empty folder path means backups are switched off and counts as success.
std::string backup(const fs::path& file, const fs::path& folder) {
    if (folder.empty()) return {};
    const std::optional<TagRegion> region = tagRegion(file);
    if (!region) return tr(kTagsDamaged);
    return backupRegion(file, *region, folder);
}

// The counter between the stamp and the suffix ("12_"), else 0.
int nameCounter(const std::string& name, std::size_t suffixLength) {
    if (name.size() < kStampLength + suffixLength) return 0;
    const std::string middle = name.substr(kStampLength, name.size() - kStampLength - suffixLength);
    // Without a counter the middle part is empty. At least one digit and the closing underscore
    // are needed, so "12_" gives 12 and "_" gives 0.
    if (middle.size() < 2 || middle.back() != '_') return 0;
    int value = 0;
    for (std::size_t i = 0; i + 1 < middle.size(); ++i) {
        if (middle[i] < '0' || middle[i] > '9') return 0;
        // The cap keeps a long run of digits from overflowing the int.
        value = std::min(value * 10 + (middle[i] - '0'), 1 << 20);
    }
    return value;
}

// --- MP3 -------------------------------------------------------------------------------------------

void setSyncsafeSize(Bytes& tag) {
    Bytes size;
    id3::putSyncsafe(size, static_cast<std::uint32_t>(tag.size() - id3::kHeaderSize));
    std::copy(size.begin(), size.end(), tag.begin() + 6);
}

// UTF-8 to Latin-1 into a zero-filled field of `width` bytes.
void putLatin1(std::uint8_t* field, std::size_t width, std::string_view text) {
    std::fill(field, field + width, 0);
    std::size_t out = 0;
    // Each character becomes one byte, whatever its UTF-8 length. "é" (C3 A9) gives (3 << 6) |
    // 0x29 = E9, while "€" takes three input bytes and gives one '?'. Text that fills the field is
    // cut there without a closing zero, as ID3v1 allows.
    for (std::size_t i = 0; i < text.size() && out < width;) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        unsigned code = lead;
        std::size_t length = 1;
        if ((lead & 0xE0) == 0xC0 && i + 1 < text.size()) {
            code = ((lead & 0x1Fu) << 6) | (static_cast<std::uint8_t>(text[i + 1]) & 0x3Fu);
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            code = '?';
            length = 3;
        } else if (lead >= 0xF0) {
            code = '?';
            length = 4;
        }
        // Two-byte sequences reach beyond Latin-1: "Ł" (C5 81) decodes to 0x141 and becomes '?'.
        field[out++] = static_cast<std::uint8_t>(code >= 256 ? '?' : code);
        i += length;
    }
}

bool equalsAsciiFold(std::string_view a, std::string_view b) {
    // The form of std::equal with both ends also compares lengths, so a mere prefix does not
    // match. Only A to Z are folded; other bytes must be identical.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

// Updates an ID3v1 tail that is already there; failures are silent.
void updateId3v1(const fs::path& path, const TrackTags& tags) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    struct stat info {};
    if (!fd.ok() || ::fstat(fd.get(), &info) != 0 || info.st_size < static_cast<off_t>(id3::kTailSize)) return;
    // The position is worked out from the current size, because a rewrite just before may have
    // moved the tail.
    const std::uint64_t at = static_cast<std::uint64_t>(info.st_size) - id3::kTailSize;
    std::array<std::uint8_t, id3::kTailSize> tail{};
    if (readAt(fd.get(), tail.data(), tail.size(), at) != tail.size() || !tagbytes::startsWith(tail, 0, "TAG")) return;
    putLatin1(&tail[3], 30, tags.title);
    putLatin1(&tail[33], 30, tags.artist);
    putLatin1(&tail[63], 30, tags.album);
    putLatin1(&tail[93], 4, tags.year);
    // A zero here followed by a non-zero byte marks the second one as the track number (ID3v1.1).
    // The comment bytes 97 to 124 keep their old contents.
    tail[125] = 0;
    // One byte is all there is: track 300 is stored as 255, a negative one as 0, which means no
    // track.
    tail[126] = static_cast<std::uint8_t>(std::clamp(tags.track, 0, 255));
    // An empty genre or one missing from the ID3v1 list leaves the old genre byte as it is.
    if (!tags.genre.empty()) {
        for (std::size_t i = 0; i < kGenres.size(); ++i) {
            if (equalsAsciiFold(kGenres[i], tags.genre)) {
                tail[127] = static_cast<std::uint8_t>(i);
                break;
            }
        }
    }
    if (writeAllAt(fd.get(), tail, at)) ::fdatasync(fd.get());
}

// Builds the new ID3v2.4 tag from the old one and picks the cheaper way to store it. A 3000-byte
// tag over a 4096-byte head is padded to 4096 and written in place; a 5000-byte tag grows to 9096
// and the file is rewritten. Without an old tag the head size is 0, so the file is rewritten.
std::string writeMp3(const fs::path& file, const TrackTags& tags, const std::optional<Bytes>& cover) {
    const char* const damaged = "Datei ist beschädigt (ID3-Tag unvollständig).";
    const std::optional<TagRegion> region = tagRegion(file);
    if (!region) return tr(damaged);
    const std::uint64_t h = region->headSize;
    const Bytes oldHead = h > 0 ? readFile(file, 0, h) : Bytes{};
    if (oldHead.size() != h) return tr(damaged);
    Bytes tag = buildId3v24(oldHead, tags, cover);
    std::string result;
    if (tag.size() <= h) {
        // Zeros after the last frame are ID3v2 padding. Filling up to the old length keeps the
        // audio where it is.
        tag.resize(h, 0);
        setSyncsafeSize(tag);
        result = overwriteHead(file, tag);
    } else {
        tag.resize(tag.size() + kRewritePadding, 0);
        setSyncsafeSize(tag);
        result = replaceFile(file, tag, h);
    }
    // Only after the main tag is written, so a failed write does not leave the two tags
    // disagreeing.
    if (result.empty()) updateId3v1(file, tags);
    return result;
}

// --- FLAC ------------------------------------------------------------------------------------------

struct FlacMetadata {
    std::vector<FlacBlock> blocks;
    std::uint64_t audioOffset = 0;
};

// Unlike tagRegion, this loads the block bodies, since writeFlac has to put them all back.
// `origin` is the position of the "fLaC" marker. Any block cut short gives nothing.
std::optional<FlacMetadata> readFlacMetadata(const fs::path& file, std::uint64_t origin) {
    FlacMetadata meta;
    std::uint64_t offset = origin + 4;
    for (;;) {
        if (meta.blocks.size() > static_cast<std::size_t>(kMaxFlacBlocks)) return std::nullopt;
        const Bytes header = readFile(file, offset, flac::kBlockHeaderSize);
        if (header.size() < flac::kBlockHeaderSize) return std::nullopt;
        const std::uint32_t length = tagbytes::be24(header, 1);
        // The mask removes the last-block flag, which belongs to a block's position and not its
        // type; writeFlac sets it anew.
        FlacBlock block{header[0] & 0x7f, readFile(file, offset + flac::kBlockHeaderSize, length)};
        if (block.data.size() != length) return std::nullopt;
        offset += flac::kBlockHeaderSize + length;
        meta.blocks.push_back(std::move(block));
        if (header[0] & flac::kLastBlock) break;
    }
    meta.audioOffset = offset;
    return meta;
}

// A picture block starts with a 32-bit big-endian picture type, and 3 is the front cover.
bool isFrontCover(const FlacBlock& block) {
    return block.type == flac::kPicture && block.data.size() >= 4 && tagbytes::be32(block.data, 0) == 3;
}

// Builds a front cover block around the image bytes. Whatever does not begin with the PNG
// signature is labelled as JPEG, and the image's width, height and depth stay 0 because it is not
// decoded.
FlacBlock pictureBlock(const Bytes& data) {
    static constexpr std::uint8_t kPngMagic[] = {0x89, 'P', 'N', 'G'};
    const bool png = data.size() >= 8 && std::equal(std::begin(kPngMagic), std::end(kPngMagic), data.begin());
    const std::string_view mime = png ? "image/png" : "image/jpeg";
    FlacBlock block{flac::kPicture, {}};
    putBe32(block.data, 3);
    putBe32(block.data, static_cast<std::uint32_t>(mime.size()));
    block.data.insert(block.data.end(), mime.begin(), mime.end());
    for (int i = 0; i < 5; ++i) putBe32(block.data, 0);  // description length, width, height, depth, colours
    putBe32(block.data, static_cast<std::uint32_t>(data.size()));
    block.data.insert(block.data.end(), data.begin(), data.end());
    return block;
}

// The cover has three states: no value keeps the existing pictures, an empty value removes the
// front cover, and bytes replace it. Pictures of other types stay. `old` must begin with
// STREAMINFO, which writeFlac checks first.
std::vector<FlacBlock> rebuildBlocks(std::vector<FlacBlock> old, const TrackTags& tags,
                                     const std::optional<Bytes>& cover) {
    std::vector<FlacBlock> blocks;
    bool haveComment = false;
    for (FlacBlock& block : old) {
        // Old padding is dropped here; writeFlac works out afresh how much is needed.
        if (block.type == kFlacPadding) continue;
        if (block.type == flac::kVorbisComment) {
            // FLAC allows one comment block, so only the first is kept and updated; a further one
            // could still show old values.
            if (haveComment) continue;
            haveComment = true;
            block.data = buildVorbisComment(block.data, tags);
        }
        if (cover && isFrontCover(block)) continue;
        blocks.push_back(std::move(block));
    }
    // Position 1 is directly behind STREAMINFO, which has to stay the first block.
    if (!haveComment) blocks.insert(blocks.begin() + 1, FlacBlock{flac::kVorbisComment, buildVorbisComment({}, tags)});
    if (cover && !cover->empty()) blocks.push_back(pictureBlock(*cover));
    return blocks;
}

void putBlock(Bytes& out, int type, bool last, ByteSpan body) {
    out.push_back(static_cast<std::uint8_t>(type | (last ? flac::kLastBlock : 0)));
    putBe24(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// Rewrites the metadata of the FLAC stream that begins at `origin`; bytes before it stay as they are.
std::string writeFlac(const fs::path& file, std::uint64_t origin, const TrackTags& tags,
                      const std::optional<Bytes>& cover) {
    std::optional<FlacMetadata> meta = readFlacMetadata(file, origin);
    if (!meta) return tr("Datei ist beschädigt (FLAC-Metadaten unvollständig).");
    if (meta->blocks.empty() || meta->blocks.front().type != flac::kStreamInfo) {
        return tr("Datei ist beschädigt (STREAMINFO fehlt).");
    }
    const std::vector<FlacBlock> blocks = rebuildBlocks(std::move(meta->blocks), tags, cover);
    std::uint64_t newSize = 0;
    for (const FlacBlock& block : blocks) {
        // Checked before the file is touched: a larger body would not fit the 24-bit length and
        // would make the blocks after it unreadable.
        if (block.data.size() > kMaxFlacBody) return tr(kCoverTooLarge);
        newSize += flac::kBlockHeaderSize + block.data.size();
    }
    // Both sizes leave out the 4-byte marker and count block headers, so they can be compared
    // directly.
    const std::uint64_t oldSize = meta->audioOffset - origin - 4;
    // Only with an exact fit does the last real block carry the last-block flag; otherwise the
    // padding block added below does.
    const bool exact = newSize == oldSize;
    Bytes head = {'f', 'L', 'a', 'C'};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        putBlock(head, blocks[i].type, exact && i + 1 == blocks.size(), blocks[i].data);
    }
    if (exact) return overwriteHead(file, head, origin);
    // Padding needs a header of its own. With 5000 old and 4000 new bytes, its body is 996 and the
    // total is 5000 again; a gap of exactly 4 gives an empty padding block. With 4998 new bytes
    // the 2 left over cannot hold a header, so the file is rewritten.
    if (newSize + flac::kBlockHeaderSize <= oldSize) {
        putBlock(head, kFlacPadding, true, Bytes(oldSize - newSize - flac::kBlockHeaderSize, 0));
        return overwriteHead(file, head, origin);
    }
    putBlock(head, kFlacPadding, true, Bytes(kRewritePadding, 0));
    // replaceFile builds the file from byte 0, so the ID3v2 tag in front of the stream has to be
    // put back. The in-place writes above start at `origin` and never touch it.
    if (origin > 0) {
        Bytes prefix = readFile(file, 0, origin);
        if (prefix.size() != origin) return tr("Datei ist beschädigt (FLAC-Metadaten unvollständig).");
        head.insert(head.begin(), prefix.begin(), prefix.end());
    }
    return replaceFile(file, head, meta->audioOffset);
}

// Only `text` is folded, so `lower` has to be given in lower case.
bool asciiLowerEquals(std::string text, std::string_view lower) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return text == lower;
}

// The region the backup was taken at, when the file still holds the backed-up audio there. An
// in-place write cut short can leave a head that no longer parses, or one that claims another length;
// the audio after the backup's own head length decides then.
std::optional<TagRegion> matchingRegion(const fs::path& file, const TagBackup& backup) {
    if (const std::optional<TagRegion> region = tagRegion(file)) {
        // The cheap comparisons come first; the audio is read only when format and size already
        // agree.
        if (region->flac == backup.flac && region->audioSize() == backup.audioSize &&
            audioFingerprint(file, region->headSize, region->audioSize()) == backup.audioHash) {
            return region;
        }
    }
    const std::optional<std::uint64_t> size = fileSizeOf(file);
    // Second attempt, with the layout taken from the backup instead of the file. It fits when the
    // file still has the size it had at the backup, as after an interrupted in-place write.
    TagRegion region{backup.flac, backup.head.size(), !backup.tail.empty(), size.value_or(0)};
    const std::uint64_t needed = region.headSize + (region.hasId3v1 ? id3::kTailSize : 0);
    // The order matters: audioSize() may be called only once the file is known to be large enough
    // for head and tail.
    if (!size || *size < needed || region.audioSize() != backup.audioSize) return std::nullopt;
    if (audioFingerprint(file, region.headSize, region.audioSize()) != backup.audioHash) return std::nullopt;
    return region;
}

// Brings the end of the file to its state at the backup: a tail that was not there then is cut
// off, an existing one is overwritten, and a missing one is appended. It measures the file again
// because the head written just before may have changed its size.
std::string restoreTail(const fs::path& file, const TagBackup& backup) {
    const std::optional<TagRegion> region = tagRegion(file);
    if (!region) return tr(kCannotWrite);
    if (backup.tail.empty() && !region->hasId3v1) return {};
    Fd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.ok()) return tr(kCannotWrite);
    bool done = false;
    if (backup.tail.empty()) {
        done = ::ftruncate(fd.get(), static_cast<off_t>(region->fileSize - id3::kTailSize)) == 0;
    } else {
        const std::uint64_t at = region->hasId3v1 ? region->fileSize - id3::kTailSize : region->fileSize;
        done = writeAllAt(fd.get(), backup.tail, at);
    }
    if (!done || ::fdatasync(fd.get()) != 0) return tr(kCannotWrite);
    return {};
}

}  // namespace

std::string writeTags(const fs::path& file, const TrackTags& tags, const std::optional<Bytes>& cover,
                      const fs::path& backupFolder) {
    const Bytes magic = readFile(file, 0, 4);
    const bool flacFile = tagbytes::startsWith(magic, 0, "fLaC");
    // An MP3 without a tag has no marker at its start, so the extension decides for it. "ID3" may
    // also stand before a FLAC stream; flacStart sorts that out further down.
    if (!flacFile && !tagbytes::startsWith(magic, 0, "ID3") && !asciiLowerEquals(file.extension().string(), ".mp3")) {
        return tr("In dieses Format kann Velmoria keine Tags schreiben (nur MP3 und FLAC).");
    }
    if (cover && cover->size() > kMaxCover) return tr(kCoverTooLarge);
    // The last step before the file changes: refused formats and covers leave no backup behind,
    // and a failed backup stops the write.
    if (std::string failed = backup(file, backupFolder); !failed.empty()) return failed;
    if (const std::optional<std::uint64_t> origin = flacStart(file)) return writeFlac(file, *origin, tags, cover);
    return writeMp3(file, tags, cover);
}

std::optional<fs::path> latestTagBackup(const fs::path& file, const fs::path& backupFolder) {
    if (backupFolder.empty()) return std::nullopt;
    const std::string key = backupKey(file);
    const std::string suffix = file.filename().string() + std::string(kBackupExtension);
    struct Candidate {
        fs::path path;
        fs::file_time_type time;
        std::string stamp;
        int counter = 0;
    };
    std::optional<Candidate> best;
    std::error_code error;
    for (fs::directory_iterator it(backupFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code entryError;
        // A cheap filter by name only: the suffix for "song.mp3" also fits backups of
        // "mysong.mp3". The key stored inside the backup decides.
        if (!name.ends_with(suffix) || !it->is_regular_file(entryError)) continue;
        const std::optional<TagBackup> header = decodeBackup(it->path(), false);
        if (!header || header->key != key) continue;
        Candidate candidate{it->path(), it->last_write_time(entryError),
                            name.size() < suffix.size() + kStampLength ? name : name.substr(0, kStampLength),
                            nameCounter(name, suffix.size())};
        if (entryError) continue;
        // The file time decides first, then the stamp, then the counter. The counter is compared
        // as a number, because as text "10" would come before "9".
        const bool better = !best || std::tie(candidate.time, candidate.stamp, candidate.counter) >
                                         std::tie(best->time, best->stamp, best->counter);
        if (better) best = std::move(candidate);
    }
    if (!best) return std::nullopt;
    return best->path;
}

std::string restoreTags(const fs::path& file, const fs::path& backupFile, const fs::path& backupFolder) {
    // Loaded in full before anything else, because the new backup made below may cause trimBackups
    // to delete this very file. The stored key is not compared, so a backup can also be restored
    // to a file that has since moved; the audio decides.
    const std::optional<TagBackup> saved = decodeBackup(backupFile, true);
    if (!saved) return tr("Die Sicherung ist nicht lesbar.");
    const std::optional<TagRegion> region = matchingRegion(file, *saved);
    if (!region) return tr(kAudioChanged);
    if (!backupFolder.empty()) {
        // Uses the region already matched and does not measure again, since a half-written head
        // may not parse and backup() would refuse the file.
        if (std::string failed = backupRegion(file, *region, backupFolder); !failed.empty()) return failed;
    }
    // Equal lengths allow a write in place; otherwise the audio is copied behind the saved head.
    // An ID3v1 tail travels with the audio and is dealt with last.
    const std::string head = saved->head.size() == region->headSize ? overwriteHead(file, saved->head)
                                                                     : replaceFile(file, saved->head, region->headSize);
    if (!head.empty()) return head;
    return restoreTail(file, *saved);
}

}  // namespace velm

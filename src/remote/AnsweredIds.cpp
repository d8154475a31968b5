#include "remote/AnsweredIds.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileRead.h"
#include "core/Log.h"
#include "core/ReplaceFile.h"
#include "remote/RelaySeal.h"

namespace velm {
namespace {

constexpr mode_t kPrivateMode = 0600;
constexpr std::string_view kHeaderStart = "velmoria relay answers ";
constexpr std::string_view kComplete = "complete";
constexpr std::string_view kIncomplete = "incomplete";
constexpr std::size_t kHeadBytes = 128;  // more than any header line
constexpr std::size_t kRoomHashChars = 22;
constexpr std::size_t kCheckBytes = 6;   // 8 characters
// After a failed rewrite the next try waits this long, so a full disk is not written to per request.
constexpr auto kRewritePause = std::chrono::seconds(10);

std::string hashText(std::string_view text, std::size_t bytes) {
    std::array<unsigned char, crypto_generichash_BYTES_MIN> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       nullptr, 0);
    return relay::base64url(digest.data(), bytes);
}

// The header names the room by a hash, so the room itself is not copied into another file.
std::string roomHash(std::string_view room) { return hashText(room, crypto_generichash_BYTES_MIN); }

// A line's text, a blank and its check: a damaged byte, a lost or an added line break all show.
std::string checkedLine(std::string_view text) { return std::string(text) + " " + hashText(text, kCheckBytes) + "\n"; }

// The part of a checked line before its check, or nothing when the check does not match.
std::optional<std::string_view> checkedText(std::string_view line) {
    const std::size_t blank = line.rfind(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view text = line.substr(0, blank);
    if (line.substr(blank + 1) != hashText(text, kCheckBytes)) return std::nullopt;
    return text;
}

std::string headerLine(std::string_view roomHashText, bool complete) {
    return checkedLine(std::string(kHeaderStart) + std::string(roomHashText) + " " +
                       std::string(complete ? kComplete : kIncomplete));
}

// What a file held for the room.
struct Reading {
    enum class Header { Ours, OtherRoom, Damaged };
    Header header = Header::Damaged;
    bool legacy = false;            // written before the lines had checks
    bool markedIncomplete = false;  // an earlier run had lost ids already
    bool cut = false;               // only the file's end was read
    std::size_t damaged = 0;        // lines that are not what was written
    std::size_t lines = 0;
    std::vector<std::string> ids;   // oldest first
};

void readHeader(std::string_view line, std::string_view ourRoom, Reading& reading) {
    if (!line.starts_with(kHeaderStart)) return;
    // The form before lines had checks: the room's hash alone.
    if (const std::string_view rest = line.substr(kHeaderStart.size());
        rest.size() == kRoomHashChars && rest.find(' ') == std::string_view::npos) {
        reading.legacy = true;
        reading.header = rest == ourRoom ? Reading::Header::Ours : Reading::Header::OtherRoom;
        return;
    }
    const std::optional<std::string_view> text = checkedText(line);
    if (!text) return;
    const std::string_view fields = text->substr(kHeaderStart.size());
    const std::string_view room = fields.substr(0, fields.find(' '));
    const std::string_view state = fields.substr(std::min(fields.size(), room.size() + 1));
    if (room.size() != kRoomHashChars || (state != kComplete && state != kIncomplete)) return;
    reading.markedIncomplete = state == kIncomplete;
    reading.header = room == ourRoom ? Reading::Header::Ours : Reading::Header::OtherRoom;
}

void readIdLine(std::string_view line, Reading& reading) {
    ++reading.lines;
    // Unchecked lines count only where the header says the file is of that older form, or cannot say.
    const bool unchecked = line.find(' ') == std::string_view::npos;
    const bool acceptUnchecked = reading.legacy || reading.header == Reading::Header::Damaged;
    std::optional<std::string_view> text;
    if (unchecked && acceptUnchecked) text = line;
    else if (!unchecked) text = checkedText(line);
    std::optional<std::string> id = text ? relay::base64urlDecode(*text) : std::nullopt;
    if (id && !id->empty()) reading.ids.push_back(std::move(*id));
    else ++reading.damaged;
}

// The file's first line, then its id lines; of a file read by its ends only the whole lines of the
// tail count.
Reading readList(const FileContent& content, std::string_view ourRoom) {
    Reading reading;
    std::string_view text = content.bytes;
    std::string_view body;
    if (content.skipped > 0) {
        reading.cut = true;
        const std::string_view head = text.substr(0, kHeadBytes);
        const std::size_t end = head.find('\n');
        readHeader(end == std::string_view::npos ? std::string_view() : head.substr(0, end), ourRoom, reading);
        body = text.substr(head.size());
        body.remove_prefix(std::min(body.size(), body.find('\n') + 1));  // the cut line
    } else {
        const std::size_t end = text.find('\n');
        readHeader(text.substr(0, end), ourRoom, reading);
        body = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    if (reading.header == Reading::Header::OtherRoom) return reading;
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        readIdLine(body.substr(0, end), reading);
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
    }
    return reading;
}

// Why the list could not be read whole, for the log.
std::string lossCause(const FileContent& content, const Reading& reading) {
    if (!content.ok()) return describeReadFailure(content, AnsweredIds::kMaxFileBytes);
    std::string cause;
    auto add = [&cause](const std::string& part) { cause += (cause.empty() ? "" : ", ") + part; };
    if (content.bytes.empty()) add("leer");
    else if (reading.header == Reading::Header::Damaged) add("erste Zeile beschädigt");
    if (reading.damaged > 0) add(fmt::format("{} beschädigte Zeile{}", reading.damaged, reading.damaged == 1 ? "" : "n"));
    if (reading.cut) add(fmt::format("größer als {} Bytes", AnsweredIds::kMaxFileBytes));
    if (reading.markedIncomplete) add("schon zuvor unvollständig");
    return cause;
}

}  // namespace

AnsweredIds::~AnsweredIds() { closeFile(); }

void AnsweredIds::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void AnsweredIds::open(const std::filesystem::path& file, std::string_view room) {
    closeFile();
    order_.clear();
    ids_.clear();
    linesInFile_ = 0;
    complete_ = true;
    warnedWrite_ = false;
    nextRewrite_ = {};
    file_ = file;
    if (file_.empty()) return;
    room_ = roomHash(room);
    readFile();
}

void AnsweredIds::readFile() {
    const FileContent content = readRegularFileEnds(file_, kHeadBytes, kMaxFileBytes - kHeadBytes);
    Reading reading;
    if (content.ok()) reading = readList(content, room_);
    // Nothing there yet, or another room's list: this room starts now.
    if (content.status == FileReadStatus::Missing || reading.header == Reading::Header::OtherRoom) {
        if (!rewrite()) warnNotWritable(errno);
        return;
    }
    for (std::string& id : reading.ids) remember(std::move(id));
    // Of a file read by its end only, the part left out may have held some of the newest ids.
    const bool cutShort = reading.cut && order_.size() < kKept;
    const bool lost = !content.ok() || reading.header != Reading::Header::Ours || reading.markedIncomplete ||
                      reading.damaged > 0 || cutShort;
    complete_ = !lost;
    if (lost) {
        log::warn("Fernsteuerung übers Internet: {}: {} – nicht alle beantworteten Anfragen sind bekannt; bis zu einem "
                  "neuen Schlüssel gelten übers Internet nur Befehle, die nach diesem Start gesendet wurden",
                  file_.string(), lossCause(content, reading));
    } else if (reading.cut) {
        log::warn("Fernsteuerung übers Internet: {}: größer als {} Bytes, die neuesten {} Kennungen bleiben",
                  file_.string(), kMaxFileBytes, order_.size());
    }
    const bool clean = reading.header == Reading::Header::Ours && !reading.legacy && reading.damaged == 0 &&
                       !reading.cut && reading.lines <= kFileLines && reading.markedIncomplete == lost;
    if (!clean) {
        if (!rewrite()) warnNotWritable(errno);
        return;
    }
    linesInFile_ = reading.lines;
    fd_ = ::open(writeTarget(file_).c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0) ::fchmod(fd_, kPrivateMode);
}

bool AnsweredIds::contains(const std::string& id) const { return ids_.contains(id); }

void AnsweredIds::remember(std::string id) {
    if (!ids_.insert(id).second) return;
    order_.push_back(std::move(id));
    while (order_.size() > kKept) {
        ids_.erase(order_.front());
        order_.pop_front();
    }
}

bool AnsweredIds::add(const std::string& id) {
    remember(id);
    if (file_.empty()) return true;
    if (append(checkedLine(relay::base64url(id)))) return true;
    if (rewrite()) return true;
    warnNotWritable(errno);
    return false;
}

// One line at the end, while the file stays within its bounds (also when another process appends).
bool AnsweredIds::append(const std::string& line) {
    struct stat info {};
    if (fd_ < 0 || linesInFile_ >= kFileLines || ::fstat(fd_, &info) != 0 ||
        static_cast<std::uintmax_t>(info.st_size) + line.size() > kMaxFileBytes)
        return false;
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    ++linesInFile_;
    return true;
}

void AnsweredIds::warnNotWritable(int error) {
    if (!warnedWrite_)
        log::warn("Fernsteuerung übers Internet: {} nicht schreibbar ({}) – Anfragen übers Internet werden nicht "
                  "ausgeführt",
                  file_.string(), std::generic_category().message(error));
    warnedWrite_ = true;
}

// The file afresh with the ids kept now, then open for appending. A link is written through to the
// file it leads to, as the other stores do. After a failure the file is left alone for a while.
bool AnsweredIds::rewrite() {
    closeFile();
    if (std::chrono::steady_clock::now() < nextRewrite_) {
        errno = EAGAIN;
        return false;
    }
    std::string text = headerLine(room_, complete_);
    for (const std::string& id : order_) text += checkedLine(relay::base64url(id));
    const std::filesystem::path target = writeTarget(file_);
    if (replacePrivateFile(target, text)) fd_ = ::open(target.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        const int cause = errno;
        nextRewrite_ = std::chrono::steady_clock::now() + kRewritePause;
        errno = cause;
        return false;
    }
    linesInFile_ = order_.size();
    return true;
}

}  // namespace velm

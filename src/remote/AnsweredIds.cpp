#include "remote/AnsweredIds.h"

#include <sodium.h>

#include <array>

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
// A full file of the longest ids (128 bytes, 171 Base64 characters) and its first line fit.
constexpr std::size_t kMaxFileBytes = (AnsweredIds::kFileIds + 1) * 176;

// The file's first line names its room by a hash, so the room itself is not copied into another file.
std::string headerFor(std::string_view room) {
    std::array<unsigned char, 16> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(room.data()), room.size(),
                       nullptr, 0);
    return "velmoria relay answers " + relay::base64url(digest.data(), digest.size()) + "\n";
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
    idsInFile_ = 0;
    file_ = file;
    if (file_.empty()) return;
    header_ = headerFor(room);
    const FileContent content = readRegularFile(file_, kMaxFileBytes);
    if (content.ok() && std::string_view(content.bytes).starts_with(header_)) {
        std::string_view rest = std::string_view(content.bytes).substr(header_.size());
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            ++idsInFile_;
            if (std::optional<std::string> id = relay::base64urlDecode(line); id && !id->empty()) remember(std::move(*id));
        }
    }
    // Another room's list, a damaged or an oversized file: written anew with what is kept.
    if (!content.ok() || idsInFile_ > kFileIds || !std::string_view(content.bytes).starts_with(header_)) {
        if (!rewrite()) warnOnce();
        return;
    }
    fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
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
    const std::string line = relay::base64url(id) + "\n";
    if (fd_ >= 0 && idsInFile_ < kFileIds && ::write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
        ++idsInFile_;
        return true;
    }
    if (rewrite()) return true;
    warnOnce();
    return false;
}

void AnsweredIds::warnOnce() {
    if (!warned_) log::warn("Fernsteuerung übers Internet: {} nicht schreibbar", file_.string());
    warned_ = true;
}

// The file afresh with the ids kept now, then open for appending.
bool AnsweredIds::rewrite() {
    closeFile();
    std::string text = header_;
    for (const std::string& id : order_) text += relay::base64url(id) + "\n";
    if (!replacePrivateFile(file_, text)) return false;
    idsInFile_ = order_.size();
    fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    return fd_ >= 0;
}

}  // namespace velm

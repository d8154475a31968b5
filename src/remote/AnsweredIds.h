// The request ids the relay worker has answered in one room, the newest 10,000 of them. A request
// that someone captured on its way through the relay and sends again is then never carried out a
// second time: with a file, not even after a restart of the program. A new room starts a new list.
// Every line of the file carries a check, so a damaged line costs that line alone and is noticed;
// when ids were lost that way (or the file could not be read) the list says it is incomplete, in the
// file as well, until the room changes. Worker thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

namespace velm {

class AnsweredIds {
public:
    static constexpr std::size_t kKept = 10000;
    // The file is written anew with the newest kKept before it holds more lines or bytes than these.
    static constexpr std::size_t kFileLines = kKept + kKept / 4;
    static constexpr std::size_t kMaxFileBytes = 2 * 1024 * 1024;

    AnsweredIds() = default;  // in memory only
    AnsweredIds(const AnsweredIds&) = delete;
    AnsweredIds& operator=(const AnsweredIds&) = delete;
    ~AnsweredIds();

    // Takes the list of `room` from `file` (mode 0600; a symbolic link is written through to its
    // target). A missing file, or one of another room, starts an empty list there; a damaged,
    // unreadable or emptied one keeps what can be read and makes the list incomplete. An oversized
    // one keeps its newest ids. Each problem is logged once. An empty path keeps the list in memory.
    void open(const std::filesystem::path& file, std::string_view room);

    bool contains(const std::string& id) const;
    // Notes an answered id, in the file first when there is one; false when the file could not take
    // it (the id is still noted in memory).
    bool add(const std::string& id);

    // Whether every id answered before in this room is known: false when some were lost, and then
    // only a request that was surely made after open may run.
    bool complete() const { return complete_; }
    std::size_t size() const { return order_.size(); }

private:
    void remember(std::string id);
    void readFile();
    bool append(const std::string& line);
    bool rewrite();
    void closeFile();
    void warnNotWritable(int error);

    std::filesystem::path file_;
    std::string room_;                     // the room's hash as the header names it
    std::deque<std::string> order_;        // oldest first
    std::unordered_set<std::string> ids_;
    std::size_t linesInFile_ = 0;
    int fd_ = -1;
    bool complete_ = true;
    bool warnedWrite_ = false;
    std::chrono::steady_clock::time_point nextRewrite_{};  // after a failed rewrite, not before this
};

}  // namespace velm

// The request ids the relay worker has answered in one room, the newest 10,000 of them. A request
// that someone captured on its way through the relay and sends again is then never carried out a
// second time: with a file, not even after a restart of the program. A new room starts a new list.
// Worker thread only.
#pragma once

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
    // The file may grow to this many ids before it is written anew with the newest kKept.
    static constexpr std::size_t kFileIds = 2 * kKept;

    AnsweredIds() = default;  // in memory only
    AnsweredIds(const AnsweredIds&) = delete;
    AnsweredIds& operator=(const AnsweredIds&) = delete;
    ~AnsweredIds();

    // Takes the list of `room` from `file` (mode 0600); a missing or unreadable file, or one of another
    // room, starts an empty list there. An empty path keeps the list in memory only.
    void open(const std::filesystem::path& file, std::string_view room);

    bool contains(const std::string& id) const;
    // Notes an answered id, in the file first when there is one; false when the file could not take
    // it (the id is still noted in memory).
    bool add(const std::string& id);

    std::size_t size() const { return order_.size(); }

private:
    void remember(std::string id);
    bool rewrite();
    void closeFile();
    void warnOnce();

    std::filesystem::path file_;
    std::string header_;
    std::deque<std::string> order_;  // oldest first
    std::unordered_set<std::string> ids_;
    std::size_t idsInFile_ = 0;
    int fd_ = -1;
    bool warned_ = false;
};

}  // namespace velm

// The favourites view's lists: its filters, the four stable orders, the groups and the country and
// genre entries, as tables of cases.
#include <gtest/gtest.h>

#include "librarywindow/RadioPage.h"

namespace velm {
namespace {

// The address is built from the name, so stations with different names also differ in address. A
// play count and last-played time of 0 stand for a station never heard.
Station station(std::string name, std::string group = "", std::string country = "", std::string tags = "",
                int plays = 0, double last = 0) {
    Station s;
    s.name = std::move(name);
    s.url = "http://127.0.0.1/" + s.name;
    s.group = std::move(group);
    s.countryCode = std::move(country);
    s.tags = std::move(tags);
    s.playCount = plays;
    s.lastPlayed = last;
    return s;
}

// Reduces a list to its names in list order, so one comparison checks both which stations are left
// and how they are ordered.
std::vector<std::string> names(const std::vector<Station>& list) {
    std::vector<std::string> out;
    for (const Station& s : list) out.push_back(s.name);
    return out;
}

using Names = std::vector<std::string>;

// The entries are chosen to collide: Jazz and jazz differ only in case and share a play count of
// 3, the groups A and a differ only in case, and the tags have a space after one comma and before
// another.
const std::vector<Station> kFavourites = {
    station("Jazz", "b", "DE", "Jazz, smooth", 3, 30),
    station("abc", "A", "XX", "rock", 0, 0),
    station("ABD", "a", "", "", 12, 50),
    station("jazz", "", "AT", "jazz", 3, 10),
    station("Ärger", "Jazz-Sender", "DE", "Rock ,punk", 1, 20),
};

TEST(RadioPage, FiltersKeepListOrder) {
    struct Case {
        FavouriteFilter filter;
        Names expected;
    };
    // An empty field leaves its criterion open, and the filled ones must all match. Group A yields
    // abc but not ABD, whose group is a, while the genre jazz also finds the tag Jazz.
    const Case cases[] = {
        {{}, {"Jazz", "abc", "ABD", "jazz", "Ärger"}},
        {{"A", "", "", ""}, {"abc"}},
        {{"", "DE", "", ""}, {"Jazz", "Ärger"}},
        {{"", "", "jazz", ""}, {"Jazz", "jazz"}},
        {{"", "", "rock", ""}, {"abc", "Ärger"}},
        {{"", "", "", "jazz"}, {"Jazz", "jazz", "Ärger"}},  // Ärger by its group Jazz-Sender
        {{"", "", "", "ä"}, {}},                          // only ASCII letters are folded
        {{"b", "DE", "smooth", "jaz"}, {"Jazz"}},
        {{"gone", "", "", ""}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(filterFavourites(kFavourites, c.filter)), c.expected)
            << c.filter.group << "|" << c.filter.country << "|" << c.filter.genre << "|" << c.filter.search;
    }
}

TEST(RadioPage, OrdersAreStable) {
    const std::pair<int, Names> cases[] = {
        {0, {"Jazz", "abc", "ABD", "jazz", "Ärger"}},
        {1, {"abc", "ABD", "Jazz", "jazz", "Ärger"}},  // abc before ABD; Jazz and jazz keep their order
        {2, {"ABD", "Jazz", "Ärger", "jazz", "abc"}},  // never heard last
        {3, {"ABD", "Jazz", "jazz", "Ärger", "abc"}},  // equal counts keep their order
    };
    for (const auto& [order, expected] : cases) {
        // orderStations sorts in place, so each case starts from a fresh copy; otherwise ties
        // would keep the order left by the previous case.
        std::vector<Station> list = kFavourites;
        orderStations(list, order);
        EXPECT_EQ(names(list), expected) << order;
    }
}

TEST(RadioPage, GroupsCountriesAndGenres) {
    std::vector<Station> groups = {station("1", "b"), station("2", "A"), station("3", "a"), station("4"),
                                   station("5", "A")};
    // The repeated A is listed once, A and a stay separate, and station 4 without a group adds no
    // entry.
    EXPECT_EQ(favouriteGroups(groups), (Names{"A", "a", "b"}));

    const std::vector<DirectoryEntry> known = {{"AT", "Österreich", 0}, {"DE", "Deutschland", 0}};
    // The entries are ordered by shown name, not by code, or AT would come first. ABD has no
    // country code and is not counted, which leaves three entries.
    const std::vector<DirectoryEntry> countries = favouriteCountries(kFavourites, known);
    ASSERT_EQ(countries.size(), 3u);
    EXPECT_EQ(countries[0].name, "Deutschland");
    EXPECT_EQ(countries[0].count, 2);
    EXPECT_EQ(countries[1].code, "XX");  // unknown to the directory: shown as the code
    EXPECT_EQ(countries[1].name, "XX");
    EXPECT_EQ(countries[2].name, "Österreich");

    // Tags are split at commas, trimmed and folded to lower case before counting: "rock" and "Rock
    // ,punk" give rock 2 and punk 1. The order is alphabetical, not by count.
    const std::vector<DirectoryEntry> genres = favouriteGenres(kFavourites);
    std::vector<std::pair<std::string, int>> got;
    for (const DirectoryEntry& e : genres) got.emplace_back(e.code, e.count);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"jazz", 2}, {"punk", 1}, {"rock", 2}, {"smooth", 1}}));
}

}  // namespace
}  // namespace velm

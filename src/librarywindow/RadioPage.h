// The lists behind the favourites view: its filters, orders and the country and genre entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "radio/RadioDirectory.h"
#include "radio/Station.h"

namespace velm {

struct FavouriteFilter {
    std::string group;    // empty = every group
    std::string country;  // empty = every country
    std::string genre;    // a tag; empty = every genre
    std::string search;   // lower-case ASCII; empty = no search

    bool operator==(const FavouriteFilter&) const = default;
};

// The favourites passing every filter, in list order.
std::vector<Station> filterFavourites(const std::vector<Station>& favourites, const FavouriteFilter& filter);
// Stable orders: 0 own order, 1 name (ASCII folded), 2 last heard first, 3 most heard first.
void orderStations(std::vector<Station>& stations, int order);
// One entry per country code of the favourites, named from `known` or as the code, sorted by name.
std::vector<DirectoryEntry> favouriteCountries(const std::vector<Station>& favourites,
                                               const std::vector<DirectoryEntry>& known);
// One entry per tag of the favourites with its count, sorted by tag.
std::vector<DirectoryEntry> favouriteGenres(const std::vector<Station>& favourites);
// The distinct non-empty groups, sorted byte by byte.
std::vector<std::string> favouriteGroups(const std::vector<Station>& favourites);

// The favourites view's lists, kept between frames: building them on thousands of favourites costs
// milliseconds, comparing their inputs a fraction of that. The favourites are compared whole, so a
// change made anywhere, through the controller or not, shows in the next frame.
struct FavouriteLists {
    std::vector<DirectoryEntry> countries;
    std::vector<DirectoryEntry> genres;
    std::vector<Station> shown;  // the filtered favourites in the chosen order

    // Rebuilds the lists when the favourites, the filter, the order or the directory's lists differ
    // from the last build's; true when it rebuilt.
    bool update(const std::vector<Station>& favourites, const FavouriteFilter& filter, int order,
                const RadioDirectory& directory);

private:
    bool built = false;
    std::vector<Station> builtFrom;
    FavouriteFilter builtFilter;
    int builtOrder = 0;
    std::uint64_t builtDirectory = 0;
};

}  // namespace velm

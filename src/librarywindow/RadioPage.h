// The lists behind the favourites view: its filters, orders and the country and genre entries.
#pragma once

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

}  // namespace velm

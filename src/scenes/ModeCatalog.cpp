/*
 * Keeps the mode and category tables as compile-time constants and answers lookups and steps over
 * them. An id becomes a menu position through an inverse table, the step is made in positions, and
 * the row found there gives the id back. Static assertions check the rows while compiling, so the
 * code at run time can rely on unique ids and unbroken category blocks. A category step searches
 * the mode table itself for the first row of its target.
 */
#include "scenes/ModeCatalog.h"

#include <cstddef>

namespace velm {

// The extern declarations in the header give these constants external linkage; a constexpr
// variable without one would be private to this translation unit.
constexpr std::array<CategoryInfo, kCategoryCount> kCategories{{
    {0, "Spektrum"},
    {1, "Partikel"},
    {2, "Kosmos"},
    {3, "Landschaften"},
    {4, "Natur & Meer"},
    {5, "Mathe & Abstrakt"},
    {6, "Fraktale"},
    {7, "Sci-Fi & Retro"},
}};

// Rows in menu order. Columns: id, category, name, tagline, afterglow, stars, shader.
constexpr std::array<ModeInfo, kModeCount> kModes{{
    {0, 0, "Neon-Spektrum", "Balken mit Spiegelung", 0.6f, true, nullptr},
    {1, 0, "Velm", "Leuchtender Ring", 0.8f, true, "shaders/velm.frag"},
    {2, 0, "Welle", "Oszilloskop", 0.35f, true, nullptr},
    {39, 0, "Oszilloskop-Kunst", "Links ist X, rechts ist Y – Bilder aus Ton", 0.75f, false, nullptr},
    {31, 1, "Metamorphose", "Eine Million Lichtpunkte formen Figuren", 0.3f, false, nullptr},
    {7, 1, "Strömung", "Partikel wie Tinte", 1, false, nullptr},
    {8, 1, "Feuerwerk", "Explosionen im Takt", 0.8f, false, nullptr},
    {10, 1, "Pulsar", "Partikel an Federn", 0.7f, true, nullptr},
    {22, 1, "Schwarm", "Glühwürmchen wie Stare", 0.7f, false, nullptr},
    {33, 1, "Rauschkugel", "Ein Kraftfeld aus Rauschen formt die Kugel", 0.25f, false, nullptr},
    {5, 2, "Galaxie", "Sterne im Takt", 1, false, nullptr},
    {20, 2, "Singularität", "Schwarzes Loch mit Lichtablenkung", 0, false, nullptr},
    {23, 2, "Wirbel", "Strudel aus Licht", 0.6f, false, nullptr},
    {24, 2, "Gammablitz", "Ein Stern schießt Strahlen", 0.5f, true, nullptr},
    {25, 2, "Sternschnuppen", "Meteorschauer im Takt", 0.6f, false, nullptr},
    {36, 2, "Planetarium", "Sternbilder leuchten mit der Musik", 0, false, "shaders/planetarium.frag"},
    {3, 3, "Horizont", "Synthwave-Landschaft", 0, false, nullptr},
    {4, 3, "Tunnel", "Flug durch eine Röhre aus Licht", 0.25f, true, nullptr},
    {11, 3, "Voxel-Flug", "Durch die Schlucht", 0, false, nullptr},
    {45, 3, "Wolkenflug", "Durch die Wolken in den Sonnenaufgang", 0, false, "shaders/clouds.frag"},
    {48, 3, "Terrain", "Das Spektrum als wandernde Landschaft – mit dem Cover darauf", 0, true, nullptr},
    {19, 4, "Polarlicht", "Leuchtende Vorhänge am Himmel", 0, false, "shaders/aurora.frag"},
    {21, 4, "Wasser", "Ozean im Abendlicht", 0, false, "shaders/water.frag"},
    {35, 4, "Kymatik", "Schockwellen in glühender Flüssigkeit", 0, false, nullptr},
    {29, 4, "Medusa", "Leuchtende Quallen", 0, false, nullptr},
    {38, 4, "Tintentropfen", "Kicks schießen Farbe ins Wasser", 0, false, nullptr},
    {41, 4, "Schleimpilz", "Eine Million Zellen bauen leuchtende Netze", 0, false, nullptr},
    {42, 4, "Turing-Muster", "Korallen und Fellmuster wachsen mit der Musik", 0, false, nullptr},
    {47, 4, "Sonnenblume", "Tausende Samen, jeder hört auf seinen Ton", 0.3f, false, nullptr},
    {49, 4, "Regenteich", "Tropfen im Takt, das Cover schimmert vom Grund", 0, false, nullptr},
    {50, 4, "Lagerfeuer", "Ein Feuer im nächtlichen Wald, das mit der Musik atmet", 0, false, "shaders/campfire.frag"},
    {51, 4, "Lichtblüte", "Blüte aus Licht – ein Aufbau schließt sie, der Drop reißt sie auf", 0, false, nullptr},
    {30, 5, "Fluid", "Echte Strömungssimulation", 0, false, nullptr},
    {17, 5, "Plasma", "Fließende Farbfelder", 0.3f, false, "shaders/plasma.frag"},
    {6, 5, "Nebel", "Fließende Farben", 0.5f, true, "shaders/nebula.frag"},
    {9, 5, "Attraktor", "Chaos in 3D", 0.6f, false, nullptr},
    {26, 5, "Hopf-Faserung", "Verkettete Ringe aus 4D", 0.5f, false, nullptr},
    {32, 5, "Bézier-Kurven", "Tanzende Kurven mit Nachbildern", 0.4f, false, nullptr},
    {27, 5, "Lichtbänder", "Seide, die sich erinnert", 0.6f, false, nullptr},
    {40, 5, "Ferrofluid", "Der Bass stellt die Stacheln auf", 0, false, "shaders/ferrofluid.frag"},
    {46, 5, "Cover-Kaleidoskop", "Das Cover im Spiegelkabinett", 0, false, "shaders/kaleidoscope.frag"},
    {12, 6, "Mandelbulb", "Lebendes 3D-Fraktal", 0, false, nullptr},
    {13, 6, "Quaternion-Julia", "Schnitt durch ein 4D-Fraktal", 0, false, "shaders/julia4d.frag"},
    {14, 6, "Menger-Flug", "Endlose Fraktal-Gänge", 0, false, "shaders/menger_flight.frag"},
    {34, 6, "Mandelbox-Flug", "Der Bass faltet den Raum", 0, false, "shaders/mandelbox_flight.frag"},
    {15, 6, "Apollonius-Höhlen", "Koralle aus Kugeln", 0, false, "shaders/apollonian.frag"},
    {16, 6, "Fraktal-Flamme", "Chaos-Spiel mit Partikeln", 0.85f, false, nullptr},
    {18, 7, "Jarvis", "Holografisches HUD", 0.4f, false, "shaders/jarvis.frag"},
    {28, 7, "Mäusekino", "Hi-Fi-Anzeige der 80er", 0.3f, false, "shaders/hifi.frag"},
    {37, 7, "Lichtorgel 1975", "Spiegelkugel, Lichtkegel und LED-Tanzfläche", 0, false, "shaders/disco.frag"},
    {43, 7, "Plasmakugel", "Blitze tasten im Takt nach dem Glas", 0.35f, false, "shaders/plasmaball.frag"},
    {44, 7, "Lavalampe", "Warmes Wachs steigt mit dem Bass", 0, false, "shaders/lavalamp.frag"},
}};

namespace {

// Menu position of every id, the inverse of the id column; -1 marks an id no row bears, which the
// checks below rule out.
constexpr std::array<int, kModeCount> kMenuPosition = [] {
    std::array<int, kModeCount> positions{};
    positions.fill(-1);
    // The row with id 39 stands fourth, so positions[39] becomes 3. Were an id borne twice, the
    // later row would win here.
    for (std::size_t pos = 0; pos < kModes.size(); ++pos) {
        const int id = kModes[pos].id;
        // The range test keeps a wrong id from indexing outside the array during constant
        // evaluation, so the build stops at the assertion below with its message.
        if (id >= 0 && id < kModeCount) {
            positions[static_cast<std::size_t>(id)] = static_cast<int>(pos);
        }
    }
    return positions;
}();

// There are as many rows as ids, so ids that are in range and not repeated leave no id missing;
// gaps need no search of their own.
constexpr bool everyIdOnce() {
    std::array<int, kModeCount> seen{};
    for (const ModeInfo& mode : kModes) {
        // The range tests must come first because they make the index valid. The post-increment
        // yields the count before this row: 0 at the first meeting, 1 at a repeat.
        if (mode.id < 0 || mode.id >= kModeCount || seen[static_cast<std::size_t>(mode.id)]++ != 0) {
            return false;
        }
    }
    return true;
}

// Accepts the same category or the next higher one from row to row, so 0, 0, 1 passes while 0, 2
// and 1, 0 fail.
constexpr bool categoriesContiguousInOrder() {
    int previous = 0;
    for (const ModeInfo& mode : kModes) {
        if (mode.category != previous && mode.category != previous + 1) {
            return false;
        }
        previous = mode.category;
    }
    // The loop alone would accept a table that starts with category 1 or ends before the last
    // category, so both ends are tested here.
    return kModes.front().category == 0 && previous == kCategoryCount - 1;
}

static_assert(everyIdOnce(), "every mode id 0..51 is borne by exactly one row");
static_assert(kModes[0].id == 0, "unknown ids fall back to row 0, which must be mode 0");
static_assert(categoriesContiguousInOrder(), "categories follow each other in order, none empty");

// First menu position of a category, or -1 when it has no rows.
int firstPositionOf(int category) {
    // Since a category's rows are contiguous, the first hit is the start of its whole block.
    // Category 2 gives 10, after the four rows of category 0 and the six of category 1.
    for (std::size_t pos = 0; pos < kModes.size(); ++pos) {
        if (kModes[pos].category == category) {
            return static_cast<int>(pos);
        }
    }
    return -1;
}

int menuPosition(int id) {
    // Id 0 leaves here too, with the same result as the table, because row 0 bears it. Ids such as
    // -1 or 52 also give 0, which keeps the index below in range.
    if (id < 1 || id >= kModeCount) {
        return 0;
    }
    return kMenuPosition[static_cast<std::size_t>(id)];
}

}  // namespace

// The reference points into the constant table, so it stays valid for the whole run.
const ModeInfo& modeInfo(int id) {
    return kModes[static_cast<std::size_t>(menuPosition(id))];
}

int stepMode(int mode, int dir) {
    // Reducing dir first keeps the sum within -51..102, so even a huge dir cannot overflow. The
    // remainder takes the sign of the dividend, hence the correction below: position 0 with dir -1
    // gives -1, then 51, the last row, whose id is 44.
    int next = (menuPosition(mode) + dir % kModeCount) % kModeCount;
    if (next < 0) {
        next += kModeCount;
    }
    return kModes[static_cast<std::size_t>(next)].id;
}

int stepCategory(int mode, int dir) {
    const unsigned category = static_cast<unsigned>(modeInfo(mode).category);
    const unsigned count = static_cast<unsigned>(kCategoryCount);
    // Unsigned arithmetic wraps like the two's-complement sum whose low three bits pick the
    // category (2^32 is a multiple of 8); the eighth try is the mode's own category.
    for (unsigned k = 1; k <= count; ++k) {
        // From category 0 with dir -1 the first try is 2^32 - 1, whose remainder by 8 is 7, the
        // last category. Multiplying by k would carry the search past an empty category in the
        // same direction; dir 0 gives the first mode of the current category.
        const int target = static_cast<int>((category + k * static_cast<unsigned>(dir)) % count);
        const int pos = firstPositionOf(target);
        if (pos >= 0) {
            return kModes[static_cast<std::size_t>(pos)].id;
        }
    }
    return mode;
}

}  // namespace velm

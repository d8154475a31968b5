// The mode catalogue: its invariants, a sample of rows, the id lookup and the stepping tables.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "core/I18nTable.h"
#include "scenes/ModeCatalog.h"

namespace velm {
namespace {

// A set insert reports false for an id it already holds, so a duplicate fails at the row that
// repeats it. Distinct ids between 0 and kModeCount - 1, 52 of them, leave no gap when the count
// is 52.
TEST(ModeCatalog, IdsAreUniqueAndCoverTheRange) {
    std::set<int> ids;
    for (const ModeInfo& mode : kModes) {
        EXPECT_GE(mode.id, 0);
        EXPECT_LT(mode.id, kModeCount);
        EXPECT_TRUE(ids.insert(mode.id).second) << "id " << mode.id << " twice";
    }
    EXPECT_EQ(ids.size(), 52u);
    // The lookup of unknown ids compares with kModes[0] and the stepping tests treat such ids as
    // id 0, so both agree only while id 0 holds the first row.
    EXPECT_EQ(kModes[0].id, 0);
}

// Starting at 0, ending at 7 and moving by 0 or 1 between neighbours, the category can neither
// skip a value nor return to an earlier one.
TEST(ModeCatalog, CategoriesAreContiguousAndInOrder) {
    // An assertion, because the loop below indexes the array and a wrong size has to end the test
    // first.
    ASSERT_EQ(kCategories.size(), 8u);
    for (int c = 0; c < kCategoryCount; ++c) {
        EXPECT_EQ(kCategories[static_cast<size_t>(c)].id, c);
    }
    EXPECT_EQ(kModes.front().category, 0);
    EXPECT_EQ(kModes.back().category, 7);
    // Filled from position 1 on, so category 0 is counted through its second row; with a single
    // row there the size would be 7.
    std::set<int> seen;
    for (size_t pos = 1; pos < kModes.size(); ++pos) {
        const int step = kModes[pos].category - kModes[pos - 1].category;
        EXPECT_TRUE(step == 0 || step == 1) << "menu position " << pos;
        seen.insert(kModes[pos].category);
    }
    EXPECT_EQ(seen.size(), 8u);
}

// The totals are exact, so adding or removing a shader mode or a starred mode means changing 19 or
// 8 here.
TEST(ModeCatalog, ShaderAndStarCounts) {
    int shaders = 0;
    int stars = 0;
    for (const ModeInfo& mode : kModes) {
        if (mode.shader != nullptr) {
            ++shaders;
            // Built only inside the null check, since a string_view must not be constructed from a
            // null pointer.
            const std::string_view path = mode.shader;
            EXPECT_TRUE(path.starts_with("shaders/") && path.ends_with(".frag")) << path;
        }
        stars += mode.stars ? 1 : 0;
        EXPECT_GT(std::strlen(mode.name), 0u);
        EXPECT_GT(std::strlen(mode.tagline), 0u);
        EXPECT_GE(mode.afterglow, 0.0f);
        EXPECT_LE(mode.afterglow, 1.0f);
    }
    EXPECT_EQ(shaders, 19);
    EXPECT_EQ(stars, 8);
}

// pos is the index into kModes, which differs from the id: position 3 holds id 39.
struct RowCase {
    int pos;
    int id;
    int category;
    const char* name;
    const char* tagline;
    float afterglow;
    bool stars;
    const char* shader;  // null: drawn another way
};

TEST(ModeCatalog, SampleRowsHoldTheirFields) {
    const RowCase cases[] = {
        {0, 0, 0, "Neon-Spektrum", "Balken mit Spiegelung", 0.6f, true, nullptr},
        {3, 39, 0, "Oszilloskop-Kunst", "Links ist X, rechts ist Y – Bilder aus Ton", 0.75f, false, nullptr},
        {5, 7, 1, "Strömung", "Partikel wie Tinte", 1.0f, false, nullptr},
        {15, 36, 2, "Planetarium", "Sternbilder leuchten mit der Musik", 0.0f, false,
         "shaders/planetarium.frag"},
        {20, 48, 3, "Terrain", "Das Spektrum als wandernde Landschaft – mit dem Cover darauf", 0.0f, true,
         nullptr},
        {34, 6, 5, "Nebel", "Fließende Farben", 0.5f, true, "shaders/nebula.frag"},
        {37, 32, 5, "Bézier-Kurven", "Tanzende Kurven mit Nachbildern", 0.4f, false, nullptr},
        {46, 16, 6, "Fraktal-Flamme", "Chaos-Spiel mit Partikeln", 0.85f, false, nullptr},
        {51, 44, 7, "Lavalampe", "Warmes Wachs steigt mit dem Bass", 0.0f, false, "shaders/lavalamp.frag"},
    };
    for (const RowCase& c : cases) {
        // Adds the menu position to the message of a failure in this pass, as the checks below do
        // not print it.
        SCOPED_TRACE(c.pos);
        const ModeInfo& row = kModes[static_cast<size_t>(c.pos)];
        EXPECT_EQ(row.id, c.id);
        EXPECT_EQ(row.category, c.category);
        EXPECT_STREQ(row.name, c.name);
        EXPECT_STREQ(row.tagline, c.tagline);
        EXPECT_FLOAT_EQ(row.afterglow, c.afterglow);
        EXPECT_EQ(row.stars, c.stars);
        if (c.shader == nullptr) {
            EXPECT_EQ(row.shader, nullptr);
        } else {
            EXPECT_STREQ(row.shader, c.shader);
        }
    }
}

TEST(ModeCatalog, CategoryNames) {
    // Indexed by category id, so the order matters and a ninth category needs a ninth name.
    const char* names[] = {"Spektrum", "Partikel",         "Kosmos",   "Landschaften",
                           "Natur & Meer", "Mathe & Abstrakt", "Fraktale", "Sci-Fi & Retro"};
    for (int c = 0; c < kCategoryCount; ++c) {
        EXPECT_STREQ(kCategories[static_cast<size_t>(c)].name, names[c]);
    }
}

TEST(ModeCatalog, EveryShownTextHasAnEnglishRow) {
    // Views compare by their characters, not their addresses, so a text must match its German key
    // byte for byte, umlauts and dashes included.
    std::set<std::string_view> german;
    for (const i18n::Pair& pair : i18n::englishPairs()) {
        german.insert(pair.german);
    }
    for (const ModeInfo& mode : kModes) {
        EXPECT_TRUE(german.contains(mode.name)) << mode.name;
        EXPECT_TRUE(german.contains(mode.tagline)) << mode.tagline;
    }
    for (const CategoryInfo& category : kCategories) {
        EXPECT_TRUE(german.contains(category.name)) << category.name;
    }
}

TEST(ModeInfoLookup, EveryIdFindsItsOwnRow) {
    for (const ModeInfo& mode : kModes) {
        // Comparing addresses demands a reference into kModes itself; a copy with equal fields
        // would fail.
        EXPECT_EQ(&modeInfo(mode.id), &mode) << mode.id;
    }
}

TEST(ModeInfoLookup, UnknownIdsFallBackToRowZero) {
    // 52 is the first id past the range and -1 the last before it; the int limits cover the
    // extremes.
    for (int id : {-1, -3, 52, 77, INT_MIN, INT_MAX}) {
        EXPECT_EQ(&modeInfo(id), &kModes[0]) << id;
    }
    EXPECT_STREQ(modeInfo(52).name, "Neon-Spektrum");
}

// mode and expected are ids, not menu positions, and dir is a signed number of steps. Both
// stepping tables use this type.
struct StepCase {
    int mode;
    int dir;
    int expected;
};

TEST(StepMode, FollowsMenuOrderAcrossCategoriesAndWraps) {
    const StepCase cases[] = {
        {1, +1, 2},    {2, +1, 39},  {39, +1, 31},  // into category 1
        {31, -1, 39},  {33, +1, 5},  {5, -1, 33},   // particles to cosmos and back
        {16, +1, 18},  {18, -1, 16},                // fractals to sci-fi
        {44, +1, 0},   {0, -1, 44},                 // wrap-around at both ends
        {77, +1, 1},   {-3, +1, 1},  {77, -1, 44},  // unknown ids step as id 0
    };
    for (const StepCase& c : cases) {
        EXPECT_EQ(stepMode(c.mode, c.dir), c.expected) << c.mode << " by " << c.dir;
    }
}

// The id is recorded before each step, so the walk covers its start. A shorter cycle would leave
// fewer than 52 ids in the set, and a step that backward does not undo fails at once.
TEST(StepMode, ForwardVisitsEveryModeOnceAndBackwardUndoesIt) {
    std::set<int> visited;
    int mode = 0;
    for (int i = 0; i < kModeCount; ++i) {
        visited.insert(mode);
        const int next = stepMode(mode, +1);
        EXPECT_EQ(stepMode(next, -1), mode);
        mode = next;
    }
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(visited.size(), 52u);
}

// -52 * 3 - 1 is three full laps and one step back, from position 0 to position 51, which holds id
// 44. The remainder keeps the sign of the dividend: INT_MAX % 52 is 23 and INT_MIN % 52 is -24, so
// the last line expects the mode 24 places before id 44.
TEST(StepMode, LargeStepsWrapWithoutOverflow) {
    EXPECT_EQ(stepMode(0, 52), 0);
    EXPECT_EQ(stepMode(0, -52 * 3 - 1), 44);
    EXPECT_EQ(stepMode(0, INT_MAX), stepMode(0, INT_MAX % 52));
    EXPECT_EQ(stepMode(44, INT_MIN), stepMode(44, INT_MIN % 52));
}

// Stepping back also lands on a category's first mode, not its last: from 39 in category 0, -1
// wraps to category 7 and gives 18, while the menu ends with 44.
TEST(StepCategory, LandsOnTheFirstModeOfTheNeighbourCategory) {
    const StepCase cases[] = {
        {0, +1, 31},   {0, -1, 18},   // from the first category, both ways
        {44, +1, 0},   {18, +1, 0},   // the last category wraps to the first
        {21, +1, 30},  {21, -1, 3},   // from a mode that is not its category's first row
        {39, -1, 18},  {31, -1, 0},   //
        {77, +1, 31},  {-3, -1, 18},  // unknown ids count as category 0
    };
    for (const StepCase& c : cases) {
        EXPECT_EQ(stepCategory(c.mode, c.dir), c.expected) << c.mode << " by " << c.dir;
    }
}

TEST(StepCategory, EightStepsVisitEveryCategory) {
    std::set<int> categories;
    int mode = 0;
    for (int i = 0; i < kCategoryCount; ++i) {
        mode = stepCategory(mode, +1);
        // Recorded after the step, so the order is 1 to 7 and then 0; category 0 enters only with
        // the eighth step, which also brings the mode back to id 0.
        categories.insert(modeInfo(mode).category);
    }
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(categories.size(), 8u);
}

}  // namespace
}  // namespace velm

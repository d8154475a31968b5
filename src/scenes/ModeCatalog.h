// The single list of the 52 visual modes in their 8 categories, in menu order, and the stepping
// through it. Constant data and pure functions: nothing is allocated, nothing has state.
#pragma once

#include <array>

namespace velm {

inline constexpr int kModeCount = 52;
inline constexpr int kCategoryCount = 8;

// One mode. The id is persistent (settings, command line, thumbnail "thumbs/%02d.jpg"); the row's
// place in kModes is its menu position, which is not the id order.
struct ModeInfo {
    int id = 0;                     // 0..51, unique
    int category = 0;               // index into kCategories
    const char* name = "";          // German; shown through i18n::tr
    const char* tagline = "";       // German one-liner for the mode menu; through i18n::tr
    float afterglow = 0;            // strength of the trail pass, 0 = none
    bool stars = false;             // star particles may be drawn over the mode
    const char* shader = nullptr;   // resource path of its full-screen fragment shader, or null
};

struct CategoryInfo {
    int id = 0;             // 0..7, equal to the index
    const char* name = "";  // German; shown through i18n::tr
};

// Menu order: category by category (0..7), each category's rows contiguous.
extern const std::array<ModeInfo, kModeCount> kModes;
extern const std::array<CategoryInfo, kCategoryCount> kCategories;

// The row of a mode id. Any id outside 1..51 gives row 0 ("Neon-Spektrum"): every reader draws,
// names and steps an unknown id as mode 0.
const ModeInfo& modeInfo(int id);

// The id that lies dir menu places after `mode`, wrapping around (callers pass +1 or -1).
int stepMode(int mode, int dir);

// The id of the first mode (menu order) of the category dir places after the mode's category,
// wrapping around the 8 categories (callers pass +1 or -1).
int stepCategory(int mode, int dir);

}  // namespace velm

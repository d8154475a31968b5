// The vector icons stay inside their box at every size, and the shared buttons report clicks that
// arrive through ImGui's input queue (press and release in different frames).
#include "ImGuiFrame.h"

#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace velm::ui {
namespace {

// Vertices added to the window's draw list by `draw`, checked against a box around `center`.
struct Drawn {
    int vertices = 0;
    float farthest = 0;  // largest distance of a vertex from the centre along x or y
};

Drawn measure(ImVec2 center, const std::function<void(ImDrawList*)>& draw) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The window's list may already hold vertices, so only those added after this point are
    // measured.
    const int before = list->VtxBuffer.Size;
    draw(list);
    Drawn drawn;
    drawn.vertices = list->VtxBuffer.Size - before;
    for (int i = before; i < list->VtxBuffer.Size; ++i) {
        const ImVec2 p = list->VtxBuffer[i].pos;
        // Distance is taken per axis, which tests against a square box and not a circle. It stays
        // 0 when nothing was drawn.
        drawn.farthest = std::max({drawn.farthest, std::abs(p.x - center.x), std::abs(p.y - center.y)});
    }
    return drawn;
}

TEST(IconsTest, EveryIconDrawsInsideItsBoxAtEverySize) {
    test::ImGuiFrame gui;
    gui.frame([] {
        const ImVec2 center{400, 300};
        for (float size : {8.0f, 24.0f, 96.0f}) {
            // The stroke does not grow with the icon, so its allowance of 2.5 * 1.5 + 1 = 4.75 is
            // constant: the limits are 8.75, 16.75 and 52.75 for the three sizes.
            const float thickness = 1.5f;
            // Strokes reach past the outline: the mitred joins of the sharpest corners (the pulse's
            // peaks, the star's points) by up to 2.5 widths, plus a pixel of anti-aliasing fringe.
            const float limit = size / 2 + 2.5f * thickness + 1;
            // Walks the ids by number, so the icons must be numbered from 0 to kIconCount - 1
            // without gaps.
            for (int id = 0; id < kIconCount; ++id) {
                const Drawn drawn = measure(center, [&](ImDrawList* list) {
                    drawIcon(list, static_cast<Icon>(id), center, size, IM_COL32_WHITE, thickness);
                });
                // Needed beside the limit below, which an icon that draws nothing would meet with
                // a distance of 0.
                EXPECT_GT(drawn.vertices, 0) << "icon " << id << " size " << size;
                EXPECT_LE(drawn.farthest, limit) << "icon " << id << " size " << size;
            }
        }
    });
}

TEST(IconsTest, UnknownIdsTransparentColoursAndNoListDrawNothing) {
    test::ImGuiFrame gui;
    gui.frame([] {
        const ImVec2 center{100, 100};
        // The first id past the end, one far past it and a negative one.
        for (int id : {kIconCount, 99, -1}) {
            EXPECT_EQ(measure(center, [&](ImDrawList* list) {
                          drawIcon(list, static_cast<Icon>(id), center, 32, IM_COL32_WHITE, 1.5f);
                      }).vertices,
                      0)
                << id;
        }
        for (int id = 0; id < kIconCount; ++id) {
            EXPECT_EQ(measure(center, [&](ImDrawList* list) {
                          drawIcon(list, static_cast<Icon>(id), center, 32, IM_COL32(255, 255, 255, 0), 1.5f);
                      }).vertices,
                      0)
                << id;
        }
        // Nothing can be counted without a list; the check is that the call returns.
        drawIcon(nullptr, Icon::Heart, center, 32, IM_COL32_WHITE, 1.5f);
    });
}

// --- clicks ---------------------------------------------------------------------------------------

struct ButtonCase {
    // Also becomes part of the test's name, so it must be unique within the table.
    const char* name;
    // Draws the control; returns its click and stores the point to aim at.
    std::function<bool(ImVec2& target)> draw;
    bool topLevel = false;  // a window of its own, drawn outside any window
};

// Reads ImGui's record of the last submitted item, so it has to be called right after the control,
// before anything else is submitted.
ImVec2 lastItemCenter() {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    return {(min.x + max.x) / 2, (min.y + max.y) / 2};
}

// The table's functions capture nothing and are called anew each frame, so the state they invert
// has to live outside them.
bool gSectionOpen = false;  // the collapsible title's state across frames

const ButtonCase kButtons[] = {
    {"iconButton",
     [](ImVec2& target) {
         const bool clicked = iconButton("##play", Icon::Play, 32, "Abspielen");
         target = lastItemCenter();
         return clicked;
     }},
    {"iconButton on",
     [](ImVec2& target) {
         const bool clicked = iconButton("##shuffle", Icon::Shuffle, 24, nullptr, true);
         target = lastItemCenter();
         return clicked;
     }},
    {"iconTextButton",
     [](ImVec2& target) {
         ImGui::Dummy(ImVec2(0, 40));
         const bool clicked = iconTextButton("Ordner hinzufügen", Icon::Folder);
         target = lastItemCenter();
         return clicked;
     }},
    {"roundIconButton",
     [](ImVec2& target) {
         bool hovered = false;
         const bool clicked = roundIconButton("##gear", ImVec2(600, 20), 40, Icon::Gear, 1.0f, color::kAccent, hovered);
         // This button is placed by its top-left corner and size instead of by layout, so the
         // centre is computed: 600 + 40 / 2 and 20 + 40 / 2.
         target = ImVec2(620, 40);
         return clicked;
     },
     true},
    {"roundIconButton faded out",  // takes clicks at any opacity
     [](ImVec2& target) {
         bool hovered = false;
         const bool clicked = roundIconButton("##heart", ImVec2(18, 18), 44, Icon::Heart, 0.0f, color::kHeart, hovered);
         // 18 + 44 / 2 = 40 on both axes.
         target = ImVec2(40, 40);
         return clicked;
     },
     true},
    {"collapsibleSectionTitle",
     [](ImVec2& target) {
         const bool clicked = collapsibleSectionTitle("##releases", "Versionen", 3, gSectionOpen);
         target = lastItemCenter();
         // Aims near the left end of the title instead of its middle; the height stays that of the
         // centre.
         target.x = ImGui::GetItemRectMin().x + 10;
         return clicked;
     }},
};

class ButtonClickTest : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonClickTest, ClickedOnlyInTheFrameOfTheRelease) {
    test::ImGuiFrame gui;
    applyTheme(1.25f);
    gSectionOpen = false;
    // Overwritten by the first frame, since the position is known only once the control has been
    // laid out.
    ImVec2 target{-100, -100};
    bool clicked = false;
    // Mouse events are queued between frames and take effect in the next one, so each step of the
    // test is an event followed by a frame.
    const auto frame = [&] { gui.frame([&] { clicked = GetParam().draw(target); }, GetParam().topLevel); };

    frame();  // lays the control out
    gui.moveMouse(target);
    frame();
    EXPECT_FALSE(clicked) << "hover alone";
    gui.mouseButton(true);
    frame();
    EXPECT_FALSE(clicked) << "press";
    frame();
    EXPECT_FALSE(clicked) << "held";
    gui.mouseButton(false);
    frame();
    EXPECT_TRUE(clicked) << "release";
    frame();
    EXPECT_FALSE(clicked) << "after";
    // For the section title the click must also have opened the section; for the other controls
    // the second half makes this true.
    EXPECT_TRUE(gSectionOpen || std::string(GetParam().name) != "collapsibleSectionTitle");
}

TEST_P(ButtonClickTest, PressAndReleaseElsewhereIsNoClick) {
    test::ImGuiFrame gui;
    applyTheme(1.0f);
    ImVec2 target{-100, -100};
    bool clicked = false;
    bool everClicked = false;
    const auto frame = [&] {
        gui.frame([&] { clicked = GetParam().draw(target); }, GetParam().topLevel);
        // clicked is overwritten by each frame, so a click in an earlier one is remembered here.
        everClicked = everClicked || clicked;
    };
    frame();
    // Press and release both happen at this point, away from the target that the first frame
    // stored.
    gui.moveMouse(ImVec2(790, 590));
    frame();
    gui.mouseButton(true);
    frame();
    gui.mouseButton(false);
    frame();
    EXPECT_FALSE(everClicked);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonClickTest, ::testing::ValuesIn(kButtons),
                         [](const ::testing::TestParamInfo<ButtonCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 // Test names may not contain spaces, so "iconButton on" is listed
                                 // as "iconButton_on".
                                 if (c == ' ') c = '_';
                             }
                             return name;
                         });

TEST(SectionTitleTest, ClickInvertsOpenEachTime) {
    test::ImGuiFrame gui;
    bool open = true;
    ImVec2 target{};
    const auto frame = [&] {
        gui.frame([&] {
            // The returned click is ignored: this test follows only the state that the title
            // changes through its last argument.
            collapsibleSectionTitle("##queue", "Warteschlange", -1, open);
            target = lastItemCenter();
        });
    };
    frame();
    // Starting open, the first click closes and the second opens again. The target is refreshed by
    // every frame, so the second click aims at the title as last laid out.
    for (bool expected : {false, true}) {
        gui.moveMouse(target);
        frame();
        gui.mouseButton(true);
        frame();
        gui.mouseButton(false);
        frame();
        EXPECT_EQ(open, expected);
    }
}

}  // namespace
}  // namespace velm::ui

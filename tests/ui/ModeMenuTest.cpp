// The mode menu inside the whole interface on the test display, driven through the GUI's input
// queue (press and release in different frames): opening on the current mode's category with its
// card scrolled into view, tabs, cards, badges and the close button.
#include <gtest/gtest.h>

#include "UiHarness.h"
#include "scenes/ModeCatalog.h"
#include "ui/KeyRules.h"
#include "ui/ModeMenu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <vector>

namespace velm {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;

// The child window of the menu whose name holds `part` ("##modecards", "##categories").
ImGuiWindow* menuChild(const char* part) {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (window->WasActive && std::strstr(window->Name, "##modemenu/") != nullptr &&
            std::strstr(window->Name, part) != nullptr) {
            return window;
        }
    }
    return nullptr;
}

// The interface font's size, as windows draw with it (measured in the last frame).
float gFontSize = 0.0f;
float fontSize() { return gFontSize; }

// Screen rectangle of card `index` of the shown category, as the last frame laid it out.
ImRect cardRect(int index) {
    ImGuiWindow* cards = menuChild("##modecards");
    if (cards == nullptr) return {};
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 start = cards->DC.CursorStartPos;
    const ui::CardGrid grid =
        ui::cardGrid(cards->WorkRect.Max.x - start.x, style.ScrollbarSize, style.ItemSpacing.x, 1.0f, fontSize());
    const int row = index / grid.columns;
    const int column = index % grid.columns;
    const ImVec2 min{start.x + static_cast<float>(column) * (grid.cardWidth + style.ItemSpacing.x),
                     start.y + static_cast<float>(row) * (grid.cardHeight + style.ItemSpacing.y)};
    return {min, ImVec2(min.x + grid.cardWidth, min.y + grid.cardHeight)};
}

// Centre of the tab of category `id` (every category has modes, so each has a tab).
ImVec2 tabCentre(int id) {
    ImGuiWindow* tabs = menuChild("##categories");
    if (tabs == nullptr) return {};
    const ImVec2 start = tabs->DC.CursorStartPos;
    return {start.x + 80.0f, start.y + static_cast<float>(id) * (34.0f + ImGui::GetStyle().ItemSpacing.y) + 17.0f};
}

// The id of the n-th (1-based) mode of a category.
int nth(int category, int n) { return ui::nthModeOfCategory(category, n); }

class ModeMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(harness.open(kWidth, kHeight)) << harness.error;
        harness.extra = [] { gFontSize = ImGui::GetFontSize(); };
        harness.frame();
    }

    void openOn(int mode) {
        harness.settings.mode = mode;
        harness.ui->modeMenuOpen = true;
        for (int i = 0; i < 3; ++i) harness.frame();
        ASSERT_NE(menuChild("##modecards"), nullptr);
    }

    test::UiHarness harness;
};

TEST_F(ModeMenuTest, OpensOnTheCurrentModesCategoryWithItsCardInView) {
    ASSERT_EQ(ui::modesInCategory(4), 11);
    const int mode = nth(4, 7);
    openOn(mode);
    EXPECT_EQ(harness.ui->modeMenuCategory, 4);
    ImGuiWindow* cards = menuChild("##modecards");
    EXPECT_GT(cards->Scroll.y, 0.0f);  // the seventh card lies below the first screen of cards
    const ImRect card = cardRect(6);
    const float middle = cards->Pos.y + cards->Size.y * 0.5f;
    // Centred as the GUI centres an item (its spacing and whole pixels allow a few pixels).
    EXPECT_NEAR(card.GetCenter().y, middle, 0.05f * cards->Size.y);
    EXPECT_GE(card.Min.y, cards->Pos.y);
    EXPECT_LE(card.Max.y, cards->Pos.y + cards->Size.y);
    EXPECT_TRUE(harness.ui->modeMenu.thumbsLoaded);

    // Closed, the menu forgets its category; opened again it follows the mode.
    harness.ui->modeMenuOpen = false;
    harness.frame();
    EXPECT_EQ(harness.ui->modeMenuCategory, -1);
    harness.settings.mode = nth(2, 1);
    harness.ui->modeMenuOpen = true;
    harness.frame();
    EXPECT_EQ(harness.ui->modeMenuCategory, 2);
}

TEST_F(ModeMenuTest, TabShowsACategoryAndACardSetsTheModeKeepingIt) {
    const int mode = nth(4, 2);
    openOn(mode);
    const ImVec2 tab = tabCentre(2);
    harness.click(tab.x, tab.y);
    EXPECT_EQ(harness.ui->modeMenuCategory, 2);
    EXPECT_EQ(harness.settings.mode, mode);  // a tab only shows

    harness.frame();
    const ImVec2 second = cardRect(1).GetCenter();
    harness.click(second.x, second.y);
    EXPECT_EQ(harness.settings.mode, nth(2, 2));
    EXPECT_EQ(harness.ui->modeMenuCategory, 2);
    EXPECT_TRUE(harness.ui->modeMenuOpen);  // stays open for browsing

    // The close button at the header's right end.
    ImGuiWindow* menu = ImGui::FindWindowByName("##modemenu");
    ASSERT_NE(menu, nullptr);
    const float close = menu->Pos.x + menu->Size.x - ImGui::GetStyle().WindowPadding.x - 14.0f;
    harness.click(close, menu->Pos.y + ImGui::GetStyle().WindowPadding.y + 14.0f);
    EXPECT_FALSE(harness.ui->modeMenuOpen);
    harness.frame();
    EXPECT_EQ(harness.ui->modeMenuCategory, -1);
}

TEST_F(ModeMenuTest, BadgesOnTheFirstNineCardsOnly) {
    openOn(nth(4, 11));  // scrolled to the end: cards 7 to 11 in view
    ImGuiWindow* cards = menuChild("##modecards");
    const ImU32 badge = ImGui::ColorConvertFloat4ToU32(ImVec4(0, 0, 0, 0.55f));
    const ImDrawList& list = *cards->DrawList;
    for (int index = 0; index < 11; ++index) {
        const ImRect card = cardRect(index);
        // The badge's square lies in the card's top right corner.
        const ImRect corner{ImVec2(card.Max.x - 40.0f, card.Min.y), ImVec2(card.Max.x, card.Min.y + 40.0f)};
        bool found = false;
        for (const ImDrawVert& vertex : list.VtxBuffer) {
            if (vertex.col == badge && corner.Contains(vertex.pos)) found = true;
        }
        EXPECT_EQ(found, index < 9) << "card " << index + 1;
    }
}

TEST_F(ModeMenuTest, DigitPicksFromTheShownCategoryAndAnArrowHandsItBack) {
    openOn(nth(4, 1));
    const ImVec2 tab = tabCentre(1);
    harness.click(tab.x, tab.y);
    ASSERT_EQ(harness.ui->modeMenuCategory, 1);
    harness.tap(ImGuiKey_3);
    EXPECT_EQ(harness.settings.mode, nth(1, 3));

    const ImVec2 other = tabCentre(5);
    harness.click(other.x, other.y);
    harness.tap(ImGuiKey_RightArrow);
    EXPECT_EQ(harness.settings.mode, stepMode(nth(1, 3), +1));
    harness.frame();
    EXPECT_EQ(harness.ui->modeMenuCategory, modeInfo(harness.settings.mode).category);
}

TEST_F(ModeMenuTest, MirrorOptionOnlyWithModeZeroShown) {
    openOn(1);  // category 0, another mode
    const float withoutOption = menuChild("##modecards")->ContentSize.y;
    harness.settings.mode = 0;
    harness.frame();
    harness.frame();
    const float withOption = menuChild("##modecards")->ContentSize.y;
    EXPECT_GT(withOption, withoutOption + ImGui::GetFrameHeight() * 0.9f);
    // Mode 0 with another category shown: no option.
    const ImVec2 tab = tabCentre(1);
    harness.click(tab.x, tab.y);
    harness.frame();
    const float otherCategory = menuChild("##modecards")->ContentSize.y;
    harness.click(tabCentre(0).x, tabCentre(0).y);
    harness.frame();
    EXPECT_NEAR(menuChild("##modecards")->ContentSize.y, withOption, 0.5f);
    EXPECT_NE(otherCategory, withOption);
}

TEST_F(ModeMenuTest, AWindowPushedOffScreenComesBackInside) {
    openOn(1);
    bool moved = false;
    harness.extra = [&moved] {
        gFontSize = ImGui::GetFontSize();
        if (moved) return;
        ImGui::SetWindowPos("##modemenu", ImVec2(-120.0f, 300.0f));
        moved = true;
    };
    harness.frame();
    harness.frame();
    ImGuiWindow* menu = ImGui::FindWindowByName("##modemenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Pos.x, 0.0f);
    EXPECT_LE(menu->Pos.y + menu->Size.y, static_cast<float>(kHeight));
    EXPECT_GE(menu->Pos.y, 0.0f);
}

}  // namespace
}  // namespace velm

// The look drawn for real through ImGui's OpenGL backend: a sheet of every icon, the shared buttons
// and text in the interface fonts, written to ui-look.png in the build folder for a person to look
// at; and the interface's pictures uploaded as textures.
#include "render/GlTestContext.h"

#include "render/Image.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/Widgets.h"
#include "support/TestPaths.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <string>

namespace velm::ui {
namespace {

class UiLookGlTest : public test::GlTest {};

TEST_F(UiLookGlTest, InterfacePicturesUploadAsTextures) {
    for (const char* name : {"images/logo.png", "images/coffee.jpg"}) {
        const DecodedImage decoded = decodeImage(findResource(name));
        const ImageTexture texture = loadImageTexture(name);
        EXPECT_NE(texture.texture.get(), 0u) << name;
        EXPECT_EQ(texture.width, decoded.width) << name;
        EXPECT_EQ(texture.height, decoded.height) << name;
    }
    EXPECT_EQ(loadImageTexture("images/missing.png").texture.get(), 0u);
}

constexpr int kWidth = 720;
constexpr int kHeight = 420;
constexpr int kColumns = 11;
constexpr float kCell = 60;
constexpr float kIconSize = 30;

ImVec2 iconCenter(int id) {
    return {40 + kCell * static_cast<float>(id % kColumns), 40 + kCell * static_cast<float>(id / kColumns)};
}

void drawSheet() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // Clear of the bottom strip: the corner button's window stays behind every other window.
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight - 76));
    ImGui::Begin("##sheet", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (int id = 0; id < kIconCount; ++id) {
        drawIcon(list, static_cast<Icon>(id), iconCenter(id), kIconSize, ImGui::GetColorU32(color::kText), 1.5f);
    }
    ImGui::SetCursorScreenPos(ImVec2(18, 200));
    iconTextButton("Ordner hinzufügen", Icon::Folder);
    ImGui::SameLine();
    iconButton("##repeat", Icon::Repeat, 32, nullptr, true);
    ImGui::SameLine();
    iconButton("##next", Icon::Next, 32);
    bool open = true;
    collapsibleSectionTitle("##section", "Versionen", 4, open);
    ImGui::TextUnformatted("Einstellungen · Größe ♔ ✓ 中文");
    if (monoFont() != nullptr) {
        ImGui::PushFont(monoFont(), 0.0f);
        ImGui::TextUnformatted("BPM 128   FPS 60");
        ImGui::PopFont();
    }
    ImGui::End();
    bool hovered = false;
    roundIconButton("##corner", ImVec2(kWidth - 62, kHeight - 62), 44, Icon::Heart, 1.0f, color::kHeart, hovered);
}

// Brightest channel sum in a square around a point given top-down, in pixels read bottom-up.
int brightest(const std::vector<std::uint8_t>& pixels, ImVec2 center, int half) {
    int best = 0;
    for (int y = static_cast<int>(center.y) - half; y <= static_cast<int>(center.y) + half; ++y) {
        for (int x = static_cast<int>(center.x) - half; x <= static_cast<int>(center.x) + half; ++x) {
            const std::size_t at = (static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 4;
            best = std::max(best, pixels[at] + pixels[at + 1] + pixels[at + 2]);
        }
    }
    return best;
}

TEST_F(UiLookGlTest, SheetOfIconsButtonsAndFontsRenders) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60;
    loadFont();
    applyTheme(1.0f);
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 410"));
    const test::ColorTarget target = test::makeColorTarget(kWidth, kHeight);

    // The corner button is a window that fits its content: it shows from the second frame on.
    for (int frame = 0; frame < 2; ++frame) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        drawSheet();
        ImGui::Render();
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer.get());
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(3 / 255.0f, 3 / 255.0f, 8 / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    const std::vector<std::uint8_t> pixels = test::readPixels(target.framebuffer.get(), kWidth, kHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_TRUE(writePng(std::string(velm::test::binaryDir()) + "/tests/ui/ui-look.png", kWidth, kHeight, pixels));

    for (int id = 0; id < kIconCount; ++id) {
        EXPECT_GT(brightest(pixels, iconCenter(id), static_cast<int>(kIconSize / 2)), 450) << "icon " << id;
        // Nothing spills into the gap between cells.
        const ImVec2 gap{iconCenter(id).x + kCell / 2, iconCenter(id).y};
        EXPECT_LT(brightest(pixels, gap, 3), 200) << "icon " << id;
    }
    EXPECT_GT(brightest(pixels, ImVec2(kWidth - 40, kHeight - 40), 11), 450);  // the heart of the corner button

    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace velm::ui

/*
 * Steps the interface one frame at a time on a clock set by hand, optionally over a rendered
 * picture. A successful open has to come first, since it finds the window and, through restart,
 * builds the Ui that frame uses without a check. The input methods only queue events for the next
 * frame, and tap and click chain them with frames of their own. Tests steer the interface by
 * changing the harness's own settings, view and audio between frames, because the context points
 * straight at them.
 */
#include "UiHarness.h"

#include "GlTestContext.h"

#include "render/Gl.h"
#include "render/Image.h"

#include <GLFW/glfw3.h>
#include <imgui_impl_opengl3.h>

#include <chrono>

namespace velm::test {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

UiHarness::~UiHarness() {
    ui.reset();  // the GUI goes before the media controller it may point at and before the window
    media.reset();
    picture.reset();
}

bool UiHarness::open(int w, int h) {
    window = glTestContext();
    if (window == nullptr) {
        error = "no OpenGL 4.1 context (is DISPLAY set?)";
        return false;
    }
    // Resizing is only a request to the window system, so the size is read back before width and
    // height are taken over.
    glfwSetWindowSize(window->window(), w, h);
    int shownWidth = 0;
    int shownHeight = 0;
    glfwGetWindowSize(window->window(), &shownWidth, &shownHeight);
    if (shownWidth != w || shownHeight != h) {
        error = "the test window keeps its size";
        return false;
    }
    width = w;
    height = h;
    return restart();
}

bool UiHarness::restart() {
    // Released first because make_unique would otherwise build the new Ui while the old one still
    // exists. A second open also passes through here, so settings changed before it are lost.
    ui.reset();
    settings = Settings{};
    view = ViewControl{};
    context = UiContext{};
    ui = std::make_unique<Ui>();
    // The GUI's clock is GLFW's; setting it makes every frame's time step exact.
    time = 0;
    glfwSetTime(0.0);
    if (!ui->init(window->window(), 1.0f)) {
        error = "Ui::init failed";
        return false;
    }
    return true;
}

void UiHarness::addMedia(const std::filesystem::path& dataDir) {
    media = std::make_unique<MediaController>(dataDir, PlayerOutput::Offline);
}

bool UiHarness::showPicture() {
    if (picture) return true;
    picture = std::make_unique<RenderHarness>();
    if (!picture->open(width, height, window)) {
        error = picture->error;
        // Dropping the half-opened renderer keeps `picture` null, so frame skips it and a later
        // call tries again.
        picture.reset();
        return false;
    }
    return true;
}

UiActions UiHarness::frame(float dt) {
    time += dt;
    glfwSetTime(time);
    context.settings = &settings;
    context.audio = &audio;
    context.view = &view;
    context.media = media.get();
    ui->beginFrame();
    // The backend measured the step on GLFW's running clock, which includes its own work; the
    // interface gets the exact step (a zero step as the GUI's smallest).
    ImGui::GetIO().DeltaTime = dt > 0.0f ? dt : 1e-5f;
    const Clock::time_point drawStart = Clock::now();
    const UiActions actions = drawInterface ? ui->draw(context) : UiActions{};
    lastDrawMs = millisecondsSince(drawStart);
    if (extra) extra();
    // Copied after Ui::draw, so a setting changed by the interface shows in this same frame's
    // picture. The renderer gets dt unaltered, even when it is zero.
    if (picture) {
        picture->settings = settings;
        picture->view = view;
        picture->renderFrame(dt);
    }
    const Clock::time_point renderStart = Clock::now();
    ImGui::Render();
    if (picture) {
        glBindFramebuffer(GL_FRAMEBUFFER, picture->renderer.outputFramebuffer);
        glViewport(0, 0, width, height);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    lastGuiRenderMs = millisecondsSince(renderStart);
    return actions;
}

void UiHarness::key(ImGuiKey key, bool down) { ImGui::GetIO().AddKeyEvent(key, down); }

void UiHarness::mouseTo(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }

void UiHarness::mouseButton(int button, bool down) { ImGui::GetIO().AddMouseButtonEvent(button, down); }

void UiHarness::wheel(float notches) { ImGui::GetIO().AddMouseWheelEvent(0.0f, notches); }

void UiHarness::character(unsigned int c) { ImGui::GetIO().AddInputCharacter(c); }

UiActions UiHarness::tap(ImGuiKey pressed, const std::vector<ImGuiKey>& modifiers) {
    // Modifiers go down before the key and come up after it, so the key is never seen without
    // them.
    for (ImGuiKey modifier : modifiers) key(modifier, true);
    key(pressed, true);
    const UiActions actions = frame();
    key(pressed, false);
    for (ImGuiKey modifier : modifiers) key(modifier, false);
    frame();
    return actions;
}

UiActions UiHarness::click(float x, float y, int button) {
    mouseTo(x, y);
    // The pointer rests there for one frame before the press. A default click thus takes three
    // frames, 0.05 s of GUI time, and actions from the move and release frames are dropped.
    frame();
    mouseButton(button, true);
    const UiActions actions = frame();
    mouseButton(button, false);
    frame();
    return actions;
}

std::vector<std::uint8_t> UiHarness::pixels() const {
    // Empty without a picture, so check the size before indexing.
    return picture ? picture->pixels() : std::vector<std::uint8_t>{};
}

bool UiHarness::writePng(const std::filesystem::path& path) const {
    return picture && picture->writePng(path);
}

}  // namespace velm::test

// The library window on a real media controller (offline player) in a headless ImGui context, driven
// through ImGui's input queue: presses and releases land in different frames, as a user's would.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "librarywindow/LibraryWindow.h"
#include "playback/MediaController.h"
#include "support/TempDir.h"
#include "ui/ImGuiFrame.h"

namespace velm::test {

class LibraryInputFixture : public ::testing::Test {
protected:
    explicit LibraryInputFixture(const std::string& folder) : dir(folder) {}

    // The controller on a data folder, made first as the program does; the window opens on `view`.
    void openWindow(LibraryWindow::View view) {
        std::filesystem::create_directories(dir / "data");
        media = std::make_unique<MediaController>(dir / "data", PlayerOutput::Offline);
        window.open = true;
        window.view = view;
    }

    // Adds a music folder and waits (at most 20 s) until the library holds `count` tracks.
    bool scanFolder(const std::filesystem::path& folder, std::size_t count) {
        media->library->addFolder(folder);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (media->library->snapshot()->size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return media->library->snapshot()->size() == count;
    }

    // The window's workers use the library: they stop before the controller goes.
    void TearDown() override {
        window.stopWorkers();
        media.reset();
    }

    // What a frame's requests say, for fixtures that keep some of it.
    virtual void seen(const LibraryRequests&) {}

    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            gui.frame([&] {
                LibraryRequests requests;
                window.draw(*media, 1.0f, 0.0f, requests);
                seen(requests);
            }, true);
        }
    }

    // Frames 10 ms apart until `done` holds, for at most `limit`.
    bool framesUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(15)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            frames(1);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void press(ImGuiMouseButton button, bool down) {
        ImGui::GetIO().AddMouseButtonEvent(button, down);
        frames(1);
    }

    // A click at `at`, with Shift or Ctrl held when asked.
    void click(ImVec2 at, ImGuiMouseButton button = ImGuiMouseButton_Left, bool shift = false, bool ctrl = false) {
        ImGuiIO& io = ImGui::GetIO();
        if (shift || ctrl) {
            io.AddKeyEvent(ImGuiMod_Shift, shift);
            io.AddKeyEvent(ImGuiMod_Ctrl, ctrl);
        }
        gui.moveMouse(at);
        frames(1);
        press(button, true);
        press(button, false);
        if (shift || ctrl) {
            io.AddKeyEvent(ImGuiMod_Shift, false);
            io.AddKeyEvent(ImGuiMod_Ctrl, false);
        }
        frames(1);
    }

    // A left-button drag from `from` to `to` in six steps, released there and drawn once more.
    void drag(ImVec2 from, ImVec2 to) {
        gui.moveMouse(from);
        frames(1);
        press(ImGuiMouseButton_Left, true);
        for (int step = 1; step <= 6; ++step) {
            gui.moveMouse({from.x + (to.x - from.x) * static_cast<float>(step) / 6,
                           from.y + (to.y - from.y) * static_cast<float>(step) / 6});
            frames(1);
        }
        press(ImGuiMouseButton_Left, false);
        frames(1);
    }

    // A key pressed and released, each in a frame of its own.
    void key(ImGuiKey which) {
        ImGui::GetIO().AddKeyEvent(which, true);
        frames(1);
        ImGui::GetIO().AddKeyEvent(which, false);
        frames(1);
    }

    // The window drawn in the last frame whose name holds `part` (child windows carry their parents'
    // names before their own).
    static ImGuiWindow* windowNamed(std::string_view part) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
        }
        return nullptr;
    }

    // The open popup or menu on top, or none.
    static ImGuiWindow* popup() {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    }

    // Activates the item `id` of window `in` as the keyboard would, then draws two frames.
    void activate(ImGuiWindow* in, const char* id) {
        ASSERT_NE(in, nullptr) << id;
        ImGui::ActivateItemByID(ImHashStr(id, 0, in->ID));
        frames(2);
    }

    // The table drawn in the last frame whose window name holds `id`.
    static ImGuiTable* table(std::string_view id) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
            ImGuiTable* t = g.Tables.TryGetMapData(i);
            if (t != nullptr && t->InnerWindow != nullptr &&
                std::string_view(t->InnerWindow->Name).find(id) != std::string_view::npos &&
                t->LastFrameActive == g.FrameCount) {
                return t;
            }
        }
        return nullptr;
    }

    // A point in row `row` of a table of `rows` rows, all visible, `x` pixels from its left edge.
    static ImVec2 rowPoint(std::string_view id, int row, int rows, float x = 40) {
        ImGuiTable* t = table(id);
        EXPECT_NE(t, nullptr) << id;
        if (t == nullptr) return {};
        const float height = t->RowPosY2 - t->RowPosY1;
        return {t->OuterRect.Min.x + x, t->RowPosY1 - static_cast<float>(rows - 1 - row) * height + height / 2};
    }

    TempDir dir;
    ImGuiFrame gui;
    std::unique_ptr<MediaController> media;
    LibraryWindow window;
};

}  // namespace velm::test

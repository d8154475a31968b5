// The tag fixture's library window drawn frame by frame through ImGui's input queue, without a
// display; the last message the window sent is kept.
#pragma once

#include <string>

#include "librarywindow/TagCompletionFixture.h"
#include "ui/ImGuiFrame.h"

namespace velm::test {

class TagWindowFixture : public TagCompletionFixture {
protected:
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            gui.frame([&] {
                LibraryRequests requests;
                window.draw(*media, 1.0f, 0.0f, requests);
                if (!requests.message.empty()) message = requests.message;
            }, true);
        }
    }

    ImGuiFrame gui;
    std::string message;
};

}  // namespace velm::test

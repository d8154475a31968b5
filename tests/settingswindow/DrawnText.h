// What the interface wrote on screen in its last frame, read from the GUI's own text log: every
// label, text and hint as drawn, slider values, field contents and combo previews in braces
// ("{Aus}"). Texts come out exactly as they were drawn, so a "##" or "%" drawn as typed is there.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>

namespace velm::test {

class DrawnText {
public:
    // Records every frame of the current GUI context from the next one on.
    DrawnText() : context_(GImGui) {
        ImGuiContextHook begin;
        begin.Type = ImGuiContextHookType_NewFramePost;
        begin.Callback = [](ImGuiContext*, ImGuiContextHook* hook) {
            static_cast<DrawnText*>(hook->UserData)->start();
        };
        begin.UserData = this;
        ImGuiContextHook end;
        end.Type = ImGuiContextHookType_EndFramePre;
        end.Callback = [](ImGuiContext*, ImGuiContextHook* hook) {
            static_cast<DrawnText*>(hook->UserData)->finish();
        };
        end.UserData = this;
        beginHook_ = ImGui::AddContextHook(context_, &begin);
        endHook_ = ImGui::AddContextHook(context_, &end);
    }
    ~DrawnText() {
        ImGui::RemoveContextHook(context_, beginHook_);
        ImGui::RemoveContextHook(context_, endHook_);
    }
    DrawnText(const DrawnText&) = delete;
    DrawnText& operator=(const DrawnText&) = delete;

    // The text of the last whole frame.
    const std::string& text() const { return last_; }
    bool shows(std::string_view part) const { return last_.find(part) != std::string::npos; }
    // The value in braces (a slider's number, a field's text, a combo's preview) that comes
    // `skip` values after the first `label`; "<none>" when there is none.
    std::string valueAfter(std::string_view label, int skip = 0) const {
        const std::size_t at = last_.find(label);
        if (at == std::string::npos) return "<none>";
        std::size_t open = last_.find('{', at + label.size());
        for (int i = 0; i < skip && open != std::string::npos; ++i) open = last_.find('{', open + 1);
        const std::size_t close = open == std::string::npos ? open : last_.find('}', open);
        if (close == std::string::npos) return "<none>";
        // The log sets the braces apart from the value by a space each.
        const std::size_t first = last_.find_first_not_of(' ', open + 1);
        const std::size_t last = last_.find_last_not_of(' ', close - 1);
        return first > last ? std::string() : last_.substr(first, last - first + 1);
    }

private:
    void start() {
        if (GImGui->LogEnabled) return;  // someone else logs; this frame is not ours
        ImGui::LogToBuffer();
        logging_ = true;
    }
    void finish() {
        if (!logging_) return;
        last_ = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        logging_ = false;
    }

    ImGuiContext* context_;
    ImGuiID beginHook_ = 0;
    ImGuiID endHook_ = 0;
    bool logging_ = false;
    std::string last_;
};

}  // namespace velm::test

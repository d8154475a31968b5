/*
 * The combo shows the current value's name while closed and a searchable list while open. The
 * caller owns both the value and the filter buffer, so nothing is stored here between frames. A
 * choice writes the value, closes the popup and is reported by the return value in that same
 * frame.
 */
#include "ui/DirectoryCombo.h"

#include "core/I18n.h"
#include "core/Text.h"
#include "ui/Widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace velm::ui {

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::string directoryPreview(const char* allLabel, const std::vector<DirectoryEntry>& entries,
                             const std::string& value) {
    std::string preview = allLabel;
    if (!value.empty()) {
        preview = value;
        for (const DirectoryEntry& entry : entries) {
            if (entry.code == value) {
                preview = entry.name;
            }
        }
    }
    return preview;
}

std::string directoryEntryLabel(const DirectoryEntry& entry) {
    char label[160];
    if (entry.count > 0) {
        std::snprintf(label, sizeof(label), "%s  (%d)", entry.name.c_str(), entry.count);
    } else {
        std::snprintf(label, sizeof(label), "%s", entry.name.c_str());
    }
    // snprintf cuts by bytes and can split a multi-byte UTF-8 character at the end, so the remains
    // are trimmed.
    trimBrokenCharacter(label);
    return label;
}

std::string freeTextLabel(std::string_view typed) {
    char label[160];
    // The translated text is the format string, so each translation must keep exactly one %s. The
    // copy supplies the terminating null that a string_view need not have.
    std::snprintf(label, sizeof(label), i18n::tr("„%s“ verwenden"), std::string(typed).c_str());
    trimBrokenCharacter(label);
    return label;
}

bool directoryCombo(const char* id, const char* allLabel, const std::vector<DirectoryEntry>& entries,
                    std::string& value, float width, char* filter, std::size_t filterSize, bool freeText) {
    const std::string preview = text::oneLine(directoryPreview(allLabel, entries, value));
    ImGui::SetNextItemWidth(width);
    // Applies to the next window and so must precede BeginCombo. A combo 180 wide gets a popup of
    // 180 to 260 pixels, at most 420 high.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(std::max(260.0f, width), 420.0f));
    if (!ImGui::BeginCombo(id, preview.c_str(), ImGuiComboFlags_HeightLarge)) {
        // EndCombo may only be called when BeginCombo returned true.
        return false;
    }
    bool changed = false;
    // On opening, the old filter is dropped and the focus goes to the next widget, so the filter
    // field must follow directly.
    if (ImGui::IsWindowAppearing()) {
        if (filterSize > 0) {
            filter[0] = '\0';
        }
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::SetNextItemWidth(-1);
    const bool entered = ImGui::InputTextWithHint("##filter", i18n::tr("Tippen zum Suchen …"), filter, filterSize,
                                                  ImGuiInputTextFlags_EnterReturnsTrue);
    // A view into the filter buffer, usable only while that buffer is unchanged.
    const std::string_view typed = text::trim(filter);
    const std::string f = lowerAscii(typed);

    if (ImGui::Selectable(allLabel, value.empty())) {
        value.clear();
        changed = true;
        ImGui::CloseCurrentPopup();
    }
    if (freeText && !f.empty()) {
        // The selectable stands first because || would skip drawing it in the frame Enter is
        // pressed. Either way the lower-cased text is taken: "Synth Pop" becomes "synth pop".
        if (textSelectable("##free", freeTextLabel(typed), false) || entered) {
            value = f;
            changed = true;
            ImGui::CloseCurrentPopup();
        }
    }
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const DirectoryEntry& entry = entries[index];
        if (!f.empty() && lowerAscii(entry.name).find(f) == std::string::npos &&
            lowerAscii(entry.code).find(f) == std::string::npos) {
            continue;
        }
        // All rows share the label "##entry", so the index makes their IDs distinct. Filtered rows
        // skip ahead before the push, which keeps push and pop balanced.
        ImGui::PushID(static_cast<int>(index));
        if (textSelectable("##entry", directoryEntryLabel(entry), value == entry.code)) {
            value = entry.code;
            changed = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
    return changed;
}

}  // namespace velm::ui

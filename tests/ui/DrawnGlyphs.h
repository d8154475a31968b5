// What the last rendered frame drew as text, read back from its draw data: every glyph is a quad whose
// texture corners name its character in the font atlas. Per draw list (named by its window, or
// "##Background" and "##Foreground"), the visible characters in drawing order, with one space where
// the pen moved on by half a space or more between two glyphs, and a line break where a glyph starts a
// line of its own: higher or lower than the one before, or back to the left of it.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velm::test {

class DrawnGlyphs {
public:
    // Reads the draw data of the current GUI context's last rendered frame.
    DrawnGlyphs() {
        Corners byCorner;
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        for (int i = 0; i < atlas->Builder->BakedPool.Size; ++i) {
            const ImFontBaked& baked = atlas->Builder->BakedPool[i];
            float space = 0;  // 0 while no space was drawn in this size
            for (const ImFontGlyph& glyph : baked.Glyphs) {
                if (glyph.Codepoint == ' ') space = glyph.AdvanceX;
            }
            for (const ImFontGlyph& glyph : baked.Glyphs) {
                if (glyph.Visible) byCorner[{glyph.U0, glyph.V0}] = {&glyph, space};
            }
        }
        const ImDrawData* data = ImGui::GetDrawData();
        if (data == nullptr) return;
        for (const ImDrawList* list : data->CmdLists) {
            lists_.emplace_back(list->_OwnerName != nullptr ? list->_OwnerName : "", read(*list, byCorner));
        }
    }

    // Whether any list shows `text` on one line (no line break inside).
    bool shows(std::string_view text) const {
        for (const auto& [owner, drawn] : lists_) {
            if (drawn.find(text) != std::string::npos) return true;
        }
        return false;
    }

    // Whether a list whose name begins with `owner` shows `text` on one line.
    bool showsIn(std::string_view owner, std::string_view text) const {
        for (const auto& [name, drawn] : lists_) {
            if (name.starts_with(owner) && drawn.find(text) != std::string::npos) return true;
        }
        return false;
    }

    // Every list with what it shows, for messages.
    std::string text() const {
        std::string all;
        for (const auto& [owner, drawn] : lists_) all += "[" + owner + "]\n" + drawn + "\n";
        return all;
    }

private:
    struct Known {
        const ImFontGlyph* glyph = nullptr;
        float space = 0;  // the advance of a space in the glyph's size
    };
    using Corners = std::map<std::pair<float, float>, Known>;

    static std::string read(const ImDrawList& list, const Corners& byCorner) {
        std::string text;
        float lineTop = 0;
        float right = 0;
        bool first = true;
        const ImVector<ImDrawVert>& v = list.VtxBuffer;
        for (int i = 0; i + 3 < v.Size;) {
            const auto found = byCorner.find({v[i].uv.x, v[i].uv.y});
            const ImFontGlyph* glyph = found == byCorner.end() ? nullptr : found->second.glyph;
            if (glyph == nullptr || v[i + 2].uv.x != glyph->U1 || v[i + 2].uv.y != glyph->V1) {
                ++i;
                continue;
            }
            const float width = glyph->X1 - glyph->X0;
            const float scale = width > 0 ? (v[i + 1].pos.x - v[i].pos.x) / width : 1.0f;
            const float top = v[i].pos.y - glyph->Y0 * scale;
            const float left = v[i].pos.x - glyph->X0 * scale;
            if (!first && (std::fabs(top - lineTop) > 0.5f || left < right - 0.5f)) {
                text += '\n';
            } else if (!first && found->second.space > 0 && left - right >= 0.5f * found->second.space * scale) {
                text += ' ';
            }
            first = false;
            lineTop = top;
            right = left + glyph->AdvanceX * scale;
            append(text, glyph->Codepoint);
            i += 4;
        }
        return text;
    }

    static void append(std::string& text, unsigned int c) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    std::vector<std::pair<std::string, std::string>> lists_;
};

}  // namespace velm::test

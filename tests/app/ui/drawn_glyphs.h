#pragma once

// What a headless frame drew, read back from its draw lists.

#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace vantorel::test {

// Where each glyph of one character was drawn in the list: the pen position
// the toolkit drew it from (its left edge and the top of its line).
inline std::vector<ImVec2> glyph_origins(const ImDrawList& list, const ImFont& font, ImWchar character) {
    const ImFontGlyph* glyph = font.FindGlyphNoFallback(character);
    std::vector<ImVec2> origins;
    if (glyph == nullptr) return origins;
    const ImVector<ImDrawVert>& vertices = list.VtxBuffer;
    // A glyph is a quad: top left, top right, bottom right, bottom left.
    for (int index = 0; index + 3 < vertices.Size; ++index) {
        const ImDrawVert& a = vertices[index];
        const ImDrawVert& c = vertices[index + 2];
        if (a.uv.x == glyph->U0 && a.uv.y == glyph->V0 && c.uv.x == glyph->U1 && c.uv.y == glyph->V1 &&
            vertices[index + 1].uv.x == glyph->U1 && vertices[index + 3].uv.y == glyph->V1) {
            origins.emplace_back(a.pos.x - glyph->X0, a.pos.y - glyph->Y0);
        }
    }
    return origins;
}

// Whether the list drew the text's characters one after another on a line.
inline bool drew_text(const ImDrawList& list, const ImFont& font, const std::string& text) {
    std::vector<ImWchar> characters;
    for (const char* at = text.c_str(); *at != 0;) {
        unsigned int c = 0;
        at += ImTextCharFromUtf8(&c, at, nullptr);
        characters.push_back(static_cast<ImWchar>(c));
    }
    std::vector<ImVec2> line = test::glyph_origins(list, font, characters[0]);
    for (std::size_t index = 1; index < characters.size() && !line.empty(); ++index) {
        std::vector<ImVec2> next;
        for (const ImVec2 origin : test::glyph_origins(list, font, characters[index])) {
            for (const ImVec2 previous : line) {
                if (origin.y == previous.y && origin.x > previous.x && origin.x < previous.x + font.FontSize * 1.5f) {
                    next.push_back(origin);
                }
            }
        }
        line = std::move(next);
    }
    return !line.empty();
}

// The draw list of the window whose name ends with this one's.
inline const ImDrawList* window_list(const std::string& name) {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int index = 0; index < data->CmdListsCount; ++index) {
        const ImDrawList* list = data->CmdLists[index];
        if (list->_OwnerName == nullptr) continue;
        const std::string owner = list->_OwnerName;
        if (owner.find(name) != std::string::npos) return list;
    }
    return nullptr;
}

}  // namespace vantorel::test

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

#include "app/ui/fonts.h"

#include <imgui.h>

#include "app/ui/builtin_texts.h"
#include "common/text.h"

extern "C" const char vantorel_asset_noto_sans_sc_begin[];
extern "C" const char vantorel_asset_noto_sans_sc_end[];

namespace vantorel::app::ui {

std::string_view noto_sans_sc() {
    return std::string_view(vantorel_asset_noto_sans_sc_begin,
                            static_cast<std::size_t>(vantorel_asset_noto_sans_sc_end - vantorel_asset_noto_sans_sc_begin));
}

Glyphs::Glyphs() {
    for (char32_t c = 0x20; c < 0x7F; ++c) baked_.set(c);
    // Punctuation the texts and numbers use: general, CJK and full-width forms.
    for (char32_t c = 0x2010; c <= 0x2027; ++c) baked_.set(c);
    for (char32_t c = 0x3000; c <= 0x3011; ++c) baked_.set(c);
    for (char32_t c = 0xFF01; c <= 0xFF1F; ++c) baked_.set(c);
    baked_.set(0xFFFD);
    need(builtin_texts());
    for (const char32_t c : pending_) baked_.set(c);
    pending_.clear();
}

void Glyphs::need(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        // ASCII is always baked; skip it quickly.
        if (static_cast<unsigned char>(text[index]) < 0x80) {
            ++index;
            continue;
        }
        // Malformed bytes give U+FFFD, which is always baked.
        const char32_t c = next_code_point(text, index);
        if (c >= 0x10000 || baked_.test(c)) continue;
        baked_.set(c);
        pending_.push_back(c);
    }
}

Fonts Glyphs::add_fonts(ImFontAtlas& atlas) {
    pending_.clear();
    ranges_.clear();
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (!baked_.test(c)) continue;
        if (!ranges_.empty() && static_cast<char32_t>(ranges_.back()) + 1 == c) {
            ranges_.back() = static_cast<unsigned short>(c);
        } else {
            ranges_.push_back(static_cast<unsigned short>(c));
            ranges_.push_back(static_cast<unsigned short>(c));
        }
    }
    ranges_.push_back(0);

    const std::string_view font = noto_sans_sc();
    const auto add_noto = [&](float size, bool merge, const ImWchar* ranges) {
        ImFontConfig config;
        // Owned by the atlas while added, so it is not copied; the bytes stay
        // ours (they live in the program image) and must never be freed.
        config.FontDataOwnedByAtlas = true;
        config.MergeMode = merge;
        config.OversampleH = 1;
        config.PixelSnapH = true;
        ImFont* added = atlas.AddFontFromMemoryTTF(const_cast<char*>(font.data()), static_cast<int>(font.size()), size,
                                                   &config, ranges);
        atlas.ConfigData.back().FontDataOwnedByAtlas = false;
        return added;
    };

    // Only body text shows whatever the server or the player writes; the
    // other sizes show our own few texts (headings, the product name, the
    // version), so they bake just those characters and start-up stays quick.
    static const ImWchar fixed_ranges[] = {0x0020, 0x007E, 0x3000, 0x303F, 0xFF01, 0xFF5E, 0, 0};
    static ImVector<ImWchar> heading_ranges;
    if (heading_ranges.empty()) {
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(fixed_ranges);
        builder.AddText("游戏大厅房间详情有可用更新");
        builder.BuildRanges(&heading_ranges);
    }
    Fonts fonts;
    fonts.body = add_noto(body_size, false, ranges_.data());
    fonts.heading = add_noto(heading_size, false, heading_ranges.Data);
    fonts.title = add_noto(title_size, false, fixed_ranges);
    fonts.small = add_noto(small_size, false, fixed_ranges);
    // The monospace style: the toolkit's own font, with Noto Sans SC behind
    // it for the characters it lacks.
    fonts.monospace = atlas.AddFontDefault();
    add_noto(13.0f, true, heading_ranges.Data);
    return fonts;
}

void apply_style() {
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    const auto rgb = [](int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); };
    style.ItemSpacing = ImVec2(10, 8);
    style.FramePadding = ImVec2(12, 6);
    style.Colors[ImGuiCol_TextSelectedBg] = rgb(170, 55, 45);
    style.Colors[ImGuiCol_Header] = rgb(170, 55, 45);
    style.Colors[ImGuiCol_TableRowBgAlt] = rgb(25, 28, 33);
    style.Colors[ImGuiCol_WindowBg] = rgb(18, 20, 24);
    style.Colors[ImGuiCol_ChildBg] = rgb(18, 20, 24);
    style.Colors[ImGuiCol_PopupBg] = rgb(24, 27, 32);
}

}  // namespace vantorel::app::ui

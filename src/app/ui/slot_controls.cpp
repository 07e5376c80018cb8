/*
 * Draws the pickers for one slot's values and keeps no state between calls. The caller passes the
 * current value each time and a pick only reports the wanted one, so the closed box changes once
 * the caller passes a new value. The colour and start lists also ask the caller's taken about each
 * entry as they fill.
 */
#include "app/ui/slot_controls.h"

#include <string>

#include "protocol/game_options.h"

namespace vantorel::app::ui {
namespace {

std::string taken_name(std::string name) { return name + "（已占用）"; }

}  // namespace

void value_list(Ui& ui, std::string_view id, std::string_view preview, std::uint8_t chosen,
                std::span<const SlotValueName> names, bool enabled, const PickValue& pick) {
    const float width = ImGui::GetContentRegionAvail().x;
    // A false return means there is no list to fill, so end_combo is skipped as well; it pairs
    // only with a true return.
    if (!begin_combo(ui, id, preview, width, enabled)) return;
    for (const SlotValueName& entry : names) {
        if (combo_item(ui, entry.name, entry.value == chosen)) pick(entry.value);
    }
    end_combo();
}

void color_value(Ui& ui, std::uint8_t color) {
    ImGui::AlignTextToFramePadding();
    if (const ColorName* shown = find_color(color)) {
        swatch(ui, shown->swatch);
        ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    }
    label(ui, color_name(color));
}

void color_list(Ui& ui, std::uint8_t chosen, bool enabled, const ValueTaken& taken, const PickValue& pick) {
    const ColorName* shown = find_color(chosen);
    const float width = ImGui::GetContentRegionAvail().x;
    // A colour missing from the table still gets its box: color_name falls back to the number, and
    // null is passed in place of a swatch.
    if (!begin_combo(ui, "颜色", color_name(chosen), width, enabled, shown != nullptr ? &shown->swatch : nullptr))
        return;
    for (const ColorName& entry : color_names()) {
        const bool held = taken(entry.value);
        const std::string text = held ? taken_name(std::string(entry.name)) : std::string(entry.name);
        if (combo_item(ui, text, entry.value == chosen, !held, &entry.swatch)) pick(entry.value);
    }
    end_combo();
}

void start_list(Ui& ui, std::uint8_t chosen, std::uint8_t positions, bool enabled, const ValueTaken& taken,
                const PickValue& pick) {
    const float width = ImGui::GetContentRegionAvail().x;
    if (!begin_combo(ui, "位置", start_name(chosen), width, enabled)) return;
    // The bound is inclusive: with positions at 4, the last item offered is 4.
    for (std::uint8_t start = protocol::start_random; start <= positions; ++start) {
        const bool held = taken(start);
        const std::string text = held ? taken_name(start_name(start)) : start_name(start);
        if (combo_item(ui, text, start == chosen, !held)) pick(start);
    }
    end_combo();
}

}  // namespace vantorel::app::ui

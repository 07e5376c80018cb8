#pragma once

// The drop-down lists of a slot's values in the waiting room's rows: the
// player's own row and the host's rows of computer players. Each shows the
// value chosen and gives the value picked to the caller's pick; taken
// colours and starts are offered as taken and cannot be picked.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "app/ui/slot_texts.h"
#include "app/ui/widgets.h"

namespace vantorel::app::ui {

using PickValue = std::function<void(std::uint8_t)>;
using ValueTaken = std::function<bool(std::uint8_t)>;

// A list of named values (countries, teams, difficulties), as wide as the
// cell, its closed box showing preview.
void value_list(Ui& ui, std::string_view id, std::string_view preview, std::uint8_t chosen,
                std::span<const SlotValueName> names, bool enabled, const PickValue& pick);
// A colour as a row reads it: its swatch and its name.
void color_value(Ui& ui, std::uint8_t color);
void color_list(Ui& ui, std::uint8_t chosen, bool enabled, const ValueTaken& taken, const PickValue& pick);
// Random, then the positions 1..positions.
void start_list(Ui& ui, std::uint8_t chosen, std::uint8_t positions, bool enabled, const ValueTaken& taken,
                const PickValue& pick);

}  // namespace vantorel::app::ui

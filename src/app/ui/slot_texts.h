#pragma once

// What the waiting room calls the values of a member's slot and of the
// game's settings (protocol/game_options.h gives the values themselves).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "protocol/game_options.h"

namespace vantorel::app::ui {

// A value of a slot and the name a player reads.
struct SlotValueName {
    std::uint8_t value;
    std::string_view name;
};

// Each list is in the order the drop-down lists show it, random first.
// Countries: the country numbers of Yuri's Revenge, 0..9.
std::span<const SlotValueName> country_names();
// Teams: none, A..D.
std::span<const SlotValueName> team_names();
// A computer player's difficulties, easy to hard.
std::span<const SlotValueName> difficulty_names();

// The runtime's eight multiplayer colours, by number, with the colour a
// swatch draws them in; random first.
struct ColorName {
    std::uint8_t value;
    std::string_view name;
    ImVec4 swatch;
};
std::span<const ColorName> color_names();

// The name of a value; a value the list lacks is shown as its number.
std::string country_name(std::uint8_t side);
std::string team_name(std::uint8_t team);
// A computer player as its row names it: "电脑（困难）".
std::string computer_name(std::uint8_t difficulty);
const ColorName* find_color(std::uint8_t color);
std::string color_name(std::uint8_t color);
// A start position: "随机" for random, else its number.
std::string start_name(std::uint8_t start);

// A member's round trip to the room's relay, as a tier: "良好" under 60 ms,
// "一般" under 120, "较差" under 200, "很差" beyond, "未知" without a figure.
std::string_view relay_tier_name(std::optional<std::uint32_t> ms);
inline constexpr std::string_view relay_tier_caption = "到中继延迟";
// The room's relay when the host pinned none.
inline constexpr std::string_view relay_auto_name = "自动（推荐）";

// Marks the runtime's default value of a game setting.
inline constexpr std::string_view default_mark = "（默认）";
// A switch of the game's settings, on or off.
std::string_view switch_name(bool on);
// The game speed (GameOptions::game_speed, 0..6) as the game's own speed
// control names it; a value past the slowest is shown as its number.
std::string game_speed_name(std::uint32_t speed);
// A game setting's value as a player reads it, with the default's mark.
std::string option_value_text(const protocol::GameOptionInfo& option, std::uint32_t value);

// The marks after a member's name and in its spectating cell, with what
// each says under the pointer.
inline constexpr std::string_view verified_mark = "√";
inline constexpr std::string_view verified_hint = "已验证：此昵称属于该玩家的密钥";
inline constexpr std::string_view spectator_mark = "◎";
inline constexpr std::string_view spectator_hint = "观战：只观看，不参战";
// A spectator's start position: it holds none.
inline constexpr std::string_view no_start_name = "—";

}  // namespace vantorel::app::ui

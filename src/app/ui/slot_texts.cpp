#include "app/ui/slot_texts.h"

#include <algorithm>
#include <iterator>

#include "protocol/game_options.h"

namespace vantorel::app::ui {
namespace {

constexpr std::string_view random_name = "随机";

constexpr SlotValueName countries[] = {
    {protocol::side_random, random_name},
    {0, "美国"},
    {1, "韩国"},
    {2, "法国"},
    {3, "德国"},
    {4, "英国"},
    {5, "利比亚"},
    {6, "伊拉克"},
    {7, "古巴"},
    {8, "苏俄"},
    {9, "尤里"},
};

// The runtime's numbers: 0 hard, 1 normal, 2 easy (the spawner's
// [HouseHandicaps]); the list runs from easy to hard.
constexpr SlotValueName difficulties[] = {{protocol::difficulty_easy, "简单"},
                                          {protocol::difficulty_normal, "中等"},
                                          {protocol::difficulty_hard, "困难"}};

constexpr SlotValueName teams[] = {{protocol::team_none, "无"}, {1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}};

// The multiplayer colour numbers name the game's colour schemes Gold,
// DarkRed, DarkBlue, DarkGreen, Orange, DarkSky, Purple and Magenta (the
// order of the game's multiplayer colour list); the swatches are near the
// colours the game draws a house in.
const ColorName colors[] = {
    {protocol::color_random, random_name, ImVec4(0.55f, 0.55f, 0.55f, 1.0f)},
    {0, "黄色", ImVec4(0.93f, 0.80f, 0.16f, 1.0f)},
    {1, "红色", ImVec4(0.86f, 0.16f, 0.16f, 1.0f)},
    {2, "蓝色", ImVec4(0.18f, 0.38f, 0.90f, 1.0f)},
    {3, "绿色", ImVec4(0.20f, 0.68f, 0.24f, 1.0f)},
    {4, "橙色", ImVec4(0.96f, 0.55f, 0.12f, 1.0f)},
    {5, "天蓝", ImVec4(0.30f, 0.76f, 0.92f, 1.0f)},
    {6, "紫色", ImVec4(0.60f, 0.26f, 0.80f, 1.0f)},
    {7, "粉红", ImVec4(0.95f, 0.45f, 0.76f, 1.0f)},
};

template <typename Entry>
const Entry* find_value(std::span<const Entry> entries, std::uint8_t value) {
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.value == value; });
    return found == entries.end() ? nullptr : &*found;
}

std::string name_of(std::span<const SlotValueName> names, std::uint8_t value) {
    const SlotValueName* found = find_value(names, value);
    return found != nullptr ? std::string(found->name) : std::to_string(value);
}

}  // namespace

std::span<const SlotValueName> country_names() { return countries; }
std::span<const SlotValueName> team_names() { return teams; }
std::span<const SlotValueName> difficulty_names() { return difficulties; }
std::span<const ColorName> color_names() { return colors; }

std::string country_name(std::uint8_t side) { return name_of(countries, side); }
std::string team_name(std::uint8_t team) { return name_of(teams, team); }
std::string computer_name(std::uint8_t difficulty) { return "电脑（" + name_of(difficulties, difficulty) + "）"; }
const ColorName* find_color(std::uint8_t color) { return find_value(color_names(), color); }

std::string color_name(std::uint8_t color) {
    const ColorName* found = find_color(color);
    return found != nullptr ? std::string(found->name) : std::to_string(color);
}

std::string start_name(std::uint8_t start) {
    return start == protocol::start_random ? std::string(random_name) : std::to_string(start);
}

std::string_view relay_tier_name(std::optional<std::uint32_t> ms) {
    if (!ms) return "未知";
    if (*ms < 60) return "良好";
    if (*ms < 120) return "一般";
    if (*ms < 200) return "较差";
    return "很差";
}

std::string_view switch_name(bool on) { return on ? "开" : "关"; }

// The runtime hands GameSpeed to the game as it is (Spawner::StartScenario
// in the spawner's Spawner.cpp sets GameOptionsClass::GameSpeed from it),
// where 0 is the fastest and 6 the slowest: the order of the speed lists in
// CnCNet's own clients, which write a list's index as GameSpeed ("Fastest
// (MAX)", "Faster (60 FPS)", "Fast (30 FPS)", "Medium (20 FPS)", "Slow (15
// FPS)", "Slower (12 FPS)", "Slowest (10 FPS)"), named as the Chinese game
// names its speeds.
std::string game_speed_name(std::uint32_t speed) {
    static constexpr std::string_view names[] = {"最快", "较快", "快", "中等", "慢", "较慢", "最慢"};
    return speed < std::size(names) ? std::string(names[speed]) : std::to_string(speed);
}

std::string option_value_text(const protocol::GameOptionInfo& option, std::uint32_t value) {
    std::string text;
    if (option.kind == protocol::GameOptionKind::flag) {
        text = switch_name(value != 0);
    } else if (option.key == "game_speed") {
        text = game_speed_name(value);
    } else {
        text = std::to_string(value);
    }
    if (value == option.default_value) text += default_mark;
    return text;
}

}  // namespace vantorel::app::ui

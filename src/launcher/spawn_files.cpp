#include "launcher/spawn_files.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "launcher/map_files.h"
#include "platform/files.h"
#include "protocol/game_options.h"
#include "protocol/players.h"

namespace vantorel::launcher {
namespace {

class IniWriter {
public:
    void section(std::string_view name) { text_.append("[").append(name).append("]\r\n"); }
    void blank() { text_.append("\r\n"); }
    template <typename Value>
    void key(std::string_view name, const Value& value) {
        text_.append(name).append("=");
        if constexpr (std::is_convertible_v<Value, std::string_view>) {
            text_.append(value);
        } else {
            text_.append(std::to_string(value));
        }
        text_.append("\r\n");
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// A value with a line break or NUL would add keys or sections of its own.
bool breaks_ini_lines(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) != value.npos;
}

Status check_ini_values(const protocol::StartPayload& ticket) {
    if (breaks_ini_lines(ticket.map_name)) return fail("开局票据无效: 地图名称含有换行或空字符");
    if (breaks_ini_lines(ticket.tunnel_ip)) return fail("开局票据无效: 中继服务器地址含有换行或空字符");
    for (const protocol::StartPlayer& player : ticket.players) {
        if (breaks_ini_lines(player.name)) return fail("开局票据无效: 玩家名称含有换行或空字符");
    }
    return {};
}

// A version 2 ticket names its settings, and its players' resolved slots.
bool is_version_2_ticket(const protocol::StartPayload& ticket) {
    if (ticket.options || !ticket.computers.empty()) return true;
    return std::any_of(ticket.players.begin(), ticket.players.end(), [](const protocol::StartPlayer& player) {
        return player.team || player.start || player.spectator;
    });
}

bool is_spectator(const protocol::StartPlayer& player) { return player.spectator.value_or(false); }

// What every member's game must agree on: a resolved slot for each player
// (the server draws the random ones), and settings this version knows.
Status check_version_2_ticket(const protocol::StartPayload& ticket) {
    if (ticket.options && !ticket.options->unknown_keys.empty()) return fail("此房间的游戏设置需要新版客户端");
    if (ticket.options) {
        if (Status in_range = protocol::check_game_options(*ticket.options); !in_range) {
            return fail("开局票据无效: " + in_range.error());
        }
    }
    std::vector<std::uint8_t> colors;
    std::vector<std::uint8_t> starts;
    for (const protocol::StartPlayer& player : ticket.players) {
        if (player.color > protocol::color_last) return fail("开局票据无效: 颜色编号无效");
        if (std::find(colors.begin(), colors.end(), player.color) != colors.end()) {
            return fail("开局票据无效: 两名玩家的颜色相同");
        }
        colors.push_back(player.color);
        if (player.team.value_or(protocol::team_none) > protocol::team_last) return fail("开局票据无效: 队伍编号无效");
        if (is_spectator(player)) continue;
        if (player.side > protocol::side_last) return fail("开局票据无效: 国家编号无效");
        if (!player.start || *player.start == protocol::start_random || *player.start > protocol::start_last) {
            return fail("开局票据无效: 出生点无效");
        }
        if (std::find(starts.begin(), starts.end(), *player.start) != starts.end()) {
            return fail("开局票据无效: 两名玩家的出生点相同");
        }
        starts.push_back(*player.start);
    }
    // The spawner reads eight players at most (Spawner.Config.cpp: Players[8]).
    if (ticket.players.size() + ticket.computers.size() > protocol::most_players) {
        return fail("开局票据无效: 玩家和电脑超过 " + std::to_string(protocol::most_players) + " 个");
    }
    for (const protocol::Computer& computer : ticket.computers) {
        if (computer.difficulty > protocol::difficulty_last) return fail("开局票据无效: 电脑难度无效");
        if (computer.side > protocol::side_last) return fail("开局票据无效: 国家编号无效");
        if (computer.team > protocol::team_last) return fail("开局票据无效: 队伍编号无效");
        if (computer.color > protocol::color_last) return fail("开局票据无效: 颜色编号无效");
        if (std::find(colors.begin(), colors.end(), computer.color) != colors.end()) {
            return fail("开局票据无效: 两名玩家的颜色相同");
        }
        colors.push_back(computer.color);
        if (computer.start == protocol::start_random || computer.start > protocol::start_last) {
            return fail("开局票据无效: 出生点无效");
        }
        if (std::find(starts.begin(), starts.end(), computer.start) != starts.end()) {
            return fail("开局票据无效: 两名玩家的出生点相同");
        }
        starts.push_back(computer.start);
    }
    return {};
}

// The human players' houses come in the order protocol/players.h gives
// (players_in_house_order, with the public sources it rests on).
//
// Computer players come after them. The spawner fills the game's AI slots
// from its player entries that have no [Settings] or [OtherN] section
// (Spawner.cpp, Spawner::StartNewScenario, "Added AI Players": slot i takes
// PlayerConfig i), and reads such an entry i from [HouseHandicaps],
// [HouseCountries] and [HouseColors] under Multi<i+1> (Spawner.Config.cpp,
// PlayerConfig::LoadFromINIFile). The humans take entries 0 to P-1 (the
// local player and [Other1]... [OtherP-1]), so computer k of the ticket
// (0-based) is entry P+k, key Multi<P+k+1>. The game creates the AI
// houses after the human ones, in slot order (Assign_Houses in the same
// predecessors' sources), and Spawner::AssignHouses names a computer's
// house by that same index (its AINamesByDifficulty reads Players[i] for
// house i): house P+k, in the house sections too.
struct House {
    std::uint8_t team = protocol::team_none;
    std::optional<std::uint8_t> start;
    bool spectator = false;
};

std::vector<House> houses_in_order(const protocol::StartPayload& ticket) {
    std::vector<House> houses;
    for (const protocol::StartPlayer* player : protocol::players_in_house_order(ticket)) {
        houses.push_back(House{player->team.value_or(protocol::team_none), player->start, is_spectator(*player)});
    }
    for (const protocol::Computer& computer : ticket.computers) {
        houses.push_back(House{computer.team, computer.start, false});
    }
    return houses;
}

std::string multi(std::size_t house) { return "Multi" + std::to_string(house + 1); }

// The computers' difficulty, country and colour, each under the key of its
// player entry (above): after the ticket's players.
void write_computer_sections(IniWriter& ini, const protocol::StartPayload& ticket) {
    if (ticket.computers.empty()) return;
    const std::size_t first = ticket.players.size();
    const struct {
        std::string_view section;
        std::uint8_t protocol::Computer::*value;
    } sections[] = {{"HouseHandicaps", &protocol::Computer::difficulty},
                    {"HouseCountries", &protocol::Computer::side},
                    {"HouseColors", &protocol::Computer::color}};
    for (const auto& section : sections) {
        ini.blank();
        ini.section(section.section);
        for (std::size_t index = 0; index < ticket.computers.size(); ++index) {
            ini.key(multi(first + index), unsigned{ticket.computers[index].*section.value});
        }
    }
}

// The keys the spawner reads for each house (Spawner.Config.cpp,
// HouseConfig::LoadFromINIFile): [SpawnLocations] MultiN, the 0-based start
// waypoint, for players; [IsSpectator] MultiN for everyone; and for a
// player on a team, [MultiN_Alliances] HouseAllyOne... (AlliancesTagArray)
// with the 0-based house index of each teammate, which Spawner::AssignHouses
// adds to the house's allies.
// Computers are never spectators and join their team as players do.
void write_house_sections(IniWriter& ini, const protocol::StartPayload& ticket) {
    static constexpr std::string_view ally_keys[] = {"HouseAllyOne",   "HouseAllyTwo",  "HouseAllyThree",
                                                     "HouseAllyFour",  "HouseAllyFive", "HouseAllySix",
                                                     "HouseAllySeven", "HouseAllyEight"};
    const std::vector<House> houses = houses_in_order(ticket);
    ini.section("SpawnLocations");
    for (std::size_t house = 0; house < houses.size(); ++house) {
        if (!houses[house].spectator) ini.key(multi(house), unsigned{*houses[house].start} - 1);
    }
    ini.blank();
    ini.section("IsSpectator");
    for (std::size_t house = 0; house < houses.size(); ++house) {
        ini.key(multi(house), houses[house].spectator ? "true" : "false");
    }
    for (std::size_t house = 0; house < houses.size(); ++house) {
        const std::uint8_t team = houses[house].team;
        if (team == protocol::team_none || houses[house].spectator) continue;
        std::vector<std::size_t> allies;
        for (std::size_t other = 0; other < houses.size(); ++other) {
            if (other != house && !houses[other].spectator && houses[other].team == team) allies.push_back(other);
        }
        if (allies.empty()) continue;
        ini.blank();
        ini.section(multi(house) + "_Alliances");
        for (std::size_t ally = 0; ally < allies.size() && ally < std::size(ally_keys); ++ally) {
            ini.key(ally_keys[ally], allies[ally]);
        }
    }
}

// Each setting the host chose, under the [Settings] key the spawner reads
// (Spawner.Config.cpp, SpawnerConfig::LoadFromINIFile); an absent one is
// left to the spawner's default.
void write_game_options(IniWriter& ini, const protocol::GameOptions& options) {
    for (const protocol::GameOptionInfo& option : protocol::game_option_table()) {
        const std::optional<std::uint32_t> value = option.get(options);
        if (!value) continue;
        if (option.kind == protocol::GameOptionKind::flag) {
            ini.key(option.ini_key, *value != 0 ? "true" : "false");
        } else {
            ini.key(option.ini_key, *value);
        }
    }
}

Status write_game_file(const std::string& folder, std::string_view name, std::string_view bytes,
                       const std::string& failure_prefix) {
    if (Status written = platform::write_file(platform::join_path(folder, std::string(name)), std::string(bytes));
        !written) {
        return fail(failure_prefix + written.error());
    }
    return {};
}

}  // namespace

std::string build_spawn_ini(const protocol::StartPayload& ticket, const std::string& local_name) {
    const protocol::StartPlayer& local = *protocol::find_start_player(ticket, local_name);
    const bool v2 = is_version_2_ticket(ticket);
    // A spectator has no country (Spawner.Config.cpp, PlayerConfig: Side and
    // IsSpectator of [Settings] and [OtherN]).
    const auto side = [](const protocol::StartPlayer& player) {
        return is_spectator(player) ? std::string("-1") : std::to_string(unsigned{player.side});
    };
    const auto spectator = [](const protocol::StartPlayer& player) { return is_spectator(player) ? "true" : "false"; };
    IniWriter ini;
    ini.section("Settings");
    ini.key("Name", local.name);
    ini.key("Scenario", "spawnmap.ini");
    ini.key("UIGameMode", "Standard");
    ini.key("UIMapName", ticket.map_name);
    ini.key("PlayerCount", ticket.players.size());
    ini.key("Side", side(local));
    ini.key("IsSpectator", spectator(local));
    ini.key("Color", unsigned{local.color});
    // The spawner hands the count to the game as it is (Spawner.Config.cpp,
    // SpawnerConfig::LoadFromINIFile; Spawner.cpp puts it in the game's options).
    ini.key("AIPlayers", ticket.computers.size());
    ini.key("Seed", ticket.seed);
    ini.key("GameID", ticket.game_id);
    ini.key("Host", local.host ? "1" : "0");
    ini.key("Port", unsigned{local.tunnel_id});
    ini.key("ForceMultiplayer", "true");
    if (v2 && ticket.options) write_game_options(ini, *ticket.options);
    // Feature "results": the runtime writes stats.dmp into the game folder
    // when the game ends (its statistics packet; the map's hash is one of
    // its fields), which the client reads for the game's result.
    if (v2) {
        ini.key("WriteStatistics", "true");
        ini.key("MapHash", ticket.map_id.value_or(builtin_map_id()));
    }
    // The network settings the server chose, so that every member writes the
    // same (the spawner reads them under [Settings]: Spawner.Config.cpp).
    if (v2 && ticket.network) {
        ini.key("Protocol", unsigned{ticket.network->protocol});
        ini.key("FrameSendRate", unsigned{ticket.network->frame_send_rate});
        ini.key("MaxLatencyLevel", unsigned{ticket.network->max_latency_level});
        ini.key("ReconnectTimeout", unsigned{ticket.network->reconnect_timeout});
    }
    ini.blank();
    ini.section("Tunnel");
    ini.key("Ip", ticket.tunnel_ip);
    ini.key("Port", unsigned{ticket.tunnel_port});
    ini.blank();

    std::size_t other = 0;
    for (const protocol::StartPlayer& player : ticket.players) {
        if (protocol::is_same_player(local_name, player.name)) continue;
        ini.section("Other" + std::to_string(++other));
        ini.key("Name", player.name);
        ini.key("Side", side(player));
        ini.key("IsSpectator", spectator(player));
        ini.key("Color", unsigned{player.color});
        ini.key("Ip", "0.0.0.0");
        ini.key("Port", unsigned{player.tunnel_id});
        ini.blank();
    }

    if (v2) {
        write_house_sections(ini, ticket);
        write_computer_sections(ini, ticket);
        return ini.take();
    }
    // Version 1: every player in the ticket's order on the waypoints in turn.
    ini.section("SpawnLocations");
    for (std::size_t index = 1; index <= ticket.players.size(); ++index) {
        ini.key("Multi" + std::to_string(index), index - 1);
    }
    return ini.take();
}

Status check_start_ticket(const protocol::StartPayload& ticket, const std::string& local_name) {
    if (protocol::find_start_player(ticket, local_name) == nullptr) return fail("当前玩家不在开局票据中");
    if (ticket.map_id) {
        if (!is_map_id(*ticket.map_id)) return fail("开局票据无效: 地图编号无效");
    } else if (ticket.map_file != protocol::snow_valley_map_file) {
        return fail("当前启动器不支持地图 " + ticket.map_file);
    }
    if (is_version_2_ticket(ticket)) {
        if (Status agreed = check_version_2_ticket(ticket); !agreed) return agreed;
    }
    return check_ini_values(ticket);
}

bool plays_kept_map(const protocol::StartPayload& ticket) {
    return ticket.map_id && *ticket.map_id != builtin_map_id();
}

Status write_spawn_files(const std::string& game_folder, const protocol::StartPayload& ticket,
                         const std::string& local_name, const std::string& maps_folder) {
    if (Status usable = check_start_ticket(ticket, local_name); !usable) return usable;
    if (plays_kept_map(ticket)) {
        const Result<std::string> map = read_kept_map(maps_folder, *ticket.map_id);
        if (!map) return map.failure();
        if (Status s = write_game_file(game_folder, spawn_map_file, *map, "写入 spawnmap.ini 失败: "); !s) return s;
        return write_game_file(game_folder, spawn_ini_file, build_spawn_ini(ticket, local_name),
                               "写入 spawn.ini 失败: ");
    }

    if (Status s = write_game_file(game_folder, spawn_map_file, snow_valley_map(), "写入 spawnmap.ini 失败: "); !s) {
        return s;
    }
    if (Status s =
            write_game_file(game_folder, protocol::snow_valley_map_file, snow_valley_map(), "写入冰天雪地地图失败: ");
        !s) {
        return s;
    }
    return write_game_file(game_folder, spawn_ini_file, build_spawn_ini(ticket, local_name), "写入 spawn.ini 失败: ");
}

}  // namespace vantorel::launcher

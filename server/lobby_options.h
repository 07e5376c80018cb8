#pragma once

// The command line of vantorel-lobby.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "server/lobby_server.h"
#include "server/redis_connection.h"
#include "server/room_store.h"

namespace vantorel::server {

struct LobbyOptions {
    std::string host = "127.0.0.1";
    // 0: any free port (the server prints the one it got).
    std::uint16_t port = 9001;
    // The stock relay named "default" (port 0: none): 127.0.0.1:50000 unless
    // --tunnel names one, or other relays are named without it.
    TunnelAddress tunnel{"127.0.0.1", 50000};
    std::vector<StaticRelay> static_relays;
    // The file of the relays allowed to announce themselves, and how long a
    // heartbeat keeps one listed.
    std::optional<std::string> relay_secrets_file;
    std::chrono::seconds relay_stale{45};
    std::optional<std::string> update_manifest;
    // The folder of the map catalogue (none: the built-in map alone).
    std::optional<std::string> maps_folder;
    bool demo = false;
    // No line per request on standard output.
    bool quiet = false;
    // Also holds --name, --motd and --require-identity.
    bool help = false;
    // The limits on rooms (text lengths stay fixed) and on connections.
    StoreLimits rooms;
    ServerLimits server;
    // Where the lobby's state lives when not in this process (--redis), and
    // the file that holds the Redis user's password.
    std::optional<RedisAddress> redis;
    std::optional<std::string> redis_password_file;
};

// Each relay's name and its secret (32 bytes).
using RelaySecrets = std::map<std::string, std::string, std::less<>>;

// The relay secrets file: lines "name secret", blank lines and "#" comments
// skipped; refused when others than its owner may read it.
Result<RelaySecrets> read_relay_secrets(const std::string& path);

// The arguments after the program name. A failure is a one-line message for
// the operator.
Result<LobbyOptions> parse_lobby_options(std::span<const std::string_view> arguments);

std::string lobby_usage();

// Whether an address only this machine can reach.
bool is_loopback_host(std::string_view host);

}  // namespace vantorel::server

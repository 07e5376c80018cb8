#include "server/lobby_options.h"

#include <map>

#include "common/ascii.h"
#include "common/text.h"
#include "platform/datagram_socket.h"
#include "protocol/relay_signature.h"
#include "server/client_address.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace vantorel::server {
namespace {

std::optional<std::uint16_t> parse_port(std::string_view text, std::uint16_t lowest) {
    const std::optional<std::uint16_t> port = parse_decimal<std::uint16_t>(text);
    if (!port || *port < lowest) return std::nullopt;
    return port;
}

std::size_t count_code_points(std::string_view utf8) {
    std::size_t count = 0;
    for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The ticket's relay address is written into every player's game settings
// as it is, so only a plain IPv4 address and a port get through.
Result<TunnelAddress> parse_tunnel(std::string_view text, std::string_view option = "--tunnel") {
    const std::size_t colon = text.rfind(':');
    const std::string ip(text.substr(0, colon == std::string_view::npos ? text.size() : colon));
    if (colon == std::string_view::npos || !platform::parse_ipv4(ip)) {
        return fail(std::string(option) + " wants IPv4-ADDRESS:PORT, got \"" + std::string(text) + "\"");
    }
    const auto port = parse_port(text.substr(colon + 1), 1);
    if (!port) return fail(std::string(option) + " port must be 1..65535, got \"" + std::string(text) + "\"");
    return TunnelAddress{ip, *port};
}

// NAME=IPV4:PORT[,REGION[,ISP]]
Result<StaticRelay> parse_static_relay(std::string_view text) {
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    if (equals == std::string_view::npos || !protocol::is_relay_name(name)) {
        return fail("--static-relay wants NAME=IPV4:PORT[,REGION,ISP] with a NAME of a-z, 0-9 and -, got \"" +
                    std::string(text) + "\"");
    }
    std::string_view rest = text.substr(equals + 1);
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t comma = rest.find(',');
        parts.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (parts.size() > 3)
        return fail("--static-relay wants NAME=IPV4:PORT[,REGION,ISP], got \"" + std::string(text) + "\"");
    auto address = parse_tunnel(parts[0], "--static-relay");
    if (!address) return address.failure();
    StaticRelay relay{std::string(name), std::move(address->ip), address->port, {}, {}};
    if (parts.size() > 1) relay.region = std::string(parts[1]);
    if (parts.size() > 2) relay.isp = std::string(parts[2]);
    for (const std::string* text_part : {&relay.region, &relay.isp}) {
        if (!is_valid_utf8(*text_part) || count_code_points(*text_part) > 32) {
            return fail("--static-relay's region and ISP are UTF-8 texts of 32 characters at most");
        }
    }
    return relay;
}

// A count within 1..most (0 too when zero_allowed).
Result<std::size_t> parse_count(std::string_view name, std::string_view text, std::size_t most, bool zero_allowed) {
    const std::optional<std::uint64_t> count = parse_decimal(text);
    if (!count || *count > most || (*count == 0 && !zero_allowed)) {
        return fail(std::string(name) + " must be " + (zero_allowed ? "0" : "1") + ".." + std::to_string(most) +
                    ", got \"" + std::string(text) + "\"");
    }
    return static_cast<std::size_t>(*count);
}

}  // namespace

namespace {

// A rate whose burst is its rate (at least one at once).
void set_steady_rate(RateLimit& limit, std::size_t n) {
    limit.per_second = n;
    limit.burst = std::max<std::size_t>(n, 1);
}

// The options that take a count, and where it goes.
struct CountedOption {
    std::size_t most;
    bool zero_allowed;
    void (*apply)(LobbyOptions&, std::size_t);
};

const std::map<std::string_view, CountedOption> counted_options = {
    {"--max-rooms", {100000, false, [](LobbyOptions& o, std::size_t n) { o.rooms.max_rooms = n; }}},
    {"--rooms-per-address", {100000, false, [](LobbyOptions& o, std::size_t n) { o.rooms.rooms_per_address = n; }}},
    {"--memberships-per-address",
     {100000, true, [](LobbyOptions& o, std::size_t n) { o.rooms.memberships_per_address = n; }}},
    {"--request-rate",
     {100000, true, [](LobbyOptions& o, std::size_t n) { o.server.policy.requests_per_address.per_second = n; }}},
    {"--request-burst",
     {100000, false, [](LobbyOptions& o, std::size_t n) { o.server.policy.requests_per_address.burst = n; }}},
    {"--rooms-per-id", {100000, false, [](LobbyOptions& o, std::size_t n) { o.rooms.rooms_per_id = n; }}},
    {"--memberships-per-id", {100000, true, [](LobbyOptions& o, std::size_t n) { o.rooms.memberships_per_id = n; }}},
    {"--keyed-rooms-per-address",
     {100000, true, [](LobbyOptions& o, std::size_t n) { o.rooms.keyed_rooms_per_address = n; }}},
    {"--keyed-memberships-per-address",
     {100000, true, [](LobbyOptions& o, std::size_t n) { o.rooms.keyed_memberships_per_address = n; }}},
    {"--id-request-rate",
     {100000, true, [](LobbyOptions& o, std::size_t n) { o.server.policy.identity.requests_per_id.per_second = n; }}},
    {"--id-request-burst",
     {100000, false, [](LobbyOptions& o, std::size_t n) { o.server.policy.identity.requests_per_id.burst = n; }}},
    {"--keyed-request-rate",
     {1000000, true,
      [](LobbyOptions& o, std::size_t n) { o.server.policy.identity.keyed_requests_per_address.per_second = n; }}},
    {"--keyed-request-burst",
     {1000000, false,
      [](LobbyOptions& o, std::size_t n) { o.server.policy.identity.keyed_requests_per_address.burst = n; }}},
    {"--new-ids-per-hour",
     {1000000, true,
      [](LobbyOptions& o, std::size_t n) { set_steady_rate(o.server.policy.identity.new_ids_per_address, n); }}},
    {"--chat-rate",
     {1000, true, [](LobbyOptions& o, std::size_t n) { o.server.policy.chat.per_player.per_second = n; }}},
    {"--chat-burst", {1000, false, [](LobbyOptions& o, std::size_t n) { o.server.policy.chat.per_player.burst = n; }}},
    {"--chat-per-address",
     {100000, true,
      [](LobbyOptions& o, std::size_t n) { set_steady_rate(o.server.policy.chat.per_address, n); }}},
    {"--chat-per-room",
     {100000, true,
      [](LobbyOptions& o, std::size_t n) { set_steady_rate(o.server.policy.chat.per_room, n); }}},
    {"--name-hold-minutes",
     {525600, false, [](LobbyOptions& o, std::size_t n) { o.rooms.name_hold = std::chrono::minutes(n); }}},
    {"--room-idle-minutes",
     {525600, false, [](LobbyOptions& o, std::size_t n) { o.rooms.idle_room_expiry = std::chrono::minutes(n); }}},
    {"--game-limit-minutes",
     {525600, false, [](LobbyOptions& o, std::size_t n) { o.rooms.game_time_limit = std::chrono::minutes(n); }}},
    {"--threads", {64, false, [](LobbyOptions& o, std::size_t n) { o.server.threads = static_cast<unsigned>(n); }}},
    {"--max-connections", {1000000, false, [](LobbyOptions& o, std::size_t n) { o.server.connections = n; }}},
    {"--connections-per-address",
     {1000000, true, [](LobbyOptions& o, std::size_t n) { o.server.connections_per_address = n; }}},
    {"--held-per-address",
     {1000000, true, [](LobbyOptions& o, std::size_t n) { o.server.held_events_per_address = n; }}},
};

}  // namespace

Result<LobbyOptions> parse_lobby_options(std::span<const std::string_view> arguments) {
    LobbyOptions options;
    bool tunnel_given = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view name = arguments[i];
        std::optional<std::string_view> inline_value;
        if (const std::size_t equals = name.find('='); name.starts_with("--") && equals != std::string_view::npos) {
            inline_value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const auto flag = [&]() -> Status {
            if (inline_value) return fail(std::string(name) + " takes no value");
            return {};
        };
        const auto value = [&]() -> Result<std::string_view> {
            if (inline_value) return *inline_value;
            if (i + 1 >= arguments.size()) return fail(std::string(name) + " needs a value");
            return arguments[++i];
        };

        if (name == "--help" || name == "-h") {
            if (Status ok = flag(); !ok) return ok.failure();
            options.help = true;
        } else if (name == "--demo") {
            if (Status ok = flag(); !ok) return ok.failure();
            options.demo = true;
        } else if (name == "--quiet") {
            if (Status ok = flag(); !ok) return ok.failure();
            options.quiet = true;
        } else if (name == "--require-identity") {
            if (Status ok = flag(); !ok) return ok.failure();
            options.server.policy.require_identity = true;
        } else if (name == "--name" || name == "--motd") {
            auto text = value();
            if (!text) return text.failure();
            // Shown in every client's lobby as it is.
            if (!is_valid_utf8(*text) || has_control_character(*text, ControlCharacters::ascii_and_c1) ||
                count_code_points(*text) > (name == "--name" ? 64u : 200u)) {
                return fail(std::string(name) + " wants UTF-8 text without control characters, at most " +
                            (name == "--name" ? "64" : "200") + " characters");
            }
            (name == "--name" ? options.server.policy.name : options.server.policy.motd) = std::string(*text);
        } else if (name == "--host") {
            auto host = value();
            if (!host) return host.failure();
            if (host->empty()) return fail("--host needs an address");
            options.host = std::string(*host);
        } else if (name == "--port") {
            auto text = value();
            if (!text) return text.failure();
            const auto port = parse_port(*text, 0);
            if (!port) return fail("--port must be 0..65535, got \"" + std::string(*text) + "\"");
            options.port = *port;
        } else if (name == "--tunnel") {
            auto text = value();
            if (!text) return text.failure();
            auto tunnel = parse_tunnel(*text);
            if (!tunnel) return tunnel.failure();
            options.tunnel = std::move(*tunnel);
            tunnel_given = true;
        } else if (name == "--static-relay") {
            auto text = value();
            if (!text) return text.failure();
            auto relay = parse_static_relay(*text);
            if (!relay) return relay.failure();
            options.static_relays.push_back(std::move(*relay));
        } else if (name == "--relay-secrets") {
            auto path = value();
            if (!path) return path.failure();
            if (path->empty()) return fail("--relay-secrets needs a file");
            options.relay_secrets_file = std::string(*path);
        } else if (name == "--relay-stale-seconds") {
            auto text = value();
            if (!text) return text.failure();
            auto seconds = parse_count(name, *text, 3600, false);
            if (!seconds) return seconds.failure();
            options.relay_stale = std::chrono::seconds(*seconds);
        } else if (name == "--update-manifest") {
            auto path = value();
            if (!path) return path.failure();
            if (path->empty()) return fail("--update-manifest needs a file");
            options.update_manifest = std::string(*path);
        } else if (name == "--maps") {
            auto path = value();
            if (!path) return path.failure();
            if (path->empty()) return fail("--maps needs a folder");
            options.maps_folder = std::string(*path);
        } else if (name == "--redis") {
            auto url = value();
            if (!url) return url.failure();
            auto address = parse_redis_url(*url);
            if (!address) return address.failure();
            options.redis = std::move(*address);
        } else if (name == "--redis-password-file") {
            auto path = value();
            if (!path) return path.failure();
            if (path->empty()) return fail("--redis-password-file needs a file");
            options.redis_password_file = std::string(*path);
        } else if (name == "--trusted-proxy") {
            auto text = value();
            if (!text) return text.failure();
            const std::optional<std::string> address = canonical_ip(*text);
            if (!address) return fail("--trusted-proxy wants an IP address, got \"" + std::string(*text) + "\"");
            options.server.trusted_proxy = *address;
        } else if (const auto count = counted_options.find(name); count != counted_options.end()) {
            auto text = value();
            if (!text) return text.failure();
            const CountedOption& counted = count->second;
            auto parsed = parse_count(name, *text, counted.most, counted.zero_allowed);
            if (!parsed) return parsed.failure();
            counted.apply(options, *parsed);
        } else {
            return fail("unknown option \"" + std::string(arguments[i]) + "\"");
        }
    }
    if (options.redis_password_file && !options.redis) return fail("--redis-password-file needs --redis");
    for (std::size_t i = 0; i < options.static_relays.size(); ++i) {
        const std::string& relay = options.static_relays[i].name;
        const bool taken = (relay == default_relay && tunnel_given) ||
                           std::any_of(options.static_relays.begin(), options.static_relays.begin() + i,
                                       [&](const StaticRelay& other) { return other.name == relay; });
        if (taken) return fail("two relays are named \"" + relay + "\"");
    }
    // The default relay stands in for the relays only when none is named.
    if (!tunnel_given && (!options.static_relays.empty() || options.relay_secrets_file)) options.tunnel = {};
    return options;
}

Result<RelaySecrets> read_relay_secrets(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return fail("cannot read the relay secrets " + path + ": " + std::strerror(errno));
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return fail("the relay secrets " + path + " may be read by others: chmod 600 it");
    }
    std::ifstream file(path);
    if (!file) return fail("cannot read the relay secrets " + path + ": " + std::strerror(errno));
    RelaySecrets secrets;
    std::string line;
    for (std::size_t number = 1; std::getline(file, line); ++number) {
        const std::string_view text = trim_unicode_whitespace(line);
        if (text.empty() || text.starts_with('#')) continue;
        const std::string where = path + " line " + std::to_string(number);
        const std::size_t space = text.find_first_of(" \t");
        const std::string_view name = text.substr(0, space);
        if (space == std::string_view::npos || !protocol::is_relay_name(name)) {
            return fail(where + ": wants a relay's name (a-z, 0-9, -) and its secret");
        }
        Result<std::string> secret = protocol::parse_relay_secret(text.substr(space + 1));
        if (!secret) return fail(where + ": " + secret.error());
        if (!secrets.emplace(std::string(name), std::move(*secret)).second) {
            return fail(where + ": the relay \"" + std::string(name) + "\" is named twice");
        }
    }
    return secrets;
}

std::string lobby_usage() {
    return "Usage: vantorel-lobby [options]\n"
           "A lobby server for the Vantorel client. Rooms live in memory, or in Redis (--redis),\n"
           "which any number of lobby processes then share.\n"
           "\n"
           "  --host ADDR             address to listen on (default 127.0.0.1)\n"
           "  --port N                port to listen on, 0 for any free one (default 9001)\n"
           "\n"
           "Relays (every game's datagrams go through one; its ids come from it at start):\n"
           "  --tunnel IP:PORT        a stock relay named \"default\" (default 127.0.0.1:50000, unless\n"
           "                          --static-relay or --relay-secrets names the relays)\n"
           "  --static-relay NAME=IP:PORT[,REGION,ISP]  a stock relay (ids from GET /request), again\n"
           "                          for each one\n"
           "  --relay-secrets FILE    the vantorel-relays allowed to announce themselves: lines\n"
           "                          \"name secret\" (64 hex digits), a file only its owner may read\n"
           "  --relay-stale-seconds N a relay is no longer listed N seconds after its last\n"
           "                          heartbeat (default 45)\n"
           "\n"
           "  --update-manifest FILE  JSON answer of /api/update: version, download_url, sha256,\n"
           "                          optional size_bytes, notes, updated_at\n"
           "                          (default: the client's own version, nothing to download)\n"
           "  --maps DIR              serve the multiplayer maps of DIR (its regular files, read once\n"
           "                          at start) beside the built-in map; a file that is no map the\n"
           "                          lobby can serve is left out with a line on standard error\n"
           "  --demo                  open a few rooms hosted by demo players\n"
           "  --name TEXT             the lobby's name shown by clients (default \"Vantorel 对战大厅\")\n"
           "  --motd TEXT             the message of the day shown by clients\n"
           "  --quiet                 no line per request on standard output\n"
           "  --redis URL             keep the lobby's state in Redis: redis://[USER@]HOST[:PORT][/DB]\n"
           "                          or unix://[USER@]/PATH[?db=DB]\n"
           "  --redis-password-file FILE  the Redis user's password, the file's first line\n"
           "\n"
           "Abandoned rooms and limits:\n"
           "  --room-idle-minutes N   remove a waiting room no request touched for N minutes (default 120)\n"
           "  --game-limit-minutes N  return a started room to waiting after N minutes (default 180)\n"
           "  --max-rooms N           rooms at once (default 500)\n"
           "  --rooms-per-address N   open rooms created from one client address (default 3)\n"
           "  --memberships-per-address N  members one client address holds across rooms, hosts\n"
           "                          included, 0 for no limit (default 8)\n"
           "  --request-rate N        requests that change rooms (POST, DELETE) a second from one\n"
           "                          client address, 0 for no limit (default 2)\n"
           "  --request-burst N       of those, at once after a quiet while (default 10)\n"
           "  --max-connections N     open connections at once (default 20000)\n"
           "  --connections-per-address N  open connections from one address, 0 for no limit (default 16)\n"
           "  --held-per-address N    events requests waiting at once from one address, 0 for no\n"
           "                          limit (default 60)\n"
           "  --threads N             serving threads (default: the machine's cores, 2 to 16)\n"
           "  --trusted-proxy ADDR    the reverse proxy whose X-Forwarded-For names the client;\n"
           "                          its own connections are not limited per address\n"
           "\n"
           "Player identity (version 2 clients send a key derived for this server):\n"
           "  --require-identity      refuse changes from clients without identity (version 1)\n"
           "  --rooms-per-id N        open rooms one player id hosts (default 1)\n"
           "  --memberships-per-id N  rooms one player id is a member of, 0 for no limit (default 1)\n"
           "  --keyed-rooms-per-address N  rooms hosted by all ids of one address, 0 for\n"
           "                          min(25, max rooms / 20) (default 0)\n"
           "  --keyed-memberships-per-address N  members all ids of one address hold, 0 for no\n"
           "                          limit (default 60)\n"
           "  --id-request-rate N     requests that change rooms a second from one id, 0 for no\n"
           "                          limit (default 2)\n"
           "  --id-request-burst N    of those, at once after a quiet while (default 10)\n"
           "  --keyed-request-rate N  the same for all ids of one address together (default 60)\n"
           "  --keyed-request-burst N (default 120)\n"
           "  --new-ids-per-hour N    ids one address may show for the first time an hour, 0 for\n"
           "                          no limit (default 20)\n"
           "  --name-hold-minutes N   an id keeps its nickname this long after it was last seen\n"
           "                          and is in no room (default 30)\n"
           "  --chat-rate N           chat lines a second from one player id, 0 for no limit\n"
           "                          (default 1)\n"
           "  --chat-burst N          of those, at once after a quiet while (default 5)\n"
           "  --chat-per-address N    chat lines a second from all ids of one address, 0 for no\n"
           "                          limit (default 20)\n"
           "  --chat-per-room N       chat lines a second into one room, 0 for no limit (default 5)\n"
           "Every per-address limit counts an IPv6 client by its /64.\n"
           "  -h, --help              show this text\n"
           "\n"
           "Version 1 clients have no identity: whoever reaches the port can act as any of their\n"
           "players. Keep it on loopback or a network you trust, or use --require-identity.\n";
}

bool is_loopback_host(std::string_view host) {
    return host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}

}  // namespace vantorel::server

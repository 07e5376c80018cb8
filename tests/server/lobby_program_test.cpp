// The command line and the vantorel-lobby program itself.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "protocol/lobby_v2.h"
#include "server/lobby_options.h"
#include "server/lobby_test_support.h"
#include "support/helpers.h"

namespace vantorel::server {
namespace {

// Covers a value as the next argument, a value after an equals sign, and no arguments at all. The
// lists hold options only, without a program name in front.
TEST(LobbyOptions, ReadsEveryOptionInBothSpellings) {
    const std::string_view spaced[] =
        {"--host", "0.0.0.0", "--port", "0", "--tunnel", "198.51.100.2:6000", "--update-manifest", "m.json", "--demo"};
    const Result<LobbyOptions> options = parse_lobby_options(spaced);
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->host, "0.0.0.0");
    // Port 0 is a valid value here, unlike for the tunnel. The demo test at the end starts the
    // program with it and reads the real port from its output.
    EXPECT_EQ(options->port, 0);
    EXPECT_EQ(options->tunnel.ip, "198.51.100.2");
    EXPECT_EQ(options->tunnel.port, 6000);
    EXPECT_EQ(options->update_manifest, "m.json");
    EXPECT_TRUE(options->demo);

    const std::string_view joined[] = {"--port=9100", "--tunnel=192.0.2.1:1", "-h"};
    const Result<LobbyOptions> other = parse_lobby_options(joined);
    ASSERT_TRUE(other) << other.error();
    EXPECT_EQ(other->port, 9100);
    // 1 is the lowest port the tunnel accepts; 0 is among the refused command lines further down.
    EXPECT_EQ(other->tunnel.port, 1);
    EXPECT_TRUE(other->help);

    const Result<LobbyOptions> defaults = parse_lobby_options({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->host, "127.0.0.1");
    EXPECT_EQ(defaults->port, 9001);
    EXPECT_EQ(defaults->tunnel.ip, "127.0.0.1");
    EXPECT_EQ(defaults->tunnel.port, 50000);
    EXPECT_FALSE(defaults->update_manifest);
    EXPECT_FALSE(defaults->demo || defaults->help);
}

TEST(LobbyOptions, PerAddressLimitsDefaultAndTakeTheirValues) {
    const Result<LobbyOptions> defaults = parse_lobby_options({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->rooms.rooms_per_address, 3u);
    EXPECT_EQ(defaults->rooms.memberships_per_address, 8u);
    EXPECT_EQ(defaults->server.policy.requests_per_address.per_second, 2u);
    EXPECT_EQ(defaults->server.policy.requests_per_address.burst, 10u);
    EXPECT_EQ(defaults->server.connections_per_address, 16u);

    // Mixes both spellings in one command line. A limit of 0 is accepted for memberships, whereas
    // --request-burst starts at 1 and refuses 0.
    const std::string_view set[] = {"--memberships-per-address", "0", "--request-rate=5", "--request-burst", "40"};
    const Result<LobbyOptions> options = parse_lobby_options(set);
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->rooms.memberships_per_address, 0u);
    EXPECT_EQ(options->server.policy.requests_per_address.per_second, 5u);
    EXPECT_EQ(options->server.policy.requests_per_address.burst, 40u);
}

// Every identity option: its default, and where a value goes.
TEST(LobbyOptions, IdentityOptionsDefaultAndTakeTheirValues) {
    // The read function picks the option's field out of the parsed result. It serves twice, for
    // the default and for the given value, so a new option needs just one more row.
    struct Case {
        std::string_view option;
        std::size_t value;
        std::function<std::size_t(const LobbyOptions&)> read;
        std::size_t default_value;
    };
    // Keep each value different from its default. With equal numbers, an option that is accepted
    // but never stored would still pass.
    const Case cases[] = {
        {"--max-rooms", 900, [](auto& o) { return o.rooms.max_rooms; }, 500},
        {"--max-connections", 30000, [](auto& o) { return o.server.connections; }, 20000},
        {"--rooms-per-id", 2, [](auto& o) { return o.rooms.rooms_per_id; }, 1},
        {"--memberships-per-id", 3, [](auto& o) { return o.rooms.memberships_per_id; }, 1},
        {"--keyed-rooms-per-address", 40, [](auto& o) { return o.rooms.keyed_rooms_per_address; }, 0},
        {"--keyed-memberships-per-address", 300, [](auto& o) { return o.rooms.keyed_memberships_per_address; }, 60},
        {"--id-request-rate", 4, [](auto& o) { return o.server.policy.identity.requests_per_id.per_second; }, 2},
        {"--id-request-burst", 20, [](auto& o) { return o.server.policy.identity.requests_per_id.burst; }, 10},
        {"--keyed-request-rate", 600,
         [](auto& o) { return o.server.policy.identity.keyed_requests_per_address.per_second; }, 60},
        {"--keyed-request-burst", 900,
         [](auto& o) { return o.server.policy.identity.keyed_requests_per_address.burst; }, 120},
        {"--new-ids-per-hour", 500, [](auto& o) { return o.server.policy.identity.new_ids_per_address.per_second; },
         20},
        {"--chat-rate", 3, [](auto& o) { return o.server.policy.chat.per_player.per_second; }, 1},
        {"--chat-burst", 8, [](auto& o) { return o.server.policy.chat.per_player.burst; }, 5},
        {"--chat-per-address", 40, [](auto& o) { return o.server.policy.chat.per_address.per_second; }, 20},
        {"--chat-per-room", 9, [](auto& o) { return o.server.policy.chat.per_room.per_second; }, 5},
        {"--name-hold-minutes", 5,
         [](auto& o) {
             // The hold time is a duration, so it is converted to whole minutes to compare with
             // the plain number of the option: 5 on the command line must read back as 5. The cast
             // drops any part of a minute.
             return static_cast<std::size_t>(
                 std::chrono::duration_cast<std::chrono::minutes>(o.rooms.name_hold).count());
         },
         30},
    };
    const Result<LobbyOptions> defaults = parse_lobby_options({});
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(defaults->server.policy.require_identity);
    // The allowance for new ids counts per hour even though its amount sits in per_second: the
    // default is 20 in a period of one hour, and --new-ids-per-hour 500 changes the 20.
    EXPECT_EQ(defaults->server.policy.identity.new_ids_per_address.period, std::chrono::hours(1));
    for (const Case& c : cases) {
        EXPECT_EQ(c.read(*defaults), c.default_value) << c.option;
        // Needs a name of its own, because the argument list holds only a view of the text. A
        // temporary string would be gone before the parser reads it.
        const std::string value = std::to_string(c.value);
        const std::string_view arguments[] = {c.option, value};
        const Result<LobbyOptions> options = parse_lobby_options(arguments);
        ASSERT_TRUE(options) << c.option << ": " << options.error();
        EXPECT_EQ(c.read(*options), c.value) << c.option;
    }
    // The flag stands directly before --name to show that it does not swallow the next argument as
    // its value.
    const std::string_view texts[] = {"--require-identity", "--name", "周末大厅", "--motd=今晚比赛"};
    const Result<LobbyOptions> described = parse_lobby_options(texts);
    ASSERT_TRUE(described) << described.error();
    EXPECT_TRUE(described->server.policy.require_identity);
    EXPECT_EQ(described->server.policy.name, "周末大厅");
    EXPECT_EQ(described->server.policy.motd, "今晚比赛");
}

const std::vector<std::pair<std::vector<std::string_view>, std::string>> bad_command_lines = {
    {{"--name", "a\nb"}, "--name wants UTF-8 text without control characters, at most 64 characters"},
    {{"--motd", "\xff"}, "--motd wants UTF-8 text without control characters, at most 200 characters"},
    {{"--require-identity=yes"}, "--require-identity takes no value"},
    {{"--rooms-per-id", "0"}, "--rooms-per-id must be 1..100000"},
    {{"--port"}, "--port needs a value"},
    {{"--port", "65536"}, "--port must be 0..65535"},
    {{"--port", "-1"}, "--port must be 0..65535"},
    {{"--port", "90a"}, "--port must be 0..65535"},
    {{"--port="}, "--port must be 0..65535"},
    {{"--tunnel", "localhost:50000"}, "--tunnel wants IPv4-ADDRESS:PORT"},
    {{"--tunnel", "192.0.2.1"}, "--tunnel wants IPv4-ADDRESS:PORT"},
    {{"--tunnel", "192.0.2.1:0"}, "--tunnel port must be 1..65535"},
    {{"--tunnel", "192.0.2.1:70000"}, "--tunnel port must be 1..65535"},
    {{"--host", ""}, "--host needs an address"},
    {{"--static-relay", "192.0.2.1:50000"}, "--static-relay wants NAME=IPV4:PORT[,REGION,ISP]"},
    {{"--static-relay", "East=192.0.2.1:50000"}, "--static-relay wants NAME=IPV4:PORT[,REGION,ISP]"},
    {{"--static-relay", "east=relay.example:50000"}, "--static-relay wants IPv4-ADDRESS:PORT"},
    {{"--static-relay", "east=192.0.2.1:0"}, "--static-relay port must be 1..65535"},
    {{"--static-relay", "east=192.0.2.1:1,a,b,c"}, "--static-relay wants NAME=IPV4:PORT[,REGION,ISP]"},
    {{"--static-relay", "east=192.0.2.1:1", "--static-relay", "east=192.0.2.2:1"}, "two relays are named \"east\""},
    {{"--tunnel", "192.0.2.1:1", "--static-relay", "default=192.0.2.2:1"}, "two relays are named \"default\""},
    {{"--relay-stale-seconds", "0"}, "--relay-stale-seconds must be 1..3600"},
    {{"--demo=yes"}, "--demo takes no value"},
    {{"--request-burst", "0"}, "--request-burst must be 1..100000"},
    {{"--memberships-per-address", "x"}, "--memberships-per-address must be 0..100000"},
    {{"--verbose"}, "unknown option \"--verbose\""},
    {{"9001"}, "unknown option \"9001\""},
    {{"--redis", "http://localhost"},
     "--redis wants redis://[USER@]HOST[:PORT][/DB] or unix://[USER@]/PATH[?db=DB]: "
     "unknown scheme"},
    {{"--redis", "redis://lobby:secret@localhost"},
     "--redis wants redis://[USER@]HOST[:PORT][/DB] or "
     "unix://[USER@]/PATH[?db=DB]: a password does not belong in the "
     "URL: give it with --redis-password-file"},
    {{"--redis", "redis://localhost:0"},
     "--redis wants redis://[USER@]HOST[:PORT][/DB] or "
     "unix://[USER@]/PATH[?db=DB]: the port must be 1..65535"},
    {{"--redis", "unix://run/redis.sock"},
     "--redis wants redis://[USER@]HOST[:PORT][/DB] or "
     "unix://[USER@]/PATH[?db=DB]: the socket's path must be absolute"},
    {{"--redis-password-file", "/etc/password"}, "--redis-password-file needs --redis"},
};

TEST(LobbyOptions, NamesTheRelaysAndDropsTheDefaultOneWhenOthersAreNamed) {
    const std::string_view named[] = {"--static-relay",
                                      "east=192.0.2.1:50000,华东,电信",
                                      "--static-relay=west=192.0.2.2:1",
                                      "--relay-secrets",
                                      "relays.txt",
                                      "--relay-stale-seconds",
                                      "20"};
    const Result<LobbyOptions> options = parse_lobby_options(named);
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->static_relays, (std::vector<StaticRelay>{{"east", "192.0.2.1", 50000, "华东", "电信"},
                                                                {"west", "192.0.2.2", 1, "", ""}}));
    EXPECT_EQ(options->relay_secrets_file, "relays.txt");
    EXPECT_EQ(options->relay_stale, std::chrono::seconds(20));
    EXPECT_EQ(options->tunnel.port, 0) << "no default relay beside the named ones";
    const std::string_view with_tunnel[] = {"--static-relay", "east=192.0.2.1:50000", "--tunnel", "192.0.2.9:7"};
    EXPECT_EQ(parse_lobby_options(with_tunnel)->tunnel.port, 7) << "--tunnel names it";
}

TEST(LobbyOptions, ReadsRelaySecretsOnlyFromAFileOthersCannotRead) {
    const test::TempDir folder;
    const std::string path = platform::join_path(folder.path(), "relays");
    const std::string key(64, 'a');
    std::ofstream(path) << "# name secret\n\neast-1 " << key << "\n  west " << std::string(64, 'B') << "  \n";
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const Result<RelaySecrets> readable = read_relay_secrets(path);
    ASSERT_FALSE(readable);
    EXPECT_EQ(readable.error(), "the relay secrets " + path + " may be read by others: chmod 600 it");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const Result<RelaySecrets> secrets = read_relay_secrets(path);
    ASSERT_TRUE(secrets) << secrets.error();
    EXPECT_EQ(secrets->size(), 2u);
    EXPECT_EQ(secrets->at("east-1"), std::string(32, '\xaa'));
    EXPECT_EQ(secrets->at("west"), std::string(32, '\xbb'));
    for (const std::string& bad : {"East " + key, "east " + key + "\neast " + key, std::string("east 00")}) {
        std::ofstream(path) << bad << "\n";
        EXPECT_FALSE(read_relay_secrets(path)) << bad;
    }
}

TEST(LobbyOptions, ReadsRedisAddresses) {
    struct Case {
        std::string_view url;
        RedisAddress expected;
    };
    const Case cases[] = {
        {"redis://127.0.0.1", {"127.0.0.1", 6379, "", 0, "", ""}},
        {"redis://lobby@redis.internal:6380/2", {"redis.internal", 6380, "", 2, "lobby", ""}},
        {"redis://[::1]:7000/", {"::1", 7000, "", 0, "", ""}},
        {"unix:///run/redis-vantorel/redis-server.sock",
         {"", 6379, "/run/redis-vantorel/redis-server.sock", 0, "", ""}},
        {"unix://vantorel@/run/redis.sock?db=3", {"", 6379, "/run/redis.sock", 3, "vantorel", ""}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string_view> arguments{"--redis", c.url};
        const Result<LobbyOptions> options = parse_lobby_options(arguments);
        ASSERT_TRUE(options) << c.url << ": " << options.error();
        ASSERT_TRUE(options->redis) << c.url;
        const RedisAddress& got = *options->redis;
        EXPECT_EQ(std::tie(got.host, got.port, got.socket_path, got.database, got.user, got.password),
                  std::tie(c.expected.host, c.expected.port, c.expected.socket_path, c.expected.database,
                           c.expected.user, c.expected.password))
            << c.url;
    }
}

TEST(LobbyOptions, RefusesBadOptionsWithAMessage) {
    for (const auto& [arguments, message] : bad_command_lines) {
        const Result<LobbyOptions> options = parse_lobby_options(arguments);
        // Stops at the first command line that is wrongly accepted, since there would be no error
        // text to compare below.
        ASSERT_FALSE(options) << message;
        EXPECT_TRUE(options.error().starts_with(message)) << options.error();
    }
}

struct ProgramRun {
    // Stays at -1 when the program could not be started, which matches neither of the exit codes
    // the tests expect, 0 and 2.
    int exit_code = -1;
    std::string output;
    std::string errors;
};

// Runs the program to its end and collects everything it wrote, so it only suits command lines
// that make the program exit by itself. One that starts serving would keep the reads below
// waiting.
ProgramRun run_program(const std::vector<std::string>& arguments) {
    Result<platform::ChildProcess> child = platform::spawn_process(
        {VANTOREL_LOBBY_PROGRAM, arguments, "", platform::OutputMode::pipe, platform::OutputMode::pipe, false});
    if (!child) {
        // The ASSERT macros return without a value and so cannot be used in a function that
        // returns a result. This records the failure and lets the caller go on with an empty run.
        ADD_FAILURE() << child.error();
        return {};
    }
    ProgramRun run;
    // Small outputs: one pipe drained after the other cannot block the child.
    run.output = test::read_all(child->stdout_pipe()).value();
    run.errors = test::read_all(child->stderr_pipe()).value();
    // Waiting comes after the reads: a child stuck on a full pipe could not exit, and the wait
    // would not return.
    run.exit_code = child->wait().value();
    return run;
}

TEST(LobbyProgram, BadOptionsExitWithCode2AndTheReason) {
    std::vector<std::pair<std::vector<std::string>, std::string>> command_lines = {
        {{"--update-manifest", "/nonexistent/update.json"}, "update manifest /nonexistent/update.json: "},
        {{"--redis", "unix:///nonexistent/redis.sock", "--redis-password-file", "/nonexistent/password"},
         "cannot read the Redis password from /nonexistent/password: "},
    };
    for (const auto& [arguments, message] : bad_command_lines) {
        command_lines.push_back({{arguments.begin(), arguments.end()}, message});
    }
    for (const auto& [arguments, message] : command_lines) {
        const ProgramRun run = run_program(arguments);
        EXPECT_EQ(run.exit_code, 2) << message;
        EXPECT_TRUE(run.errors.starts_with("vantorel-lobby: " + message)) << run.errors;
        EXPECT_TRUE(run.output.empty()) << run.output;
    }
    const ProgramRun help = run_program({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.output.starts_with("Usage: vantorel-lobby")) << help.output;
}

// The first line of the program's output names its port.
std::string address_from_first_line(platform::ChildProcess& child) {
    std::string first_line;
    for (char c = 0; c != '\n';) {
        const Result<std::size_t> count = child.stdout_pipe().read(&c, 1);
        if (!count || *count == 0) break;
        if (c != '\n') first_line += c;
    }
    const std::string prefix = "vantorel-lobby listening on 127.0.0.1 port ";
    EXPECT_TRUE(first_line.starts_with(prefix)) << first_line;
    if (!first_line.starts_with(prefix)) return "";
    return "127.0.0.1:" + first_line.substr(prefix.size(), first_line.find(',') - prefix.size());
}

TEST(LobbyProgram, LeavesOutTheMapsItCannotServeWithALineEachAndKeepsTheBuiltInOne) {
    const test::TempDir folder;
    for (const char* name : {"broken.map", "empty.map"}) {
        std::ofstream(test::fs_path(folder / name), std::ios::binary) << (name[0] == 'b' ? "[Map]\nSize=1,2\n" : "");
    }
    Result<platform::ChildProcess> child = platform::spawn_process({VANTOREL_LOBBY_PROGRAM,
                                                                    {"--port", "0", "--quiet", "--maps", folder.path()},
                                                                    "",
                                                                    platform::OutputMode::pipe,
                                                                    platform::OutputMode::pipe,
                                                                    false});
    ASSERT_TRUE(child) << child.error();
    const std::string address = address_from_first_line(*child);
    const Result<std::string> listed = api::fetch_body(address, "GET", "/api/maps", "");
    child->kill();
    const std::string errors = test::read_all(child->stderr_pipe()).value();
    (void)child->wait();
    ASSERT_TRUE(listed) << listed.error();
    const Result<protocol::MapsResponse> maps = json::decode<protocol::MapsResponse>(*listed);
    ASSERT_TRUE(maps) << maps.error();
    ASSERT_EQ(maps->maps.size(), 1u);
    EXPECT_EQ(maps->maps[0].file_name, "2_snow_valley.map");
    // First; the system's descriptor limit may add a line after.
    EXPECT_TRUE(errors.starts_with("vantorel-lobby: map left out: broken.map: [Map] Size is missing or not four numbers\n"
                                   "vantorel-lobby: map left out: empty.map: [Map] Size is missing or not four numbers\n"
                                   "vantorel-lobby: 1 maps in the catalogue\n"))
        << errors;

    const ProgramRun missing = run_program({"--port", "0", "--maps", folder / "missing"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(missing.errors.starts_with("vantorel-lobby: cannot open the maps folder ")) << missing.errors;
}

// Starts the real program on a port chosen by the system, learns that port from the first line of
// output, and asks for the room list through the client's own request code.
TEST(LobbyProgram, ServesTheDemoLobbyToTheClient) {
    Result<platform::ChildProcess> child = platform::spawn_process({VANTOREL_LOBBY_PROGRAM,
                                                                    {"--port", "0", "--demo"},
                                                                    "",
                                                                    platform::OutputMode::pipe,
                                                                    platform::OutputMode::inherit,
                                                                    false});
    ASSERT_TRUE(child) << child.error();
    std::string first_line;
    // Reads one byte at a time to stop right at the line break. The program keeps running with its
    // output open, so reading to the end would not return. An error or the end of the output also
    // leaves the loop, and the prefix check below then shows what had arrived.
    for (char c = 0; c != '\n';) {
        const Result<std::size_t> count = child->stdout_pipe().read(&c, 1);
        if (!count || *count == 0) break;
        if (c != '\n') first_line += c;
    }
    const std::string prefix = "vantorel-lobby listening on 127.0.0.1 port ";
    ASSERT_TRUE(first_line.starts_with(prefix)) << first_line;
    // The port is the text between the prefix and the first comma. The prefix contains no comma,
    // so for "port 40123, ..." the position of the comma minus the prefix length gives 5
    // characters, "40123".
    const std::string port = first_line.substr(prefix.size(), first_line.find(',') - prefix.size());

    const ApiResult listed = api::run_request(request::ListRooms{"127.0.0.1:" + port});
    // The program is stopped and waited for before the answer is checked, so a failed assertion
    // below cannot leave it running.
    child->kill();
    (void)child->wait();
    ASSERT_TRUE(std::holds_alternative<result::RoomsLoaded>(listed)) << describe(listed);
    const std::vector<Room>& rooms = std::get<result::RoomsLoaded>(listed).rooms;
    // Has to stop the test on a mismatch, because rooms[1] is read by index at the end.
    ASSERT_EQ(rooms.size(), 3u);
    for (const Room& room : rooms) {
        expect_consistent(room);
        EXPECT_EQ(room.state, "waiting");
        EXPECT_GE(room.players, 2u);
    }
    EXPECT_EQ(rooms[1].players, rooms[1].max_players) << "one of them is full";
}

}  // namespace
}  // namespace vantorel::server

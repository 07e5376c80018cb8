// vantorel-lobby: a lobby server that speaks the Vantorel client's API, with
// its rooms in memory or in Redis. See README.md beside this file.

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/descriptor_limit.h"
#include "platform/stop_signals.h"
#include "server/demo_rooms.h"
#include "server/lobby_options.h"
#include "server/lobby_server.h"
#include "server/map_catalogue.h"
#include "server/redis_keeper.h"
#include "server/update_manifest.h"

namespace {

using namespace vantorel;
using namespace vantorel::server;

constexpr int exit_bad_usage = 2;
constexpr int exit_failure = 1;

std::uint64_t entropy() {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
}

// Each connection is a descriptor: take as many as the system allows, and
// keep the connection limit within them (with room for the rest).
void fit_connections_to_descriptors(ServerLimits& limits) {
    const std::optional<std::size_t> descriptors = platform::raise_descriptor_limit();
    constexpr std::size_t reserved = 64;
    if (!descriptors || *descriptors <= reserved) return;
    const std::size_t available = *descriptors - reserved;
    if (limits.connections > available) {
        std::fprintf(stderr, "vantorel-lobby: %zu connections at most: the system allows %zu descriptors\n", available,
                     *descriptors);
        limits.connections = available;
    }
}

// The first line of the file, without its line break.
Result<std::string> read_password(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return fail("cannot read the Redis password from " + path + ": " + std::strerror(errno));
    std::string line;
    for (int c = std::fgetc(file); c != EOF && c != '\n' && line.size() < 4096; c = std::fgetc(file)) {
        line += static_cast<char>(c);
    }
    std::fclose(file);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return fail("the Redis password file " + path + " is empty");
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const Result<LobbyOptions> options = parse_lobby_options(arguments);
    if (!options) {
        std::fprintf(stderr, "vantorel-lobby: %s\nTry 'vantorel-lobby --help'.\n", options.error().c_str());
        return exit_bad_usage;
    }
    if (options->help) {
        std::fputs(lobby_usage().c_str(), stdout);
        return 0;
    }

    protocol::UpdateResponse update = no_update();
    if (options->update_manifest) {
        Result<protocol::UpdateResponse> manifest = load_update_manifest(*options->update_manifest);
        if (!manifest) {
            std::fprintf(stderr, "vantorel-lobby: %s\n", manifest.error().c_str());
            return exit_bad_usage;
        }
        update = std::move(*manifest);
    }

    RoomStore store(options->tunnel, options->rooms, entropy());
    store.set_relays(RelaySetup{options->static_relays, options->relay_stale});
    ServerLimits limits = options->server;
    if (options->relay_secrets_file) {
        Result<RelaySecrets> secrets = read_relay_secrets(*options->relay_secrets_file);
        if (!secrets) {
            std::fprintf(stderr, "vantorel-lobby: %s\n", secrets.error().c_str());
            return exit_bad_usage;
        }
        limits.policy.relay_secrets = std::move(*secrets);
    }
    if (options->maps_folder) {
        Result<MapCatalogue> maps = MapCatalogue::load(*options->maps_folder);
        if (!maps) {
            std::fprintf(stderr, "vantorel-lobby: %s\n", maps.error().c_str());
            return exit_failure;
        }
        for (const std::string& line : maps->left_out()) {
            std::fprintf(stderr, "vantorel-lobby: map left out: %s\n", line.c_str());
        }
        std::fprintf(stderr, "vantorel-lobby: %zu maps in the catalogue\n", maps->maps().size());
        store.set_catalogue(std::make_shared<const MapCatalogue>(std::move(*maps)));
    }
    if (options->demo) {
        if (const Status opened = open_demo_rooms(store); !opened) {
            std::fprintf(stderr, "vantorel-lobby: %s\n", opened.error().c_str());
            return exit_failure;
        }
    }
    // With Redis, the first process's state (its demo rooms, say) becomes
    // the shared one; a later process takes the state kept.
    std::unique_ptr<StoreKeeper> keeper;
    if (options->redis) {
        RedisStoreOptions redis{*options->redis};
        if (options->redis_password_file) {
            Result<std::string> password = read_password(*options->redis_password_file);
            if (!password) {
                std::fprintf(stderr, "vantorel-lobby: %s\n", password.error().c_str());
                return exit_bad_usage;
            }
            redis.address.password = std::move(*password);
        }
        Result<std::unique_ptr<RedisKeeper>> opened = RedisKeeper::open(std::move(redis), store);
        if (!opened) {
            std::fprintf(stderr, "vantorel-lobby: %s\n", opened.error().c_str());
            return exit_failure;
        }
        keeper = std::move(*opened);
    }

    // SIGINT and SIGTERM go to one waiting thread, which stops the server:
    // every connection is closed and the serving threads end, whatever the
    // clients are doing. Blocked before any thread
    // exists, so every thread inherits the mask.
    platform::block_stop_signals();

    fit_connections_to_descriptors(limits);
    LobbyServer server(std::move(store), update, limits, std::move(keeper));
    if (!options->quiet) server.log_requests();
    const Result<std::uint16_t> port = server.bind(options->host, options->port);
    if (!port) {
        std::fprintf(stderr, "vantorel-lobby: %s\n", port.error().c_str());
        return exit_failure;
    }
    if (!is_loopback_host(options->host)) {
        std::fprintf(stderr, "vantorel-lobby: warning: %s is reachable from other machines%s\n", options->host.c_str(),
                     options->server.policy.require_identity
                         ? ""
                         : " and clients without identity (version 1) are served: anyone who reaches it can act as "
                           "any of their players (see --require-identity)");
    }
    std::string relays;
    for (const RelayEndpoint& relay :
         server.service().with_current_store([](RoomStore& s) { return s.listed_relays(); })) {
        relays += (relays.empty() ? ", relays " : ", ") + relay.id + " " + relay.ip + ":" + std::to_string(relay.port);
    }
    if (!limits.policy.relay_secrets.empty()) {
        relays += ", " + std::to_string(limits.policy.relay_secrets.size()) + " relays may announce themselves";
    }
    std::printf("vantorel-lobby listening on %s port %u%s\n", options->host.c_str(), unsigned{*port}, relays.c_str());
    std::fflush(stdout);

    std::atomic<bool> signalled{false};
    std::thread signal_waiter([&] {
        platform::wait_for_stop_signal();
        signalled = true;
        server.stop();
    });
    const Status served = server.run();
    // The server may also end by itself (accepting failed): wake the waiter.
    if (!signalled) platform::wake_stop_signal_waiter(signal_waiter);
    signal_waiter.join();

    if (!served) {
        std::fprintf(stderr, "vantorel-lobby: %s\n", served.error().c_str());
        return exit_failure;
    }
    std::printf("vantorel-lobby stopped\n");
    return 0;
}

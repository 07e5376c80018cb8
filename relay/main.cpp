// vantorel-relay: carries the game's datagrams between the players of each
// game through one UDP port, with ids it allocates per game. See README.md
// beside this file.

#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/stop_signals.h"
#include "relay/relay_options.h"
#include "relay/relay_server.h"

namespace {

constexpr int exit_bad_usage = 2;
constexpr int exit_failure = 1;

}  // namespace

int main(int argc, char** argv) {
    using namespace vantorel;
    using namespace vantorel::relay;
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    Result<RelayOptions> options = parse_relay_options(arguments);
    if (!options) {
        std::fprintf(stderr, "vantorel-relay: %s\nTry 'vantorel-relay --help'.\n", options.error().c_str());
        return exit_bad_usage;
    }
    if (options->help) {
        std::fputs(relay_usage().c_str(), stdout);
        return 0;
    }
    std::string secret;
    if (!options->secret_file.empty()) {
        Result<std::string> read = read_relay_secret(options->secret_file);
        if (!read) {
            std::fprintf(stderr, "vantorel-relay: %s\n", read.error().c_str());
            return exit_failure;
        }
        secret = std::move(*read);
    }

    // SIGINT and SIGTERM are taken by a thread of their own; every other
    // thread, the library's included, is started with them blocked.
    platform::block_stop_signals();
    platform::ignore_broken_pipes();

    const std::string secret_copy = secret;
    RelayServer server(*options, std::move(secret));
    const Result<std::uint16_t> port = server.bind();
    if (!port) {
        std::fprintf(stderr, "vantorel-relay: %s\n", port.error().c_str());
        return exit_failure;
    }
    std::printf("vantorel-relay: listening on UDP and TCP port %u\n", static_cast<unsigned>(*port));
    std::fflush(stdout);

    std::optional<Heartbeats> heartbeats;
    if (!options->lobbies.empty()) heartbeats.emplace(*options, secret_copy, *port, [&] { return server.load(); });

    std::thread waiter([&] {
        platform::wait_for_stop_signal();
        server.stop();
    });
    const Status ran = server.run();
    if (!ran) {
        std::fprintf(stderr, "vantorel-relay: %s\n", ran.error().c_str());
        // The waiter still waits for a signal: send it one.
        platform::wake_stop_signal_waiter(waiter);
        waiter.join();
        return exit_failure;
    }
    waiter.join();
    return 0;
}

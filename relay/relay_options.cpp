/*
 * Turns the command line into a RelayOptions and reads the secret file it may name. Flags are
 * handled first, then options with a value, where the numeric ones go through one table of ranges
 * and setters and the rest through a chain of their own checks. Rules between options are tested
 * after the last argument, so their order on the command line does not matter. The first problem
 * ends the parse with a text that main prints. The secret is read in a separate call, once parsing
 * has succeeded.
 */
#include "relay/relay_options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "common/ascii.h"
#include "protocol/relay_signature.h"

namespace vantorel::relay {
namespace {

// The options that take a count, and where it goes.
struct CountedOption {
    // Both bounds are inclusive and are tested before apply runs, which is what lets a setter
    // narrow its number without losing digits.
    std::uint64_t least;
    std::uint64_t most;
    // A plain function pointer, so a setter in the table cannot capture anything; it reaches the
    // options through its argument.
    void (*apply)(RelayOptions&, std::uint64_t);
};

// Setters also convert to the unit the option is stored in: "--idle-seconds 60" stores 60000 ms,
// "--game-hours 6" stores 21600000 ms and "--socket-buffer-kib 64" stores 65536 bytes. A new
// numeric option needs a row here and a line in relay_usage.
const std::map<std::string_view, CountedOption> counted_options = {
    {"--port", {0, 65535, [](RelayOptions& o, std::uint64_t n) { o.port = static_cast<std::uint16_t>(n); }}},
    {"--max-clients", {2, 65535, [](RelayOptions& o, std::uint64_t n) { o.limits.max_clients = n; }}},
    {"--unbound-seconds", {1, 86400, [](RelayOptions& o, std::uint64_t n) { o.limits.unbound_ms = n * 1000; }}},
    {"--idle-seconds", {1, 86400, [](RelayOptions& o, std::uint64_t n) { o.limits.idle_ms = n * 1000; }}},
    {"--game-hours", {1, 168, [](RelayOptions& o, std::uint64_t n) { o.limits.allocation_ms = n * 3'600'000; }}},
    {"--pings-per-minute", {1, 100000, [](RelayOptions& o, std::uint64_t n) { o.limits.pings_per_window = n; }}},
    {"--open-requests-per-minute",
     {1, 100000, [](RelayOptions& o, std::uint64_t n) { o.open_requests_per_minute = n; }}},
    {"--heartbeat-seconds", {1, 3600, [](RelayOptions& o, std::uint64_t n) { o.heartbeat_seconds = n; }}},
    {"--socket-buffer-kib", {64, 1u << 20, [](RelayOptions& o, std::uint64_t n) { o.socket_buffer_bytes = n * 1024; }}},
};

// The limit counts bytes, not characters: of Chinese text at three UTF-8 bytes each, 64 bytes hold
// 21 characters.
bool is_plain_text(std::string_view text, std::size_t most) {
    if (text.size() > most) return false;
    for (const char c : text) {
        // Without the cast, bytes of 0x80 and up would be negative where char is signed and would
        // be refused as control characters, and with them all text beyond ASCII.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"' || c == '\\') return false;
    }
    return true;
}

}  // namespace

Result<RelayOptions> parse_relay_options(std::span<const std::string_view> arguments) {
    RelayOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view name = arguments[i];
        if (name == "--help" || name == "-h") {
            // Parsing goes on after this, so a mistake elsewhere on the line is reported instead
            // of the usage text.
            options.help = true;
            continue;
        }
        if (name == "--allow-loopback") {
            options.limits.allow_loopback = true;
            continue;
        }
        if (name == "--open-requests") {
            options.open_requests = true;
            continue;
        }
        if (name == "--maintenance") {
            options.maintenance = true;
            continue;
        }
        // From here on a name must be followed by a value, so a new flag without one belongs above
        // this line. An unknown name in last place also ends here.
        if (i + 1 == arguments.size()) return fail(std::string(name) + " wants a value");
        // Takes the next argument whatever it looks like and moves the index past it: in "--name
        // --port" the value is "--port", which the name check then judges.
        const std::string_view value = arguments[++i];
        if (const auto counted = counted_options.find(name); counted != counted_options.end()) {
            const std::optional<std::uint64_t> n = parse_decimal(value);
            if (!n || *n < counted->second.least || *n > counted->second.most) {
                return fail(std::string(name) + " must be " + std::to_string(counted->second.least) + ".." +
                            std::to_string(counted->second.most) + ", got \"" + std::string(value) + "\"");
            }
            // A repeated option overwrites the earlier value; --lobby is the exception and
            // collects its values.
            counted->second.apply(options, *n);
        } else if (name == "--host") {
            const std::optional<std::uint32_t> host = platform::parse_ipv4(value);
            if (!host) return fail("--host wants an IPv4 address, got \"" + std::string(value) + "\"");
            // The address is kept as a number, with 0 for every interface; the server converts it
            // to network order when it binds.
            options.host = *host;
        } else if (name == "--public-ip") {
            // The game reads the relay's address as a dotted IPv4 address only.
            if (!platform::parse_ipv4(value)) {
                return fail("--public-ip wants an IPv4 address, got \"" + std::string(value) + "\"");
            }
            options.public_ip = std::string(value);
        } else if (name == "--name") {
            if (!protocol::is_relay_name(value)) {
                return fail("--name wants 1 to 32 of a-z, 0-9 and -, got \"" + std::string(value) + "\"");
            }
            options.name = std::string(value);
        } else if (name == "--secret-file") {
            options.secret_file = std::string(value);
        } else if (name == "--lobby") {
            if (!value.starts_with("http://") && !value.starts_with("https://")) {
                return fail("--lobby wants an http:// or https:// address, got \"" + std::string(value) + "\"");
            }
            // Stored as given; slashes at the end are removed when a heartbeat is built.
            options.lobbies.emplace_back(value);
        } else if (name == "--region" || name == "--isp") {
            if (!is_plain_text(value, 64))
                return fail(std::string(name) + " wants a short text of printable characters");
            (name == "--region" ? options.region : options.isp) = std::string(value);
        } else {
            return fail("unknown option \"" + std::string(name) + "\"");
        }
    }
    // Comparing the two empty tests refuses exactly the cases where one is given without the
    // other; both or neither pass.
    if (options.name.empty() != options.secret_file.empty()) return fail("--name and --secret-file go together");
    // With the pair rule above already met, a name implies a secret file, so testing the name
    // covers both.
    if (!options.lobbies.empty() && (options.name.empty() || options.public_ip.empty())) {
        return fail("--lobby needs --name, --secret-file and --public-ip");
    }
    return options;
}

// The defaults in this text are written by hand: 50000, 4, 15 and 4096 KiB repeat the initial
// values in RelayOptions, and the ranges live in the table above, so a change there needs one
// here.
std::string relay_usage() {
    return R"(Usage: vantorel-relay [options]

Carries the game's datagrams between the players of each game, with ids it
allocates per game, on one UDP port; its control plane is HTTP on the same
port number over TCP.

  --host IPV4              address to bind (default every interface)
  --port N                 UDP and TCP port (default 50000; 0 picks a free one)
  --max-clients N          ids in all live games together (default 400)
  --unbound-seconds N      an allocated id never used expires (default 120)
  --idle-seconds N         a bound id without a datagram expires (default 60)
  --game-hours N           an allocation ends at the latest (default 6)
  --pings-per-minute N     pings answered per source address (default 120)
  --allow-loopback         accept datagrams from 127.0.0.0/8 (tests, one machine)
  --open-requests          answer GET /request?clients=N as a stock relay does
                           (trusted networks only)
  --open-requests-per-minute N  per address (default 4)
  --maintenance            allocate nothing; say so in heartbeats
  --name NAME              this relay's name to its lobbies ([a-z0-9-]{1,32})
  --secret-file FILE       its 32-byte secret as 64 hex digits, in a file only
                           its owner may read
  --lobby URL              send heartbeats there (repeatable); needs --name,
                           --secret-file and --public-ip
  --public-ip IPV4         the address players reach this relay at
  --region TEXT, --isp TEXT  shown to players choosing a relay
  --heartbeat-seconds N    between heartbeats (default 15)
  --socket-buffer-kib N    the UDP socket's buffers each way (default 4096;
                           Linux gives at most net.core.rmem_max/wmem_max)
)";
}

Result<std::string> read_relay_secret(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return fail("cannot read the relay secret " + path + ": " + std::strerror(errno));
    }
    // Any permission bit for the group or for others refuses the file, not just the read bits:
    // 0600 and 0400 pass, 0640 and 0610 do not.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return fail("the relay secret " + path + " may be read by others: chmod 600 it");
    }
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return fail("cannot read the relay secret " + path + ": " + std::strerror(errno));
    std::string text(256, '\0');
    // Cuts the buffer to what was read, so no zero bytes reach the parser. At most 256 bytes are
    // taken, well over the 64 hex digits a secret has.
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    Result<std::string> secret = protocol::parse_relay_secret(text);
    // Adds the path to the parser's reason, so the message on standard error says which file to
    // mend.
    if (!secret) return fail("the relay secret " + path + ": " + secret.error());
    return secret;
}

}  // namespace vantorel::relay

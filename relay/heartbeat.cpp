/*
 * Sends the relay's signed heartbeats to its lobbies from one background thread. In each round the
 * thread asks the load callback for the current figures, then builds, signs and posts a request
 * for one lobby after another with a blocking libcurl call. The outcome per lobby is remembered so
 * that only a change between failing and working is printed. The mutex guards the stop flag alone;
 * the options and the secret are set before the thread starts and then only read.
 */
#include "relay/heartbeat.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/clock.h"
#include "protocol/relay_signature.h"

namespace vantorel::relay {
namespace {

// A lobby that does not answer in this time is tried again at the next beat.
constexpr long heartbeat_timeout_ms = 5000;

// Claims the whole reply body as consumed. A smaller return value would make libcurl abort the
// transfer, and with no callback it would write the body to standard output.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Posts one heartbeat; the lobby's status, or the library's text.
Result<long> post(const SignedHeartbeat& heartbeat) {
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return fail("libcurl could not start a request");
    curl_slist* head = nullptr;
    head = curl_slist_append(head, "Content-Type: application/json; charset=utf-8");
    head = curl_slist_append(head, ("Authorization: " + heartbeat.authorization).c_str());
    // libcurl keeps a pointer to this list, so it has to live until the transfer is over; the
    // guard frees it on each return below.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> head_lines(head, &curl_slist_free_all);
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, heartbeat.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, head);
    // libcurl does not copy the body here, so the heartbeat must outlive the transfer. Setting
    // this field also makes the request a POST.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, heartbeat.body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(heartbeat.body.size()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, heartbeat_timeout_ms);
    // Keeps libcurl from using signals for its timeouts, which do not mix with a program of
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Only the lobby's own address: no redirect elsewhere, no other scheme.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discard);
    const CURLcode code = curl_easy_perform(handle);
    // An HTTP refusal such as 403 is still a completed transfer: it comes back as a status, not as
    // a failure.
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Strips each slash at the end, so "base//" becomes "base" before the heartbeat path is appended.
std::string without_trailing_slash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

Result<SignedHeartbeat> make_heartbeat(const RelayOptions& options, const std::string& secret, std::uint16_t port,
                                       const std::string& lobby, const Load& load, std::uint64_t unix_seconds) {
    protocol::HeartbeatBody body;
    body.name = options.name;
    body.ip = options.public_ip;
    body.port = port;
    body.region = options.region;
    body.isp = options.isp;
    body.clients = load.clients;
    body.max_clients = static_cast<std::uint32_t>(options.limits.max_clients);
    body.games = load.games;
    body.maintenance = options.maintenance;
    SignedHeartbeat heartbeat;
    heartbeat.url = without_trailing_slash(lobby) + std::string(protocol::relay_heartbeat_path);
    heartbeat.body = protocol::encode_heartbeat_body(body);
    // The signature covers the encoded text stored above, and post sends that same string;
    // encoding again or changing it after this would break the match. The signed path is the bare
    // constant, without any path prefix in the lobby's address.
    Result<std::string> authorization =
        protocol::relay_authorization(options.name, secret, unix_seconds,
                                      {"POST", protocol::relay_heartbeat_path, heartbeat.body});
    if (!authorization) return authorization.failure();
    heartbeat.authorization = std::move(*authorization);
    return heartbeat;
}

Heartbeats::Heartbeats(RelayOptions options, std::string secret, std::uint16_t port, std::function<Load()> load)
    : options_(std::move(options)), secret_(std::move(secret)), port_(port), load_(std::move(load)) {
    thread_ = std::thread([this] { run(); });
}

// The join waits for a round in progress to finish, since the flag is not looked at between
// lobbies.
Heartbeats::~Heartbeats() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Heartbeats::run() {
    std::vector<bool> failing(options_.lobbies.size(), false);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Sending runs without the lock, so the destructor can set the flag while a post is
        // waiting.
        lock.unlock();
        const Load load = load_();
        for (std::size_t i = 0; i < options_.lobbies.size(); ++i) {
            const std::string& lobby = options_.lobbies[i];
            Result<SignedHeartbeat> heartbeat =
                make_heartbeat(options_, secret_, port_, lobby, load, platform::unix_time_seconds());
            Result<long> status = heartbeat ? post(*heartbeat) : Result<long>(heartbeat.failure());
            // Nothing but 200 counts as arrived; a 204 would be reported as a failure.
            const bool ok = status && *status == 200;
            if (!ok && !failing[i]) {
                const std::string why = status ? "it answered " + std::to_string(*status) : status.error();
                std::fprintf(stderr, "vantorel-relay: heartbeat to %s failed: %s\n", lobby.c_str(), why.c_str());
            } else if (ok && failing[i]) {
                std::fprintf(stderr, "vantorel-relay: heartbeats to %s arrive again\n", lobby.c_str());
            }
            failing[i] = !ok;
        }
        lock.lock();
        // The predicate is tested under the lock, so a stop set during the round ends the wait at
        // once instead of after a full interval.
        wake_.wait_for(lock, std::chrono::seconds(options_.heartbeat_seconds), [&] { return stopping_; });
    }
}

}  // namespace vantorel::relay

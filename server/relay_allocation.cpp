/*
 * Gets one relay id per player through a blocking HTTP request. allocate_relay_ids picks a signed
 * POST or a plain GET by relay.announced, exchange carries it out through libcurl and hands back
 * status and body, and the body goes to the decoder for that kind of relay. Both paths end in
 * check_ids, so the caller gets either as many distinct non-zero ids as there are players, or a
 * failure. Nothing is kept between calls except libcurl's one-time global setup.
 */
#include "server/relay_allocation.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "protocol/relay_records.h"
#include "protocol/relay_signature.h"

namespace vantorel::server {
namespace {

// A relay's answer is a few ids: anything longer is no answer of a relay.
constexpr std::size_t answer_limit = 4096;

// libcurl calls this for each piece of the body, so the limit is tested against what has gathered
// so far: with 4000 bytes held, 96 more fit and 97 do not. Returning fewer bytes than were offered
// makes libcurl abort the transfer, so exchange reports a failure rather than a cut-off body.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* place) {
    auto& text = *static_cast<std::string*>(place);
    if (text.size() + size * count > answer_limit) return 0;
    text.append(data, size * count);
    return size * count;
}

struct Answer {
    long status = 0;
    std::string body;
};

// An HTTP error status still comes back as an Answer, which the caller must judge; a failure means
// the transfer itself did not complete. A null post_body makes the request a GET.
Result<Answer> exchange(const std::string& url, const std::string* post_body, const std::string& authorization,
                        std::chrono::milliseconds timeout) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return fail("libcurl could not start a request");
    curl_slist* head = nullptr;
    if (post_body != nullptr) head = curl_slist_append(head, "Content-Type: application/json; charset=utf-8");
    if (!authorization.empty()) head = curl_slist_append(head, ("Authorization: " + authorization).c_str());
    // The handle does not copy the list, so it has to live until the transfer is over.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> head_lines(head, &curl_slist_free_all);
    CURL* handle = curl.get();
    Answer answer;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    if (head != nullptr) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, head);
    if (post_body != nullptr) {
        // libcurl keeps only this pointer, so the caller's string must outlive the transfer.
        // Setting it also turns the request into a POST.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, post_body->c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body->size()));
    }
    // Bounds the whole transfer, connecting included, so the two limits do not add up.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    // Keeps libcurl from using signals for its timeouts, which would not suit a process with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // The relay's own address only: no redirect, no proxy, plain HTTP.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &keep);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

Status check_ids(const std::vector<std::uint16_t>& ids, std::size_t players) {
    if (ids.size() != players) {
        return fail("the relay gave " + std::to_string(ids.size()) + " ids for " + std::to_string(players) +
                    " players");
    }
    const std::set<std::uint16_t> distinct(ids.begin(), ids.end());
    if (distinct.size() != ids.size() || distinct.contains(0)) return fail("the relay's ids are not distinct ids");
    return {};
}

}  // namespace

Result<std::vector<std::uint16_t>> parse_stock_relay_ids(std::string_view body) {
    // With exceptions turned off, malformed JSON comes back as a discarded value, tested next.
    const nlohmann::json ids = nlohmann::json::parse(body, nullptr, false);
    if (ids.is_discarded() || !ids.is_array()) return fail("the relay's answer is no list of ids");
    std::vector<std::uint16_t> parsed;
    for (const nlohmann::json& id : ids) {
        if (!id.is_number_integer()) return fail("the relay's answer is no list of ids");
        const auto value = id.get<std::int64_t>();
        if (value < -32768 || value > 32767)
            return fail("the relay's id " + std::to_string(value) + " is no 16-bit id");
        // The sign is dropped and the bits stay: -1 becomes 65535 and -32768 becomes 32768, while
        // 40000 written as such was refused above.
        parsed.push_back(static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
    }
    return parsed;
}

Result<std::vector<std::uint16_t>> allocate_relay_ids(const RelayEndpoint& relay, std::uint32_t game,
                                                      std::size_t players, std::string_view secret,
                                                      std::chrono::milliseconds timeout) {
    const std::string base = "http://" + relay.ip + ":" + std::to_string(relay.port);
    Result<std::vector<std::uint16_t>> ids = std::vector<std::uint16_t>{};
    if (relay.announced) {
        // The same string is signed and sent; encoding it a second time could give bytes the
        // signature does not cover.
        const std::string body = protocol::encode_allocate_body({game, static_cast<std::uint8_t>(players)});
        Result<std::string> authorization =
            protocol::relay_authorization(relay.id, secret, platform::unix_time_seconds(),
                                          {"POST", protocol::relay_allocate_path, body});
        if (!authorization) return authorization.failure();
        Result<Answer> answer =
            exchange(base + std::string(protocol::relay_allocate_path), &body, *authorization, timeout);
        if (!answer) return answer.failure();
        if (answer->status != 200) return fail("the relay answered " + std::to_string(answer->status));
        Result<protocol::AllocateResponse> allocated = protocol::decode_allocate_response(answer->body);
        if (!allocated) return fail("the relay's answer: " + allocated.error());
        ids = std::move(allocated->ids);
    } else {
        Result<Answer> answer = exchange(base + "/request?clients=" + std::to_string(players), nullptr, {}, timeout);
        if (!answer) return answer.failure();
        if (answer->status != 200) return fail("the relay answered " + std::to_string(answer->status));
        ids = parse_stock_relay_ids(answer->body);
        if (!ids) return ids.failure();
    }
    // Neither decoder above compares the count with the players, so this runs for both kinds of
    // relay: for three players, 5, 5, 9 fails as a repeat and 5, 9 as too few.
    if (Status checked = check_ids(*ids, players); !checked) return checked.failure();
    return ids;
}

}  // namespace vantorel::server

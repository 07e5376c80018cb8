#pragma once

// The lobby service driven request by request, as HTTP would: clients with
// and without keys, the request bodies, and a service on a clock of the
// test's own.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/lobby_test_support.h"

namespace vantorel::server {

using namespace std::chrono_literals;

// One client: its key (empty: none), whether it speaks version 2, and its
// address as the limits count it.
struct Client {
    std::string key;
    bool v2 = true;
    std::string address = "198.51.100.1";
};

// 64 lowercase hex digits, one key per digit.
inline std::string key(char digit) { return "Bearer " + std::string(64, digit); }

inline Client v2_player(char digit, std::string address = "198.51.100.1") { return {key(digit), true, std::move(address)}; }
inline const Client v1_player{"", false, "198.51.100.9"};

inline std::string create_body(const std::string& host, const std::string& name = "新房间") {
    return R"({"name":")" + name +
           R"(","game":"红色警戒2","mod_name":"共和国之辉","mod_version":"1.0","map_name":"冰天雪地","host":")" + host +
           R"(","max_players":4,"region":"自动","require_password":false})";
}
inline std::string player_body(const std::string& player) { return R"({"player":")" + player + R"("})"; }
// Colours are unique in a room: each member names its own. The country is
// random, as a version 2 member's starts.
inline std::string ready_body(const std::string& player, int color) {
    return R"({"player":")" + player + R"(","ready":true,"team":0,"side":255,"color":)" + std::to_string(color) + "}";
}
inline std::string kick_body(const std::string& host, const std::string& target, bool ban) {
    return R"({"player":")" + host + R"(","target":")" + target + R"(","ban":)" + (ban ? "true" : "false") + "}";
}

struct Answer {
    int status = 0;
    std::string body;
};

inline std::string error_text(const Answer& answer) {
    return answer.status < 400 ? "<accepted>"
                               : std::to_string(answer.status) + " " +
                                     nlohmann::json::parse(answer.body).at("error").get<std::string>();
}

// The service on a clock of the test's own, every limit on but the
// per-address rates, which the tests meet only where they test them.
class Lobby {
public:
    // The keeper is keeper_under_test's unless given (made for the store).
    using MakeKeeper = std::function<std::unique_ptr<StoreKeeper>(RoomStore& store)>;
    explicit Lobby(LobbyPolicy policy = relaxed(), StoreLimits limits = {},
                   std::shared_ptr<const MapCatalogue> maps = nullptr, std::optional<RelaySetup> relays = std::nullopt,
                   const MakeKeeper& make_keeper = keeper_under_test) {
        // With relays of the test's own, no default relay.
        RoomStore store =
            with_maps(RoomStore(relays ? TunnelAddress{} : test_tunnel(), limits, 42, [this] { return now_; }),
                      std::move(maps));
        if (relays) store.set_relays(*relays);
        std::unique_ptr<StoreKeeper> keeper = make_keeper(store);
        service_ = std::make_unique<LobbyService>(std::move(store), no_update(), std::move(policy), std::move(keeper));
    }

    static LobbyPolicy relaxed() {
        LobbyPolicy policy;
        policy.requests_per_address.per_second = 0;
        policy.identity.requests_per_id.per_second = 0;
        policy.identity.keyed_requests_per_address.per_second = 0;
        policy.identity.new_ids_per_address.per_second = 0;
        policy.password_hashes_per_address.per_second = 0;
        return policy;
    }

    Answer send(const Client& client, std::string_view method, std::string_view target, std::string_view body = "",
                std::optional<std::string_view> request_id = std::nullopt) {
        HttpRequest request;
        request.method = method;
        request.target = target;
        request.body = body;
        request.client_address = client.address;
        if (client.v2) request.protocol = "2";
        if (!client.key.empty()) request.authorization = client.key;
        request.request_id = request_id;
        const HttpAnswer answer = service_->handle(request);
        return {answer.status, *answer.body};
    }
    // The room's id, from a create that must pass.
    std::string create(const Client& client, const std::string& host) {
        const Answer answer = send(client, "POST", "/api/rooms", create_body(host));
        EXPECT_EQ(answer.status, 200) << answer.body;
        if (answer.status != 200) return "<none>";
        return nlohmann::json::parse(answer.body).at("room").at("id").get<std::string>();
    }
    Answer act(const Client& client, const std::string& id, std::string_view action, const std::string& body) {
        return send(client, "POST", "/api/rooms/" + id + "/" + std::string(action), body);
    }
    void pass(std::chrono::seconds time) { now_ += time; }
    LobbyService& service() { return *service_; }

private:
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + 1000h;
    std::unique_ptr<LobbyService> service_;
};

}  // namespace vantorel::server

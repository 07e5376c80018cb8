// Asks a lobby server for its rooms and its latest client version through
// the client's own API worker, and prints what the client would make of the
// answers. Usage: lobby_probe [server address]

#include <cstdio>
#include <functional>
#include <thread>

#include "api/api_worker.h"
#include "api/server_address.h"
#include "common/build_config.h"

namespace {

using namespace vantorel::api;
using namespace vantorel::protocol;

void print(const ApiResult& result) {
    if (const auto* loaded = std::get_if<result::RoomsLoaded>(&result)) {
        std::printf("房间数: %zu\n", loaded->rooms.size());
        for (const Room& room : loaded->rooms) {
            std::printf("  %s  %s  %llu/%llu  %s  房主 %s\n", room.id.c_str(), room.name.c_str(),
                        static_cast<unsigned long long>(room.players),
                        static_cast<unsigned long long>(room.max_players), room.state.c_str(), room.host.c_str());
        }
    } else if (const auto* checked = std::get_if<result::UpdateChecked>(&result)) {
        if (checked->update) {
            std::printf("有新版本: %s (%s)\n", checked->update->version.c_str(), checked->update->download_url.c_str());
        } else {
            std::printf("已是最新版本\n");
        }
    } else if (const auto* failed = std::get_if<result::UpdateCheckFailed>(&result)) {
        std::printf("检查更新失败: %s\n", failed->message.c_str());
    } else if (const auto* failed = std::get_if<result::RequestFailed>(&result)) {
        std::printf("请求失败: %s\n", failed->message.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string server = argc > 1 ? argv[1] : default_server_address();
    std::printf("服务器: %s\n", server.c_str());

    auto [requests, worker_requests] = vantorel::make_channel<ApiRequest>();
    auto [worker_results, results] = vantorel::make_channel<ApiResult>();
    LobbyClient client;
    std::thread worker(run_api_worker, std::ref(client), std::move(worker_requests), std::move(worker_results));
    requests.send(request::ListRooms{server});
    requests.send(request::CheckUpdate{server, vantorel::build_config::update_public_key});
    { auto done = std::move(requests); }
    worker.join();

    int failures = 0;
    while (auto result = results.try_receive()) {
        print(*result);
        failures += std::holds_alternative<result::RequestFailed>(*result) ? 1 : 0;
    }
    return failures == 0 ? 0 : 1;
}

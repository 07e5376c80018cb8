#include "api/api_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/script_server.h"

namespace vantorel::api {
using namespace vantorel::protocol;
namespace {

using test::ScriptServer;

// The id goes into the JSON unescaped, so it must hold no quotes or backslashes.
std::string room_answer(const std::string& id) {
    return ScriptServer::http_answer(
        "HTTP/1.1 200 OK", R"({"room":{"id":")" + id +
                               R"(","name":"n","game":"g","mod_name":"m","mod_version":"1","map_name":"mp",)"
                               R"("map_file":"f","host":"h","players":1,"max_players":2,"status":"s","region":"r",)"
                               R"("require_password":false,"state":"waiting","members":[]}})");
}

// Answers a join with the room named in the path, slowly for room "slow",
// and anything else with a 500.
void answer_by_path(platform::TcpStream& connection, const std::string& request) {
    const std::string prefix = "POST /api/rooms/";
    if (request.starts_with(prefix)) {
        // The id runs from the end of the prefix to the next slash: for "POST
        // /api/rooms/slow/join" the prefix is 16 characters, the slash is at 20, and substr(16, 4)
        // gives "slow".
        const std::string id = request.substr(prefix.size(), request.find('/', prefix.size()) - prefix.size());
        // The delay leaves later requests queued behind this one, so a worker that let a quick
        // answer overtake a slow one would fail the order check.
        if (id == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ScriptServer::write_all(connection, room_answer(id));
    } else {
        ScriptServer::write_all(connection, ScriptServer::http_answer("HTTP/1.1 500 Oops", R"({"error":"坏了"})"));
    }
}

std::string describe(const ApiResult& result) {
    if (const auto* loaded = std::get_if<result::RoomLoaded>(&result)) return "room " + loaded->room.id;
    if (const auto* failed = std::get_if<result::RequestFailed>(&result)) return "failed " + failed->message;
    return "other";
}

TEST(ApiWorker, AnswersEveryRequestOnceInOrder) {
    ScriptServer server(answer_by_path);
    auto [request_sender, request_receiver] = make_channel<ApiRequest>();
    auto [result_sender, result_receiver] = make_channel<ApiResult>();
    LobbyClient client;
    std::thread worker(run_api_worker, std::ref(client), std::move(request_receiver), std::move(result_sender));

    const std::string s = server.address();
    request_sender.send(request::JoinRoom{s, "slow", "p"});
    request_sender.send(request::ListRooms{s});
    request_sender.send(request::JoinRoom{s, "b", "p"});
    request_sender.send(request::JoinRoom{"", "c", "p"});
    request_sender.send(request::JoinRoom{s, "d", "p"});
    {
        // Dropping the last sender ends the worker once the queue is done.
        auto last = std::move(request_sender);
    }
    worker.join();

    std::vector<std::string> seen;
    while (auto result = result_receiver.try_receive()) seen.push_back(describe(*result));
    EXPECT_EQ(seen, (std::vector<std::string>{"room slow", "failed 服务器返回 500: 坏了", "room b",
                                              "failed 服务器地址为空", "room d"}));
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST(ApiWorker, KeepsWorkingWhenNobodyReceivesResults) {
    ScriptServer server(answer_by_path);
    auto [request_sender, request_receiver] = make_channel<ApiRequest>();
    auto [result_sender, result_receiver] = make_channel<ApiResult>();
    { auto gone = std::move(result_receiver); }
    LobbyClient client;
    std::thread worker(run_api_worker, std::ref(client), std::move(request_receiver), std::move(result_sender));
    request_sender.send(request::JoinRoom{server.address(), "a", "p"});
    request_sender.send(request::JoinRoom{server.address(), "b", "p"});
    { auto last = std::move(request_sender); }
    worker.join();
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace vantorel::api

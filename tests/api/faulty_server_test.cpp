// The API worker against a lobby server that misbehaves in every way a
// network peer can: a thousand requests, each meeting one fault, must each
// get exactly one result, in order, with the right message; the worker must
// give back every descriptor, thread and byte it took, and never hold much
// more than one capped answer however hostile the bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "api/api_operations.h"
#include "api/api_worker.h"
#include "api/http_transport.h"
#include "support/process_resources.h"
#include "support/script_server.h"

namespace vantorel::api {
using namespace vantorel::protocol;
namespace {

// While a test sets it, every allocation of at least this many bytes fails,
// as when the system has no memory left to give.
std::atomic<std::size_t> refused_allocation_size{~std::size_t{0}};

}  // namespace
}  // namespace vantorel::api

void* operator new(std::size_t size) {
    if (size >= vantorel::api::refused_allocation_size.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

// The matching deletes, so that every block this new gives goes back to free
// (a sanitizer's own delete would take a malloc block for a mismatch). The
// compiler cannot see that this new is malloc, hence its warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace vantorel::api {
namespace {

using test::ScriptServer;
using namespace std::chrono_literals;

enum class Fault {
    none,               // a good answer
    error_status,       // a 409 with the server's explanation
    stops_half_way,     // half the answer, then the connection closes
    closes_in_head,     // the head never ends
    trickles,           // the good answer, one byte per write
    trickles_slowly,    // the good answer, with pauses just inside the receive time-out
    endless_body,       // a body that never ends
    error_flood,        // an error answer whose body is an endless run of '['
    deep_nesting,       // a success answer of nothing but '[' up to the size limit
    proxy_page,         // a proxy's HTML error page
    megabyte_head,      // megabytes of head lines without the blank line
    wrong_status_line,  // not an HTTP status line
    redirect,           // a redirect elsewhere
    never_answers,      // accepts, reads the request, and says nothing
};

constexpr int request_count = 1000;

// Which fault request `index` meets. The slow ones (a receive time-out each)
// are few, the heavy ones (tens of megabytes each) one in fifty, the cheap
// ones take turns.
Fault fault_for(int index) {
    if (index >= request_count) return Fault::none;
    if (index == 250 || index == 750) return Fault::never_answers;
    if (index == 500) return Fault::trickles_slowly;
    if (index % 50 == 7) return Fault::endless_body;
    if (index % 50 == 23) return Fault::megabyte_head;
    if (index % 50 == 31) return Fault::error_flood;
    if (index % 50 == 41) return Fault::deep_nesting;
    constexpr Fault cheap[] = {Fault::none,     Fault::error_status,      Fault::stops_half_way, Fault::closes_in_head,
                               Fault::trickles, Fault::wrong_status_line, Fault::redirect,       Fault::proxy_page};
    return cheap[index % std::size(cheap)];
}

enum class Kind { list_rooms, join_room, check_update, close_room };
// Shifted every fifty requests, so each heavy fault meets every kind.
Kind kind_for(int index) { return static_cast<Kind>((index + index / 50) % 4); }

std::string room_json(int index) {
    return R"({"id":"r)" + std::to_string(index) +
           R"(","name":"房间","game":"g","mod_name":"m","mod_version":"1","map_name":"mp","map_file":"f","host":"h",)"
           R"("players":1,"max_players":2,"status":"s","region":"r","require_password":false,"state":"waiting",)"
           R"("members":[]})";
}

std::string good_body(int index) {
    switch (kind_for(index)) {
        case Kind::list_rooms: return R"({"rooms":[)" + room_json(index) + "]}";
        case Kind::join_room: return R"({"room":)" + room_json(index) + "}";
        // Any JSON will do; this one is long enough to stop half-way in the body.
        case Kind::close_room: return R"({"closed":true,"room":)" + room_json(index) + "}";
        case Kind::check_update: break;
    }
    return R"({"version":"99.0.)" + std::to_string(index) + R"(","download_url":"http://h/u.exe","sha256":")" +
           std::string(64, 'a') + R"(","size_bytes":1,"notes":"","updated_at":""})";
}

void pause_and_write(platform::TcpStream& connection, const std::string& bytes, std::chrono::milliseconds pause) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        ScriptServer::write_all(connection, bytes.substr(at, 1));
        if (pause > 0ms && at < 2) std::this_thread::sleep_for(pause);
        if (at % 32 == 31) std::this_thread::sleep_for(1ms);
    }
}

// The server side of connection `index`. Each request makes exactly one
// connection, and the worker takes them one at a time.
void misbehave(int index, platform::TcpStream& connection) {
    const std::string good = ScriptServer::http_answer("HTTP/1.1 200 OK", good_body(index));
    switch (fault_for(index)) {
        case Fault::none: ScriptServer::write_all(connection, good); break;
        case Fault::error_status:
            ScriptServer::write_all(connection,
                                    ScriptServer::http_answer("HTTP/1.1 409 Conflict",
                                                              R"({"error":"故障 )" + std::to_string(index) + R"("})"));
            break;
        case Fault::stops_half_way: ScriptServer::write_all(connection, good.substr(0, good.size() / 2 + 20)); break;
        case Fault::closes_in_head: ScriptServer::write_all(connection, "HTTP/1.1 200 OK\r\nContent-Len"); break;
        case Fault::trickles: pause_and_write(connection, good, 0ms); break;
        case Fault::trickles_slowly: pause_and_write(connection, good, receive_timeout - 1000ms); break;
        case Fault::endless_body:
        case Fault::error_flood:
        case Fault::deep_nesting: {
            const Fault fault = fault_for(index);
            const std::string head =
                fault == Fault::error_flood ? "HTTP/1.1 400 Bad Request\r\n\r\n" : "HTTP/1.1 200 OK\r\n\r\n";
            ScriptServer::write_all(connection, head);
            const std::string chunk(64 * 1024, '[');
            // Endless ones end when the client gives up and closes.
            std::size_t left = fault == Fault::deep_nesting ? answer_size_limit - head.size() : ~std::size_t{0};
            while (left > 0) {
                const auto sent = connection.send(chunk.data(), std::min(left, chunk.size()));
                if (!sent || *sent == 0) break;
                left -= *sent;
            }
            break;
        }
        case Fault::proxy_page:
            ScriptServer::write_all(connection,
                                    "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\n\r\n<html>\r\n"
                                    "<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                                    "<center><h1>502 Bad Gateway</h1></center>\r\n</body>\r\n</html>\r\n");
            break;
        case Fault::megabyte_head: {
            std::string head = "HTTP/1.1 200 OK\n";
            while (head.size() < 4 * 1024 * 1024) head += "X-Padding: " + std::string(100, 'p') + "\n";
            ScriptServer::write_all(connection, head);
            break;
        }
        case Fault::wrong_status_line:
            ScriptServer::write_all(connection, "HTP/1.1 OK\r\n\r\n" + good_body(index));
            break;
        case Fault::redirect:
            ScriptServer::write_all(connection, "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\n\r\n");
            break;
        case Fault::never_answers: {
            // Until the client's receive time-out ends the exchange.
            char byte;
            while (true) {
                const auto received = connection.receive(&byte, 1);
                if (!received || *received == 0) break;
            }
            break;
        }
    }
}

// What the player would be told, in a form to compare: "rooms r17",
// "room r17", "update 99.0.17", or the failure's kind and message.
std::string describe(const ApiResult& result) {
    if (const auto* rooms = std::get_if<result::RoomsLoaded>(&result)) {
        std::string text = "rooms";
        for (const Room& room : rooms->rooms) text += " " + room.id;
        return text;
    }
    if (const auto* room = std::get_if<result::RoomLoaded>(&result)) return "room " + room->room.id;
    if (const auto* update = std::get_if<result::UpdateChecked>(&result)) {
        return update->update ? "update " + update->update->version : "no update";
    }
    if (const auto* failed = std::get_if<result::UpdateCheckFailed>(&result))
        return "update failed: " + failed->message;
    if (const auto* failed = std::get_if<result::RequestFailed>(&result)) return "failed: " + failed->message;
    return "room closed";
}

// The start of what request `index` must give.
std::string expected_start(int index) {
    const Kind kind = kind_for(index);
    const std::string failed = kind == Kind::check_update ? "update failed: " : "failed: ";
    const std::string id = std::to_string(index);
    switch (fault_for(index)) {
        case Fault::none:
        case Fault::trickles:
        case Fault::trickles_slowly:
            switch (kind) {
                case Kind::list_rooms: return "rooms r" + id;
                case Kind::join_room: return "room r" + id;
                case Kind::close_room: return "room closed";
                case Kind::check_update: return "update 99.0." + id;
            }
            return "?";
        case Fault::error_status: return failed + "服务器返回 409: 故障 " + id;
        case Fault::stops_half_way: return failed + "服务器 JSON 无效: ";
        case Fault::closes_in_head:
        case Fault::megabyte_head: return failed + "服务器返回格式错误";
        case Fault::wrong_status_line: return failed + "无法解析 HTTP 状态";
        case Fault::redirect: return failed + "服务器返回重定向 302，目标为 http://elsewhere/";
        case Fault::endless_body:
            return failed + "读取响应失败: 响应超过 " + std::to_string(answer_size_limit) + " 字节的上限";
        case Fault::error_flood:
            return failed + "读取响应失败: 响应超过 " + std::to_string(error_body_size_limit) + " 字节的上限";
        case Fault::deep_nesting: return failed + "服务器 JSON 无效: ";
        case Fault::proxy_page: return failed + "服务器返回 502: HTTP/1.1 502 Bad Gateway";
        case Fault::never_answers: return failed + "读取响应失败: ";
    }
    return "?";
}

ApiRequest request_for(int index, const std::string& server) {
    switch (kind_for(index)) {
        case Kind::list_rooms: return request::ListRooms{server};
        case Kind::join_room: return request::JoinRoom{server, "r" + std::to_string(index), "玩家"};
        case Kind::close_room: return request::CloseRoom{server, "r" + std::to_string(index)};
        case Kind::check_update: break;
    }
    return request::CheckUpdate{server, {}};
}

void print_resources(const char* when, const test::ProcessResources& r) {
    std::printf("%s: %zu open descriptors/handles, %zu threads, %.1f MiB resident, %.1f MiB peak\n", when,
                r.open_handles, r.threads, r.resident_bytes / 1048576.0, r.peak_resident_bytes / 1048576.0);
}

TEST(FaultyServer, EveryRequestGetsOneResultInOrderAndNothingLeaks) {
    {
        // The system sets up some things at the first connection (Winsock's
        // helpers, the name resolver) and keeps them: those are not ours.
        ScriptServer warm_up(ScriptServer::answer(ScriptServer::http_answer("HTTP/1.1 200 OK", good_body(0))));
        ASSERT_EQ(describe(run_request(request::ListRooms{warm_up.address()})), "rooms r0");
    }
    std::atomic<int> connections{0};
    ScriptServer server(
        [&connections](platform::TcpStream& connection, const std::string&) { misbehave(connections++, connection); });
    const test::ProcessResources before = test::process_resources();
    print_resources("before", before);

    std::vector<std::string> seen;
    {
        auto [request_sender, request_receiver] = make_channel<ApiRequest>();
        auto [result_sender, result_receiver] = make_channel<ApiResult>();
        LobbyClient client;
        std::thread worker(run_api_worker, std::ref(client), std::move(request_receiver), std::move(result_sender));
        for (int index = 0; index < request_count; ++index) request_sender.send(request_for(index, server.address()));
        // Still alive after all of that: one more ordinary request is served.
        request_sender.send(request_for(request_count, server.address()));
        { auto last = std::move(request_sender); }
        while (std::optional<ApiResult> result = result_receiver.receive()) seen.push_back(describe(*result));
        worker.join();
    }

    const test::ProcessResources after = test::process_resources();
    print_resources("after", after);

    ASSERT_EQ(seen.size(), static_cast<std::size_t>(request_count + 1));
    for (int index = 0; index < request_count; ++index) {
        EXPECT_TRUE(seen[index].starts_with(expected_start(index)))
            << "request " << index << " gave «" << seen[index] << "», expected «" << expected_start(index) << "…»";
    }
    EXPECT_EQ(seen.back(), expected_start(request_count)) << "the worker did not survive";
    EXPECT_EQ(connections.load(), request_count + 1);

#ifdef _WIN32
    // Windows (and Wine) create a few objects on first use and keep them for
    // the life of the process: one appears with the first worker thread and
    // its channels, and the count stays flat over later rounds. A leak of
    // one per request would show as dozens at least.
    constexpr std::size_t kept_by_the_system = 8;
#else
    constexpr std::size_t kept_by_the_system = 0;
#endif
    EXPECT_LE(after.open_handles, before.open_handles + kept_by_the_system);
    EXPECT_EQ(after.threads, before.threads);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers keep freed memory aside on purpose; only a plain build
    // shows what the client itself holds.
#else
    // One capped answer at a time (a string that grows by doubling holds its
    // old and new buffers for a moment), never every endless body, and no
    // tree of an answer's nesting.
    constexpr std::size_t bound = 64u * 1024 * 1024;
    EXPECT_LT(after.peak_resident_bytes, before.resident_bytes + bound);
#endif
}

// Memory that runs out in the middle of a request fails that request, with
// its kind of failure, and the worker goes on with the next one.
TEST(FaultyServer, RunningOutOfMemoryFailsTheRequestAndTheWorkerGoesOn) {
    // Built before allocations are refused: the server only writes it.
    const std::string answer =
        ScriptServer::http_answer("HTTP/1.1 200 OK", R"({"rooms":[]})" + std::string(2 * 1024 * 1024, ' '));
    ScriptServer server(ScriptServer::answer(answer));

    auto [request_sender, request_receiver] = make_channel<ApiRequest>();
    auto [result_sender, result_receiver] = make_channel<ApiResult>();
    LobbyClient client;
    std::thread worker(run_api_worker, std::ref(client), std::move(request_receiver), std::move(result_sender));
    std::vector<std::string> seen;
    // The answer buffer grows past this on the way to 2 MiB.
    refused_allocation_size = 1024 * 1024;
    request_sender.send(request::ListRooms{server.address()});
    request_sender.send(request::CheckUpdate{server.address(), {}});
    for (int i = 0; i < 2; ++i) seen.push_back(describe(*result_receiver.receive()));
    refused_allocation_size = ~std::size_t{0};
    request_sender.send(request::ListRooms{server.address()});
    seen.push_back(describe(*result_receiver.receive()));
    { auto last = std::move(request_sender); }
    worker.join();

    const std::vector<std::string> expected = {"failed: " + std::string(out_of_memory_text),
                                               "update failed: " + std::string(out_of_memory_text), "rooms"};
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace vantorel::api

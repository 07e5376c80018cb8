#pragma once

// A real redis-server of the test's own: in a temporary folder, on a Unix
// socket there, with its append-only file, stopped and started again at the
// test's word. And the keeper every in-process lobby of the tests uses:
// the store's own memory, or with VANTOREL_TEST_STORE=redis a Redis keeper
// on one redis-server of the test program, under a prefix of its own per
// lobby, so that the same suites run against both.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/environment.h"
#include "platform/process.h"
#include "server/redis_connection.h"
#include "server/redis_keeper.h"

namespace vantorel::server {

class TestRedis {
public:
    // The redis-server program, none when it is not installed.
    static std::optional<std::string> program() {
        for (const char* path : {"/usr/bin/redis-server", "/usr/local/bin/redis-server"}) {
            if (::access(path, X_OK) == 0) return std::string(path);
        }
        return std::nullopt;
    }

    TestRedis() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-redis-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        folder_ = pattern;
        start();
    }
    TestRedis(const TestRedis&) = delete;
    TestRedis& operator=(const TestRedis&) = delete;
    ~TestRedis() {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    void start() {
        const std::optional<std::string> server = program();
        if (!server) throw std::runtime_error("redis-server is not installed");
        platform::ProcessSpec launch;
        launch.program = *server;
        launch.arguments = {"--port",           "0",      "--unixsocket", socket_path(),
                            "--unixsocketperm", "700",    "--dir",        folder_,
                            "--save",           "",       "--appendonly", "yes",
                            "--appendfsync",    "always", "--daemonize",  "no"};
        launch.stdout_mode = platform::OutputMode::null_device;
        launch.stderr_mode = platform::OutputMode::null_device;
        auto started = platform::spawn_process(launch);
        if (!started) throw std::runtime_error(started.error());
        process_ = std::move(*started);
        running_ = true;
        RedisConnection probe(address());
        for (int tries = 0; tries < 250; ++tries) {
            if (probe.connect()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        throw std::runtime_error("redis-server did not come up on " + socket_path());
    }
    // As an operator stops it: its append-only file is complete.
    void stop() {
        if (!running_) return;
        ::kill(static_cast<pid_t>(process_.id()), SIGTERM);
        (void)process_.wait();
        running_ = false;
    }

    // As a stalled server: it answers nothing for the time, then goes on.
    void pause(std::chrono::milliseconds time) {
        ::kill(static_cast<pid_t>(process_.id()), SIGSTOP);
        std::this_thread::sleep_for(time);
        ::kill(static_cast<pid_t>(process_.id()), SIGCONT);
    }

    std::string socket_path() const { return folder_ + "/redis.sock"; }
    std::string url() const { return "unix://" + socket_path(); }
    RedisAddress address() const {
        RedisAddress address;
        address.socket_path = socket_path();
        return address;
    }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    platform::ChildProcess process_;
    bool running_ = false;
};

inline bool lobbies_use_redis() { return platform::get_environment("VANTOREL_TEST_STORE") == "redis"; }

// None for the store's own memory.
inline std::unique_ptr<StoreKeeper> keeper_under_test(RoomStore& store) {
    if (!lobbies_use_redis()) return nullptr;
    // One server for the whole test program, stopped when it ends.
    static TestRedis redis;
    static std::atomic<unsigned> lobbies = 0;
    RedisStoreOptions options{redis.address(),
                              "lobby-" + std::to_string(::getpid()) + "-" + std::to_string(++lobbies) + ":"};
    Result<std::unique_ptr<RedisKeeper>> keeper = RedisKeeper::open(std::move(options), store);
    if (!keeper) throw std::runtime_error(keeper.error());
    return std::move(*keeper);
}

}  // namespace vantorel::server

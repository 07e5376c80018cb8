#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <memory>

#include "platform/environment.h"
#include "platform/process.h"
#include "support/helpers.h"
#include "support/relay_program.h"

namespace vantorel::test {

// The real vantorel-lobby program on a free loopback port. When the variable
// VANTOREL_LOBBY_ADDRESS names one already running (the Windows clients run
// under Wine, the server on Linux), that one is used.
class LobbyProgram {
public:
    explicit LobbyProgram(const std::string& program, std::vector<std::string> more_arguments = {}) {
        if (auto running = platform::get_environment("VANTOREL_LOBBY_ADDRESS")) {
            address_ = *running;
            return;
        }
        platform::ProcessSpec launch;
        launch.program = program;
        launch.arguments = {"--port", "0"};
        const auto names = [&](std::string_view option) {
            return std::any_of(more_arguments.begin(), more_arguments.end(),
                               [&](const std::string& argument) { return argument.starts_with(option); });
        };
        if (!names("--tunnel") && !names("--static-relay") && !names("--relay-secrets")) {
            relay_ = std::make_unique<RelayProgram>(VANTOREL_RELAY_PROGRAM, RelayProgram::lobby_arguments());
            launch.arguments.insert(launch.arguments.end(),
                                    {"--tunnel", "127.0.0.1:" + std::to_string(relay_->port())});
        }
        launch.arguments.insert(launch.arguments.end(), more_arguments.begin(), more_arguments.end());
        launch.stdout_mode = platform::OutputMode::pipe;
        launch.stderr_mode = platform::OutputMode::null_device;
        auto process = platform::spawn_process(launch);
        if (!process) throw std::runtime_error(process.error());
        process_ = std::move(*process);
        // The first line names the port actually bound: "... 127.0.0.1 port PORT, ...".
        const std::string line = test::read_line(process_.stdout_pipe());
        const std::size_t at = line.find(" port ");
        if (at == std::string::npos) throw std::runtime_error("server said: " + line);
        address_ = "127.0.0.1:" + std::to_string(std::stoi(line.substr(at + 6)));
        // Keep draining its request log so it never blocks on a full pipe.
        drain_ = std::thread([this] {
            char buffer[4096];
            while (true) {
                auto count = process_.stdout_pipe().read(buffer, sizeof buffer);
                if (!count || *count == 0) break;
            }
        });
    }
    ~LobbyProgram() {
        if (!drain_.joinable()) return;
        process_.kill();
        (void)process_.wait();
        drain_.join();
    }
    const std::string& address() const { return address_; }
    std::uint16_t port() const {
        return static_cast<std::uint16_t>(std::stoi(address_.substr(address_.rfind(':') + 1)));
    }
    // Ends it at once, as SIGKILL does on POSIX.
    void kill() {
        if (!drain_.joinable()) return;
        process_.kill();
        (void)process_.wait();
        drain_.join();
    }

private:
    std::unique_ptr<RelayProgram> relay_;
    platform::ChildProcess process_;
    std::thread drain_;
    std::string address_;
};

}  // namespace vantorel::test

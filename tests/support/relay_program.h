#pragma once

// The real vantorel-relay program on a free loopback port, for a lobby's
// games: loopback players allowed, and its ids also through GET /request
// as a stock relay gives them, without a rate a test would meet.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vantorel::test {

class RelayProgram {
public:
    explicit RelayProgram(const std::string& program, std::vector<std::string> more_arguments = {}) {
        platform::ProcessSpec launch;
        launch.program = program;
        launch.arguments = {"--port", "0", "--allow-loopback", "--open-requests", "--open-requests-per-minute",
                            "100000"};
        launch.arguments.insert(launch.arguments.end(), more_arguments.begin(), more_arguments.end());
        launch.stdout_mode = platform::OutputMode::pipe;
        launch.stderr_mode = platform::OutputMode::null_device;
        auto process = platform::spawn_process(launch);
        if (!process) throw std::runtime_error(process.error());
        process_ = std::move(*process);
        // "vantorel-relay: listening on UDP and TCP port PORT"
        std::string line;
        char c = 0;
        while (process_.stdout_pipe().read(&c, 1).value() == 1 && c != '\n') line += c;
        if (line.find("listening") == std::string::npos) throw std::runtime_error("relay said: " + line);
        port_ = static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(' ') + 1)));
    }
    ~RelayProgram() {
        process_.kill();
        (void)process_.wait();
    }
    RelayProgram(const RelayProgram&) = delete;
    RelayProgram& operator=(const RelayProgram&) = delete;

    std::uint16_t port() const { return port_; }

private:
    platform::ChildProcess process_;
    std::uint16_t port_ = 0;
};

}  // namespace vantorel::test

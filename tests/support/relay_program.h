#pragma once

// The real vantorel-relay program on a free port, as the tests run it.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/helpers.h"

namespace vantorel::test {

class RelayProgram {
public:
    // The program on a free port (--port 0) with these arguments.
    RelayProgram(const std::string& program, std::vector<std::string> arguments) {
        platform::ProcessSpec launch;
        launch.program = program;
        launch.arguments = {"--port", "0"};
        launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
        launch.stdout_mode = platform::OutputMode::pipe;
        launch.stderr_mode = platform::OutputMode::null_device;
        auto process = platform::spawn_process(launch);
        if (!process) throw std::runtime_error(process.error());
        process_ = std::move(*process);
        // "vantorel-relay: listening on UDP and TCP port PORT"
        const std::string line = read_line(process_.stdout_pipe());
        if (line.find("listening") == std::string::npos) throw std::runtime_error("relay said: " + line);
        port_ = static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(' ') + 1)));
    }
    // A relay for a lobby's games: loopback players, and its ids through
    // GET /request too, without a rate a test would meet.
    static std::vector<std::string> lobby_arguments() {
        return {"--allow-loopback", "--open-requests", "--open-requests-per-minute", "100000"};
    }
    ~RelayProgram() { stop(); }
    RelayProgram(const RelayProgram&) = delete;
    RelayProgram& operator=(const RelayProgram&) = delete;

    std::uint16_t port() const { return port_; }
    // Ends it at once, as SIGKILL does.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        process_.kill();
        (void)process_.wait();
    }

private:
    platform::ChildProcess process_;
    std::uint16_t port_ = 0;
    bool stopped_ = false;
};

}  // namespace vantorel::test

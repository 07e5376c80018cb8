#include "support/process_resources.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace vantorel::test {
namespace {

std::size_t entries_in(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

// A "Name:   N kB" line of /proc/self/status, in bytes.
std::size_t status_kilobytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1)) * 1024;
    }
    return 0;
}

}  // namespace

ProcessResources process_resources() {
    ProcessResources now;
    // The listing holds a descriptor of its own while it runs.
    now.open_handles = entries_in("/proc/self/fd") - 1;
    now.threads = entries_in("/proc/self/task");
    now.resident_bytes = status_kilobytes("VmRSS");
    now.peak_resident_bytes = status_kilobytes("VmHWM");
    return now;
}

}  // namespace vantorel::test

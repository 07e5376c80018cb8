#include "server/lobby_metrics.h"

namespace vantorel::server {

void MetricsText::head(std::string_view name, std::string_view type, std::string_view help) {
    text_.append("# HELP ").append(name).append(" ").append(help).append("\n");
    text_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void MetricsText::add(std::string_view name, std::string_view type, std::string_view help, std::uint64_t value) {
    head(name, type, help);
    text_.append(name).append(" ").append(std::to_string(value)).append("\n");
}

void MetricsText::add_labelled(std::string_view name, std::string_view type, std::string_view help,
                               const std::vector<std::pair<std::string, std::uint64_t>>& lines) {
    head(name, type, help);
    for (const auto& [labels, value] : lines) {
        text_.append(name).append("{").append(labels).append("} ").append(std::to_string(value)).append("\n");
    }
}

void RequestCounts::count(std::string_view route, int status) {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(route);
    if (found == counts_.end()) found = counts_.emplace(std::string(route), std::map<int, std::uint64_t>{}).first;
    ++found->second[status];
}

std::uint64_t RequestCounts::count_of(std::string_view route, int status) const {
    std::lock_guard lock(mutex_);
    const auto found = counts_.find(route);
    if (found == counts_.end()) return 0;
    const auto counted = found->second.find(status);
    return counted == found->second.end() ? 0 : counted->second;
}

std::uint64_t RequestCounts::count_of_status(int status) const {
    std::lock_guard lock(mutex_);
    std::uint64_t total = 0;
    for (const auto& [route, statuses] : counts_) {
        const auto counted = statuses.find(status);
        if (counted != statuses.end()) total += counted->second;
    }
    return total;
}

void RequestCounts::write(MetricsText& metrics) const {
    std::vector<std::pair<std::string, std::uint64_t>> lines;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [route, statuses] : counts_) {
            for (const auto& [status, value] : statuses) {
                lines.emplace_back("route=\"" + route + "\",status=\"" + std::to_string(status) + "\"", value);
            }
        }
    }
    metrics.add_labelled("vantorel_lobby_requests_total", "counter",
                         "Requests answered, by route (method and pattern) and status.", lines);
}

}  // namespace vantorel::server

#pragma once

// What an operator watches: GET /metrics, in Prometheus' text format
// (version 0.0.4), one HELP and TYPE line before each figure.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel::server {

inline constexpr std::string_view metrics_media_type = "text/plain; version=0.0.4";

class MetricsText {
public:
    void add(std::string_view name, std::string_view type, std::string_view help, std::uint64_t value);
    // One figure with a label per line: label="value" pairs, already
    // written, and the figure's value.
    void add_labelled(std::string_view name, std::string_view type, std::string_view help,
                      const std::vector<std::pair<std::string, std::uint64_t>>& lines);
    const std::string& text() const { return text_; }

private:
    void head(std::string_view name, std::string_view type, std::string_view help);
    std::string text_;
};

// The answers given, by route and status. Thread-safe.
class RequestCounts {
public:
    void count(std::string_view route, int status);
    std::uint64_t count_of(std::string_view route, int status) const;
    // Over every route.
    std::uint64_t count_of_status(int status) const;
    void write(MetricsText& metrics) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::map<int, std::uint64_t>, std::less<>> counts_;
};

}  // namespace vantorel::server

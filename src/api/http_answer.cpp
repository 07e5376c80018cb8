#include "api/http_answer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/wire_records.h"
#include "common/ascii.h"
#include "common/text.h"

namespace vantorel::api {
namespace {

// Lines split at LF, each without a CR right before its LF.
std::vector<std::string_view> head_lines(std::string_view head) {
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        head.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::uint16_t> parse_status_code(std::string_view text) {
    return parse_decimal<std::uint16_t>(text, LeadingPlus::accepted);
}

// The second piece of the status line; the protocol name and the reason
// phrase do not matter.
std::optional<std::uint16_t> status_code_of(std::string_view status_line) {
    const std::vector<std::string_view> pieces = split_unicode_whitespace(status_line);
    if (pieces.size() < 2) return std::nullopt;
    return parse_status_code(pieces[1]);
}

std::string redirect_target(const std::vector<std::string_view>& lines) {
    for (const std::string_view line : lines) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (equals_ignoring_ascii_case(line.substr(0, colon), "location")) {
            return std::string(trim_unicode_whitespace(line.substr(colon + 1)));
        }
    }
    return "unknown";
}

// The server's own explanation: the "error" string of a JSON object, or else
// the whole body as text.
std::string error_detail(std::string_view body) {
    if (auto value = decode_any_json(body); value && value->is_object()) {
        const auto member = value->find("error");
        if (member != value->end() && member->is_string()) return member->get<std::string>();
    }
    return replace_invalid_utf8(body);
}

}  // namespace

Result<std::string_view> interpret_answer(std::string_view answer) {
    const std::size_t split = answer.find("\r\n\r\n");
    if (split == std::string_view::npos) return fail("服务器返回格式错误");
    const std::string head = replace_invalid_utf8(answer.substr(0, split));
    const std::string_view body = answer.substr(split + 4);

    const std::vector<std::string_view> lines = head_lines(head);
    const std::optional<std::uint16_t> code =
        lines.empty() ? std::nullopt : status_code_of(lines.front());
    if (!code) return fail("无法解析 HTTP 状态");

    const std::string code_text = std::to_string(*code);
    if (*code >= 300 && *code <= 399) {
        return fail("服务器返回重定向 " + code_text + "，目标为 " + redirect_target(lines) + "；请填写正确的 HTTP 服务端口");
    }
    if (*code >= 400) return fail("服务器返回 " + code_text + ": " + error_detail(body));
    return body;
}

}  // namespace vantorel::api

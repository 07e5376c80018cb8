#include "api/http_answer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/wire_records.h"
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

std::string_view first_line(std::string_view head) {
    std::string_view line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

std::string redirect_target(std::string_view head) {
    const std::optional<std::string_view> location = header_value(head, "location");
    return location ? one_line_excerpt(*location, server_text_limit) : "unknown";
}

// The server's own explanation: the text of a JSON error body, or else (no
// such body, or an empty text) the status line. Any other body (a proxy's HTML page, say) is not shown: it
// would not fit a one-line message and tells the player nothing more.
std::string error_detail(std::string_view status_line, std::string_view body) {
    if (Result<std::string> error = protocol::decode_error_response(body)) {
        std::string text = one_line_excerpt(*error, server_text_limit);
        if (!text.empty()) return text;
    }
    return one_line_excerpt(status_line, server_text_limit);
}

}  // namespace

std::optional<std::string_view> header_value(std::string_view head, std::string_view name) {
    const std::vector<std::string_view> lines = head_lines(head);
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (!equals_ignoring_ascii_case(line.substr(0, colon), name)) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        return value;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> status_code_of_head(std::string_view head) { return status_code_of(first_line(head)); }

Result<std::string_view> interpret_answer(std::string_view answer) {
    const std::size_t split = answer.find("\r\n\r\n");
    if (split == std::string_view::npos) return fail("服务器返回格式错误");
    const std::string head = replace_invalid_utf8(answer.substr(0, split));
    const std::string_view body = answer.substr(split + 4);

    const std::vector<std::string_view> lines = head_lines(head);
    const std::optional<std::uint16_t> code = status_code_of_head(head);
    if (!code) return fail("无法解析 HTTP 状态");

    const std::string code_text = std::to_string(*code);
    if (*code >= 300 && *code <= 399) {
        return fail("服务器返回重定向 " + code_text + "，目标为 " + redirect_target(head) +
                    "；请填写正确的 HTTP 服务端口");
    }
    if (*code >= 400) return Failure{"服务器返回 " + code_text + ": " + error_detail(lines.front(), body), *code};
    return body;
}

}  // namespace vantorel::api

#include "api/server_address.h"

#include "common/build_config.h"
#include "common/text.h"

namespace vantorel::api {

std::string default_server_address() {
    return std::string(build_config::default_lobby_host) + ":" + std::string(default_lobby_port);
}

Result<std::string> normalize_server_address(std::string_view text) {
    text = trim_unicode_whitespace(text);
    while (text.ends_with('/')) text.remove_suffix(1);
    if (text.starts_with("https://")) {
        return fail(std::string("当前版本暂不支持 HTTPS，请填写域名和 HTTP 端口，例如 ") +
                    build_config::default_lobby_host + ":80");
    }
    while (text.starts_with("http://")) text.remove_prefix(7);
    if (text.empty()) return fail("服务器地址为空");
    // The address becomes the Host header: a line break or another control
    // character would end that line and start headers of its own.
    if (has_control_character(text, ControlCharacters::ascii)) return fail("服务器地址包含无效字符");
    std::string address(text);
    if (address.find(':') == std::string::npos) address.append(":").append(default_lobby_port);
    return address;
}

}  // namespace vantorel::api

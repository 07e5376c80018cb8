#include "api/server_address.h"

#include <gtest/gtest.h>

#include "common/build_config.h"

namespace vantorel::api {
namespace {

TEST(NormalizeServerAddress, Table) {
    const std::string https_text =
        std::string("当前版本暂不支持 HTTPS，请填写域名和 HTTP 端口，例如 ") + build_config::default_lobby_host + ":80";
    struct Case {
        std::string typed;
        bool ok;
        std::string expected;  // the address, or the failure text
    };
    const Case cases[] = {
        {"  http://lobbyhost:9001/  ", true, "lobbyhost:9001"},
        {"lobbyhost", true, "lobbyhost:9001"},
        {"lobbyhost:80", true, "lobbyhost:80"},
        {"http://http://lobbyhost", true, "lobbyhost:9001"},
        {"\u3000lobbyhost\t\n", true, "lobbyhost:9001"},
        {"lobbyhost///", true, "lobbyhost:9001"},
        {"HTTPS://lobbyhost", true, "HTTPS://lobbyhost"},
        {"HTTP://lobbyhost", true, "HTTP://lobbyhost"},
        {"http://", true, "http:"},
        {"https://", true, "https:"},
        {"lobbyhost/api", true, "lobbyhost/api:9001"},
        {"[::1]:9001", true, "[::1]:9001"},
        {"https://lobbyhost", false, https_text},
        {"https://lobbyhost:443/", false, https_text},
        {"/", false, "服务器地址为空"},
        {"   ", false, "服务器地址为空"},
        {"http:///", true, "http:"},
        {"lobbyhost\r\nX-Evil: 1\r\nA:80", false, "服务器地址包含无效字符"},
        {std::string("lobby\0host", 10), false, "服务器地址包含无效字符"},
        {"lobby\x7fhost:80", false, "服务器地址包含无效字符"},
        {"\tlobbyhost\n", true, "lobbyhost:9001"},  // outer whitespace is trimmed first
    };
    for (const Case& c : cases) {
        const auto address = normalize_server_address(c.typed);
        ASSERT_EQ(address.ok(), c.ok) << "typed: «" << c.typed << "»";
        EXPECT_EQ(c.ok ? *address : address.error(), c.expected) << "typed: «" << c.typed << "»";
    }
}

TEST(NormalizeServerAddress, DefaultAddressUsesTheDefaultPort) {
    EXPECT_EQ(default_server_address(), std::string(build_config::default_lobby_host) + ":9001");
}

}  // namespace
}  // namespace vantorel::api

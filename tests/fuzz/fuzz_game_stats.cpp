// Any bytes as the game's statistics file. A result read from them names
// each house once, 0-7, in order; written again as the runtime writes it and
// as the game-ended body carries it, it reads back the same; a field the
// reader does not use, added at the end, changes nothing; the file cut by
// one byte is refused. A refusal explains itself in UTF-8, on one line.

#include <string>

#include "common/json_encoder.h"
#include "common/text.h"
#include "fuzz_check.h"
#include "launcher/game_stats.h"
#include "protocol/request_bodies.h"
#include "support/stats_file.h"

namespace vantorel::fuzz {
namespace {

void check_refusal(const Result<protocol::GameResult>& decoded) {
    check(decoded.error().starts_with("对局统计文件 stats.dmp 无效: "), "a refusal names the file");
    check_shown_text(decoded.error(), "a refusal message is UTF-8");
    check(!has_control_character(decoded.error(), ControlCharacters::ascii_and_c1), "a refusal message is one line");
}

void check_result(std::string_view bytes, const protocol::GameResult& result) {
    check(!result.houses.empty(), "a result has a house");
    for (std::size_t i = 0; i < result.houses.size(); ++i) {
        check(result.houses[i].house < protocol::max_game_houses, "houses are 0-7");
        check(i == 0 || result.houses[i - 1].house < result.houses[i].house, "each house once, in order");
    }

    const Result<protocol::GameResult> rewritten =
        launcher::decode_game_stats(test::stats_file(test::result_fields(result)));
    check(rewritten && *rewritten == result, "the result written again reads back the same");

    const protocol::GameEndedBody body{"p", std::nullopt, result};
    const Result<protocol::GameEndedBody> sent =
        json::decode<protocol::GameEndedBody>(protocol::encode_game_ended_body(body));
    check(sent && *sent == body, "the game-ended body carries the result unchanged");

    const std::string more = std::string(bytes) + test::stats_field_bytes(test::stats_raw("ZZZZ", "abc"));
    if (more.size() <= launcher::game_stats_size_limit) {
        const Result<protocol::GameResult> extended = launcher::decode_game_stats(more);
        check(extended && *extended == result, "a field the reader does not use changes nothing");
    }

    check(!launcher::decode_game_stats(bytes.substr(0, bytes.size() - 1)), "the file cut by one byte is refused");
}

}  // namespace
}  // namespace vantorel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    using namespace vantorel;
    const std::string_view bytes = fuzz::as_text(data, size);
    const Result<protocol::GameResult> decoded = launcher::decode_game_stats(bytes);
    if (decoded) {
        fuzz::check_result(bytes, *decoded);
    } else {
        fuzz::check_refusal(decoded);
    }
    return 0;
}

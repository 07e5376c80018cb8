#include "protocol/game_result.h"

namespace vantorel::json {

using protocol::GameResult;
using protocol::HouseResult;

template <>
const RecordType& record_type<HouseResult>() {
    static constexpr FieldType fields[] = {
        {"house", bind<&HouseResult::house>, true},
        {"completion", bind<&HouseResult::completion>, true},
    };
    static constexpr RecordType type{"HouseResult", fields};
    return type;
}

template <>
const RecordType& record_type<GameResult>() {
    static constexpr FieldType fields[] = {
        {"duration", bind<&GameResult::duration>, true},
        {"houses", bind<&GameResult::houses>, true},
    };
    static constexpr RecordType type{"GameResult", fields};
    return type;
}

}  // namespace vantorel::json

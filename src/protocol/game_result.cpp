#include "protocol/game_result.h"

namespace vantorel::json {

using protocol::GameResult;
using protocol::HouseResult;
using protocol::LastResult;
using protocol::PlayerRecord;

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

template <>
const RecordType& record_type<LastResult>() {
    static constexpr FieldType fields[] = {
        {"game_id", bind<&LastResult::game_id>, true},
        {"winners", bind<&LastResult::winners>, true},
        {"duration", bind<&LastResult::duration>, true},
        {"disputed", bind<&LastResult::disputed>, true},
    };
    static constexpr RecordType type{"LastResult", fields};
    return type;
}

template <>
const RecordType& record_type<PlayerRecord>() {
    static constexpr FieldType fields[] = {
        {"games", bind<&PlayerRecord::games>, true},
        {"wins", bind<&PlayerRecord::wins>, true},
        {"losses", bind<&PlayerRecord::losses>, true},
    };
    static constexpr RecordType type{"PlayerRecord", fields};
    return type;
}

}  // namespace vantorel::json

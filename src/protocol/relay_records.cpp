#include "protocol/relay_records.h"

#include "common/json_decoder.h"
#include "common/json_encoder.h"

namespace vantorel::json {

using protocol::AllocateBody;
using protocol::AllocateResponse;
using protocol::HeartbeatBody;

template <>
const RecordType& record_type<HeartbeatBody>() {
    static constexpr FieldType fields[] = {
        {"name", bind<&HeartbeatBody::name>, true},
        {"ip", bind<&HeartbeatBody::ip>, true},
        {"port", bind<&HeartbeatBody::port>, true},
        {"region", bind<&HeartbeatBody::region>, false},
        {"isp", bind<&HeartbeatBody::isp>, false},
        {"clients", bind<&HeartbeatBody::clients>, true},
        {"max_clients", bind<&HeartbeatBody::max_clients>, true},
        {"games", bind<&HeartbeatBody::games>, true},
        {"maintenance", bind<&HeartbeatBody::maintenance>, true},
    };
    static constexpr RecordType type{"HeartbeatBody", fields};
    return type;
}

template <>
const RecordType& record_type<AllocateBody>() {
    static constexpr FieldType fields[] = {
        {"game", bind<&AllocateBody::game>, true},
        {"players", bind<&AllocateBody::players>, true},
    };
    static constexpr RecordType type{"AllocateBody", fields};
    return type;
}

template <>
const RecordType& record_type<AllocateResponse>() {
    static constexpr FieldType fields[] = {
        {"ids", bind<&AllocateResponse::ids>, true},
        {"expires_in", bind<&AllocateResponse::expires_in>, true},
    };
    static constexpr RecordType type{"AllocateResponse", fields};
    return type;
}

}  // namespace vantorel::json

namespace vantorel::protocol {

std::string encode_heartbeat_body(const HeartbeatBody& body) { return json::encode(body); }
Result<HeartbeatBody> decode_heartbeat_body(std::string_view body) { return json::decode<HeartbeatBody>(body); }
std::string encode_allocate_body(const AllocateBody& body) { return json::encode(body); }
Result<AllocateBody> decode_allocate_body(std::string_view body) { return json::decode<AllocateBody>(body); }
std::string encode_allocate_response(const AllocateResponse& response) { return json::encode(response); }
Result<AllocateResponse> decode_allocate_response(std::string_view body) {
    return json::decode<AllocateResponse>(body);
}

}  // namespace vantorel::protocol

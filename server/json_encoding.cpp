#include "server/json_encoding.h"

#include "common/json_encoder.h"

namespace vantorel::server {
namespace {

// The answer to a closed room.
struct ClosedAnswer {
    bool closed = true;
};

}  // namespace
}  // namespace vantorel::server

namespace vantorel::json {

using server::ClosedAnswer;

template <>
const RecordType& record_type<ClosedAnswer>() {
    static constexpr FieldType fields[] = {{"closed", bind<&ClosedAnswer::closed>, true}};
    static constexpr RecordType type{"ClosedAnswer", fields};
    return type;
}

}  // namespace vantorel::json

// Invalid UTF-8 becomes U+FFFD instead of failing: the store only holds
// checked text, but an answer must never fail half-way.
namespace vantorel::server {

std::string encode_rooms_answer(const std::vector<protocol::Room>& rooms) { return json::encode(protocol::RoomsResponse{rooms}); }

std::string encode_room_answer(const protocol::Room& room) { return json::encode(protocol::RoomResponse{room}); }

std::string encode_update_answer(const protocol::UpdateResponse& update) { return json::encode(update); }

std::string encode_closed_answer() { return json::encode(ClosedAnswer{}); }

std::string encode_events_answer(const protocol::EventsResponse& events) { return json::encode(events); }

std::string encode_error_answer(std::string_view message) {
    return json::encode(protocol::ErrorResponse{std::string(message)});
}

}  // namespace vantorel::server

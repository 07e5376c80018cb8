#include "protocol/lobby_relays.h"

#include <algorithm>
#include <limits>
#include <span>

#include <nlohmann/json.hpp>

#include "common/json_encoder.h"
#include "protocol/relay_signature.h"

namespace vantorel::json {

using protocol::NetworkSettings;
using protocol::RelayChoiceBody;
using protocol::RelayInfo;
using protocol::RelaysResponse;

template <>
const RecordType& record_type<RelayInfo>() {
    static constexpr FieldType fields[] = {
        {"id", bind<&RelayInfo::id>, true},         {"name", bind<&RelayInfo::name>, true},
        {"ip", bind<&RelayInfo::ip>, true},         {"port", bind<&RelayInfo::port>, true},
        {"region", bind<&RelayInfo::region>, true}, {"isp", bind<&RelayInfo::isp>, true},
        {"load", bind<&RelayInfo::load>, true},
    };
    static constexpr RecordType type{"RelayInfo", fields};
    return type;
}

template <>
const RecordType& record_type<RelaysResponse>() {
    static constexpr FieldType fields[] = {{"relays", bind<&RelaysResponse::relays>, true}};
    static constexpr RecordType type{"RelaysResponse", fields};
    return type;
}

template <>
const RecordType& record_type<RelayChoiceBody>() {
    static constexpr FieldType fields[] = {
        {"player", bind<&RelayChoiceBody::player>, true},
        {"relay", bind<&RelayChoiceBody::relay>, true},
    };
    static constexpr RecordType type{"RelayChoiceBody", fields};
    return type;
}

template <>
const RecordType& record_type<NetworkSettings>() {
    static constexpr FieldType fields[] = {
        {"protocol", bind<&NetworkSettings::protocol>, true},
        {"frame_send_rate", bind<&NetworkSettings::frame_send_rate>, true},
        {"max_latency_level", bind<&NetworkSettings::max_latency_level>, true},
        {"reconnect_timeout", bind<&NetworkSettings::reconnect_timeout>, true},
    };
    static constexpr RecordType type{"NetworkSettings", fields};
    return type;
}

}  // namespace vantorel::json

namespace vantorel::protocol {
namespace {

// The pings body, event by event: the root object, the pings object, one
// relay's figures; any value under a key it does not know is skipped whole.
class PingsReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    RelayPingsBody body;
    std::string error;

    bool null() override { return scalar("null"); }
    bool boolean(bool) override { return scalar("a flag"); }
    bool number_integer(number_integer_t value) override {
        return value < 0 ? scalar("a negative number") : number(static_cast<std::uint64_t>(value));
    }
    bool number_unsigned(number_unsigned_t value) override { return number(value); }
    bool number_float(number_float_t, const string_t&) override { return scalar("a fraction"); }
    bool string(string_t& value) override {
        if (skipping_ > 0) return true;
        if (places_.empty()) return fail("expected an object");
        if (places_.back().place == Place::root && key_ == "player") {
            body.player = std::move(value);
            return true;
        }
        return scalar("a text");
    }
    bool binary(binary_t&) override { return scalar("binary data"); }

    bool start_object(std::size_t) override {
        if (skipping_ > 0) return ++skipping_, true;
        if (places_.empty()) return places_.push_back({Place::root}), true;
        Level& level = places_.back();
        switch (level.place) {
            case Place::root:
                if (key_ == "pings") return places_.push_back({Place::pings}), true;
                if (key_ == "player") return fail("\"player\" wants a text");
                return skipping_ = 1, true;
            case Place::pings:
                if (!is_relay_name(key_)) return fail("\"" + key_.substr(0, 40) + "\" is no relay id");
                if (body.pings.size() == relay_pings_limit) {
                    return fail("more than " + std::to_string(relay_pings_limit) + " relays");
                }
                body.pings.push_back({key_});
                return places_.push_back({Place::figure}), true;
            case Place::figure:
                if (key_ == "ms" || key_ == "loss") return fail("\"" + key_ + "\" wants a number");
                return skipping_ = 1, true;
        }
        return fail("unexpected object");
    }
    bool key(string_t& value) override {
        if (skipping_ > 0) return true;
        Level& level = places_.back();
        if (std::find(level.keys.begin(), level.keys.end(), value) != level.keys.end()) {
            return fail("duplicate key \"" + value.substr(0, 40) + "\"");
        }
        level.keys.push_back(value);
        key_ = std::move(value);
        return true;
    }
    bool end_object() override {
        if (skipping_ > 0) return --skipping_, true;
        const Level level = std::move(places_.back());
        places_.pop_back();
        const auto has = [&](std::string_view key) {
            return std::find(level.keys.begin(), level.keys.end(), key) != level.keys.end();
        };
        for (std::string_view key : required(level.place)) {
            if (!has(key)) return fail("missing key \"" + std::string(key) + "\"");
        }
        return true;
    }
    bool start_array(std::size_t) override {
        if (skipping_ > 0) return ++skipping_, true;
        if (!known_key()) return skipping_ = 1, true;
        return fail("unexpected array");
    }
    bool end_array() override { return --skipping_, true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        if (error.empty()) error = "not JSON (at byte " + std::to_string(position) + ")";
        return false;
    }

private:
    enum class Place : std::uint8_t { root, pings, figure };
    struct Level {
        Place place;
        std::vector<std::string> keys;
    };

    static std::span<const std::string_view> required(Place place) {
        static constexpr std::string_view root[] = {"player", "pings"};
        static constexpr std::string_view figure[] = {"ms", "loss"};
        switch (place) {
            case Place::root: return root;
            case Place::figure: return figure;
            case Place::pings: break;
        }
        return {};
    }
    // Whether the current key is one this reader reads a value for.
    bool known_key() const {
        if (places_.empty()) return true;
        switch (places_.back().place) {
            case Place::root: return key_ == "player" || key_ == "pings";
            case Place::pings: return true;
            case Place::figure: return key_ == "ms" || key_ == "loss";
        }
        return true;
    }
    bool scalar(std::string_view what) {
        if (skipping_ > 0) return true;
        if (places_.empty()) return fail("expected an object");
        if (!known_key()) return true;
        return fail("unexpected " + std::string(what) + " for \"" + key_.substr(0, 40) + "\"");
    }
    bool number(std::uint64_t value) {
        if (skipping_ > 0) return true;
        if (places_.empty() || places_.back().place != Place::figure) return scalar("a number");
        RelayPing& ping = body.pings.back();
        if (key_ == "ms") {
            if (value > std::numeric_limits<std::uint32_t>::max()) return fail("\"ms\" out of range");
            ping.ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, relay_ms_limit));
        } else if (key_ == "loss") {
            if (value > 100) return fail("\"loss\" must be 0..100");
            ping.loss = static_cast<std::uint8_t>(value);
        }
        return true;
    }
    bool fail(std::string text) {
        if (error.empty()) error = std::move(text);
        return false;
    }

    std::vector<Level> places_;
    std::string key_;
    int skipping_ = 0;
};

}  // namespace

std::string encode_relays_response(const RelaysResponse& response) { return json::encode(response); }
Result<RelaysResponse> decode_relays_response(std::string_view body) { return json::decode<RelaysResponse>(body); }
std::string encode_relay_choice_body(const RelayChoiceBody& body) { return json::encode(body); }
Result<RelayChoiceBody> decode_relay_choice_body(std::string_view body) { return json::decode<RelayChoiceBody>(body); }

std::string encode_relay_pings_body(const RelayPingsBody& body) {
    // In the body's order, as the other records are written; text that is
    // not UTF-8 replaced, as the record layer does, never thrown on.
    nlohmann::ordered_json pings = nlohmann::ordered_json::object();
    for (const RelayPing& ping : body.pings) pings[ping.relay] = {{"ms", ping.ms}, {"loss", ping.loss}};
    const nlohmann::ordered_json whole = {{"player", body.player}, {"pings", std::move(pings)}};
    return whole.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<RelayPingsBody> decode_relay_pings_body(std::string_view body) {
    PingsReader reader;
    const bool read = nlohmann::json::sax_parse(body.begin(), body.end(), &reader);
    if (!read) return fail(reader.error.empty() ? std::string("not JSON") : reader.error);
    return std::move(reader.body);
}

}  // namespace vantorel::protocol

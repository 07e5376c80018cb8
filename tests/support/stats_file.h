#pragma once

// Writes statistics files as the game's runtime does (its packet form): a
// 4-byte header (the packet's size and id, big-endian), then for each field
// its tag, type and length (big-endian) and its data, padded with zeros to a
// multiple of 4 bytes. A field can claim a length other than its data's, to
// make files that lie. Header only: the fuzz targets use it too.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/game_stats.h"
#include "protocol/game_result.h"

namespace vantorel::test {

struct StatsField {
    std::string tag;  // four characters
    std::uint16_t type = 0;
    std::string data;
    // Written in place of the data's size.
    std::optional<std::uint16_t> claimed_length;
};

inline std::string big_endian_bytes(std::uint32_t value, std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) bytes[count - 1 - i] = static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

inline StatsField stats_integer(std::string tag, std::uint16_t type, std::uint32_t bits) {
    namespace t = launcher::stats_type;
    const std::size_t size = type == t::long_integer || type == t::ulong_integer     ? 4
                             : type == t::short_integer || type == t::ushort_integer ? 2
                                                                                     : 1;
    return {std::move(tag), type, big_endian_bytes(bits, size), std::nullopt};
}
inline StatsField stats_ulong(std::string tag, std::uint32_t value) {
    return stats_integer(std::move(tag), launcher::stats_type::ulong_integer, value);
}
inline StatsField stats_text(std::string tag, const std::string& text) {
    return {std::move(tag), launcher::stats_type::text, text + '\0', std::nullopt};
}
inline StatsField stats_raw(std::string tag, std::string bytes) {
    return {std::move(tag), launcher::stats_type::raw, std::move(bytes), std::nullopt};
}

inline std::string stats_field_bytes(const StatsField& field) {
    std::string bytes = field.tag;
    bytes.resize(4, '\0');
    bytes += big_endian_bytes(field.type, 2);
    bytes += big_endian_bytes(field.claimed_length.value_or(static_cast<std::uint16_t>(field.data.size())), 2);
    bytes += field.data;
    bytes.append((4 - field.data.size() % 4) % 4, '\0');
    return bytes;
}

inline std::string stats_file(const std::vector<StatsField>& fields) {
    std::string body;
    for (const StatsField& field : fields) body += stats_field_bytes(field);
    return big_endian_bytes(static_cast<std::uint32_t>(4 + body.size()) & 0xFFFF, 2) + big_endian_bytes(0, 2) + body;
}

// The fields that carry a result: its length, then each house's completion.
inline std::vector<StatsField> result_fields(const protocol::GameResult& result) {
    std::vector<StatsField> fields{stats_ulong("DURA", result.duration)};
    for (const protocol::HouseResult& house : result.houses) {
        fields.push_back(stats_ulong("CMP" + std::to_string(house.house), house.completion));
    }
    return fields;
}

}  // namespace vantorel::test

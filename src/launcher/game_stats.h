#pragma once

// The statistics file the game's runtime writes into the game folder when a
// game ends (with WriteStatistics=true in spawn.ini), read for the game's
// result: its length (DURA) and each house's completion bits (CMP0-CMP7).
//
// The file is the runtime's packet form: a 4-byte header, then fields of
// `tag[4] | u16 type | u16 length | data`, big-endian, the data padded with
// zeros to a multiple of 4 bytes. Types: 1 byte, 2 bool, 3 short, 4 ushort,
// 5 long, 6 ulong, 7 NUL-terminated text, 20 raw bytes.
//
// The reader is strict on the structure and tolerant of content it does not
// use: every field must lie wholly inside the file with its padding, a field
// of a fixed-size type must have exactly that size and a text must end with
// its NUL, whatever the tag; tags other than DURA and CMP<digit> are
// skipped, as are types it does not know. The fields it reads must be
// integers, each once, with house digits 0-7.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "protocol/game_result.h"

namespace vantorel::launcher {

inline constexpr const char* game_stats_file_name = "stats.dmp";
// A larger file is refused unread.
inline constexpr std::size_t game_stats_size_limit = 64 * 1024;

// The field types of the format.
namespace stats_type {
inline constexpr std::uint16_t byte = 1;
inline constexpr std::uint16_t boolean = 2;
inline constexpr std::uint16_t short_integer = 3;
inline constexpr std::uint16_t ushort_integer = 4;
inline constexpr std::uint16_t long_integer = 5;
inline constexpr std::uint16_t ulong_integer = 6;
inline constexpr std::uint16_t text = 7;
inline constexpr std::uint16_t raw = 20;
}  // namespace stats_type

inline constexpr std::size_t stats_header_size = 4;
inline constexpr std::size_t stats_field_header_size = 8;

// The result the file's bytes describe, or why they were refused.
Result<protocol::GameResult> decode_game_stats(std::string_view bytes);

// The result of the game started at launched_at (nanoseconds since 1970, as
// platform/clock.h counts) from the game folder's statistics file: nothing
// when the folder has no such file written since the launch (the game wrote
// none, and any older one belongs to an earlier game), or why the file
// could not be read or was refused.
Result<std::optional<protocol::GameResult>> read_game_stats(const std::string& game_folder, std::uint64_t launched_at);

}  // namespace vantorel::launcher

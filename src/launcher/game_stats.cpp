#include "launcher/game_stats.h"

#include <array>
#include <utility>

#include "platform/files.h"

namespace vantorel::launcher {

namespace {

Failure refused(const std::string& detail) { return fail("对局统计文件 stats.dmp 无效: " + detail); }

std::string at(std::size_t offset) { return "第 " + std::to_string(offset) + " 字节处的"; }

std::uint32_t big_endian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (const char byte : bytes) value = value << 8 | static_cast<unsigned char>(byte);
    return value;
}

// The size of a type's data, for the types whose size is fixed.
std::optional<std::size_t> fixed_size(std::uint16_t type) {
    switch (type) {
        case stats_type::byte:
        case stats_type::boolean: return 1;
        case stats_type::short_integer:
        case stats_type::ushort_integer: return 2;
        case stats_type::long_integer:
        case stats_type::ulong_integer: return 4;
        default: return std::nullopt;
    }
}

struct Field {
    std::string_view tag;
    std::uint16_t type = 0;
    std::string_view data;
    std::size_t offset = 0;
};

// The data a field's type promises, or why it does not hold it.
Status check_shape(const Field& field) {
    if (const std::optional<std::size_t> size = fixed_size(field.type); size && field.data.size() != *size) {
        return refused(at(field.offset) + "字段长度 " + std::to_string(field.data.size()) + " 与其类型（" +
                       std::to_string(field.type) + "）不符");
    }
    if (field.type == stats_type::text && (field.data.empty() || field.data.back() != '\0')) {
        return refused(at(field.offset) + "文本没有以 NUL 结束");
    }
    return {};
}

// An integer field's bits, and whether a signed type holds a value below 0.
struct Integer {
    std::uint32_t bits = 0;
    bool negative = false;
};

std::optional<Integer> integer_of(const Field& field) {
    const std::uint32_t bits = big_endian(field.data);
    switch (field.type) {
        case stats_type::byte:
        case stats_type::ushort_integer:
        case stats_type::ulong_integer: return Integer{bits, false};
        case stats_type::short_integer: return Integer{bits, (bits & 0x8000u) != 0};
        case stats_type::long_integer: return Integer{bits, (bits & 0x8000'0000u) != 0};
        default: return std::nullopt;
    }
}

// What the fields read so far say.
class Reading {
public:
    Status add(const Field& field) {
        if (field.tag == "DURA") return add_duration(field);
        if (field.tag.starts_with("CMP") && field.tag[3] >= '0' && field.tag[3] <= '9') return add_completion(field);
        return {};
    }

    Result<protocol::GameResult> result() const {
        if (!duration_) return refused("缺少游戏时长（DURA）");
        protocol::GameResult result{*duration_, {}};
        for (std::size_t house = 0; house < completions_.size(); ++house) {
            if (completions_[house]) {
                result.houses.push_back({static_cast<std::uint8_t>(house), *completions_[house]});
            }
        }
        if (result.houses.empty()) return refused("没有任何玩家的完成状态（CMP0–CMP7）");
        return result;
    }

private:
    Status add_duration(const Field& field) {
        if (duration_) return refused("游戏时长（DURA）出现了两次");
        const std::optional<Integer> value = integer_of(field);
        if (!value) return refused(at(field.offset) + "游戏时长（DURA）不是整数");
        if (value->negative) return refused("游戏时长（DURA）为负数");
        duration_ = value->bits;
        return {};
    }

    Status add_completion(const Field& field) {
        const std::string tag(field.tag);
        const std::size_t house = static_cast<std::size_t>(field.tag[3] - '0');
        if (house >= completions_.size()) return refused(tag + " 的玩家序号超出 0–7");
        if (completions_[house]) return refused(tag + " 出现了两次");
        const std::optional<Integer> value = integer_of(field);
        if (!value) return refused(at(field.offset) + " " + tag + " 不是整数");
        // Completion is a set of bits: a signed type's sign bit is one more bit.
        completions_[house] = value->bits;
        return {};
    }

    std::optional<std::uint32_t> duration_;
    std::array<std::optional<std::uint32_t>, protocol::max_game_houses> completions_;
};

}  // namespace

Result<protocol::GameResult> decode_game_stats(std::string_view bytes) {
    if (bytes.size() > game_stats_size_limit) return refused("文件大于 64 KiB");
    // The header's value is not needed: the fields run to the end of the file.
    if (bytes.size() < stats_header_size) return refused("文件头不完整");
    Reading reading;
    std::size_t offset = stats_header_size;
    while (offset < bytes.size()) {
        const std::size_t left = bytes.size() - offset;
        if (left < stats_field_header_size) return refused(at(offset) + "字段头不完整");
        const auto length = static_cast<std::size_t>(big_endian(bytes.substr(offset + 6, 2)));
        const std::size_t padded = length + (4 - length % 4) % 4;
        if (left - stats_field_header_size < padded) return refused(at(offset) + "字段超出文件末尾");
        const Field field{bytes.substr(offset, 4), static_cast<std::uint16_t>(big_endian(bytes.substr(offset + 4, 2))),
                          bytes.substr(offset + stats_field_header_size, length), offset};
        if (Status shape = check_shape(field); !shape) return shape.failure();
        if (Status added = reading.add(field); !added) return added.failure();
        offset += stats_field_header_size + padded;
    }
    return reading.result();
}

Result<std::optional<protocol::GameResult>> read_game_stats(const std::string& game_folder, std::uint64_t launched_at) {
    using Found = std::optional<protocol::GameResult>;
    const std::string path = platform::join_path(game_folder, game_stats_file_name);
    if (!platform::path_info(path).exists) return Found{};
    const Result<std::uint64_t> written = platform::modified_time(path);
    if (!written) return fail("读取对局统计文件 stats.dmp 失败: " + written.error());
    if (*written < launched_at) return Found{};
    // One byte past the limit tells a file at the limit from a larger one.
    const Result<std::string> bytes = platform::read_file_start(path, game_stats_size_limit + 1);
    if (!bytes) return fail("读取对局统计文件 stats.dmp 失败: " + bytes.error());
    Result<protocol::GameResult> result = decode_game_stats(*bytes);
    if (!result) return std::move(result).failure();
    return Found{std::move(*result)};
}

}  // namespace vantorel::launcher

#pragma once

// Strict, streaming JSON decoding into plain records.
//
// A record type is described once by a table of its fields (key, where the
// value goes, required or not); common/json_encoder.h writes records from the
// same tables. The decoder walks the JSON text with the
// reader's SAX events and writes each value straight into the record, so no
// document tree is built. It enforces what the lobby protocol promises:
// exact types, integer ranges, duplicate and missing keys, the array form of
// a record, nothing but whitespace after the value. Every error message ends
// with " at line L column C", the place where reading stopped; the text
// before it is one line, with quoted values from the body cut short.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace vantorel::json {

enum class ValueKind : std::uint8_t {
    text,
    flag,
    u8,
    u16,
    u32,
    u64,
    record,
    optional_record,
    record_list,
    text_list,
    u16_list,
};

struct RecordType;

// Where one decoded value goes, or where one encoded value is read from.
struct Target {
    ValueKind kind;
    void* place;
    const RecordType* record = nullptr;     // record, optional_record, record_list
    void* (*make_record)(void*) = nullptr;  // optional_record: emplace; lists: append
    // optional_record: the value at index 0, if there is one; lists: the
    // element at index. Null past the end.
    void* (*held_record)(void*, std::size_t) = nullptr;
    // A std::optional of a text, flag or integer: the key is left out when it
    // holds nothing, and a value read makes it hold one. make_record and
    // held_record reach the value inside.
    bool omitted_when_empty = false;
};

struct FieldType {
    std::string_view key;
    Target (*bind)(void* record);
    bool required;
    // An optional record added to a record after its first version: its key
    // is left out when it holds nothing (rather than written as null), and it
    // has no place in the record's array form.
    bool omitted_when_empty = false;
};

struct RecordType {
    std::string_view name;
    std::span<const FieldType> fields;
    // Written in its array form ([x, y]) rather than as a map; read in both.
    bool written_as_array = false;
    // Where a record that wants to know them keeps the keys it does not know
    // (skipped otherwise): at most unknown_key_limit of them, each cut short
    // as quoted texts are. Never written. See unknown_keys_of below.
    std::vector<std::string>* (*unknown_keys)(void* record) = nullptr;
};

inline constexpr std::size_t unknown_key_limit = 8;

// Each decoded record type specialises this with its field table.
template <typename T>
const RecordType& record_type();

namespace detail {

template <typename T>
void* emplace_optional(void* place) {
    return &static_cast<std::optional<T>*>(place)->emplace();
}

template <typename T>
void* append_element(void* place) {
    return &static_cast<std::vector<T>*>(place)->emplace_back();
}

template <typename T>
void* optional_value(void* place, std::size_t index) {
    auto& optional = *static_cast<std::optional<T>*>(place);
    return index == 0 && optional ? &*optional : nullptr;
}

template <typename T>
void* list_element(void* place, std::size_t index) {
    auto& list = *static_cast<std::vector<T>*>(place);
    return index < list.size() ? &list[index] : nullptr;
}

inline Target target_for(std::string* place) { return {ValueKind::text, place}; }
inline Target target_for(bool* place) { return {ValueKind::flag, place}; }
inline Target target_for(std::uint8_t* place) { return {ValueKind::u8, place}; }
inline Target target_for(std::uint16_t* place) { return {ValueKind::u16, place}; }
inline Target target_for(std::uint32_t* place) { return {ValueKind::u32, place}; }
inline Target target_for(std::uint64_t* place) { return {ValueKind::u64, place}; }

template <typename T>
Target target_for(std::optional<T>* place) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t> ||
                  std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                  std::is_same_v<T, std::uint64_t>) {
        Target inner = target_for(static_cast<T*>(nullptr));
        return {inner.kind, place, nullptr, &emplace_optional<T>, &optional_value<T>, true};
    } else {
        return {ValueKind::optional_record, place, &record_type<T>(), &emplace_optional<T>, &optional_value<T>};
    }
}

template <typename T>
Target target_for(std::vector<T>* place) {
    if constexpr (std::is_same_v<T, std::string>) {
        return {ValueKind::text_list, place, nullptr, &append_element<T>, &list_element<T>};
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return {ValueKind::u16_list, place, nullptr, &append_element<T>, &list_element<T>};
    } else {
        return {ValueKind::record_list, place, &record_type<T>(), &append_element<T>, &list_element<T>};
    }
}

template <typename T>
Target target_for(T* place) {
    return {ValueKind::record, place, &record_type<T>()};
}

template <typename Owner, typename Member>
Owner owner_of(Member Owner::*);

}  // namespace detail

// The place of a record's unknown keys, for its RecordType:
//   {"GameOptions", fields, false, unknown_keys_of<&GameOptions::unknown_keys>}
template <auto member>
std::vector<std::string>* unknown_keys_of(void* record) {
    using Owner = decltype(detail::owner_of(member));
    return &(static_cast<Owner*>(record)->*member);
}

// The binding of one record member, for field tables:
//   {"name", bind<&Member::name>, true}
template <auto member>
Target bind(void* record) {
    using Owner = decltype(detail::owner_of(member));
    return detail::target_for(&(static_cast<Owner*>(record)->*member));
}

// Decodes the whole body into root (a Target for the top-level record).
Status decode_into(std::string_view body, Target root);

template <typename T>
Result<T> decode(std::string_view body) {
    T value{};
    Status status = decode_into(body, detail::target_for(&value));
    if (!status) return status.failure();
    return value;
}

// Whether the body is one JSON value of any kind, with the same syntax rules
// and error positions. Nothing is kept: memory does not grow with the body's
// nesting or size.
Status check_syntax(std::string_view body);

}  // namespace vantorel::json

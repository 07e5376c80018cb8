/*
 * Decodes JSON text straight into plain records, and turns a problem into one line of text that
 * ends with its position. decode_into hands the reader an iterator over a Cursor and a
 * RecordDecoder as its event handler. Each value event asks next_target for its place, found from
 * the innermost open frame on the stack and the field table of that frame's record, and then
 * checks the kind before storing. A target with a null place means the value is read and dropped.
 * A handler that returns false ends the parse, and the text it left in error_ becomes the failure.
 */
#include "common/json_decoder.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "common/text.h"

namespace vantorel::json {
namespace {

// The reader pulls bytes through this iterator; the shared cursor tells the
// decoder how far reading has got when it meets a problem.
struct Cursor {
    // The next byte to be read, so its distance from the start of the body is the number of bytes
    // consumed.
    const char* position;
};

// Copies share one Cursor through the pointer, so it stays up to date however often the reader
// copies its iterator. An iterator has either a cursor (the moving one) or a fixed end, and
// where() lets the two be compared.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    explicit TrackingIterator(Cursor* cursor) : cursor_(cursor), end_(nullptr) {}
    explicit TrackingIterator(const char* end) : cursor_(nullptr), end_(end) {}

    reference operator*() const { return *cursor_->position; }
    TrackingIterator& operator++() {
        ++cursor_->position;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++cursor_->position;
        return before;
    }
    bool operator==(const TrackingIterator& other) const { return where() == other.where(); }

private:
    const char* where() const { return cursor_ != nullptr ? cursor_->position : end_; }
    Cursor* cursor_;
    const char* end_;
};

std::string position_text(std::string_view body, std::size_t offset) {
    offset = std::min(offset, body.size());
    const std::string_view read = body.substr(0, offset);
    const auto lines = std::count(read.begin(), read.end(), '\n');
    const std::size_t line_start = read.rfind('\n') == std::string_view::npos ? 0 : read.rfind('\n') + 1;
    return " at line " + std::to_string(lines + 1) + " column " + std::to_string(offset - line_start);
}

// How much of a description of a problem, and of a value or key quoted in
// it, goes into a message: these are the server's texts, shown on one line.
constexpr std::size_t description_limit = 160;
// A quoted value is cut on its own before the message as a whole is cut to description_limit,
// which leaves room for the "expected" part that follows it.
constexpr std::size_t quoted_limit = 64;

std::string quoted_excerpt(std::string_view text) { return one_line_excerpt(text, quoted_limit); }

// The reader's own description of a syntax error, without its "[json...]
// parse error at line L, column C: " prefix (we add our own position). It
// quotes the bytes last read, which may be the very bytes that are not
// UTF-8; the player sees this text, so those are replaced and it is cut to
// one line.
std::string syntax_error_text(const nlohmann::detail::exception& error) {
    const std::string_view what = error.what();
    const std::size_t head = what.find("parse error");
    // The search starts at "parse error" so that an earlier colon is not taken for the end of the
    // prefix. A description without that prefix is kept whole.
    const std::size_t colon = head == std::string_view::npos ? head : what.find(": ", head);
    return one_line_excerpt(colon == std::string_view::npos ? what : what.substr(colon + 2), description_limit);
}

// A UTF-8 byte order mark is not JSON; the reader would skip it silently.
bool starts_with_bom(std::string_view body) { return body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF"; }

std::string integer_name(ValueKind kind) {
    switch (kind) {
        case ValueKind::u8: return "u8";
        case ValueKind::u16: return "u16";
        case ValueKind::u32: return "u32";
        default: return "u64";
    }
}

// The largest value the target's integer type holds. number_unsigned checks against it before
// store_integer narrows the value.
std::uint64_t integer_max(ValueKind kind) {
    switch (kind) {
        case ValueKind::u8: return std::numeric_limits<std::uint8_t>::max();
        case ValueKind::u16: return std::numeric_limits<std::uint16_t>::max();
        case ValueKind::u32: return std::numeric_limits<std::uint32_t>::max();
        default: return std::numeric_limits<std::uint64_t>::max();
    }
}

// Words the expected side of an error. The record kinds read target.record, so it must be set for
// them; the kinds left for the default are the integers.
std::string expected_text(const Target& target) {
    switch (target.kind) {
        case ValueKind::text: return "a string";
        case ValueKind::flag: return "a boolean";
        case ValueKind::record_list:
        case ValueKind::text_list:
        case ValueKind::u16_list: return "a sequence";
        case ValueKind::record:
        case ValueKind::optional_record: return "struct " + std::string(target.record->name);
        default: return integer_name(target.kind);
    }
}

class RecordDecoder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    // The cursor is kept by reference and must be the one the reader's iterator moves, over this
    // same body: offset() subtracts the start of the body from it.
    RecordDecoder(std::string_view body, const Cursor& cursor, Target root)
        : body_(body), cursor_(cursor), root_(root) {}

    const std::string& error() const { return error_; }

    bool null() {
        Target target;
        if (!next_target(target)) return false;
        // Null leaves an optional record as it is, which is empty in a fresh one. An optional
        // text, flag or integer has already become its plain kind in next_target, so null is a
        // type error there.
        if (target.kind == ValueKind::optional_record || is_skipped(target)) return true;
        return type_error(target, "null");
    }

    bool boolean(bool value) {
        Target target;
        if (!next_target(target)) return false;
        if (is_skipped(target)) return true;
        if (target.kind != ValueKind::flag)
            return type_error(target, std::string("boolean `") + (value ? "true`" : "false`"));
        *static_cast<bool*>(target.place) = value;
        return true;
    }

    bool number_unsigned(number_unsigned_t value) {
        Target target;
        if (!next_target(target, true)) return false;
        if (is_skipped(target)) return true;
        if (!is_integer(target.kind)) return type_error(target, "integer `" + std::to_string(value) + "`", true);
        // For example, 300 for a u8 is above 255 and gives "invalid value: integer `300`, expected
        // u8", while 255 is stored.
        if (value > integer_max(target.kind)) {
            return value_error(target, "integer `" + std::to_string(value) + "`");
        }
        store_integer(target, value);
        return true;
    }

    bool number_integer(number_integer_t value) {
        Target target;
        if (!next_target(target, true)) return false;
        if (is_skipped(target)) return true;
        if (!is_integer(target.kind)) return type_error(target, "integer `" + std::to_string(value) + "`", true);
        // Only "-0" arrives here without being negative.
        if (value < 0) return value_error(target, "integer `" + std::to_string(value) + "`");
        store_integer(target, static_cast<std::uint64_t>(value));
        return true;
    }

    // No target takes a floating point number, so 1.0 is refused even for an integer field. An
    // integer too large for 64 bits also arrives here, because the reader falls back to floating
    // point; the message quotes the text as written, not the rounded value.
    bool number_float(number_float_t, const string_t& text) {
        Target target;
        if (!next_target(target, true)) return false;
        if (is_skipped(target)) return true;
        return type_error(target, "floating point `" + quoted_excerpt(text) + "`", true);
    }

    bool string(string_t& value) {
        Target target;
        if (!next_target(target)) return false;
        if (is_skipped(target)) return true;
        if (target.kind != ValueKind::text) return type_error(target, "string \"" + quoted_excerpt(value) + "\"");
        *static_cast<std::string*>(target.place) = std::move(value);
        return true;
    }

    // JSON text has no binary values; the reader's handler interface requires this method all the
    // same.
    bool binary(binary_t&) { return fail_at("binary values are not JSON"); }

    bool start_object(std::size_t) {
        Target target;
        if (!next_target(target)) return false;
        if (is_skipped(target)) return enter_skip();
        void* record = open_record(target);
        if (record == nullptr) return type_error(target, "map");
        // The pushed frame has no field chosen yet and no seen bits; key() sets both before the
        // first value arrives.
        stack_.push_back(Frame{Frame::Kind::object, target.record, record});
        return true;
    }

    bool key(string_t& key) {
        Frame& frame = stack_.back();
        if (frame.kind == Frame::Kind::skip) return true;
        // Forgets the previous key's field first. If no field matches below, the value that
        // follows is then skipped instead of being written to the previous field's place.
        frame.field = unknown_field;
        const auto fields = frame.type->fields;
        for (std::size_t index = 0; index < fields.size(); ++index) {
            if (fields[index].key != key) continue;
            // One bit for each field in a 32-bit mask, so a record type can have at most 32
            // fields. The field at index 2 uses bit 4.
            const std::uint32_t bit = std::uint32_t{1} << index;
            if ((frame.seen & bit) != 0) return fail_at("duplicate field `" + quoted_excerpt(key) + "`");
            frame.seen |= bit;
            frame.field = static_cast<int>(index);
            return true;
        }
        if (frame.type->unknown_keys != nullptr) {
            std::vector<std::string>& unknown = *frame.type->unknown_keys(frame.place);
            // Keys past the limit are skipped without being noted, so a body full of unknown keys
            // cannot grow the list without bound. A repeated unknown key is not an error and takes
            // another entry.
            if (unknown.size() < unknown_key_limit) unknown.push_back(quoted_excerpt(key));
        }
        return true;
    }

    bool end_object() {
        Frame& frame = stack_.back();
        if (frame.kind == Frame::Kind::skip) return leave_skip();
        const auto fields = frame.type->fields;
        for (std::size_t index = 0; index < fields.size(); ++index) {
            // Reports the first missing field in table order. A field that is not required keeps
            // the value the record already had.
            if (fields[index].required && (frame.seen & (std::uint32_t{1} << index)) == 0) {
                return fail_at("missing field `" + std::string(fields[index].key) + "`");
            }
        }
        stack_.pop_back();
        return true;
    }

    bool start_array(std::size_t) {
        Target target;
        if (!next_target(target)) return false;
        if (is_skipped(target)) return enter_skip();
        if (target.kind == ValueKind::record_list || target.kind == ValueKind::text_list ||
            target.kind == ValueKind::u16_list) {
            // Elements are appended to what the list already holds. The record type is null for
            // lists of texts and integers, whose elements are described by the element kind alone.
            stack_.push_back(Frame{Frame::Kind::list, target.record, target.place, target.make_record});
            stack_.back().element = list_element_kind(target.kind);
            return true;
        }
        // A '[' where a record is expected opens its array form, so [3, 4] fills the first two
        // fields in table order.
        void* record = open_record(target);
        if (record == nullptr) return type_error(target, "sequence");
        stack_.push_back(Frame{Frame::Kind::array_record, target.record, record});
        return true;
    }

    bool end_array() {
        Frame& frame = stack_.back();
        if (frame.kind == Frame::Kind::skip) return leave_skip();
        // Only too few values can show up here, as container_target refuses an extra one when it
        // starts. In the array form, fields that are not required must be present too.
        if (frame.kind == Frame::Kind::array_record && frame.count < array_length(frame)) {
            return fail_at("invalid length " + std::to_string(frame.count) + ", expected struct " +
                           std::string(frame.type->name) + " with " + std::to_string(array_length(frame)) +
                           " elements");
        }
        stack_.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        // Keeps an error the decoder has already described, since that one came first.
        if (error_.empty()) error_ = syntax_error_text(error) + position_text(body_, offset());
        return false;
    }

private:
    static constexpr int unknown_field = -1;

    // One open container. The stack holds one frame for each object or array being filled, but a
    // single skip frame stands for a whole skipped value, however deep it goes.
    struct Frame {
        enum class Kind : std::uint8_t { object, array_record, list, skip } kind;
        const RecordType* type = nullptr;
        void* place = nullptr;  // the record, or the list for Kind::list
        void* (*make_record)(void*) = nullptr;
        std::uint32_t seen = 0;     // object: the fields met so far, one bit each
        int field = unknown_field;  // object: where the next value goes
        std::size_t count = 0;      // array_record: values so far; skip: nesting depth
        ValueKind element = ValueKind::record;  // list: what its elements are
    };

    static ValueKind list_element_kind(ValueKind list) {
        switch (list) {
            case ValueKind::text_list: return ValueKind::text;
            case ValueKind::u16_list: return ValueKind::u16;
            default: return ValueKind::record;
        }
    }

    // The array form of a record holds the fields a record has always had:
    // the optional values added later (left out when empty) come after them
    // and have no place in it.
    static std::size_t array_length(const Frame& frame) {
        // Stops at the first field that can be left out: with x, y and then an optional text, the
        // length is 2. bind only works out where a field is, so calling it here changes nothing in
        // the record.
        std::size_t length = 0;
        for (const FieldType& field : frame.type->fields) {
            if (field.omitted_when_empty || field.bind(frame.place).omitted_when_empty) break;
            ++length;
        }
        return length;
    }

    // The null place is what marks a target as skipped; the kind beside it is not looked at.
    static constexpr Target skipped{ValueKind::text, nullptr};
    static bool is_skipped(const Target& target) { return target.place == nullptr; }
    static bool is_integer(ValueKind kind) {
        return kind == ValueKind::u8 || kind == ValueKind::u16 || kind == ValueKind::u32 || kind == ValueKind::u64;
    }

    // Where the value that starts now goes, from the innermost open container.
    // An optional text, flag or integer is made to hold a value to read into.
    bool next_target(Target& target, bool number = false) {
        if (!container_target(target, number)) return false;
        if (target.omitted_when_empty && target.place != nullptr) {
            // The new target points inside the optional and has the plain kind, so the handlers
            // need no case for optionals. The optional is filled before the value's type is
            // checked.
            target = Target{target.kind, target.make_record(target.place)};
        }
        return true;
    }

    bool container_target(Target& target, bool number) {
        target = skipped;
        if (stack_.empty()) {
            target = root_;
            return true;
        }
        Frame& frame = stack_.back();
        switch (frame.kind) {
            case Frame::Kind::object:
                if (frame.field != unknown_field) {
                    target = frame.type->fields[static_cast<std::size_t>(frame.field)].bind(frame.place);
                }
                return true;
            case Frame::Kind::array_record:
                // More values than fields: the record should have ended before this one.
                if (frame.count >= array_length(frame)) return fail_at("trailing characters", number);
                // Counts the value as it starts, so a nested record or list is already counted
                // when its own frame is pushed.
                target = frame.type->fields[frame.count++].bind(frame.place);
                return true;
            case Frame::Kind::list:
                // Appending may move the list's earlier elements, but no frame still points to
                // one: a nested container is closed and popped before the next element starts.
                target = Target{frame.element, frame.make_record(frame.place), frame.type};
                return true;
            case Frame::Kind::skip: return true;
        }
        return true;
    }

    // The record a '{' or '[' opens, or null when the target takes no record.
    static void* open_record(const Target& target) {
        if (target.kind == ValueKind::record) return target.place;
        // The optional gets a fresh record as soon as its bracket opens, and the fields are then
        // written into that record.
        if (target.kind == ValueKind::optional_record) return target.make_record(target.place);
        return nullptr;
    }

    bool enter_skip() {
        if (!stack_.empty() && stack_.back().kind == Frame::Kind::skip) {
            ++stack_.back().count;
        } else {
            // The depth starts at 1 for the container just opened. For an unknown key with the
            // value [{}], '[' gives 1, '{' gives 2, '}' goes back to 1, and ']' reaches 0 and pops
            // the frame.
            stack_.push_back(Frame{Frame::Kind::skip, nullptr, nullptr, nullptr, 0, unknown_field, 1});
        }
        return true;
    }

    bool leave_skip() {
        if (--stack_.back().count == 0) stack_.pop_back();
        return true;
    }

    // The place must point to an integer of exactly the target's kind, and the caller must have
    // checked the range, because the casts would silently drop high bits.
    static void store_integer(const Target& target, std::uint64_t value) {
        switch (target.kind) {
            case ValueKind::u8: *static_cast<std::uint8_t*>(target.place) = static_cast<std::uint8_t>(value); break;
            case ValueKind::u16: *static_cast<std::uint16_t*>(target.place) = static_cast<std::uint16_t>(value); break;
            case ValueKind::u32: *static_cast<std::uint32_t*>(target.place) = static_cast<std::uint32_t>(value); break;
            default: *static_cast<std::uint64_t*>(target.place) = value; break;
        }
    }

    bool type_error(const Target& target, const std::string& found, bool after_number = false) {
        return fail_at("invalid type: " + found + ", expected " + expected_text(target), after_number);
    }

    bool value_error(const Target& target, const std::string& found) {
        return fail_at("invalid value: " + found + ", expected " + expected_text(target), true);
    }

    bool fail_at(const std::string& message, bool after_number = false) {
        // Cuts the message before adding the position, so a long message never loses its line and
        // column. Returning false lets handlers fail with a single return statement.
        error_ = one_line_excerpt(message, description_limit) + position_text(body_, offset(after_number));
        return false;
    }

    // How many bytes the reader has consumed. A number is only known to end
    // when the reader has seen the byte after it, which is not part of it.
    std::size_t offset(bool after_number = false) const {
        std::size_t consumed = static_cast<std::size_t>(cursor_.position - body_.data());
        if (after_number && consumed > 0) {
            // A JSON number ends in a digit, so any other last byte is the one after it. For
            // {"n":300} the reader has consumed 9 bytes when it reports 300; the last is '}', so
            // the offset is 8. If the body ends with the number, nothing is taken off.
            const char last = body_[consumed - 1];
            if (last < '0' || last > '9') --consumed;
        }
        return consumed;
    }

    std::string_view body_;
    const Cursor& cursor_;
    Target root_;
    std::vector<Frame> stack_;
    std::string error_;
};

}  // namespace

// Values are written as they are read, so after a failure root may be partly filled and should not
// be used.
Status decode_into(std::string_view body, Target root) {
    if (starts_with_bom(body)) return fail("expected value" + position_text(body, 1));
    Cursor cursor{body.data()};
    RecordDecoder decoder(body, cursor, root);
    const bool parsed =
        nlohmann::json::sax_parse(TrackingIterator(&cursor), TrackingIterator(body.data() + body.size()), &decoder);
    if (!parsed) return fail(decoder.error());
    return {};
}

Status check_syntax(std::string_view body) {
    // A root that takes nothing: every value is read and skipped.
    return decode_into(body, Target{ValueKind::text, nullptr});
}

}  // namespace vantorel::json

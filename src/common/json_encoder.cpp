#include "common/json_encoder.h"

#include <nlohmann/json.hpp>

namespace vantorel::json {
namespace {

// Members are written in the order they are added: the table's order.
using Tree = nlohmann::ordered_json;

Tree record_tree(const RecordType& type, void* record);

Tree value_tree(const Target& target) {
    switch (target.kind) {
        case ValueKind::text: return *static_cast<const std::string*>(target.place);
        case ValueKind::flag: return *static_cast<const bool*>(target.place);
        case ValueKind::u8: return *static_cast<const std::uint8_t*>(target.place);
        case ValueKind::u16: return *static_cast<const std::uint16_t*>(target.place);
        case ValueKind::u32: return *static_cast<const std::uint32_t*>(target.place);
        case ValueKind::u64: return *static_cast<const std::uint64_t*>(target.place);
        case ValueKind::record: return record_tree(*target.record, target.place);
        case ValueKind::optional_record: {
            void* value = target.held_record(target.place, 0);
            return value == nullptr ? Tree(nullptr) : record_tree(*target.record, value);
        }
        case ValueKind::record_list: {
            Tree list = Tree::array();
            for (std::size_t index = 0; void* element = target.held_record(target.place, index); ++index) {
                list.push_back(record_tree(*target.record, element));
            }
            return list;
        }
        case ValueKind::text_list: {
            Tree list = Tree::array();
            for (std::size_t index = 0; void* element = target.held_record(target.place, index); ++index) {
                list.push_back(*static_cast<const std::string*>(element));
            }
            return list;
        }
        case ValueKind::u16_list: {
            Tree list = Tree::array();
            for (std::size_t index = 0; void* element = target.held_record(target.place, index); ++index) {
                list.push_back(*static_cast<const std::uint16_t*>(element));
            }
            return list;
        }
    }
    return nullptr;
}

Tree record_tree(const RecordType& type, void* record) {
    if (type.written_as_array) {
        Tree values = Tree::array();
        for (const FieldType& field : type.fields) values.push_back(value_tree(field.bind(record)));
        return values;
    }
    Tree object = Tree::object();
    for (const FieldType& field : type.fields) {
        Target target = field.bind(record);
        if (field.omitted_when_empty && target.held_record(target.place, 0) == nullptr) continue;
        if (target.omitted_when_empty) {
            void* value = target.held_record(target.place, 0);
            if (value == nullptr) continue;
            target = Target{target.kind, value};
        }
        object[std::string(field.key)] = value_tree(target);
    }
    return object;
}

std::string dump(const Tree& tree, Layout layout, Tree::error_handler_t invalid_utf8) {
    return tree.dump(layout == Layout::pretty ? 2 : -1, ' ', false, invalid_utf8);
}

}  // namespace

std::string encode_target(Target root, Layout layout) {
    return dump(value_tree(root), layout, Tree::error_handler_t::replace);
}

Result<std::string> encode_target_strictly(Target root, Layout layout) {
    try {
        return dump(value_tree(root), layout, Tree::error_handler_t::strict);
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
}

}  // namespace vantorel::json

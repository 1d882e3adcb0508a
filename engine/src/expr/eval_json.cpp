// Evaluation of the JSON operators ->, ->>, #> and #>> over a parsed document: object members by
// key, array elements by position (negative counts from the end), as PostgreSQL's jsonb does.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/eval_internal.h"
#include "expr/functions/array_text.h"
#include "expr/functions/json_value.h"
#include "expr/value_text.h"

namespace kivdb::expr {
namespace {

using fn::JsonKind;
using fn::JsonValue;

// The element at `position` of an array; a negative position counts from the end.
const JsonValue* array_item(const JsonValue& array, std::int64_t position) {
    const auto size = static_cast<std::int64_t>(array.items.size());
    if (position < 0) position += size;
    if (position < 0 || position >= size) return nullptr;
    return &array.items[static_cast<std::size_t>(position)];
}

// What a step may select: a text operand names an object member, an integer operand an array
// element, and a path element either, by what it meets.
enum class StepKind : std::uint8_t { Key, Index, Either };

// One step down, or null when the document has nothing there.
const JsonValue* step(const JsonValue& value, std::string_view key, StepKind kind) {
    if (value.kind == JsonKind::Object) {
        if (kind == StepKind::Index) return nullptr;
        const JsonValue* found = nullptr;
        for (const auto& [name, member] : value.members) {
            if (name == key) found = &member;  // the last of duplicate keys, as jsonb keeps it
        }
        return found;
    }
    if (value.kind != JsonKind::Array || kind == StepKind::Key) return nullptr;
    const std::optional<std::int64_t> position = parse_int64_literal(trim(key));
    return position ? array_item(value, *position) : nullptr;
}

std::string answer(const JsonValue* value, bool as_text) {
    if (value == nullptr) return null_text();
    if (!as_text) return fn::write_jsonb(*value);
    if (value->kind == JsonKind::Null) return null_text();
    if (value->kind == JsonKind::String) return value->text;
    return fn::write_jsonb(*value);
}

// The path elements of "#>": a text array such as '{a,0,b}'.
std::optional<std::vector<std::string>> path_elements(const std::string& path) {
    std::optional<std::vector<std::string>> elements = fn::array_elements(path);
    if (!elements) return std::nullopt;
    for (std::string& element : *elements) {
        if (element.size() >= 2 && element.front() == '"' && element.back() == '"') {
            element = element.substr(1, element.size() - 2);
        }
    }
    return elements;
}

}  // namespace

std::string eval_json(const Node& n, const EvalEnv& env) {
    const std::string document = eval_node(*n.kids[0], env);
    if (is_error_text(document)) return document;
    const std::string operand = eval_node(*n.kids[1], env);
    if (is_error_text(operand)) return operand;
    if (is_null_text(document) || is_null_text(operand)) return null_text();
    Result<JsonValue> parsed = fn::parse_json(document);
    if (!parsed) return make_error_text(parsed.error());
    const bool as_text = n.kind == NodeKind::JsonPathText || n.kind == NodeKind::JsonMemberText;
    if (n.kind == NodeKind::JsonPath || n.kind == NodeKind::JsonPathText) {
        const std::optional<std::vector<std::string>> path = path_elements(operand);
        if (!path) return make_error_text("malformed array literal: \"" + operand + "\"");
        const JsonValue* at = &*parsed;
        for (const std::string& element : *path) {
            at = step(*at, element, StepKind::Either);
            if (at == nullptr) break;
        }
        return answer(at, as_text);
    }
    const StepKind kind = n.sub == static_cast<std::uint8_t>(JsonOperand::Index) ? StepKind::Index
                                                                                 : StepKind::Key;
    return answer(step(*parsed, operand, kind), as_text);
}

}  // namespace kivdb::expr

// Evaluation of the JSON operators ->, ->>, #> and #>> over a parsed document: object members by
// key, array elements by position (negative counts from the end), as PostgreSQL's jsonb does.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/eval_internal.h"
#include "expr/functions/array_text.h"
#include "expr/functions/function_table.h"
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

// The value selected: a json's part as written in `json_source` (the document's text), a
// jsonb's (empty source) in jsonb's output form; ->> and #>> give a string's text itself.
std::string answer(const JsonValue* value, bool as_text, std::string_view json_source) {
    if (value == nullptr) return null_text();
    if (as_text && value->kind == JsonKind::Null) return null_text();
    if (as_text && value->kind == JsonKind::String) return value->text;
    if (json_source.empty()) return fn::write_jsonb(*value);
    return std::string(json_source.substr(value->source_at, value->source_size));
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

// The jsonb functions whose value is a jsonb.
constexpr std::string_view kJsonbFunctions[] = {"JSONB_BUILD_OBJECT", "JSONB_BUILD_ARRAY",
                                                "JSONB_SET", "JSONB_STRIP_NULLS", "TO_JSONB"};

bool is_jsonb_function(const Node& n) {
    if (n.fn == nullptr) return false;
    return std::find(std::begin(kJsonbFunctions), std::end(kJsonbFunctions), n.fn->name) !=
           std::end(kJsonbFunctions);
}

// A json column counts too: a checkpoint written before jsonb had a type of its own holds
// jsonb columns as json, and their operators must keep working.
bool is_json_column(const Node& n, const EvalEnv& env) {
    if (n.index < env.row.size()) return is_json_type(env.row[n.index].value_type);
    return env.table != nullptr && n.index < env.table->columns.size() &&
           is_json_type(env.table->columns[n.index].value_type);
}

// The members of `value` as array elements: an array's own, any other value alone.
std::vector<JsonValue> as_elements(JsonValue value) {
    if (value.kind == JsonKind::Array) return std::move(value.items);
    std::vector<JsonValue> one;
    one.push_back(std::move(value));
    return one;
}

// a || b: two objects merge (b's value wins a shared key); anything else joins as arrays.
JsonValue concatenated(JsonValue a, JsonValue b) {
    if (a.kind == JsonKind::Object && b.kind == JsonKind::Object) {
        for (auto& member : b.members) a.members.push_back(std::move(member));
        fn::normalise_jsonb(a);
        return a;
    }
    JsonValue out;
    out.kind = JsonKind::Array;
    out.items = as_elements(std::move(a));
    for (JsonValue& item : as_elements(std::move(b))) out.items.push_back(std::move(item));
    return out;
}

// Removes the members named in `keys` from an object, or its string elements equal to one of
// them from an array.
void delete_keys(JsonValue& value, const std::vector<std::string>& keys) {
    const auto named = [&](const std::string& text) {
        return std::find(keys.begin(), keys.end(), text) != keys.end();
    };
    std::erase_if(value.members, [&](const auto& member) { return named(member.first); });
    std::erase_if(value.items, [&](const JsonValue& item) {
        return item.kind == JsonKind::String && named(item.text);
    });
}

// A value read as json, which keeps its text as written: a cast to json, or a part of one.
bool written_json(const Node& n) {
    switch (n.kind) {
        case NodeKind::CastAs:
        case NodeKind::CastColon:
            return n.text == "JSON";
        case NodeKind::JsonArrow:
        case NodeKind::JsonPath:
            return written_json(*n.kids[0]);
        default:
            return false;
    }
}

}  // namespace

bool yields_jsonb(const Node& n, const EvalEnv& env) {
    switch (n.kind) {
        case NodeKind::CastAs:
            return n.text == "JSONB";
        case NodeKind::Column:
            return is_json_column(n, env);
        case NodeKind::JsonArrow:
        case NodeKind::JsonPath:
            return yields_jsonb(*n.kids[0], env);
        case NodeKind::Call:
            return is_jsonb_function(n);
        default:
            // A CASE, COALESCE or cast whose type resolves to jsonb when it compiles.
            return n.type == ValueType::Jsonb;
    }
}

std::string jsonb_concat(const std::vector<std::string>& pieces) {
    std::optional<JsonValue> acc;
    for (const std::string& piece : pieces) {
        Result<JsonValue> value = fn::parse_jsonb(piece);
        if (!value) return make_error_text(value.error());
        acc = acc ? concatenated(std::move(*acc), std::move(*value)) : std::move(*value);
    }
    return acc ? fn::write_jsonb(*acc) : null_text();
}

std::string jsonb_delete(const std::string& document, const Node& operand,
                         const std::string& value) {
    Result<JsonValue> parsed = fn::parse_jsonb(document);
    if (!parsed) return make_error_text(parsed.error());
    if (parsed->kind != JsonKind::Object && parsed->kind != JsonKind::Array) {
        return make_error_text("cannot delete from scalar");
    }
    const bool key_list = operand.kind == NodeKind::CastAs && operand.text.ends_with("[]");
    const std::optional<std::int64_t> position =
        key_list ? std::nullopt : parse_int64_literal(trim(value));
    if (position) {
        if (parsed->kind == JsonKind::Object) {
            return make_error_text("cannot delete from object using integer index");
        }
        const auto size = static_cast<std::int64_t>(parsed->items.size());
        const std::int64_t at = *position < 0 ? *position + size : *position;
        if (at >= 0 && at < size) parsed->items.erase(parsed->items.begin() + at);
        return fn::write_jsonb(*parsed);
    }
    std::vector<std::string> keys{value};
    if (key_list) {
        std::optional<std::vector<std::string>> elements = path_elements(value);
        if (!elements) return make_error_text("malformed array literal: \"" + value + "\"");
        keys = std::move(*elements);
    }
    delete_keys(*parsed, keys);
    return fn::write_jsonb(*parsed);
}

std::variant<int, std::string> jsonb_compare(const std::string& a, const std::string& b) {
    Result<JsonValue> left = fn::parse_jsonb(a);
    if (!left) return make_error_text(left.error());
    Result<JsonValue> right = fn::parse_jsonb(b);
    if (!right) return make_error_text(right.error());
    return fn::compare_jsonb(*left, *right);
}

std::string eval_json(const Node& n, const EvalEnv& env) {
    const std::string document = eval_node(*n.kids[0], env);
    if (is_error_text(document)) return document;
    const std::string operand = eval_node(*n.kids[1], env);
    if (is_error_text(operand)) return operand;
    if (is_null_text(document) || is_null_text(operand)) return null_text();
    const bool jsonb = yields_jsonb(*n.kids[0], env);
    Result<JsonValue> parsed = jsonb ? fn::parse_jsonb(document) : fn::parse_json(document);
    if (!parsed) return make_error_text(parsed.error());
    const bool as_text = n.kind == NodeKind::JsonPathText || n.kind == NodeKind::JsonMemberText;
    const std::string_view json_source =
        written_json(*n.kids[0]) ? std::string_view(document) : std::string_view();
    if (n.kind == NodeKind::JsonPath || n.kind == NodeKind::JsonPathText) {
        const std::optional<std::vector<std::string>> path = path_elements(operand);
        if (!path) return make_error_text("malformed array literal: \"" + operand + "\"");
        const JsonValue* at = &*parsed;
        for (const std::string& element : *path) {
            at = step(*at, element, StepKind::Either);
            if (at == nullptr) break;
        }
        return answer(at, as_text, json_source);
    }
    const StepKind kind =
        n.sub == static_cast<std::uint8_t>(JsonOperand::Index) ? StepKind::Index : StepKind::Key;
    // jsonb keeps a scalar as a one-element array: element 0 (or -1) of it is the scalar.
    const bool scalar = parsed->kind != JsonKind::Array && parsed->kind != JsonKind::Object;
    if (jsonb && scalar && kind == StepKind::Index && (operand == "0" || operand == "-1")) {
        return answer(&*parsed, as_text, json_source);
    }
    return answer(step(*parsed, operand, kind), as_text, json_source);
}

}  // namespace kivdb::expr

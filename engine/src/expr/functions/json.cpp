// JSON functions: JSONB_ARRAY_LENGTH, JSON(B)_TYPEOF, JSONB_OBJECT_KEYS, JSONB_EACH, the
// builders, TO_JSON(B), JSONB_PRETTY, JSONB_STRIP_NULLS, JSONB_SET and ROW_TO_JSON. Every JSON
// text is read by the one bounded parser; a jsonb result is written as jsonb prints, a json
// one compactly.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "core/value.h"
#include "expr/datetime_core.h"
#include "expr/expr_node.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/array_text.h"
#include "expr/functions/function_table.h"
#include "expr/functions/json_value.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

using fn::JsonKind;
using fn::JsonValue;

constexpr std::uint8_t kStrict = kFnStrict;

Result<JsonValue> jsonb_arg(const CallArgs& a, std::size_t i) {
    return fn::parse_jsonb(a.value(i));
}

// A jsonb result: in normal form, as jsonb prints it.
std::string jsonb_result(JsonValue value) {
    fn::normalise_jsonb(value);
    return fn::write_jsonb(value);
}

JsonValue string_value(std::string text) {
    JsonValue v;
    v.kind = JsonKind::String;
    v.text = std::move(text);
    return v;
}

JsonValue bool_value(bool b) {
    JsonValue v;
    v.kind = JsonKind::Boolean;
    v.boolean = b;
    return v;
}

// A number's own text when it is a JSON number; NaN and infinities become strings.
JsonValue number_value(const std::string& text) {
    auto parsed = fn::parse_json(trim(text));
    if (parsed && parsed->kind == JsonKind::Number) return std::move(*parsed);
    return string_value(text);
}

// A value that is JSON is embedded; one that is not stays a string.
JsonValue embedded_value(const std::string& text) {
    auto parsed = fn::parse_json(text);
    return parsed ? std::move(*parsed) : string_value(text);
}

// A json or jsonb value inside a json result: its own text, blanks and all.
JsonValue verbatim_value(std::string text) {
    JsonValue v;
    v.kind = JsonKind::Verbatim;
    v.text = std::move(text);
    return v;
}

enum class ArgKind : std::uint8_t { String, Number, Boolean, Json, Array, Instant };

ArgKind kind_of_type(ValueType type) {
    if (is_numeric_type(type)) return ArgKind::Number;
    switch (type) {
        case ValueType::Boolean:
            return ArgKind::Boolean;
        case ValueType::Timestamp:
        case ValueType::TimestampTz:
            return ArgKind::Instant;
        case ValueType::Json:
        case ValueType::Jsonb:
            return ArgKind::Json;
        default:
            return ArgKind::String;
    }
}

// A timestamp as JSON writes it, in ISO 8601: a T between date and time, and a zone offset
// with its minutes ("2024-02-29T13:14:15+00:00").
JsonValue instant_value(std::string text) {
    if (const std::size_t blank = text.find(' '); blank != std::string::npos) text[blank] = 'T';
    const std::size_t sign = text.find_last_of("+-");
    const bool hours_only =
        sign != std::string::npos && sign > text.find('T') && text.size() - sign == 3;
    if (hours_only) text += ":00";
    return string_value(std::move(text));
}

bool is_json_call(const expr::Node& n) {
    if (n.fn == nullptr) return false;
    const std::string_view name = n.fn->name;
    return name.starts_with("JSON") || name.starts_with("TO_JSON") || name == "ROW_TO_JSON";
}

// How the argument is written decides its JSON type, as PostgreSQL's argument types do: a
// quoted literal is a string, a bare number or boolean keeps its type, a column its column's
// type, a cast its target, a JSON function's result is embedded.
ArgKind argument_kind(const CallArgs& a, std::size_t i) {
    const std::string upper = to_upper_ascii(a.text(i));
    if (upper.ends_with("::JSON") || upper.ends_with("::JSONB")) return ArgKind::Json;
    const expr::Node* node = a.argument_node(i);
    if (node == nullptr) return ArgKind::String;
    if (node->boolean) return ArgKind::Boolean;
    if (node->type == ValueType::Array) return ArgKind::Array;
    switch (node->kind) {
        case expr::NodeKind::Const:
            if (upper.starts_with("'") || upper.starts_with("E'")) return ArgKind::String;
            return parse_float_literal(node->text) ? ArgKind::Number : ArgKind::String;
        case expr::NodeKind::Column: {
            const auto& row = a.env().row;
            if (node->index < row.size()) return kind_of_type(row[node->index].value_type);
            const TableDef* table = a.env().table;
            if (table != nullptr && node->index < table->columns.size()) {
                return kind_of_type(table->columns[node->index].value_type);
            }
            return ArgKind::String;
        }
        case expr::NodeKind::CastAs:
            if (node->text == "JSON" || node->text == "JSONB") return ArgKind::Json;
            break;
        case expr::NodeKind::Call:
            if (is_json_call(*node)) return ArgKind::Json;
            break;
        case expr::NodeKind::Arith:
            // Arithmetic on dates and intervals gives no number.
            return node->type ? kind_of_type(*node->type) : ArgKind::Number;
        case expr::NodeKind::Concat:
            return ArgKind::String;
        case expr::NodeKind::JsonArrow:
        case expr::NodeKind::JsonPath:
            return ArgKind::Json;
        default:
            break;
    }
    // A call or form whose type is known when it compiles (starts_with is a boolean).
    if (node->type) return kind_of_type(*node->type);
    return parse_float_literal(a.value(i)) ? ArgKind::Number : ArgKind::String;
}

// Whether `node` is an ARRAY[...] constructor with elements.
bool is_array_constructor(const expr::Node& node) {
    return node.kind == expr::NodeKind::Call && node.fn != nullptr && node.fn->name == "ARRAY" &&
           !node.kids.empty();
}

// The JSON kind of an array's elements: an ARRAY[...] constructor's from its first element (a
// sub-array's first element for ARRAY[[...], ...]), as PostgreSQL's element type follows it;
// numbers when every element reads as one otherwise.
ArgKind element_kind(const expr::Node& array, const std::vector<std::string>& elements) {
    if (array.kind == expr::NodeKind::Call && !array.kids.empty()) {
        const expr::Node* deepest = array.kids.front().get();
        while (is_array_constructor(*deepest)) deepest = deepest->kids.front().get();
        const expr::Node& first = *deepest;
        if (first.boolean || first.type == ValueType::Boolean) return ArgKind::Boolean;
        if (first.type) return is_numeric_type(*first.type) ? ArgKind::Number : ArgKind::String;
    }
    for (const std::string& element : elements) {
        if (!is_null_text(element) && !parse_float_literal(element)) return ArgKind::String;
    }
    return ArgKind::Number;
}

// One element of an array as JSON, by its element kind.
JsonValue element_json(const std::string& element, ArgKind kind) {
    if (is_null_text(element)) return JsonValue{};
    if (kind == ArgKind::Number) return number_value(element);
    if (kind == ArgKind::Boolean) return bool_value(truth_of(element) == Truth::True);
    if (kind == ArgKind::Json) return embedded_value(element);
    return string_value(element);
}

// The elements of dimension `depth` from `next` on as a JSON array: a multidimensional array is
// an array of arrays, as PostgreSQL writes it.
JsonValue dimension_json(const fn::ArrayLiteral& array, std::size_t depth, std::size_t& next,
                         ArgKind kind) {
    JsonValue out;
    out.kind = JsonKind::Array;
    for (std::size_t i = 0; i < array.dimensions[depth]; ++i) {
        out.items.push_back(depth + 1 < array.dimensions.size()
                                ? dimension_json(array, depth + 1, next, kind)
                                : element_json(array.elements[next++], kind));
    }
    return out;
}

// An array text as a JSON array of its elements read as `kind`; a text no array input reads
// stays a string.
JsonValue array_value(const std::string& value, ArgKind kind) {
    Result<fn::ArrayLiteral> array = fn::read_array_literal(value);
    if (!array) return string_value(value);
    if (array->dimensions.empty()) {
        JsonValue empty;
        empty.kind = JsonKind::Array;
        return empty;
    }
    std::size_t next = 0;
    return dimension_json(*array, 0, next, kind);
}

JsonValue array_json(const CallArgs& a, std::size_t i, const std::string& value) {
    const auto elements = fn::array_elements(value);
    if (!elements) return string_value(value);
    const expr::Node& node = *a.argument_node(i);
    const TableDef* table = a.env().table;
    // An array column's elements are of its element type.
    if (node.kind == expr::NodeKind::Column && table != nullptr &&
        node.index < table->columns.size()) {
        return array_value(value, kind_of_type(table->columns[node.index].array_element));
    }
    return array_value(value, element_kind(node, *elements));
}

JsonValue argument_json(const CallArgs& a, std::size_t i) {
    // An interval is a string in PostgreSQL's words, not the evaluator's own form.
    const std::string value = presented_value_text(a.value(i));
    if (is_null_text(value)) return JsonValue{};
    switch (argument_kind(a, i)) {
        case ArgKind::Number:
            return number_value(fn::number_text(a, i));
        case ArgKind::Boolean:
            return bool_value(truth_of(value) == Truth::True);
        case ArgKind::Json:
            return embedded_value(value);
        case ArgKind::Array:
            return array_json(a, i, value);
        case ArgKind::Instant:
            return instant_value(value);
        case ArgKind::String:
            break;
    }
    return string_value(value);
}

// --- readers -----------------------------------------------------------------------------------

std::string fn_array_length(const CallArgs& a) {
    auto v = jsonb_arg(a, 0);
    if (!v) return make_error_text(v.error());
    if (v->kind == JsonKind::Object) {
        return make_error_text("cannot get array length of a non-array");
    }
    if (v->kind != JsonKind::Array) return make_error_text("cannot get array length of a scalar");
    return std::to_string(v->items.size());
}

std::string fn_typeof(const CallArgs& a) {
    auto v = jsonb_arg(a, 0);
    if (!v) return make_error_text(v.error());
    return std::string(fn::json_kind_name(v->kind));
}

Result<JsonValue> object_arg(const CallArgs& a, std::string_view function) {
    auto v = jsonb_arg(a, 0);
    if (!v) return v;
    if (v->kind == JsonKind::Object) return v;
    const std::string_view what = v->kind == JsonKind::Array ? "an array" : "a scalar";
    return Error{"cannot call " + std::string(function) + " on " + std::string(what)};
}

std::string fn_object_keys(const CallArgs& a) {
    auto v = object_arg(a, "jsonb_object_keys");
    if (!v) return make_error_text(v.error());
    std::string out;
    for (const auto& [key, value] : v->members) {
        if (!out.empty()) out += ',';
        out += key;
    }
    return out;
}

// Pairs written key:value, a string value without its quotes.
std::string fn_each(const CallArgs& a) {
    auto v = object_arg(a, "jsonb_each");
    if (!v) return make_error_text(v.error());
    std::string out;
    for (std::size_t i = 0; i < v->members.size(); ++i) {
        const auto& [key, value] = v->members[i];
        if (i != 0) out += ',';
        out += key + ":";
        out += value.kind == JsonKind::String ? value.text : fn::write_json(value);
    }
    return out;
}

// --- builders ------------------------------------------------------------------------------

Result<JsonValue> build_object(const CallArgs& a) {
    if (a.count() % 2 != 0) {
        return Error{std::string("argument list must have even number of elements")};
    }
    JsonValue object;
    object.kind = JsonKind::Object;
    for (std::size_t i = 0; i + 1 < a.count(); i += 2) {
        const std::string key = a.value(i);
        if (is_null_text(key))
            return Error{"argument " + std::to_string(i + 1) + " cannot be null"};
        object.members.emplace_back(key, argument_json(a, i + 1));
    }
    return object;
}

// One element of a json builder's text: a JSON argument as its own text, as PostgreSQL embeds
// it, any other value written compactly.
std::string builder_element(const CallArgs& a, std::size_t i) {
    const std::string value = a.value(i);
    if (!is_null_text(value) && argument_kind(a, i) == ArgKind::Json) {
        return std::string(trim(value));
    }
    return fn::write_json(argument_json(a, i));
}

// json_build_object's text as PostgreSQL writes it: {"k" : v, "k2" : v2}.
std::string fn_json_build_object(const CallArgs& a) {
    if (auto object = build_object(a); !object) return make_error_text(object.error());
    std::string out = "{";
    for (std::size_t i = 0; i + 1 < a.count(); i += 2) {
        if (i > 0) out += ", ";
        out += fn::write_json(string_value(a.value(i))) + " : " + builder_element(a, i + 1);
    }
    return out + "}";
}

std::string fn_jsonb_build_object(const CallArgs& a) {
    auto object = build_object(a);
    if (!object) return make_error_text(object.error());
    return jsonb_result(std::move(*object));
}

JsonValue build_array(const CallArgs& a) {
    JsonValue array;
    array.kind = JsonKind::Array;
    for (std::size_t i = 0; i < a.count(); ++i) array.items.push_back(argument_json(a, i));
    return array;
}

// json_build_array's text as PostgreSQL writes it: [v, v2].
std::string fn_json_build_array(const CallArgs& a) {
    std::string out = "[";
    for (std::size_t i = 0; i < a.count(); ++i) {
        if (i > 0) out += ", ";
        out += builder_element(a, i);
    }
    return out + "]";
}
std::string fn_jsonb_build_array(const CallArgs& a) { return jsonb_result(build_array(a)); }

// The argument as a JSON value, by its type as the builders read it; a json or jsonb one is
// its own text.
std::string fn_to_json(const CallArgs& a) {
    if (argument_kind(a, 0) == ArgKind::Json) return a.value(0);
    return fn::write_json(argument_json(a, 0));
}
std::string fn_to_jsonb(const CallArgs& a) { return jsonb_result(argument_json(a, 0)); }

// --- rewriters -------------------------------------------------------------------------------

std::string fn_pretty(const CallArgs& a) {
    auto v = jsonb_arg(a, 0);
    if (!v) return make_error_text(v.error());
    return fn::write_json_pretty(*v);
}

void strip_nulls(JsonValue& v) {
    for (JsonValue& item : v.items) strip_nulls(item);
    std::erase_if(v.members, [](const auto& m) { return m.second.kind == JsonKind::Null; });
    for (auto& member : v.members) strip_nulls(member.second);
}

std::string fn_strip_nulls(const CallArgs& a) {
    auto v = jsonb_arg(a, 0);
    if (!v) return make_error_text(v.error());
    strip_nulls(*v);
    return fn::write_jsonb(*v);
}

// The elements of a text array literal {a,"b c",1}.
Result<std::vector<std::string>> text_array_elements(std::string_view text) {
    text = trim(text);
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') {
        return Error{"malformed array literal: \"" + std::string(text) + "\""};
    }
    std::vector<std::string> out;
    const std::string_view inner = text.substr(1, text.size() - 2);
    if (trim(inner).empty()) return out;
    std::string current;
    bool quoted = false;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (quoted && c == '\\' && i + 1 < inner.size()) {
            current += inner[++i];
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.emplace_back(trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    out.emplace_back(trim(current));
    return out;
}

struct SetRequest {
    const std::vector<std::string>& path;
    const JsonValue& replacement;
    bool create_missing = true;
};

Status set_path(JsonValue& v, const SetRequest& r, std::size_t depth);

Status set_in_array(JsonValue& v, const SetRequest& r, std::size_t depth) {
    const auto index = parse_int64_literal(r.path[depth]);
    if (!index) {
        return Error{"path element at position " + std::to_string(depth + 1) +
                     " is not an integer: \"" + r.path[depth] + "\""};
    }
    const auto size = static_cast<std::int64_t>(v.items.size());
    const std::int64_t at = *index < 0 ? size + *index : *index;
    if (at >= 0 && at < size) return set_path(v.items[static_cast<std::size_t>(at)], r, depth + 1);
    if (depth + 1 == r.path.size() && r.create_missing) {
        if (at < 0) {
            v.items.insert(v.items.begin(), r.replacement);
        } else {
            v.items.push_back(r.replacement);
        }
    }
    return ok_status();
}

Status set_path(JsonValue& v, const SetRequest& r, std::size_t depth) {
    if (depth == r.path.size()) {
        v = r.replacement;
        return ok_status();
    }
    if (v.kind == JsonKind::Array) return set_in_array(v, r, depth);
    if (v.kind != JsonKind::Object) return ok_status();
    for (auto& member : v.members) {
        if (member.first == r.path[depth]) return set_path(member.second, r, depth + 1);
    }
    if (depth + 1 == r.path.size() && r.create_missing) {
        v.members.emplace_back(r.path[depth], r.replacement);
        fn::normalise_jsonb(v);
    }
    return ok_status();
}

std::string fn_set(const CallArgs& a) {
    auto target = jsonb_arg(a, 0);
    if (!target) return make_error_text(target.error());
    auto path = text_array_elements(a.value(1));
    if (!path) return make_error_text(path.error());
    auto replacement = jsonb_arg(a, 2);
    if (!replacement) return make_error_text(replacement.error());
    if (target->kind != JsonKind::Object && target->kind != JsonKind::Array) {
        return make_error_text("cannot set path in scalar");
    }
    const bool create = a.count() < 4 || truth_of(a.value(3)) == Truth::True;
    if (Status st = set_path(*target, {*path, *replacement, create}, 0); !st) {
        return make_error_text(st.error());
    }
    return jsonb_result(std::move(*target));
}

// The current row as an object of its columns, typed by each value's type.
JsonValue typed_member(const std::string& text, ArgKind kind) {
    switch (kind) {
        case ArgKind::Number:
            return number_value(text);
        case ArgKind::Boolean:
            return bool_value(truth_of(text) == Truth::True);
        case ArgKind::Json:
            return verbatim_value(text);
        case ArgKind::Instant:
            return instant_value(text);
        case ArgKind::Array:
        case ArgKind::String:
            break;
    }
    return string_value(text);
}

// The column of the row in scope that a row constructor's field names, if it names one.
const ColumnDef* field_column(const CallArgs& a, std::string_view field) {
    const TableDef* table = a.env().table;
    if (table == nullptr) return nullptr;
    field = trim(field);
    if (const std::size_t dot = field.rfind('.'); dot != std::string_view::npos) {
        field = field.substr(dot + 1);
    }
    for (const ColumnDef& column : table->columns) {
        if (iequals_ascii(column.name, field)) return &column;
    }
    return nullptr;
}

// The fields of ROW(a, b) or (a, b), or nothing when the argument is no row constructor.
std::optional<std::vector<std::string_view>> row_constructor_fields(std::string_view text) {
    text = trim(text);
    // ROW(a) is a row of one field; (a) is only a parenthesised value.
    const bool keyword = istarts_with_ascii(text, "ROW");
    if (keyword) text = trim(text.substr(3));
    if (!is_enclosed_in_parens(text)) return std::nullopt;
    auto fields = fn::split_arguments(text.substr(1, text.size() - 2));
    if (!keyword && fields.size() < 2) return std::nullopt;
    return fields;
}

// A field of a row constructor: its JSON kind follows how it is written, as its type would.
JsonValue row_field_json(const CallArgs& a, std::string_view field) {
    const std::string value = fn::eval_piece(a, field);
    if (is_null_text(value)) return JsonValue{};
    if (const ColumnDef* column = field_column(a, field)) {
        if (column->value_type == ValueType::Array) {
            return array_value(value, kind_of_type(column->array_element));
        }
        return typed_member(value, kind_of_type(column->value_type));
    }
    const std::string upper = to_upper_ascii(trim(field));
    if (upper.starts_with("'") || upper.starts_with("E'")) return string_value(value);
    if (upper == "TRUE" || upper == "FALSE") return bool_value(upper == "TRUE");
    if (upper.starts_with("ARRAY[") || fn::array_elements(value)) {
        JsonValue out;
        out.kind = JsonKind::Array;
        for (const std::string& element :
             fn::array_elements(value).value_or(std::vector<std::string>{})) {
            out.items.push_back(is_null_text(element) ? JsonValue{} : embedded_value(element));
        }
        return out;
    }
    return parse_float_literal(value) ? number_value(value) : string_value(value);
}

// Whether the argument names a row source in scope (t, or t.*) rather than being a row value.
bool names_row_source(std::string_view text) {
    text = trim(text);
    if (text.ends_with(".*")) text.remove_suffix(2);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return true;
    return !text.empty() && std::all_of(text.begin(), text.end(), is_word_byte) &&
           !iequals_ascii(text, "NULL");
}

std::string fn_row_to_json(const CallArgs& a) {
    JsonValue object;
    object.kind = JsonKind::Object;
    if (a.count() == 1 && !names_row_source(a.text(0)) && !row_constructor_fields(a.text(0))) {
        // A row value (NULL::record, a CASE of rows): NULL gives NULL, never the row in scope.
        const std::string value = fn::eval_piece(a, a.text(0));
        if (is_error_text(value) || is_null_text(value)) return value;
    }
    if (a.count() == 1) {
        if (const auto fields = row_constructor_fields(a.text(0))) {
            for (std::size_t i = 0; i < fields->size(); ++i) {
                object.members.emplace_back("f" + std::to_string(i + 1),
                                            row_field_json(a, (*fields)[i]));
            }
            return fn::write_json(object);
        }
    }
    const TableDef* table = a.env().table;
    if (table == nullptr) return fn::write_json(object);
    const auto& row = a.env().row;
    for (std::size_t i = 0; i < table->columns.size(); ++i) {
        JsonValue member;
        const ColumnDef& column = table->columns[i];
        if (i < row.size() && !row[i].is_null && column.value_type == ValueType::Array) {
            member = array_value(value_to_text(row[i]), kind_of_type(column.array_element));
        } else if (i < row.size() && !row[i].is_null) {
            member = typed_member(value_to_text(row[i]), kind_of_type(row[i].value_type));
        }
        object.members.emplace_back(table->columns[i].name, std::move(member));
    }
    return fn::write_json(object);
}

constexpr FunctionDef kRows[] = {
    {"JSONB_ARRAY_LENGTH", 1, 1, kStrict, FunctionForm::Call, &fn_array_length,
     returns("jsonb", "integer")},
    {"JSONB_TYPEOF", 1, 1, kStrict, FunctionForm::Call, &fn_typeof, returns("jsonb", "text")},
    {"JSON_TYPEOF", 1, 1, kStrict, FunctionForm::Call, &fn_typeof, returns("json", "text")},
    {"JSONB_OBJECT_KEYS", 1, 1, kStrict, FunctionForm::Call, &fn_object_keys},
    {"JSONB_EACH", 1, 1, kStrict, FunctionForm::Call, &fn_each},
    {"JSON_BUILD_OBJECT", 0, kVariadic, 0, FunctionForm::Call, &fn_json_build_object,
     returns("any", "json")},
    {"JSONB_BUILD_OBJECT", 0, kVariadic, 0, FunctionForm::Call, &fn_jsonb_build_object,
     returns("any", "jsonb")},
    {"JSON_BUILD_ARRAY", 0, kVariadic, 0, FunctionForm::Call, &fn_json_build_array,
     returns("any", "json")},
    {"JSONB_BUILD_ARRAY", 0, kVariadic, 0, FunctionForm::Call, &fn_jsonb_build_array,
     returns("any", "jsonb")},
    {"TO_JSON", 1, 1, kStrict, FunctionForm::Call, &fn_to_json, returns("anyelement", "json")},
    {"TO_JSONB", 1, 1, kStrict, FunctionForm::Call, &fn_to_jsonb, returns("anyelement", "jsonb")},
    {"JSONB_PRETTY", 1, 1, kStrict, FunctionForm::Call, &fn_pretty, returns("jsonb", "text")},
    {"JSONB_STRIP_NULLS", 1, 1, kStrict, FunctionForm::Call, &fn_strip_nulls,
     returns("jsonb", "jsonb")},
    {"JSONB_SET", 3, 4, kStrict, FunctionForm::Call, &fn_set,
     returns("jsonb,text[],jsonb", "jsonb")},
    {"ROW_TO_JSON", 0, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_row_to_json,
     returns("record", "json")},
};

}  // namespace

std::span<const FunctionDef> json_functions() { return kRows; }

}  // namespace kivdb

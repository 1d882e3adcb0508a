// The jsonb containment and existence tests behind @>, <@, ?, ?| and ?&: JSONB_CONTAINS,
// JSONB_CONTAINED, JSONB_EXISTS, JSONB_EXISTS_ANY and JSONB_EXISTS_ALL, as PostgreSQL's.
#include <algorithm>
#include <string>

#include "core/number_text.h"
#include "core/text_util.h"
#include "core/quoting.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/array_text.h"
#include "expr/functions/function_table.h"
#include "expr/functions/json_value.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

using fn::JsonKind;
using fn::JsonValue;

Result<JsonValue> jsonb_value(const std::string& text) {
    Result<JsonValue> value = fn::parse_json(text);
    if (value) fn::normalise_jsonb(*value);
    return value;
}

bool scalars_equal(const JsonValue& a, const JsonValue& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case JsonKind::Null: return true;
        case JsonKind::Boolean: return a.boolean == b.boolean;
        case JsonKind::String: return a.text == b.text;
        case JsonKind::Number: {
            // 1 and 1.0 are the same jsonb number.
            if (a.text == b.text) return true;
            const std::optional<double> x = parse_float_literal(a.text);
            const std::optional<double> y = parse_float_literal(b.text);
            return x && y && *x == *y;
        }
        default: return false;
    }
}

bool is_scalar(const JsonValue& v) { return v.kind != JsonKind::Array && v.kind != JsonKind::Object; }

// Whether `outer` contains `inner`: every member of an inner object is contained in the outer
// member of that key, every element of an inner array in some outer element, and a scalar in
// an equal scalar or, at the top of an array, in an element equal to it.
bool contains(const JsonValue& outer, const JsonValue& inner, int depth) {
    if (depth > static_cast<int>(fn::kMaxJsonDepth)) return false;
    if (outer.kind == JsonKind::Object && inner.kind == JsonKind::Object) {
        return std::all_of(inner.members.begin(), inner.members.end(), [&](const auto& member) {
            const auto found = std::find_if(outer.members.begin(), outer.members.end(),
                                            [&](const auto& o) { return o.first == member.first; });
            return found != outer.members.end() && contains(found->second, member.second, depth + 1);
        });
    }
    if (outer.kind == JsonKind::Array && inner.kind == JsonKind::Array) {
        return std::all_of(inner.items.begin(), inner.items.end(), [&](const JsonValue& item) {
            return std::any_of(outer.items.begin(), outer.items.end(), [&](const JsonValue& o) {
                return is_scalar(item) ? scalars_equal(o, item) : contains(o, item, depth + 1);
            });
        });
    }
    if (outer.kind == JsonKind::Array && is_scalar(inner) && depth == 0) {
        return std::any_of(outer.items.begin(), outer.items.end(),
                           [&](const JsonValue& o) { return scalars_equal(o, inner); });
    }
    return is_scalar(outer) && scalars_equal(outer, inner);
}

std::string containment(const CallArgs& a, std::size_t outer, std::size_t inner) {
    const Result<JsonValue> x = jsonb_value(a.value(outer));
    if (!x) return make_error_text(x.error());
    const Result<JsonValue> y = jsonb_value(a.value(inner));
    if (!y) return make_error_text(y.error());
    return contains(*x, *y, 0) ? "t" : "f";
}

std::string fn_contains(const CallArgs& a) { return containment(a, 0, 1); }
std::string fn_contained(const CallArgs& a) { return containment(a, 1, 0); }

// A key exists as an object's key, as a string element of an array, or as the string itself.
bool key_exists(const JsonValue& v, std::string_view key) {
    switch (v.kind) {
        case JsonKind::Object:
            return std::any_of(v.members.begin(), v.members.end(),
                               [&](const auto& member) { return member.first == key; });
        case JsonKind::Array:
            return std::any_of(v.items.begin(), v.items.end(), [&](const JsonValue& item) {
                return item.kind == JsonKind::String && item.text == key;
            });
        case JsonKind::String: return v.text == key;
        default: return false;
    }
}

std::string fn_exists(const CallArgs& a) {
    const Result<JsonValue> v = jsonb_value(a.value(0));
    if (!v) return make_error_text(v.error());
    return key_exists(*v, a.value(1)) ? "t" : "f";
}

// ?| and ?&: the keys are a text array; its NULL elements count as absent keys.
// The arguments are read raw, so that an ARRAY[...] of keys stays one argument.
std::string exists_keys(const CallArgs& a, bool all) {
    const std::vector<std::string_view> pieces = fn::split_arguments(a.source());
    if (pieces.size() != 2) return make_error_text("function takes a jsonb and a text array");
    const std::string document = fn::eval_piece(a, pieces[0]);
    if (is_error_text(document) || is_null_text(document)) return document;
    const Result<JsonValue> v = jsonb_value(document);
    if (!v) return make_error_text(v.error());
    const fn::ArrayArg keys = fn::array_arg(a, pieces[1]);
    if (!keys.elements) {
        if (is_error_text(keys.value) || is_null_text(keys.value)) return keys.value;
        return make_error_text("malformed array literal: \"" + keys.value + "\"");
    }
    std::size_t found = 0;
    for (const std::string& key : *keys.elements) {
        if (!is_null_text(key) && key_exists(*v, trim_quotes(key))) ++found;
    }
    const bool holds = all ? found == keys.elements->size() : found > 0;
    return holds ? "t" : "f";
}

std::string fn_exists_any(const CallArgs& a) { return exists_keys(a, false); }
std::string fn_exists_all(const CallArgs& a) { return exists_keys(a, true); }

constexpr FunctionDef kRows[] = {
    {"JSONB_CONTAINS", 2, 2, kFnStrict, FunctionForm::Call, &fn_contains},
    {"JSONB_CONTAINED", 2, 2, kFnStrict, FunctionForm::Call, &fn_contained},
    {"JSONB_EXISTS", 2, 2, kFnStrict, FunctionForm::Call, &fn_exists},
    {"JSONB_EXISTS_ANY", 2, 2, kFnRawArgs, FunctionForm::Call, &fn_exists_any},
    {"JSONB_EXISTS_ALL", 2, 2, kFnRawArgs, FunctionForm::Call, &fn_exists_all},
};

}  // namespace

std::span<const FunctionDef> json_containment_functions() { return kRows; }

}  // namespace kivdb

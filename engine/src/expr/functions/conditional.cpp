// Conditional functions: COALESCE, NULLIF, NVL, NVL2 and DECODE. Only the arguments a rule
// needs are evaluated, from left to right.
#include "expr/functions/bytea_text.h"
#include "expr/functions/function_table.h"
#include "expr/typed_compare.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

std::string fn_coalesce(const CallArgs& args) {
    for (std::size_t i = 0; i < args.count(); ++i) {
        std::string v = args.value(i);
        if (!is_null_text(v)) return v;
    }
    return null_text();
}

// Whether the non-NULL values of arguments `i` and `j` are equal: as texts when their nodes are
// texts (or literals of no declared type), whatever the texts look like.
bool arguments_equal(const CallArgs& args, std::size_t i, std::string_view a, std::size_t j,
                     std::string_view b) {
    const expr::Node* x = args.argument_node(i);
    const expr::Node* y = args.argument_node(j);
    if (x != nullptr && y != nullptr && expr::compares_as_text(*x, *y)) {
        return expr::text_order(*x, a, *y, b) == 0;
    }
    return compare_value_texts_sql(a, b, false) == 0;
}

std::string fn_nullif(const CallArgs& args) {
    std::string a = args.value(0);
    if (is_null_text(a) || is_error_text(a)) return a;
    const std::string b = args.value(1);
    if (is_error_text(b)) return b;
    if (!is_null_text(b) && arguments_equal(args, 0, a, 1, b)) return null_text();
    return a;
}

std::string fn_nvl(const CallArgs& args) {
    std::string a = args.value(0);
    return is_null_text(a) ? args.value(1) : a;
}

std::string fn_nvl2(const CallArgs& args) {
    const std::string a = args.value(0);
    if (is_error_text(a)) return a;
    return is_null_text(a) ? args.value(2) : args.value(1);
}

// Oracle's DECODE: NULL matches a NULL search value.
// decode(text, format) turns a text into bytes; with more arguments it is the
// decode(expression, search, result, …, default) conditional.
std::string fn_decode(const CallArgs& args) {
    if (args.count() == 2) return fn::decode_bytes(args);
    const std::string e = args.value(0);
    if (is_error_text(e)) return e;
    std::size_t i = 1;
    for (; i + 1 < args.count(); i += 2) {
        const std::string search = args.value(i);
        if (is_error_text(search)) return search;
        const bool both_null = is_null_text(e) && is_null_text(search);
        const bool equal =
            !is_null_text(e) && !is_null_text(search) && arguments_equal(args, 0, e, i, search);
        if (both_null || equal) return args.value(i + 1);
    }
    return i < args.count() ? args.value(i) : null_text();
}

constexpr FunctionDef kRows[] = {
    {"COALESCE", 1, kVariadic, kFnLazy, FunctionForm::Call, &fn_coalesce,
     follows("anyelement,anyelement", ResultRule::CommonArg, "anyelement")},
    {"NULLIF", 2, kVariadic, kFnLazy, FunctionForm::Call, &fn_nullif,
     follows("anyelement,anyelement", ResultRule::FirstOrCommonArg, "anyelement")},
    {"NVL", 2, kVariadic, kFnLazy, FunctionForm::Call, &fn_nvl},
    {"IFNULL", 2, 2, kFnLazy, FunctionForm::Call, &fn_nvl},
    {"NVL2", 3, kVariadic, kFnLazy, FunctionForm::Call, &fn_nvl2},
    {"DECODE", 2, kVariadic, kFnLazy, FunctionForm::Call, &fn_decode,
     returns("text,text", "bytea")},
};

}  // namespace

std::span<const FunctionDef> conditional_functions() { return kRows; }

}  // namespace kivdb

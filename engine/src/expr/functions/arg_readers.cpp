// Argument readers shared by the function families.
#include "expr/functions/arg_readers.h"

#include <limits>

#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/eval_expr.h"
#include "expr/value_text.h"

namespace kivdb::fn {
namespace {

// Turns call arguments into numbers, texts and pieces for the function families. Numeric reads
// build on one another: int32_arg calls int_arg, which like float_arg takes its text from
// number_text and parses it trimmed. Bad input comes back as an Error holding a ready error text,
// so a caller can answer with it directly. Raw argument text goes another way: split_arguments
// cuts it and eval_piece evaluates one piece against the row.
std::string invalid_input(std::string_view type, std::string_view text) {
    return "invalid input syntax for type " + std::string(type) + ": \"" + std::string(text) + "\"";
}

}  // namespace

std::string too_large_error() { return make_error_text("requested length too large"); }

std::string boolean_letter(const CallArgs& args, std::size_t i, std::string v) {
    const expr::Node* node = args.argument_node(i);
    if (node == nullptr || !(node->boolean || node->type == ValueType::Boolean)) return v;
    const Truth truth = truth_of(v);
    // A value whose truth is Unknown goes back as it came; only true and false become letters.
    return truth == Truth::Unknown ? v : std::string(truth == Truth::True ? "t" : "f");
}

std::string number_text(const CallArgs& args, std::size_t i) {
    const std::string_view source = args.text(i);
    if (parse_float_literal(source)) return std::string(source);
    return args.value(i);
}

Result<double> float_arg(const CallArgs& args, std::size_t i) {
    const std::string text = number_text(args, i);
    if (const auto v = parse_float_literal(trim(text))) return *v;
    return Error{make_error_text(invalid_input("double precision", text))};
}

Result<std::int64_t> int_arg(const CallArgs& args, std::size_t i) {
    const std::string text = number_text(args, i);
    if (const auto v = parse_int64_literal(trim(text))) return *v;
    return Error{make_error_text(invalid_input("bigint", text))};
}

Result<std::int32_t> int32_arg(const CallArgs& args, std::size_t i) {
    auto v = int_arg(args, i);
    if (!v) return Error{v.error()};
    // Checked before the cast, which would otherwise change the value: 2147483647 passes,
    // 2147483648 is refused.
    if (*v < std::numeric_limits<std::int32_t>::min() ||
        *v > std::numeric_limits<std::int32_t>::max()) {
        return Error{make_error_text("integer out of range")};
    }
    return static_cast<std::int32_t>(*v);
}

std::string eval_piece(const CallArgs& args, std::string_view text) {
    // The table pointer is dereferenced here, so the call's environment must carry one.
    return eval_text_arg(text, args.env().row, *args.env().table);
}

std::vector<std::string_view> split_arguments(std::string_view text) {
    std::vector<std::string_view> pieces;
    if (trim(text).empty()) return pieces;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A doubled quote flips the flag twice, so 'it''s, ok' stays one piece.
        if (c == '\'') quoted = !quoted;
        if (quoted) continue;
        if (c == '(' || c == '[' || c == '{') ++depth;
        // A stray closer leaves depth at 0; a negative depth would keep later commas from cutting.
        if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
        if (c == ',' && depth == 0) {
            pieces.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The last piece is added even when empty: "a," gives "a" and "".
    pieces.push_back(trim(text.substr(start)));
    return pieces;
}

std::string_view strip_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
    return text;
}

}  // namespace kivdb::fn

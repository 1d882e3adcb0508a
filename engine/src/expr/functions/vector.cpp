// Vector functions over texts such as [1, 2.5, -3]: cosine similarity, Euclidean distance
// and inner product, written with six decimals; the functions compute in 32-bit floats, the
// distance operators <->, <=> and <#> in 64-bit ones.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "expr/functions/arg_readers.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

// Brackets or braces at the ends removed, then the numbers between commas, as 32-bit floats;
// pieces that are not numbers are skipped.
std::vector<float> read_vector(std::string_view text) {
    while (!text.empty() && (text.front() == '[' || text.front() == '{')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ']' || text.back() == '}')) text.remove_suffix(1);
    std::vector<float> out;
    for (const auto piece : split_top_level_commas(text)) {
        if (const auto v = parse_float_literal(trim(piece)))
            out.push_back(static_cast<float>(*v));
    }
    return out;
}

// The operators read their operands in 64-bit floats, with quotes as well as brackets removed
// at the ends (a vector column may hold its text quoted).
std::vector<double> read_operand_vector(std::string_view text) {
    text = trim(text);
    const auto strip = [](char c) { return c == '"' || c == '\'' || c == '[' || c == ']'; };
    while (!text.empty() && strip(text.front())) text.remove_prefix(1);
    while (!text.empty() && strip(text.back())) text.remove_suffix(1);
    std::vector<double> out;
    for (const auto piece : split_top_level_commas(text)) {
        if (const auto v = parse_float_literal(trim(piece))) out.push_back(*v);
    }
    return out;
}

template <typename F>
F dot(const std::vector<F>& a, const std::vector<F>& b) {
    F sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

template <typename F>
F distance(const std::vector<F>& a, const std::vector<F>& b) {
    F sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

template <typename F>
F cosine(const std::vector<F>& a, const std::vector<F>& b) {
    const F norms = std::sqrt(dot(a, a)) * std::sqrt(dot(b, b));
    return norms == 0 ? F{0} : dot(a, b) / norms;
}

// The cosine distance of "<=>": 1 when either norm is zero, as the similarity is then 0.
double cosine_distance(const std::vector<double>& a, const std::vector<double>& b) {
    return 1.0 - cosine(a, b);
}

template <typename F>
using VectorOp = F (*)(const std::vector<F>&, const std::vector<F>&);

// Applies op to two vectors of equal non-zero length; other lengths give NULL.
template <typename F>
std::string apply_vector_op(VectorOp<F> op, const std::vector<F>& x, const std::vector<F>& y) {
    if (x.empty() || x.size() != y.size()) return null_text();
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(op(x, y)));
    return buf;
}

template <VectorOp<float> Op>
std::string vector_call(const CallArgs& a) {
    const auto pieces = fn::split_arguments(a.source());
    if (pieces.size() < 2) return null_text();
    // A vector written in brackets is its own value; anything else is evaluated.
    const auto operand = [&a](std::string_view piece) {
        return piece.starts_with('[') ? std::string(piece) : fn::eval_piece(a, piece);
    };
    const std::string left = operand(pieces[0]);
    const std::string right = operand(pieces[1]);
    for (const auto* v : {&left, &right}) {
        if (is_error_text(*v) || is_null_text(*v)) return *v;
    }
    return apply_vector_op(Op, read_vector(trim(left)), read_vector(trim(right)));
}

// The operators' two operands arrive evaluated (the evaluator's strict rule handles NULL).
template <VectorOp<double> Op>
std::string vector_operator(const CallArgs& a) {
    return apply_vector_op(Op, read_operand_vector(a.value(0)), read_operand_vector(a.value(1)));
}

constexpr FunctionDef kOperators[] = {
    {"<->", 2, 2, kFnStrict, FunctionForm::Call, &vector_operator<&distance<double>>},
    {"<=>", 2, 2, kFnStrict, FunctionForm::Call, &vector_operator<&cosine_distance>},
    {"<#>", 2, 2, kFnStrict, FunctionForm::Call, &vector_operator<&dot<double>>},
};

constexpr FunctionDef kRows[] = {
    {"KIV_COSINE_SIMILARITY", 1, kVariadic, kFnRawArgs, FunctionForm::Call,
     &vector_call<&cosine<float>>},
    {"KIV_VECTOR_DISTANCE", 1, kVariadic, kFnRawArgs, FunctionForm::Call,
     &vector_call<&distance<float>>},
    {"KIV_VECTOR_DOT", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &vector_call<&dot<float>>},
};

}  // namespace

std::span<const FunctionDef> vector_functions() { return kRows; }

std::span<const FunctionDef> vector_operators() { return kOperators; }

}  // namespace kivdb

// Vector functions over texts such as [1, 2.5, -3]: cosine similarity, Euclidean distance
// and inner product, in 32-bit floats, written with six decimals.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "expr/functions/arg_readers.h"
#include "expr/functions/function_table.h"
#include "expr/text_scan.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

// Brackets or braces at the ends removed, then the numbers between commas; pieces that are
// not numbers are skipped.
std::vector<float> read_vector(std::string_view text) {
    while (!text.empty() && (text.front() == '[' || text.front() == '{')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ']' || text.back() == '}')) text.remove_suffix(1);
    std::vector<float> out;
    for (const auto piece : expr::split_commas_top_level(text)) {
        if (const auto v = expr::parse_f64_opt(expr::trim(piece)))
            out.push_back(static_cast<float>(*v));
    }
    return out;
}

using VectorOp = float (*)(const std::vector<float>&, const std::vector<float>&);

float dot(const std::vector<float>& a, const std::vector<float>& b) {
    float sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

float distance(const std::vector<float>& a, const std::vector<float>& b) {
    float sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

float cosine(const std::vector<float>& a, const std::vector<float>& b) {
    const float norms = std::sqrt(dot(a, a)) * std::sqrt(dot(b, b));
    return norms == 0 ? 0.0F : dot(a, b) / norms;
}

template <VectorOp Op>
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
    const auto x = read_vector(expr::trim(left));
    const auto y = read_vector(expr::trim(right));
    if (x.empty() || x.size() != y.size()) return null_text();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(Op(x, y)));
    return buf;
}

constexpr FunctionDef kRows[] = {
    {"KIV_COSINE_SIMILARITY", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &vector_call<&cosine>},
    {"KIV_VECTOR_DISTANCE", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &vector_call<&distance>},
    {"KIV_VECTOR_DOT", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &vector_call<&dot>},
};

}  // namespace

std::span<const FunctionDef> vector_functions() { return kRows; }

}  // namespace kivdb

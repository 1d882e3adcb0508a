// Matrices and tensors written as text: TRANSPOSE, MATMUL, RESONANCE, TENSOR_SUM and SHAPE.
// Rows in brackets inside brackets ([[1,2],[3,4]]); results are written without blanks. Work
// and output are bounded: oversized operands are refused, never attempted.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

using Row = std::vector<double>;
using Matrix = std::vector<Row>;

// Turns bracketed number text into rows of doubles, computes on them and writes text back.
// TRANSPOSE and SHAPE cut rows at "],[", MATMUL goes through the stricter depth-counting
// parse_matrix, and RESONANCE and TENSOR_SUM drop the brackets and work on one flat list. The two
// functions that return a matrix share write_matrix and pass it their own element formatter. No
// state is kept between calls, and sizes are tested before a result is allocated.
constexpr std::uint8_t kStrict = kFnStrict;
// Results hold at most this many elements, and a product at most this many multiply-adds.
constexpr std::size_t kMaxCells = 4u * 1024u * 1024u;
constexpr std::size_t kMaxProductSteps = 200u * 1000u * 1000u;

// Trimmed of blanks, then of every single and double quote at either end.
std::string_view unquoted(std::string_view text) {
    // Blanks go once, before the quotes, so blanks inside the quotes stay and make the callers'
    // bracket tests fail. The result is a view into the argument, whose storage must outlive it.
    text = trim(text);
    while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
    return text;
}

// Leaves the choice on unreadable text to the caller: TRANSPOSE puts 0 in its place, the other
// readers skip it.
std::optional<double> read_number(std::string_view piece) {
    return parse_float_literal(trim(piece));
}

// The finite test is needed because floor(infinity) equals infinity and would pass as whole.
bool is_whole(double x) { return std::isfinite(x) && std::floor(x) == x; }

// A whole number as a 64-bit integer, saturating beyond that range.
std::string saturated_integer(double x) {
    // As a double this limit is 2^63, the first value past the integer range, so >= keeps it away
    // from the cast below, which is undefined for values that do not fit.
    if (x >= 9223372036854775807.0) return "9223372036854775807";
    if (x <= -9223372036854775808.0) return "-9223372036854775808";
    return std::to_string(static_cast<std::int64_t>(x));
}

// Whole values lose their decimal point: 3.0 is written "3".
std::string whole_or_shortest(double x) {
    return is_whole(x) ? saturated_integer(x) : float_to_text_unsigned_zero(x);
}

// MATMUL writes integers only below 1e15, where a double still holds every digit.
std::string product_element(double x) {
    return is_whole(x) && std::fabs(x) < 1e15 ? saturated_integer(x) : float_to_text_unsigned_zero(x);
}

// A row without elements is written "[]", and rows may differ in length, since each is walked by
// its own size.
std::string write_matrix(const Matrix& m, std::string (*element)(double)) {
    std::string out = "[";
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (i != 0) out += ',';
        out += '[';
        for (std::size_t j = 0; j < m[i].size(); ++j) {
            if (j != 0) out += ',';
            out += element(m[i][j]);
        }
        out += ']';
    }
    return out + "]";
}

// Gives at least one piece, even for empty text, and keeps empty pieces: "1,,2" gives three. The
// separator must not be empty, or start would never advance. The pieces are views into text.
std::vector<std::string_view> split_at(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t pos = text.find(separator); pos != std::string_view::npos;
         pos = text.find(separator, start)) {
        pieces.push_back(text.substr(start, pos - start));
        start = pos + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// Cleans up what a cut at "],[" leaves: "[1,2],[3,4]" falls into "[1,2" and "3,4]".
std::string_view strip_brackets(std::string_view text) {
    while (!text.empty() && (text.front() == '[' || text.front() == ']')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '[' || text.back() == ']')) text.remove_suffix(1);
    return text;
}

// --- TRANSPOSE -----------------------------------------------------------------------------

std::string fn_transpose(const CallArgs& a) {
    // Held in a named string because t and the row pieces are views into it.
    const std::string value = a.value(0);
    const std::string_view t = unquoted(value);
    // Text that is not a matrix comes back as it was given, quotes and blanks included.
    if (t.size() < 2 || !t.starts_with("[[") || !t.ends_with("]]")) return value;
    Matrix rows;
    std::size_t columns = 0;
    bool counted = false;
    for (const std::string_view row_text : split_at(t.substr(1, t.size() - 2), "],[")) {
        const std::string_view inner = strip_brackets(row_text);
        Row row;
        if (!inner.empty()) {
            for (const std::string_view piece : split_at(inner, ",")) {
                // Zero instead of skipping, so that the later elements of the row keep their
                // columns.
                row.push_back(read_number(piece).value_or(0.0));
            }
        }
        // The first row that has elements fixes the width. Longer rows are cut to it and shorter
        // ones are filled with 0.
        if (!counted && !row.empty()) {
            columns = row.size();
            counted = true;
        }
        rows.push_back(std::move(row));
    }
    if (columns == 0) return "[]";
    // Dividing avoids the overflow a product could have. rows is not empty here, because split_at
    // gives at least one piece.
    if (columns > kMaxCells / rows.size()) return fn::too_large_error();
    Matrix out(columns, Row(rows.size(), 0.0));
    for (std::size_t c = 0; c < columns; ++c) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Cells a short row lacks keep the 0 they were created with: [[1,2],[3]] becomes
            // [[1,3],[2,0]].
            if (c < rows[r].size()) out[c][r] = rows[r][c];
        }
    }
    return write_matrix(out, &whole_or_shortest);
}

// --- MATMUL ----------------------------------------------------------------------------------

// Rows begin after a "[" at depth 0 and end at the "]" that returns to depth 0; unreadable
// pieces are skipped, but a row with text and no number, no rows, or ragged rows are no
// matrix.
std::optional<Matrix> parse_matrix(std::string_view value) {
    const std::string_view t = unquoted(value);
    if (t.size() < 2 || !t.starts_with("[[") || !t.ends_with("]]")) return std::nullopt;
    const std::string_view inner = t.substr(1, t.size() - 2);
    Matrix m;
    int depth = 0;
    std::size_t row_start = 0;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '[') {
            // Only the outermost bracket sets the start; deeper ones just raise the depth, so
            // their text stays inside the row.
            if (depth++ == 0) row_start = i + 1;
        } else if (inner[i] == ']' && depth > 0 && --depth == 0) {
            const std::string_view row_text = inner.substr(row_start, i - row_start);
            Row row;
            for (const std::string_view piece : split_at(row_text, ",")) {
                if (const auto x = read_number(piece)) row.push_back(*x);
            }
            // A row with no text at all is kept as an empty row, so "[[]]" is a matrix of one row
            // and no columns.
            if (row.empty() && !trim(row_text).empty()) return std::nullopt;
            m.push_back(std::move(row));
        }
    }
    if (m.empty()) return std::nullopt;
    // Equal widths are what lets fn_matmul take the width from the first row and index the others
    // without a test.
    for (const Row& row : m) {
        if (row.size() != m.front().size()) return std::nullopt;
    }
    return m;
}

std::string fn_matmul(const CallArgs& a) {
    const auto left = parse_matrix(a.value(0));
    const auto right = parse_matrix(a.value(1));
    if (!left || !right) return null_text();
    const std::size_t n = left->size();
    // front() is valid because parse_matrix never returns a matrix without rows.
    const std::size_t k = left->front().size();
    const std::size_t m = right->size();
    const std::size_t p = right->front().size();
    if (k != m) {
        return make_error_text("MATMUL dimension mismatch: A is " + std::to_string(n) + "x" +
                               std::to_string(k) + ", B is " + std::to_string(m) + "x" +
                               std::to_string(p));
    }
    // Bounds the result first, which also keeps n * p in the next test from overflowing.
    if (p != 0 && n > kMaxCells / p) return fn::too_large_error();
    // Two 1000x1000 operands pass the cell limit with 1000000 cells but are refused here:
    // 200000000 / 1000000 allows k up to 200. The largest square operands that pass are 584x584.
    if (n * p != 0 && k > kMaxProductSteps / (n * p)) {
        return make_error_text("MATMUL operands too large");
    }
    Matrix c(n, Row(p, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < p; ++j) {
            double sum = 0.0;
            for (std::size_t l = 0; l < k; ++l) sum += (*left)[i][l] * (*right)[l][j];
            c[i][j] = sum;
        }
    }
    return write_matrix(c, &product_element);
}

// --- vectors and sums -------------------------------------------------------------------------

// Every bracket deleted, then the numbers between commas; unreadable pieces skipped.
std::vector<double> loose_numbers(std::string_view text) {
    std::string flat;
    for (const char c : text) {
        if (c != '[' && c != ']') flat += c;
    }
    std::vector<double> out;
    for (const std::string_view piece : split_at(flat, ",")) {
        if (const auto x = read_number(piece)) out.push_back(*x);
    }
    return out;
}

// Cosine of the angle between two vectors, with six decimals. [1,2] and [2,4] give 10 / (sqrt(5) *
// sqrt(20)), written "1.000000". Empty lists, unequal lengths and a vector of zeros give
// "0.000000".
std::string fn_resonance(const CallArgs& a) {
    const std::vector<double> x = loose_numbers(a.value(0));
    const std::vector<double> y = loose_numbers(a.value(1));
    double cosine = 0.0;
    if (!x.empty() && x.size() == y.size()) {
        double dot = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            dot += x[i] * y[i];
            xx += x[i] * x[i];
            yy += y[i] * y[i];
        }
        // The roots are taken apart because xx * yy could overflow where their roots do not. The
        // zero test prevents a division by zero.
        if (xx != 0.0 && yy != 0.0) cosine = dot / (std::sqrt(xx) * std::sqrt(yy));
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", cosine);
    return buf;
}

// Nesting does not matter: [[1,2],[3,4]] gives "10". With no readable number the sum stays 0.
std::string fn_tensor_sum(const CallArgs& a) {
    double sum = 0.0;
    for (const double x : loose_numbers(unquoted(a.value(0)))) sum += x;
    return whole_or_shortest(sum);
}

// Counts of pieces, not of numbers: nothing is read as a number.
std::string fn_shape(const CallArgs& a) {
    const std::string value = a.value(0);
    const std::string_view t = unquoted(value);
    // Text that does not open with a bracket counts as a scalar and has the empty shape.
    if (t.size() < 2 || !t.starts_with('[')) return "()";
    const std::string_view inner = t.substr(1, t.size() - 2);
    if (!t.starts_with("[[")) return "(" + std::to_string(split_at(inner, ",").size()) + ")";
    const auto rows = split_at(inner, "],[");
    // The first row alone decides the column count; the others are not compared with it.
    // [[1,2],[3,4],[5,6]] gives "(3,2)".
    const std::size_t columns = split_at(strip_brackets(rows.front()), ",").size();
    return "(" + std::to_string(rows.size()) + "," + std::to_string(columns) + ")";
}

// Several names share one function, so a change to fn_transpose or fn_matmul changes every name
// listed for it.
constexpr FunctionDef kRows[] = {
    {"TRANSPOSE", 1, 1, kStrict, FunctionForm::Call, &fn_transpose},
    {"KIV_TRANSPOSE", 1, 1, kStrict, FunctionForm::Call, &fn_transpose},
    {"KIV_MATMUL", 2, 2, kStrict, FunctionForm::Call, &fn_matmul},
    {"MATMUL", 2, 2, kStrict, FunctionForm::Call, &fn_matmul},
    {"TENSOR_MATMUL", 2, 2, kStrict, FunctionForm::Call, &fn_matmul},
    {"RESONANCE", 2, 2, kStrict, FunctionForm::Call, &fn_resonance},
    {"TENSOR_SUM", 1, 1, kStrict, FunctionForm::Call, &fn_tensor_sum},
    {"SHAPE", 1, 1, kStrict, FunctionForm::Call, &fn_shape},
};

}  // namespace

// The span stays valid for the whole run, since kRows has static storage.
std::span<const FunctionDef> matrix_functions() { return kRows; }

}  // namespace kivdb

// Series statistics over literal integer lists: KIV_VARIANCE, KIV_TREND and KIV_FORECAST, and
// KIV_CORRELATION over two ARRAY[...] lists. Arguments are read as text, never evaluated.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "crypto/fixed_stats.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

// The pieces between commas that read as 64-bit integers; others ("2.5", "x") are skipped.
std::vector<std::int64_t> integer_series(std::string_view text) {
    std::vector<std::int64_t> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        if (const auto v = parse_int64_literal(trim(text.substr(start, end - start)))) {
            out.push_back(*v);
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

using SeriesStat = std::int64_t (*)(const std::vector<std::int64_t>&);

std::int64_t variance(const std::vector<std::int64_t>& s) { return fixed_variance(s, s.size()); }
std::int64_t trend(const std::vector<std::int64_t>& s) { return fixed_trend(s, s.size()); }
std::int64_t forecast(const std::vector<std::int64_t>& s) { return fixed_forecast(s, s.size(), 1); }

template <SeriesStat Stat>
std::string series_call(const CallArgs& args) {
    const std::vector<std::int64_t> series = integer_series(args.source());
    if (series.empty()) return null_text();
    return std::to_string(Stat(series));
}

// The numbers of ARRAY[x1, x2, ...], each truncated toward zero; nothing when the piece is
// not written so. Pieces that are not numbers, or beyond the 64-bit range, are left out.
std::optional<std::vector<std::int64_t>> array_list(std::string_view piece) {
    const std::string upper = to_upper_ascii(piece);
    if (!upper.starts_with("ARRAY[") || !upper.ends_with("]")) return std::nullopt;
    std::string_view inner = piece.substr(6);
    while (!inner.empty() && inner.back() == ']') inner.remove_suffix(1);
    std::vector<std::int64_t> out;
    for (const auto item : split_top_level_commas(inner)) {
        const auto v = parse_float_literal(trim(item));
        if (!v || std::isnan(*v) || std::fabs(*v) >= 9.2e18) continue;
        out.push_back(static_cast<std::int64_t>(std::trunc(*v)));
    }
    return out;
}

std::string correlation_call(const CallArgs& args) {
    const auto pieces = fn::split_arguments(args.source());
    if (pieces.size() != 2) return null_text();
    const auto x = array_list(pieces[0]);
    const auto y = array_list(pieces[1]);
    if (!x || !y) return null_text();
    const std::size_t m = std::min(x->size(), y->size());
    if (m <= 1) return "0";
    const std::int64_t r = fixed_correlation(*x, *y, m);
    if (r % 1000 == 0) return std::to_string(r / 1000);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(r) / 1000.0);
    return buf;
}

constexpr FunctionDef kRows[] = {
    {"KIV_FORECAST", 0, kVariadic, kFnRawArgs, FunctionForm::Call, &series_call<&forecast>},
    {"KIV_VARIANCE", 0, kVariadic, kFnRawArgs, FunctionForm::Call, &series_call<&variance>},
    {"KIV_TREND", 0, kVariadic, kFnRawArgs, FunctionForm::Call, &series_call<&trend>},
    {"KIV_CORRELATION", 0, kVariadic, kFnRawArgs, FunctionForm::Call, &correlation_call},
};

}  // namespace

std::span<const FunctionDef> analytic_functions() { return kRows; }

}  // namespace kivdb

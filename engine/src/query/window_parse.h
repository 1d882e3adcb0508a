// Window calls in select items: `f(args) OVER (spec)` or `f(args) OVER name`, their
// definitions (PARTITION BY, ORDER BY, ROWS / RANGE frames) and the WINDOW clause that names
// definitions for reuse.
//
// A call is cut from the text it stands in and replaced by a placeholder column, so that it may
// sit inside a larger expression (`100.0 * x / SUM(x) OVER ()`); the pipeline computes the
// placeholder's values before projecting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "query/select_parse.h"

namespace kivdb {

enum class WindowFunction : std::uint8_t {
    RowNumber,
    Rank,
    DenseRank,
    PercentRank,
    CumeDist,
    Ntile,
    Lag,
    Lead,
    FirstValue,
    LastValue,
    NthValue,
    Sum,
    Count,
    Avg,
    Min,
    Max,
};

enum class FrameUnit : std::uint8_t { Rows, Range };

enum class BoundKind : std::uint8_t {
    UnboundedPreceding,
    Preceding,
    CurrentRow,
    Following,
    UnboundedFollowing,
};

struct FrameBound {
    BoundKind kind = BoundKind::UnboundedPreceding;
    std::uint64_t offset = 0;  // n of "n PRECEDING" / "n FOLLOWING"
};

// Without a written frame: RANGE from the partition start to the current row's last peer.
struct WindowFrame {
    FrameUnit unit = FrameUnit::Range;
    FrameBound start{BoundKind::UnboundedPreceding, 0};
    FrameBound end{BoundKind::CurrentRow, 0};
    bool written = false;
};

struct WindowSpec {
    std::vector<std::string> partition;  // expressions
    std::vector<OrderItem> order;
    WindowFrame frame;
};

struct WindowCall {
    WindowFunction function = WindowFunction::RowNumber;
    bool star = false;                   // COUNT(*)
    std::vector<std::string> arguments;  // expressions, as written
    WindowSpec spec;
};

// The WINDOW clause: `name AS (spec), ...`, in written order.
using NamedWindows = std::vector<std::pair<std::string, WindowSpec>>;

Result<NamedWindows> parse_window_clause(std::string_view clause);

// Placeholder column name of the n-th window call of a query.
std::string window_placeholder(std::size_t n);

// Whether the text holds `... ) OVER` outside subqueries and literals.
bool contains_window_call(std::string_view text);

// Replaces each window call in the text by its placeholder, appending the calls to `calls`.
// Unknown window functions, malformed window definitions and unknown window names are errors.
Result<std::string> extract_window_calls(std::string_view text, const NamedWindows& named,
                                         std::vector<WindowCall>& calls);

}  // namespace kivdb

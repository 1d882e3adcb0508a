// A SELECT with window calls, rewritten for the pipeline: each call in the select list and the
// ORDER BY is replaced by its placeholder column, and the expressions inside the calls
// (arguments, PARTITION BY, ORDER BY) ride along as hidden select items, so that grouping
// rewrites their aggregates (`RANK() OVER (ORDER BY SUM(x))`) as it does the visible items'.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/result.h"
#include "query/select_parse.h"
#include "query/window_parse.h"

namespace kivdb {

struct WindowedStatement {
    SelectStatement stmt;  // items: the visible ones, then the hidden ones
    std::vector<WindowCall> calls;
    std::size_t visible = 0;
};

// The statement unchanged (no calls) when it holds no window call.
Result<WindowedStatement> rewrite_window_calls(const SelectStatement& stmt);

// Puts the hidden items' texts (as grouping rewrote them, or as they were) back into the calls.
void restore_call_texts(std::vector<WindowCall>& calls, std::span<const SelectItem> hidden);

}  // namespace kivdb

// Compiled expressions of the write paths (CHECK conditions, SET expressions, RETURNING items),
// kept across rows and statements so that no expression text is compiled once per row.
//
// An entry is keyed by the table name and the expression text, and remembers the columns
// (names and types) it was compiled against: when the table's columns differ (ALTER TABLE, a
// dropped and recreated table), the text is compiled again. The number of entries is bounded;
// when full, the cache starts over. Not thread-safe: the owner (the Engine) is under its lock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/table_store.h"
#include "expr/eval_expr.h"

namespace kivdb {

class TableExprCache {
  public:
    // The expression compiled against the table's current columns.
    const CompiledExpr& get(const TableDef& table, std::string_view text);
    void clear() { entries_.clear(); }

  private:
    static constexpr std::size_t kMaxEntries = 4096;

    struct Entry {
        std::vector<std::pair<std::string, ValueType>> columns;
        CompiledExpr expr;
    };
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace kivdb

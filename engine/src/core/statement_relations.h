// Statement-local relations: the rows of a CTE, kept for as long as the statement that named
// it runs. They never enter the TableStore, so catalogs, checkpoints and other statements never
// see them and a statement leaves no dead slot behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/value.h"

namespace kivdb {

struct StatementRelation {
    std::string name;  // as the statement named it; looked up ASCII case-insensitively
    std::vector<ResultColumn> columns;
    std::vector<std::vector<Value>> rows;
    // Set by push: no two relations pushed on one context share it.
    std::uint64_t serial = 0;
};

// The relations of the running statements, innermost last. A nested statement sees the
// relations of every statement enclosing it; the latest of a name hides earlier ones.
class StatementRelations {
  public:
    StatementRelation* find(std::string_view name);
    // Adds a relation; it lives until the scope that pushed it pops it.
    StatementRelation& push(StatementRelation relation);
    std::size_t size() const { return relations_.size(); }
    // Names the relations in scope now: the innermost one's serial (0 for none). Each pushed
    // relation sits on the stack that was there when it came, so its serial names that stack.
    std::uint64_t scope_serial() const {
        return relations_.empty() ? 0 : relations_.back()->serial;
    }
    // For the innermost relation, whose rows were just replaced (a recursive CTE's next pass): a
    // new serial, so that the scope it names differs from the one before.
    void renew(StatementRelation& innermost) { innermost.serial = ++pushed_; }
    // Drops every relation pushed after the first `count`.
    void pop_to(std::size_t count);

  private:
    // Each relation is allocated on its own so that rows handed out stay where they are
    // while later relations are pushed.
    std::vector<std::unique_ptr<StatementRelation>> relations_;
    std::uint64_t pushed_ = 0;
};

}  // namespace kivdb

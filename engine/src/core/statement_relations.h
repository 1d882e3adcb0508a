// Statement-local relations: the rows of a CTE, kept for as long as the statement that named
// it runs. They never enter the TableStore, so catalogs, checkpoints and other statements never
// see them and a statement leaves no dead slot behind.
#pragma once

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
};

// The relations of the running statements, innermost last. A nested statement sees the
// relations of every statement enclosing it; the latest of a name hides earlier ones.
class StatementRelations {
  public:
    StatementRelation* find(std::string_view name);
    // Adds a relation; it lives until the scope that pushed it pops it.
    StatementRelation& push(StatementRelation relation);
    std::size_t size() const { return relations_.size(); }
    // Drops every relation pushed after the first `count`.
    void pop_to(std::size_t count);

  private:
    // Each relation is allocated on its own so that rows handed out stay where they are
    // while later relations are pushed.
    std::vector<std::unique_ptr<StatementRelation>> relations_;
};

}  // namespace kivdb

// ON CONFLICT of INSERT: finding the row a new row collides with, and DO UPDATE.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "core/table_store.h"
#include "dml/insert_statement.h"
#include "dml/write_context.h"
#include "schema/key_index.h"

namespace kivdb {

// One statement's ON CONFLICT clause, made ready once: the conflict target is resolved at the
// first row and the DO UPDATE expressions are compiled at the first conflicting row (so a
// statement that never gets there answers as before), then reused for every later row.
class ConflictHandler {
  public:
    explicit ConflictHandler(const OnConflictClause& clause) : clause_(clause) {}

    bool do_update() const { return clause_.do_update; }

    // The live row the new values collide with under the clause's target: its columns, its
    // named constraint, or (no target) any PRIMARY KEY or UNIQUE constraint of the table.
    Result<std::optional<std::size_t>> find_conflicting_row(WriteContext& ctx,
                                                            const std::vector<Value>& values);

    // DO UPDATE SET ... [WHERE ...] on the conflicting row; EXCLUDED.c stands for the new row's
    // c. A row the WHERE condition rejects stays as it is.
    // A row this statement already inserted or updated cannot be updated again: PostgreSQL
    // refuses that (21000) rather than let the statement's own rows decide its outcome.
    Status apply_update(WriteContext& ctx, std::size_t row, const std::vector<Value>& excluded);

    // Marks a row the statement inserted.
    void note_inserted(std::size_t row) { touched_.insert(row); }

  private:
    struct Update;

    // A key that arbitrates: a key structure's columns, or the identity of a derived key (a
    // unique index over expressions, or partial: its key counts only among rows its predicate
    // holds for).
    struct Arbiter {
        KeyColumns columns;
        std::optional<std::string> derived;
    };

    // The keys the clause's target names (every unique key when it names none).
    Result<std::vector<Arbiter>> choose_arbiters(WriteContext& ctx) const;

    const OnConflictClause& clause_;
    std::optional<std::vector<Arbiter>> arbiters_;
    std::shared_ptr<const Update> update_;
    std::unordered_set<std::size_t> touched_;
};

// Expression text with EXCLUDED.c replaced by the quoted name `prefix` + c and "table."
// qualifiers removed (outside string literals); EXCLUDED.c of an unknown c stays as written.
std::string refer_to_excluded(std::string_view expression, const TableDef& table,
                              std::string_view prefix);

}  // namespace kivdb

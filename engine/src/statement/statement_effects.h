// Logging a statement as what it did when its text would not do it again: the write-ahead
// stage watches each statement whose own record it wrote, and after the statement succeeded
// replaces that record by the statement's row effects (dml/row_effects.h) when the statement
// drew a volatile value (in its text, a default, a trigger or a routine it ran) or wrote in an
// order replay may not repeat (LIMIT, OFFSET, TABLESAMPLE). A statement whose text decides
// its effect keeps its text record, at no cost beyond two counter readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "dml/row_effects.h"

namespace kivdb {

class Engine;

// What a statement whose own record was just logged started from.
struct EffectWatch {
    EffectsBaseline baseline;
    std::uint64_t draws = 0;          // volatile_draws() as it started
    bool unrepeatable_order = false;  // a write with LIMIT, OFFSET or TABLESAMPLE
    // A statement other than a row write (ALTER TABLE ... ADD COLUMN ... DEFAULT now()):
    // logged as its text followed by every row of the tables it rewrote; its text is kept.
    std::optional<std::string> schema_text;
    std::optional<std::size_t> ticket_index;  // outside a transaction: its frame's ticket
    std::optional<std::size_t> queued_at;     // inside one: its place in the COMMIT queue
};

// Right after the stage logged `logged_text` for the running statement (its own record, not
// one covered by an enclosing statement's). `upper`: the statement's view with literals
// blanked, when the caller has one (it decides LIMIT and the like); nothing for a multi-row
// INSERT of literals.
EffectWatch watch_statement(const Engine& engine, std::string_view logged_text,
                            std::optional<std::string_view> upper);

// After the statement succeeded: replaces its record by its effects when its text would not
// repeat them. A row write whose routines or triggers ran schema statements (CREATE TABLE,
// ALTER TABLE, CREATE INDEX ...) is logged as those statements, in order, followed by every
// row of the tables they created or rewrote and the rows it changed elsewhere. Fails with the log's error text when the new record cannot be appended; the
// caller then fails the statement, which undoes it.
Status log_effects_when_unrepeatable(Engine& engine, const EffectWatch& watch);

}  // namespace kivdb

// A trigger routine's view of the row its trigger fires for: PL/pgSQL's NEW.column and
// OLD.column, and TG_OP, TG_WHEN, TG_LEVEL, TG_NAME, TG_TABLE_NAME and TG_TABLE_SCHEMA, as
// variables of the routine's outermost scope; NEW or OLD alone is NULL where the event has no
// such row (OLD of an INSERT), so RETURN NEW and RETURN OLD answer as PostgreSQL's do: a
// BEFORE trigger that returns NULL skips the row.
#pragma once

#include <optional>
#include <vector>

#include "plsql/pl_runtime.h"
#include "plsql/pl_value.h"
#include "plsql/routine_catalog.h"
#include "state/trigger_row.h"

namespace kivdb {

class Engine;

// The row offered to the routine about to run, when it is a trigger routine (RETURNS trigger)
// and the innermost firing statement offers one no routine took yet; it is taken then.
TriggerRow* take_trigger_row(Engine& engine, const StoredRoutine& routine);

// Declares the row's variables in the runtime's innermost scope; answers what NEW held, one
// value per column, for write_new_values to tell which the routine assigned.
std::vector<PlValue> declare_trigger_variables(PlRuntime& runtime, const TriggerRow& row);

// After the routine ran: in a BEFORE trigger that returned NULL (`returned_null`) the row is
// skipped; else, in a BEFORE INSERT or BEFORE UPDATE trigger, each NEW.column the routine
// assigned (a value other than `declared`'s) is written into the row about to be stored, read
// as the column's type. The failure of a value the column cannot take.
std::optional<PlRaised> finish_trigger_row(PlRuntime& runtime, TriggerRow& row,
                                           const std::vector<PlValue>& declared,
                                           bool returned_null);

}  // namespace kivdb

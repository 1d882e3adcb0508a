// The row a firing trigger works on, as a trigger routine sees it: PL/pgSQL's NEW and OLD
// records and its TG_ variables. The trigger firing (dml/trigger_firing.h) offers it on the
// firing statement's journal while a trigger's body runs; the first routine declared RETURNS
// trigger that the body calls takes it (plsql/trigger_variables.h), reads NEW and OLD, and in a
// BEFORE INSERT or BEFORE UPDATE trigger writes what it assigned to NEW back into the row about
// to be stored.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/value.h"

namespace kivdb {

struct TriggerRow {
    std::string trigger;  // TG_NAME
    std::size_t table = 0;
    std::string when;  // TG_WHEN: "BEFORE" or "AFTER"
    std::string op;    // TG_OP: "INSERT", "UPDATE" or "DELETE"
    // NEW (none for a DELETE) and OLD (none for an INSERT): copies the firing owns.
    std::vector<Value>* new_values = nullptr;
    const std::vector<Value>* old_values = nullptr;
    bool assignable = false;  // NEW is the row about to be written
    bool taken = false;       // a trigger routine took it: the routines that one calls see none
    // A BEFORE trigger routine returned NULL: the row is left as it is (not inserted, updated
    // or deleted), and the triggers after it do not fire for it.
    bool skip = false;
};

}  // namespace kivdb

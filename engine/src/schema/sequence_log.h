// Keeping the log in step with sequence counters. NEXTVAL and SETVAL change a counter without
// a logged statement of their own; so that replay never hands out a value again, the position
// is logged wherever no logged statement will repeat the call:
// - outside a transaction, at once, unless an enclosing logged statement (an INSERT) stands in
//   the log and repeats the call on replay; when that statement fails, its record is withdrawn
//   and the positions its calls reached are logged then, since a drawn value stays drawn;
// - inside a transaction, at its end: after the COMMIT's statements (which repeat their own
//   calls first), or at ROLLBACK, whose statements never reach the log.
// A position record is settled when it is appended: it stands whatever becomes of the statement
// that drew the value.
#pragma once

#include <vector>

#include "core/result.h"
#include "schema/sequence_catalog.h"

namespace kivdb {

class Engine;

// Logs the position `moved` is about to take (call before changing the sequence). Fails with
// the log's error text; the caller then leaves the sequence as it was.
Status log_sequence_move(Engine& engine, const SequenceDef& moved);

// COMMIT, before the pending statements are written: queues the position of every sequence
// moved since `at_begin` behind them.
void queue_sequence_positions(Engine& engine, const std::vector<SequenceDef>& at_begin);

// ROLLBACK, after the image is back, and a logged statement that failed outside a transaction
// (whose record is withdrawn): logs the position of every sequence moved since `at_begin`.
// Failures go to standard error as "[WAL] relog failed: {}".
void log_sequence_positions(Engine& engine, const std::vector<SequenceDef>& at_begin);

}  // namespace kivdb

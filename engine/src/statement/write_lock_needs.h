// What a session's statement must hold before it runs (state/write_locks.h), read from its text
// and the catalogs of the table it names.
//
// Only statements whose every read and write is one row named by its key value, on a plain table,
// hold rows: that is what makes their transactions equivalent to running one by one in commit
// order (no other transaction can change what they read until they end). They are
//   UPDATE t SET c = <row expression>, ... WHERE k = <literal> [RETURNING ...]
//   DELETE FROM t WHERE k = <literal> [RETURNING ...]
//   SELECT ... FROM t WHERE k = <literal> FOR UPDATE | FOR SHARE | ...
//   INSERT INTO t [(columns)] VALUES (<literals>), ...
//       [ON CONFLICT [(k)] DO NOTHING | ON CONFLICT (k) DO UPDATE SET c = <row expression>, ...]
//       [RETURNING ...]
// where k is the table's only key (an INSERT into a table without any key holds no row: it reads
// nothing). A row expression names only the row's columns (and an upsert's EXCLUDED.c), literals,
// operators and a few pure functions (clock calls are pinned in the logged text). A plain table has
// no trigger, foreign key, partition, default, serial column, row policy, protection or row cap,
// and is not a ledger or immutable table. Transaction words hold nothing, and so do the statements
// that touch no table data (statement/session_statements.h), but EXPLAIN, which reads; a statement
// that changes nothing reads; everything else takes the whole engine.
#pragma once

#include <string_view>

#include "state/write_locks.h"

namespace kivdb {

class Engine;

LockNeeds statement_lock_needs(const Engine& engine, std::string_view sql);

}  // namespace kivdb

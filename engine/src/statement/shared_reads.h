// Which statements may run under the engine lock shared with other readers.
#pragma once

#include <string_view>

namespace kivdb {

class Engine;

// Whether `sql` changes nothing and may run beside other readers: a SELECT, a WITH query that
// writes nothing, or a SHOW, with no INTO, no row lock (FOR UPDATE / FOR SHARE), no sequence
// step (NEXTVAL, SETVAL), no data-changing word, no DBMS_ package, no qualified call and no call
// of a stored routine. Reads the engine's catalogs only, so the caller may hold the lock shared.
// A statement declined here runs the exclusive way with the same answer.
bool runs_as_shared_read(const Engine& engine, std::string_view sql);

// The same test whatever transaction is open: whether `sql` changes nothing.
bool changes_nothing(const Engine& engine, std::string_view sql);

// The lock-free first look: whether the statement begins with a word a shared read begins
// with, so writes never take the shared lock only to give it back.
bool may_run_as_shared_read(std::string_view sql);

}  // namespace kivdb

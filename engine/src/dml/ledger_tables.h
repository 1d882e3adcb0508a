// The ledger tables kivdb_ledger, kivdb_audit_ledger and kivdb_contravention: they hold no
// rows. INSERT INTO one of them VALUES (a, b, c) records an audit entry (dml/ledger_entries.h);
// UPDATE, DELETE and MERGE of them are refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"

namespace kivdb {

class Engine;

inline constexpr std::string_view kLedgerImmutable = "Ledger tables are immutable";

// Whether a statement's target table (as written, possibly quoted) is one of the ledger tables.
bool is_ledger_table(std::string_view name);

// Records one entry from an INSERT statement's first VALUES tuple (a, b, c). Answers
// "INSERT 0 1"; a statement without a complete tuple records nothing and answers the same.
QueryResult record_ledger_insert(Engine& engine, std::string_view statement);

// The INSERT statements that rebuild the entries over a checkpoint, oldest first.
void relog_audit_entries(const Engine& engine, std::vector<std::string>& texts);

}  // namespace kivdb

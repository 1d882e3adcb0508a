// The feature clauses of ALTER TABLE: DNA PROTECTED, INMEMORY and ENCRYPT / DECRYPT marks, and
// the clauses accepted without effect (flashback archive, partition maintenance, watches, trust
// chains, resonance links, column decryption).
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"
#include "schema/alter_table_internal.h"

namespace kivdb {

// A table clause no ALTER TABLE form took: its answer, or nullopt when it is no feature clause.
std::optional<QueryResult> alter_table_feature(AlterTarget& target, std::string_view clause);

// The remainder after ALTER COLUMN c that no column form took: its answer, or nullopt.
std::optional<QueryResult> alter_column_feature(AlterTarget& target, std::string_view column,
                                                std::string_view rest);

}  // namespace kivdb

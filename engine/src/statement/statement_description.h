// What a prepared statement takes and gives, read from its text and the schema without running
// it: the type each parameter is used as and the columns of its rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/value.h"

namespace kivdb {

class Engine;

struct StatementDescription {
    // One per parameter $1 … $n: the type of the column it is compared with or stored into,
    // or of its explicit cast; nullopt when the text says nothing (a client sends text).
    std::vector<std::optional<ValueType>> parameters;
    // One per parameter: the OID it is sent as when the column it meets is sent as other than
    // its value type (a catalog's name, oid or "char" column), as PostgreSQL types it; else 0.
    std::vector<std::int32_t> parameter_oids;
    // The result columns, for a SELECT over one table or none and for INSERT / UPDATE /
    // DELETE … RETURNING; nullopt when they cannot be told without running the statement.
    std::optional<std::vector<ResultColumn>> columns;
};

// Reads the schema only; changes nothing. `declared` holds the type OIDs a client gave the
// parameters ($1 first; 0 or none: not given): a known one stands, the others are inferred.
StatementDescription describe_statement(Engine& engine, std::string_view text,
                                        std::size_t parameter_count,
                                        std::span<const std::int32_t> declared = {});

// The text with each placeholder replaced by a NULL of the type the description gives it, for
// running a read query only to learn its columns.
std::string with_null_parameters(std::string_view text, const StatementDescription& description);

}  // namespace kivdb

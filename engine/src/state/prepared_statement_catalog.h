// The engine's catalog of PREPARE ... AS statements: named texts run later by EXECUTE.
//
// The catalog belongs to the one engine, so every connection sees the same names (lower-cased).
// As in PostgreSQL, it is neither transactional nor durable: ROLLBACK keeps a PREPARE, and a
// restart starts with no prepared statements.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kivdb {

struct PreparedStatement {
    std::string text;                   // as written after AS, trimmed
    std::uint64_t parameter_count = 0;  // declared types, else the highest $n of the text
};

using PreparedStatementCatalog = std::map<std::string, PreparedStatement, std::less<>>;

}  // namespace kivdb

// The session's cache of statements prepared with Parse: bounded, least recently used first out,
// so a client that prepares without ever closing cannot make the session grow without limit.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "statement/statement_description.h"

namespace qorkiv {

struct PreparedStatement {
    std::string name;   // empty for the unnamed statement
    std::string query;  // the text as received
    std::uint64_t param_count = 0;
    std::vector<std::int32_t> param_types;  // OIDs given by Parse, 0 = unspecified
    // Read from the schema when first needed (Describe, or Bind of an untyped binary value),
    // so that Describe and the rows of each Execute tell the same types.
    std::optional<kivdb::StatementDescription> description;
};

struct CachedStatement {
    PreparedStatement statement;
    std::uint64_t use_count = 0;
    std::uint64_t last_used_ns = 0;  // since the Unix epoch; 0 before 1970
};

// Owned by one session and used only by its thread.
struct PreparedStatementCache {
    explicit PreparedStatementCache(std::uint64_t max) : max_entries(max) {}

    std::list<std::string> order;  // least recently used first; each cached name once
    std::unordered_map<std::string, CachedStatement> statements;
    std::uint64_t max_entries;
};

// Stores the statement under the name (replacing one of the same name); a new name in a full
// cache first evicts the least recently used statement. A cache of size 0 still holds one.
void prepared_cache_insert(PreparedStatementCache& cache, const std::string& name,
                           PreparedStatement statement);
// The statement, now the most recently used, or null. The pointer lives until the next change.
PreparedStatement* prepared_cache_touch(PreparedStatementCache& cache, const std::string& name);
// The statement without counting a use or reordering, or null.
const PreparedStatement* prepared_cache_lookup(const PreparedStatementCache& cache,
                                               const std::string& name);
PreparedStatement* prepared_cache_lookup(PreparedStatementCache& cache, const std::string& name);
// Removes the statement; a name not cached changes nothing.
void prepared_cache_remove(PreparedStatementCache& cache, const std::string& name);

}  // namespace qorkiv

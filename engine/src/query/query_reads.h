// What a query's text reads, found without running it: the relations its FROM lists name at any
// depth and the columns it names of one of them. A view depends on what its query reads.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

struct QueryReads {
    // Lower-cased relation names (schema cut off), each once, in written order; the names of
    // the query's own WITH queries are none of them.
    std::vector<std::string> relations;
    // The names (lower-cased) each relation goes by in the query: its own and its aliases.
    std::map<std::string, std::set<std::string>> names_of;
    // Whether some select list is a bare * (every column of every relation read there).
    bool bare_star = false;
};

QueryReads query_reads(std::string_view query);

// Whether the query names column `column` of relation `relation` (both as stored): the column
// alone or qualified by one of the names the relation goes by, or a star over the relation.
// A name alone counts wherever the relation is read, so a column another relation also holds
// counts for both.
bool query_reads_column(std::string_view query, std::string_view relation, std::string_view column);

}  // namespace kivdb

// Classification of a prepared statement's text for the session's prepared-statement cache.
//
// parse_write_statement looks at the text alone (no engine) and never fails: it says what kind
// of statement it is, which table it addresses and which columns it names. All names are
// lower-cased (ASCII) and column lists keep their written order without empty entries. The
// statement still runs later through execute_sql; this only describes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kivdb {

struct InsertStatementInfo {
    std::uint64_t parameter_count = 0;  // the highest $n in the text
    std::string table;
    std::vector<std::string> columns;  // the first parenthesised list (VALUES when no list)
};

struct UpdateStatementInfo {
    std::string table;
    std::vector<std::string> set_columns;
    std::string where_column;  // empty when there is no WHERE
};

struct DeleteStatementInfo {
    std::string table;
    std::string where_column;  // empty when there is no WHERE
};

struct SelectStatementInfo {
    std::string table;
    std::vector<std::string> entries;  // the select list, split at commas
    std::optional<std::string> where_column;
};

struct OtherStatementInfo {
    std::string text;  // trimmed, trailing semicolons removed, case as written
};

using WriteStatementInfo =
    std::variant<InsertStatementInfo, UpdateStatementInfo, DeleteStatementInfo, SelectStatementInfo,
                 OtherStatementInfo>;

WriteStatementInfo parse_write_statement(std::string_view text);

}  // namespace kivdb

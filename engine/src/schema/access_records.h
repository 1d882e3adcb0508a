// Row-level security records and the feature marks of ALTER TABLE: catalogs only, consulted by
// no statement that reads or writes rows.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kivdb {

// One policy of a table.
struct RlsPolicy {
    std::string name;  // as written (CREATE POLICY) or lower-cased (DBMS_RLS.ADD_POLICY)
    // CREATE POLICY: the role after TO, lower-cased, or "public". DBMS_RLS.ADD_POLICY: the
    // policy name, lower-cased.
    std::string role;
    // CREATE POLICY: the USING expression or "true". DBMS_RLS.ADD_POLICY: "function()".
    std::string expression;
    // The command it applies to, as FOR named it: SELECT, INSERT, UPDATE, DELETE or ALL.
    std::string command = "ALL";
    bool from_dbms_rls = false;
};

// One column of a DBMS_RLS policy added with sec_relevant_cols.
struct DbmsRlsColumn {
    std::string column;           // trimmed, lower-cased
    std::string statement_types;  // as given, or "SELECT,INSERT,UPDATE,DELETE"
    std::string function;         // "{function_schema}:{policy_function}"
};

struct AccessRecords {
    // Lower-cased table name -> its policies in the order added.
    std::map<std::string, std::vector<RlsPolicy>> rls_policies;
    // "{object}.{policy}" -> the columns of that DBMS_RLS policy.
    std::map<std::string, std::vector<DbmsRlsColumn>> dbms_rls_policies;
    std::set<std::string> inmemory_tables;  // lower-cased
};

}  // namespace kivdb

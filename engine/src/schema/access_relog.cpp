// Re-log writers of the access-control records: each text, replayed after the checkpoint,
// re-creates one record exactly as it stands.
#include "schema/access_relog.h"

#include <set>

#include "core/quoting.h"
#include "core/reserved_words.h"
#include "core/table_store.h"
#include "schema/databases.h"
#include "schema/relog_writers.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Turns accounts, grants, policies and table marks held in memory back into SQL statements
// appended to `texts`. Order matters inside each writer: an account is created before its validity
// date is set, and policies come before the row-level security switches, because replaying a
// DBMS_RLS policy changes the switch. Unordered sets are copied into ordered ones first, so equal
// state gives equal text.
std::string account_flags(const UserAccount& account) {
    std::string flags;
    flags += account.superuser ? " SUPERUSER" : " NOSUPERUSER";
    flags += account.login ? " LOGIN" : " NOLOGIN";
    flags += account.createdb ? " CREATEDB" : " NOCREATEDB";
    flags += account.createrole ? " CREATEROLE" : " NOCREATEROLE";
    return flags;
}

std::string dbms_rls_add(const std::string& table, const RlsPolicy& policy,
                         const AccessRecords& records) {
    std::string function = policy.expression;
    // The stored expression is the function name with "()" added, so "f()" is passed back as "f",
    // the bare name that policy_function takes.
    if (function.ends_with("()")) function.resize(function.size() - 2);
    std::string call = "BEGIN DBMS_RLS.ADD_POLICY(object_name => " + quoted_literal(table) +
                       ", policy_name => " + quoted_literal(policy.name) + ", policy_function => " +
                       quoted_literal(function);
    // Column records are keyed by table and policy name joined with a dot. A policy without such
    // records gets the short call with three arguments.
    const auto columns = records.dbms_rls_policies.find(table + "." + policy.name);
    if (columns != records.dbms_rls_policies.end() && !columns->second.empty()) {
        const DbmsRlsColumn& first = columns->second.front();
        // The function text reads "schema:function", so "hr:f" yields the schema "hr". The call
        // has room for one schema and one statement_types value, so both are taken from the first
        // column record.
        const std::size_t colon = first.function.find(':');
        std::string list;
        for (std::size_t i = 0; i < columns->second.size(); ++i) {
            if (i > 0) list += ",";
            list += columns->second[i].column;
        }
        call += ", function_schema => " + quoted_literal(first.function.substr(0, colon)) +
                ", statement_types => " + quoted_literal(first.statement_types) +
                ", sec_relevant_cols => " + quoted_literal(list);
    }
    return call + "); END;";
}

// The table is live in the database whose turn re-logs its marks.
bool live_table(const Engine& engine, const std::string& name) {
    // Marks are kept by table name, and ALTER TABLE answers with an error for a name that has no
    // table, so both tests must hold before a mark is written.
    return find_table_index(engine.store(), name).has_value() && relogged_here(engine, name);
}

}  // namespace

void relog_accounts(const Engine& engine, std::vector<std::string>& texts) {
    for (const UserAccount& account : engine.users) {
        // Only the account itself is passed over: relog_grants has no such test and still writes
        // the privileges and memberships of "admin".
        if (account.name == "admin") continue;
        std::string text = "CREATE USER " + as_identifier(account.name) + account_flags(account);
        // An account with no password gets no PASSWORD clause at all, which keeps it distinct from
        // one whose stored text is empty.
        if (account.password) text += " PASSWORD " + quoted_literal(*account.password);
        texts.push_back(std::move(text));
        if (account.valid_until) {
            texts.push_back("ALTER USER " + as_identifier(account.name) + " VALID UNTIL " +
                            quoted_literal(*account.valid_until));
        }
    }
}

void relog_grants(const Engine& engine, std::vector<std::string>& texts) {
    for (const UserAccount& account : engine.users) {
        for (const auto& [table, words] : account.grants) {
            // A table's entry can be present with no privileges in it, and a GRANT without words
            // would be malformed.
            if (words.empty()) continue;
            std::string list;
            for (const std::string& word : words) list += (list.empty() ? "" : ", ") + word;
            texts.push_back("GRANT " + list + " ON " + table + " TO " +
                            as_identifier(account.name));
        }
        for (const RoleMembership& m : account.member_of) {
            texts.push_back("GRANT " + as_identifier(m.role) + " TO " +
                            as_identifier(account.name) +
                            (m.admin_option ? " WITH ADMIN OPTION" : ""));
        }
    }
}

void relog_row_security(const Engine& engine, std::vector<std::string>& texts) {
    const AccessRecords& records = engine.access;
    // DBMS_RLS.ADD_POLICY switches its table on; a table switched off since then goes back off.
    std::set<std::string> switched_on_by_replay;
    for (const auto& [table, policies] : records.rls_policies) {
        for (const RlsPolicy& policy : policies) {
            if (policy.from_dbms_rls) {
                // The policy goes back through its own call, which carries the column records that
                // the CREATE POLICY text below has no clause for.
                texts.push_back(dbms_rls_add(table, policy, records));
                switched_on_by_replay.insert(table);
                continue;
            }
            texts.push_back("CREATE POLICY " + policy.name + " ON " + table + " FOR " +
                            policy.command + " TO " + policy.role +
                            " USING (" + policy.expression + ")");
        }
    }
    // FORCE and DISABLE set the switch by name alone, as the switch itself is kept by name
    // whether or not a table of that name is current.
    for (const std::string& table : std::set<std::string>(engine.rls_enabled_tables.begin(),
                                                          engine.rls_enabled_tables.end())) {
        texts.push_back("ALTER TABLE " + table + " FORCE ROW LEVEL SECURITY");
    }
    for (const std::string& table : switched_on_by_replay) {
        if (!engine.rls_enabled_tables.contains(table)) {
            texts.push_back("ALTER TABLE " + table + " DISABLE ROW LEVEL SECURITY");
        }
    }
}

void relog_table_marks(const Engine& engine, std::vector<std::string>& texts) {
    for (const auto& [table, column] : engine.dna_columns) {
        if (!live_table(engine, table)) continue;
        // An empty column name stands for a mark on the whole table; otherwise the mark belongs to
        // that one column.
        texts.push_back(column.empty() ? "ALTER TABLE " + table + " DNA PROTECTED"
                                       : "ALTER TABLE " + table + " ALTER COLUMN " + column +
                                             " DNA PROTECTED");
    }
    for (const std::string& table : engine.access.inmemory_tables) {
        if (live_table(engine, table)) {
            texts.push_back("ALTER TABLE " + quoted_name(table) + " INMEMORY");
        }
    }
    // Encryption marks share immutable_tables with other entries and are told apart by this
    // prefix: "__tde__orders" becomes "ALTER TABLE orders ENCRYPT", while an entry without the
    // prefix is skipped.
    constexpr std::string_view kTdeMark = "__tde__";
    for (const std::string& mark :
         std::set<std::string>(engine.immutable_tables.begin(), engine.immutable_tables.end())) {
        if (!mark.starts_with(kTdeMark)) continue;
        const std::string table = mark.substr(kTdeMark.size());
        if (live_table(engine, table)) texts.push_back("ALTER TABLE " + table + " ENCRYPT");
    }
}

}  // namespace kivdb

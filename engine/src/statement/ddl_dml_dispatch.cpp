// The DDL and DML dispatch table and the few statements it answers itself.
#include "statement/ddl_dml_dispatch.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

#include "compat/compat_handlers.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "dml/dml_handlers.h"
#include "plsql/plsql_handlers.h"
#include "query/query_handlers.h"
#include "schema/schema_handlers.h"
#include "state/engine.h"
#include "statement/dispatch_row.h"
#include "statement/execute_sql.h"
#include "statement/recognisers.h"

namespace kivdb {

namespace {

// Position just past the white space that starts at i.
std::size_t skip_white_space(std::string_view text, std::size_t i) {
    while (i < text.size()) {
        // The length is in bytes and 0 means no white space here, so a white-space character of
        // several bytes is stepped over whole.
        const std::size_t n = whitespace_length_at(text, i);
        if (n == 0) break;
        i += n;
    }
    return i;
}

// Position of the first white space or '(' at or after i (the end when none).
std::size_t name_end(std::string_view text, std::size_t i) {
    while (i < text.size() && text[i] != '(' && whitespace_length_at(text, i) == 0) ++i;
    // Stopping at '(' lets a name be read when its column list follows directly: "orders(id INT)"
    // from 0 gives 6. A result equal to i means that no name stands there.
    return i;
}

// The index-th white-space-separated word of text (0-based), or empty.
std::string_view nth_word(std::string_view text, std::size_t index) {
    // Leading white space is skipped first, so word 0 is the first real word. In "ALTER TABLE t
    // FORCE ROW LEVEL SECURITY" index 2 gives "t". The result points into `text` and lives no
    // longer than it.
    std::size_t i = skip_white_space(text, 0);
    for (std::size_t word = 0; i < text.size(); ++word) {
        std::size_t end = i;
        while (end < text.size() && whitespace_length_at(text, end) == 0) ++end;
        if (word == index) return text.substr(i, end - i);
        i = skip_white_space(text, end);
    }
    return {};
}

// text with the first occurrence (any case) of `words` replaced by `replacement`.
std::string replace_first_words(std::string_view text, std::string_view words,
                                std::string_view replacement) {
    const std::size_t at = ifind_ascii(text, words);
    // Text without the words comes back unchanged, as a copy.
    if (at == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, at)) + std::string(replacement) +
           std::string(text.substr(at + words.size()));
}

QueryResult create_table_or_table_as_select(Engine& engine, std::string_view text) {
    // The test needs upper case, but the handlers get the text as written, so that names and
    // literals keep their spelling.
    if (is_create_table_as_select(to_upper_ascii(text))) {
        return create_table_as_select(engine, text);
    }
    return create_table(engine, text);
}

// Runs the statement as a plain CREATE TABLE with the word IMMUTABLE cut out, then reads the
// table's name from that plain text and adds it to engine.immutable_tables.
QueryResult create_immutable_table(Engine& engine, const Statement& s) {
    const std::size_t word = ifind_ascii(s.text, "IMMUTABLE");
    std::string plain(s.text);
    plain.erase(word, 9);
    // Cutting the nine letters leaves two spaces in a row. One is dropped because the fixed
    // offsets below count on single spaces: "CREATE IMMUTABLE TABLE t (a INT)" becomes "CREATE
    // TABLE t (a INT)".
    if (word < plain.size() && plain[word] == ' ') plain.erase(word, 1);
    QueryResult result = create_table(engine, plain);
    // A refused CREATE TABLE must not leave its name in the set of immutable tables.
    if (!result.ok) return result;
    const std::string upper = to_upper_ascii(plain);
    // "CREATE TABLE " is 13 characters long, so the name starts at 13.
    std::size_t start = 13;
    // With IF NOT EXISTS the name starts after EXISTS and one space. In "CREATE TABLE IF NOT
    // EXISTS t" EXISTS stands at 20, which gives 27. The search uses the upper-cased copy, whose
    // positions are also used on `plain`.
    if (contains(upper, "IF NOT EXISTS")) start = upper.find("EXISTS") + 7;
    if (start < plain.size()) {
        const std::string_view rest = std::string_view(plain).substr(start);
        // The name ends at white space or '(', so "t(a INT)" and "t (a INT)" both give "t".
        const std::string_view name = trim(rest.substr(0, name_end(rest, 0)));
        // Stored in lower case, so a lookup in this set has to use the lower-cased name.
        engine.immutable_tables.insert(to_lower_ascii(name));
    }
    return result;
}

// There are no temporary tables: CREATE TEMP[ORARY] TABLE makes an ordinary table.
template <std::size_t PrefixLength>
QueryResult create_temporary_table(Engine& engine, const Statement& s) {
    // PrefixLength is the length of the words replaced: 22 for CREATE TEMPORARY TABLE, 17 for
    // CREATE TEMP TABLE. The space after them stays in the rest, so none is added. A new spelling
    // needs its own length in the dispatch table.
    const std::string plain = "CREATE TABLE" + std::string(s.text.substr(PrefixLength));
    // Goes through the same choice as CREATE TABLE, so CREATE TEMP TABLE t AS SELECT 1 is built
    // from its query.
    return create_table_or_table_as_select(engine, plain);
}

QueryResult create_table_statement(Engine& engine, const Statement& s) {
    return create_table_or_table_as_select(engine, s.text);
}

QueryResult force_row_level_security(Engine& engine, const Statement& s) {
    // Word 2, counted from 0, is the name in ALTER TABLE t FORCE ROW LEVEL SECURITY. Its row
    // stands before "alter table" in the dispatch table, which would otherwise take the statement.
    const std::string table = to_lower_ascii(nth_word(s.text, 2));
    engine.rls_enabled_tables.insert(table);
    return QueryResult::command("ROW LEVEL SECURITY forced on '" + table + "'");
}

QueryResult disable_row_level_security(Engine& engine, const Statement& s) {
    const std::string table = to_lower_ascii(nth_word(s.text, 2));
    // Takes out the name force_row_level_security puts in, lower-cased the same way so that the
    // two meet. Erasing a name that is not in the set changes nothing, and the answer is the same.
    engine.rls_enabled_tables.erase(table);
    return QueryResult::command("ROW LEVEL SECURITY disabled on '" + table + "'");
}

QueryResult audit_statement(Engine& engine, const Statement& s) {
    // The position is found in s.keys but cuts s.text, so the two must match byte for byte in
    // length. In "AUDIT SELECT ON Orders" it is 12, and the object is read from 16.
    const std::size_t on = s.keys.find(" ON ");
    // Without an ON clause there is no object to mark; the statement is answered and nothing is
    // recorded.
    if (on == std::string_view::npos) return QueryResult::command("AUDIT");
    const std::string object = to_lower_ascii(tidy_statement(s.text.substr(on + 4)));
    // NOAUDIT does not start with AUDIT, so it falls to the branch that removes the mark. The
    // marks share a set with the immutable tables, and the "__audit__" prefix keeps them apart:
    // auditing Orders adds "__audit__orders", not "orders".
    if (starts_with(s.keys, "AUDIT")) {
        engine.immutable_tables.insert("__audit__" + object);
    } else {
        engine.immutable_tables.erase("__audit__" + object);
    }
    return QueryResult::command("AUDIT");
}

QueryResult drop_foreign_table(Engine& engine, const Statement& s) {
    // DROP FOREIGN TABLE t is handed on as DROP TABLE t; whatever else the statement says stays as
    // written.
    return drop_table(engine, replace_first_words(s.text, "FOREIGN TABLE", "TABLE"));
}

// The table is an ordinary one; its CREATE TABLE runs (and is logged) as a statement of its own.
QueryResult create_encrypted_table(Engine& engine, const Statement& s) {
    // 23 is the length of "CREATE ENCRYPTED TABLE " with its last space, so the new prefix brings
    // its own space, unlike in create_temporary_table.
    return execute_sql(engine, "CREATE TABLE " + std::string(s.text.substr(23)));
}

QueryResult values_statement(Engine& engine, const Statement& s) {
    return execute_values_query(engine, s.text);
}

// The kind of routine is a template argument because a dispatch row holds a handler taking only
// the engine and the statement. Each instantiation fits that form and passes its flag on to
// create_routine.
template <bool IsFunction>
QueryResult create_routine_statement(Engine& engine, const Statement& s) {
    return create_routine(engine, s.text, IsFunction);
}

// Built like create_routine_statement: true stands for a function, false for a procedure.
template <bool IsFunction>
QueryResult drop_routine_statement(Engine& engine, const Statement& s) {
    return drop_routine(engine, s.text, IsFunction);
}

bool copy_to_recogniser(const Engine& /*engine*/, const Statement& s) {
    // A COPY of a query can hold both words, as in COPY (SELECT a FROM t) TO STDOUT, and would
    // match copy_from_recogniser too. The "copy to" row must therefore stay before "copy from".
    return starts_with(s.keys, "COPY ") && contains(s.keys, " TO ");
}

bool copy_from_recogniser(const Engine& /*engine*/, const Statement& s) {
    return starts_with(s.keys, "COPY ") && contains(s.keys, " FROM ");
}

bool cluster_recogniser(const Engine& /*engine*/, const Statement& s) {
    // Takes the bare word or the word and a space, so that a longer word beginning with CLUSTER is
    // not taken for it.
    return s.keys == "CLUSTER" || starts_with(s.keys, "CLUSTER ");
}

// First match wins. Where prefixes overlap the longer comes first (PACKAGE BODY before
// PACKAGE); the "contains" rows of row-level security take any statement that reaches them.
constexpr DispatchRow kDdlDmlTable[] = {
    {"create immutable table", starts_any<"CREATE IMMUTABLE TABLE">, create_immutable_table},
    {"create temporary table", starts_any<"CREATE TEMPORARY TABLE">, create_temporary_table<22>},
    {"create temp table", starts_any<"CREATE TEMP TABLE">, create_temporary_table<17>},
    {"create table", starts_any<"CREATE TABLE">, create_table_statement},
    {"create view", starts_any<"CREATE VIEW", "CREATE OR REPLACE VIEW">, with_text<create_view>},
    {"drop view", starts_any<"DROP VIEW">, with_text<drop_view>},
    {"create materialized view", starts_any<"CREATE MATERIALIZED VIEW">,
     with_text<create_materialized_view>},
    {"refresh materialized view", starts_any<"REFRESH MATERIALIZED VIEW">,
     with_text<refresh_materialized_view>},
    {"drop materialized view", starts_any<"DROP MATERIALIZED VIEW">,
     with_text<drop_materialized_view>},
    {"create index", starts_any<"CREATE INDEX", "CREATE UNIQUE INDEX", "CREATE BITMAP INDEX">,
     with_text<create_index>},
    {"drop index", starts_any<"DROP INDEX">, with_text<drop_index>},
    {"create trigger", starts_any<"CREATE TRIGGER">, with_text<create_trigger>},
    {"drop trigger", starts_any<"DROP TRIGGER">, with_text<drop_trigger>},
    {"create sequence", starts_any<"CREATE SEQUENCE">, with_text<create_sequence>},
    {"drop sequence", starts_any<"DROP SEQUENCE">, with_text<drop_sequence>},
    {"alter sequence", starts_any<"ALTER SEQUENCE">, with_text<alter_sequence>},
    {"create procedure", starts_any<"CREATE PROCEDURE", "CREATE OR REPLACE PROCEDURE">,
     create_routine_statement<false>},
    {"create function", starts_any<"CREATE FUNCTION", "CREATE OR REPLACE FUNCTION">,
     create_routine_statement<true>},
    {"drop procedure", starts_any<"DROP PROCEDURE">, drop_routine_statement<false>},
    {"drop function", starts_any<"DROP FUNCTION">, drop_routine_statement<true>},
    {"call", starts_any<"CALL ">, with_text<parse_call>},
    {"create package body", starts_any<"CREATE PACKAGE BODY", "CREATE OR REPLACE PACKAGE BODY">,
     with_text<create_package_body>},
    {"create package", starts_any<"CREATE PACKAGE", "CREATE OR REPLACE PACKAGE">,
     with_text<create_package>},
    {"drop package", starts_any<"DROP PACKAGE">, with_text<drop_package>},
    {"create compound trigger", starts_any<"CREATE COMPOUND TRIGGER">,
     with_text<create_compound_trigger>},
    {"create type", starts_any<"CREATE TYPE", "CREATE OR REPLACE TYPE">, with_text<create_type>},
    {"drop type", starts_any<"DROP TYPE">, with_text<drop_type>},
    {"drop table", starts_any<"DROP TABLE">, with_text<drop_table>},
    {"enable row level security", contains_any<"ENABLE ROW LEVEL SECURITY">,
     with_text<enable_row_level_security>},
    {"force row level security", contains_any<"FORCE ROW LEVEL SECURITY">,
     force_row_level_security},
    {"disable row level security", contains_any<"DISABLE ROW LEVEL SECURITY">,
     disable_row_level_security},
    {"create policy", starts_any<"CREATE POLICY">, with_text<create_policy>},
    {"drop policy", starts_any<"DROP POLICY">, with_text<drop_policy>},
    {"alter table", starts_any<"ALTER TABLE">, with_text<alter_table>},
    {"truncate", starts_any<"TRUNCATE">, with_text<truncate_table>},
    {"vacuum", starts_any<"VACUUM">, with_text<vacuum_tables>},
    {"analyze", starts_any<"ANALYZE">, answer_tag<"ANALYZE">},
    {"copy to", copy_to_recogniser, with_text<copy_to>},
    {"copy from", copy_from_recogniser, with_text<copy_from>},
    {"insert", starts_any<"INSERT">, with_text<insert_via_view>},
    {"update", starts_any<"UPDATE">, with_text<update_via_view>},
    {"delete", starts_any<"DELETE">, with_text<delete_via_view>},
    {"merge", starts_any<"MERGE ">, with_text<exec_merge>},
    {"flashback", starts_any<"FLASHBACK ">, with_text<flashback_table_to_timestamp>},
    {"drop property graph", starts_any<"DROP PROPERTY GRAPH">, with_text<drop_property_graph>},
    {"edition", starts_any<"CREATE EDITION", "DROP EDITION">, with_text<edition_statement>},
    {"audit", starts_any<"AUDIT ", "NOAUDIT ">, audit_statement},
    {"drop foreign table", starts_any<"DROP FOREIGN TABLE">, drop_foreign_table},
    {"drop server", starts_any<"DROP SERVER">, answer_tag<"DROP SERVER">},
    {"values", starts_any<"VALUES ", "VALUES(">, values_statement},
    {"reindex", starts_any<"REINDEX ">, answer_tag<"REINDEX">},
    // Readers read the last committed state and writers go one at a time, so a table lock
    // (pg_dump takes ACCESS SHARE on each table it dumps) has nothing left to hold off.
    {"lock table", starts_any<"LOCK TABLE ", "LOCK ">, answer_tag<"LOCK TABLE">},
    {"create rule", starts_any<"CREATE RULE ">, answer_tag<"CREATE RULE">},
    {"drop rule", starts_any<"DROP RULE ">, answer_tag<"DROP RULE">},
    {"cluster", cluster_recogniser, answer_tag<"CLUSTER">},
    {"demote", equals_any<"DEMOTE">, answer_tag<"Cannot demote: single-node mode">},
    {"drop cluster node", starts_any<"ALTER CLUSTER DROP NODE">,
     answer_tag<"Cannot drop node: single-node mode">},
    {"create shard", starts_any<"CREATE SHARD ">,
     answer_tag<"Sharding requires multi-node cluster">},
    {"drop shard", starts_any<"DROP SHARD ">, answer_tag<"Shard not found">},
    {"trigger failover", starts_any<"TRIGGER FAILOVER">,
     answer_tag<"Cannot failover: single-node mode">},
    {"create user mapping", starts_any<"CREATE USER MAPPING">, answer_tag<"CREATE USER MAPPING">},
    {"import foreign schema", starts_any<"IMPORT FOREIGN SCHEMA">,
     answer_tag<"IMPORT FOREIGN SCHEMA">},
    {"create encrypted table", starts_any<"CREATE ENCRYPTED TABLE ">, create_encrypted_table},
};

// The words a PostgreSQL statement may begin with, and the few this system adds.
constexpr std::string_view kLeadingWords[] = {
    "ABORT",    "ALTER",    "ANALYSE",   "ANALYZE",  "AUDIT",    "BEGIN",      "CALL",
    "CHECKPOINT", "CLOSE",  "CLUSTER",   "COMMENT",  "COMMIT",   "COPY",       "CREATE",
    "DEALLOCATE", "DECLARE", "DELETE",   "DISCARD",  "DO",       "DROP",       "END",
    "EXEC",     "EXECUTE",  "EXPLAIN",   "FETCH",    "FLASHBACK", "GRANT",     "IMPORT",
    "INSERT",   "LISTEN",   "LOAD",      "LOCK",     "MERGE",    "MOVE",       "NOAUDIT",
    "NOTIFY",   "OPEN",     "PREPARE",   "PURGE",    "REASSIGN", "REFRESH",    "REINDEX",
    "RELEASE",  "RENAME",   "RESET",     "REVOKE",   "ROLLBACK", "SAVEPOINT",  "SECURITY",
    "SELECT",   "SET",      "SHOW",      "START",    "TABLE",    "TRUNCATE",   "UNLISTEN",
    "UPDATE",   "VACUUM",   "VALUES",    "WITH"};

// The first token of a statement: a word (letters, digits, "_", "$"), or one other character.
std::string_view first_token(std::string_view text) {
    text = trim(text);
    if (text.empty()) return text;
    std::size_t end = 0;
    while (end < text.size() && (is_word_byte(text[end]) || text[end] == '$')) ++end;
    // At least one character is taken, so a statement that starts with punctuation still yields a
    // token to quote: "(SELECT 1)" gives "(" and "SELEC * FROM t" gives "SELEC".
    return text.substr(0, std::max<std::size_t>(end, 1));
}

// A statement no group takes: when its first word leads no SQL statement (a typo such as
// SELEC), the syntax error PostgreSQL's parser reports there; otherwise a recognised form that
// is not built.
QueryResult unrecognised_statement(std::string_view text) {
    const std::string_view token = first_token(text);
    // Upper-cased for the comparison only, since the list is in upper case; the error quotes the
    // token as the client wrote it.
    const std::string upper = to_upper_ascii(token);
    // An opening parenthesis may begin a query, so it counts as a leading word although it is not
    // in the list.
    const bool leads_statement =
        upper == "(" || std::find(std::begin(kLeadingWords), std::end(kLeadingWords), upper) !=
                            std::end(kLeadingWords);
    // Empty text has no token to quote and is answered as unsupported as well.
    if (token.empty() || leads_statement) return unsupported_statement(text);
    // "selec 1" is answered with: syntax error at or near "selec", under SQLSTATE 42601.
    return QueryResult::error("syntax error at or near \"" + std::string(token) + "\"", "42601");
}

}  // namespace

// Expects text already in upper case. In "CREATE TABLE T AS SELECT 1" the name spans 13 to 14, "AS
// " starts at 15 and the query at 18, so the answer is true.
bool is_create_table_as_select(std::string_view upper) {
    std::size_t i = 0;
    // The longer form is tested first, because CREATE TABLE matches it too and IF would then be
    // read as the table's name.
    if (starts_with(upper, "CREATE TABLE IF NOT EXISTS")) {
        i = 26;
    } else if (starts_with(upper, "CREATE TABLE")) {
        i = 12;
    } else {
        return false;
    }
    i = skip_white_space(upper, i);
    const std::size_t after_name = name_end(upper, i);
    // No name stands here: the text ended or went straight to '('.
    if (after_name == i) return false;
    i = skip_white_space(upper, after_name);
    // In "CREATE TABLE T (A INT)" a '(' stands here instead, so it is an ordinary definition and
    // goes to create_table.
    if (!starts_with(upper.substr(i), "AS ")) return false;
    i = skip_white_space(upper, i + 3);
    const std::string_view rest = upper.substr(i);
    return starts_with(rest, "SELECT") || starts_with(rest, "(SELECT");
}

// Tells which row would take the text without running it. It searches the same table in the same
// way as dispatch_ddl_dml, so a row added or moved there changes both answers. Text that no row
// takes gives an empty view.
std::string_view ddl_dml_group(const Engine& engine, std::string_view text) {
    // `views` gets its own copy of the text and must stay alive while `statement` is used. The
    // group returned belongs to the static table, so it remains valid after both are gone.
    const StatementViews views{std::string(text)};
    const Statement statement = views.statement();
    const DispatchRow* row = find_dispatch_row(kDdlDmlTable, engine, statement);
    return row == nullptr ? std::string_view() : row->group;
}

QueryResult dispatch_ddl_dml(Engine& engine, const Statement& statement) {
    // Only the first matching row runs, and its result is final: a handler that fails does not
    // pass the statement on to a later row.
    if (const DispatchRow* row = find_dispatch_row(kDdlDmlTable, engine, statement)) {
        return row->handle(engine, statement);
    }
    // Reached only when no row matched; here a misspelt first word is told apart from a statement
    // that is known but not built.
    return unrecognised_statement(statement.text);
}

}  // namespace kivdb

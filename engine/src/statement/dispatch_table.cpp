// The statement dispatch table: every statement group in first-match order.
//
// A statement two groups could take goes to the earlier one, so the order is the behaviour:
// blocks and BEGIN come before the package calls found anywhere in the text (DBMS_LOB.WRITE(
// ...), SHOW MIGRATION before SHOW, and only what no row takes reaches the
// write-ahead stage. Handlers live with their subsystem; rows only name them.
#include "statement/dispatch_table.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "catalog_views/catalog_handlers.h"
#include "compat/compat_handlers.h"
#include "compat/compat_relog.h"
#include "core/keywords.h"
#include "core/text_util.h"
#include "core/transaction_modes.h"
#include "crypto/crypto_handlers.h"
#include "dml/dml_handlers.h"
#include "dml/row_cap.h"
#include "persistence/persistence_handlers.h"
#include "plsql/plsql_handlers.h"
#include "query/query_handlers.h"
#include "schema/schema_handlers.h"
#include "state/engine.h"
#include "statement/ddl_dml_dispatch.h"
#include "statement/kill_session.h"
#include "statement/prepared_statements.h"
#include "statement/query_routing.h"
#include "statement/settings.h"
#include "statement/statement_exit.h"

namespace kivdb {

namespace {

// --- recognisers that need more than one keyword test ---

bool execute_prepared_recogniser(const Engine& /*engine*/, const Statement& s) {
    // EXECUTE IMMEDIATE is dynamic SQL with its own row much further down. This row comes first,
    // so without the exclusion EXECUTE IMMEDIATE 'DROP TABLE t' would be run as a prepared
    // statement called IMMEDIATE.
    return starts_with(s.keys, "EXECUTE ") && !starts_with(s.keys, "EXECUTE IMMEDIATE");
}

// Picks out the ALTER TABLE forms that hide or show a column. The phrase may stand anywhere after
// the opening words, because the table and column names come between them.
bool column_visibility_recogniser(const Engine& /*engine*/, const Statement& s) {
    return starts_with(s.keys, "ALTER TABLE") &&
           (contains(s.keys, "SET INVISIBLE") || contains(s.keys, "SET VISIBLE"));
}

// Takes both halves of the unused-column feature: marking columns with SET UNUSED and removing
// them later with DROP UNUSED COLUMNS. A plain ALTER TABLE t DROP COLUMN c holds neither phrase
// and goes on down the table.
bool unused_columns_recogniser(const Engine& /*engine*/, const Statement& s) {
    return starts_with(s.keys, "ALTER TABLE") &&
           (contains(s.keys, "SET UNUSED") || contains(s.keys, "DROP UNUSED COLUMNS"));
}

// Only the rebuild form belongs to this row. ALTER INDEX without REBUILD is left for the last row,
// which passes it to the DDL and DML dispatch.
bool index_rebuild_recogniser(const Engine& /*engine*/, const Statement& s) {
    return starts_with(s.keys, "ALTER INDEX") && contains(s.keys, "REBUILD");
}

bool recycle_bin_recogniser(const Engine& /*engine*/, const Statement& s) {
    // PURGE RECYCLEBIN is matched as a prefix and may carry more text, while PURGE DBA_RECYCLEBIN
    // must be the whole statement. FLASHBACK TABLE needs TO BEFORE DROP as well, so a flashback to
    // any other target is not taken here.
    return starts_with(s.keys, "PURGE RECYCLEBIN") || s.keys == "PURGE DBA_RECYCLEBIN" ||
           (starts_with(s.keys, "FLASHBACK TABLE") && contains(s.keys, "TO BEFORE DROP"));
}

// Gives is_alter_owner the (engine, statement) signature that a table row calls. The test itself
// needs only the keys.
bool owner_recogniser(const Engine& /*engine*/, const Statement& s) {
    return is_alter_owner(s.keys);
}

// The same kind of adapter for is_sequence_owned_by. Unlike the owner row, the row that uses it
// sends its handler through the write-ahead stage.
bool owned_by_recogniser(const Engine& /*engine*/, const Statement& s) {
    return is_sequence_owned_by(s.keys);
}

bool show_recogniser(const Engine& /*engine*/, const Statement& s) {
    // The ticket rows stand below the general SHOW row, so it has to step aside for them. The
    // prefix SHOW TICKET has no trailing blank and so covers SHOW TICKETS too. SHOW MIGRATION
    // needs no exclusion, since its row comes earlier.
    return starts_with(s.keys, "SHOW ") && !starts_with(s.keys, "SHOW TICKET");
}

bool close_recogniser(const Engine& /*engine*/, const Statement& s) {
    // CLOSE TICKET has its own row further down and would never reach it without this exclusion.
    // The prefix has no trailing blank, so a bare CLOSE is taken here as well.
    return starts_with(s.keys, "CLOSE") && !starts_with(s.keys, "CLOSE TICKET");
}

// DO followed by a dollar-quoted body, $$ or tagged ($body$ ... $body$).
bool do_block_recogniser(const Engine& /*engine*/, const Statement& s) {
    // The blank is part of the prefix, so a longer word that begins with DO is not mistaken for a
    // block.
    if (!starts_with(s.keys, "DO ")) return false;
    // The first test finds an untagged body even when a clause stands before it, as in DO LANGUAGE
    // plpgsql $$ ... $$. The second cuts the three bytes of "DO " and looks for a leading dollar
    // sign, which takes DO $body$ ... $body$.
    return contains(s.text, "$$") || trim(s.text.substr(3)).starts_with('$');
}

bool show_tickets_recogniser(const Engine& /*engine*/, const Statement& s) {
    // Either the whole statement or the word followed by a blank, so that SHOW TICKETSX does not
    // pass for the list. SHOW TICKET 7 fails both tests and goes to the single-ticket row just
    // below.
    return starts_with(s.keys, "SHOW TICKETS ") || s.keys == "SHOW TICKETS";
}

// Gathers the role changes of a cluster in one row. The ALTER forms must open the statement, while
// PROMOTE STANDBY may stand anywhere in it. The cluster node row shares the same handler, which
// therefore has to tell the forms apart itself.
bool promote_recogniser(const Engine& engine, const Statement& s) {
    return starts_any<"ALTER DATABASE SWITCHOVER", "ALTER DATABASE FAILOVER",
                      "ALTER SYSTEM PROMOTE">(engine, s) ||
           mentions<"PROMOTE STANDBY">(engine, s);
}

// Both phrases are needed: ALTER COLUMN alone also fits type and default changes, which must go on
// to the DDL dispatch. The row runs its handler through the write-ahead stage.
bool set_encrypted_recogniser(const Engine& engine, const Statement& s) {
    return mentions<"ALTER COLUMN">(engine, s) && contains(s.keys, "SET ENCRYPTED");
}

// Same shape as the SET ENCRYPTED test. CREATE DNA TABLE is a separate row, so this one takes only
// the change of an existing column.
bool set_dna_recogniser(const Engine& engine, const Statement& s) {
    return mentions<"ALTER COLUMN">(engine, s) && contains(s.keys, "SET DNA");
}

bool wallet_open_recogniser(const Engine& engine, const Statement& s) {
    // Two spellings lead to one handler: the ALTER SYSTEM form must open the statement, and
    // KEYSTORE OPEN may follow other words, as in ADMINISTER KEY MANAGEMENT SET KEYSTORE OPEN.
    return starts_with(s.keys, "ALTER SYSTEM SET WALLET OPEN") ||
           mentions<"KEYSTORE OPEN">(engine, s);
}

bool wallet_close_recogniser(const Engine& engine, const Statement& s) {
    // Mirrors the open test with the same two spellings. The two must stay in step, or a wallet
    // could be opened in a form that has no matching close.
    return starts_with(s.keys, "ALTER SYSTEM SET WALLET CLOSE") ||
           mentions<"KEYSTORE CLOSE">(engine, s);
}

// The second DBMS_LOB group reads an argument list, so it needs "(" and a ")" after it.
template <Keyword K>
bool lob_call_with_arguments(const Engine& engine, const Statement& s) {
    // A mention without an argument list is declined and the search goes on to later rows. The
    // keyword is a template argument, so each call name yields its own function with the signature
    // a row expects.
    return mentions<K>(engine, s) && has_argument_list(s.text);
}

// Borrows the argument-list test of the large-object calls, because this handler also reads its
// table from the parentheses. GATHER_SCHEMA_STATS has a separate row that asks only for the name.
bool gather_table_stats_recogniser(const Engine& engine, const Statement& s) {
    return lob_call_with_arguments<"DBMS_STATS.GATHER_TABLE_STATS">(engine, s);
}

bool open_cursor_recogniser(const Engine& /*engine*/, const Statement& s) {
    // The create ticket row stands higher in the table and already takes OPEN TICKET followed by a
    // blank. The exclusion keeps a bare OPEN TICKET from being read as a cursor named TICKET.
    return starts_with(s.keys, "OPEN ") && !starts_with(s.keys, "OPEN TICKET");
}

bool fetch_into_recogniser(const Engine& /*engine*/, const Statement& s) {
    // FETCH is taken only when it names a target. The blanks around INTO keep a cursor or column
    // name that merely contains those letters from matching.
    return starts_with(s.keys, "FETCH ") && contains(s.keys, " INTO ");
}

// package.member(arguments) of a package in the catalog.
bool package_member_call_recogniser(const Engine& engine, const Statement& s) {
    // Names with these prefixes are left to the rows that know them. Some of those rows, such as
    // DBMS_DATAPUMP and DBMS_AQ, stand below this one, so a catalog package of the same name would
    // otherwise take their calls.
    if (starts_with(s.keys, "DBMS_") || starts_with(s.keys, "UTL_")) return false;
    const std::size_t dot = s.text.find('.');
    // There must be at least one byte on each side of the dot. For pay.run(7) the dot is at 3 and
    // passes; ".run(7)" and "pay." are refused. The last test also keeps dot + 1 inside the text
    // for the search below.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= s.text.size()) return false;
    // Everything before the first dot must be one bare word. In UPDATE hr.emp SET ... a blank
    // comes before the dot, so the statement is not mistaken for a call to a package member.
    for (std::size_t i = 0; i < dot; ++i) {
        // The position was found in text but is used to index keys, so this relies on the two
        // views matching byte for byte up to the dot.
        if (!is_word_byte(s.keys[i])) return false;
    }
    // Only the opening parenthesis is looked for, and only after the dot. A member written without
    // one, as in pay.run, is not taken by this row.
    if (s.text.find('(', dot + 1) == std::string_view::npos) return false;
    // The catalog is asked last, once the text tests have ruled out nearly all other statements.
    // The name is lower-cased first, so PAY.run(7) and pay.run(7) both look up "pay". An unknown
    // package leaves the statement to the later rows.
    return is_package_name(engine, to_lower_ascii(s.text.substr(0, dot)));
}

bool graph_match_recogniser(const Engine& /*engine*/, const Statement& s) {
    // A graph query needs both MATCH at the start and RETURN as a separate word with blanks around
    // it. Without RETURN the statement goes on to the last row.
    return starts_with(s.keys, "MATCH ") && contains(s.keys, " RETURN ");
}

bool inmemory_recogniser(const Engine& /*engine*/, const Statement& s) {
    // The blank stands only before INMEMORY, so the word may end the statement, as in ALTER TABLE
    // t INMEMORY. ALTER TABLE t NO INMEMORY matches too, and the handler has to tell the two
    // apart.
    return starts_with(s.keys, "ALTER TABLE ") && contains(s.keys, " INMEMORY");
}

bool spatial_recogniser(const Engine& engine, const Statement& s) {
    // The function names are looked for anywhere, but a statement that opens with SELECT, WITH or
    // EXPLAIN has already gone to a row near the top. The open parenthesis in each keyword keeps a
    // bare identifier of that name from matching.
    return starts_with(s.keys, "CREATE SPATIAL INDEX") ||
           mentions<"SDO_RELATE(", "SDO_WITHIN_DISTANCE(", "SDO_NN(", "SDO_CONTAINS(",
                    "SDO_FILTER(">(engine, s);
}

// INSERT TRAIN INTO name, or INSERT INTO MODEL name: a row for a table named model
// (INSERT INTO model VALUES / SELECT / (columns)) stays an INSERT.
bool model_insert_recogniser(const Engine& /*engine*/, const Statement& s) {
    if (starts_with(s.keys, "INSERT TRAIN INTO ")) return true;
    // The trailing blank matters: INSERT INTO models ... and INSERT INTO model(a) ... both fail
    // here and stay ordinary inserts.
    if (!starts_with(s.keys, "INSERT INTO MODEL ")) return false;
    // 18 is the length of "INSERT INTO MODEL ", so the rest begins at the word after MODEL. Change
    // the two together.
    const std::string_view next = trim_start(s.keys.substr(18));
    // What follows MODEL decides. INSERT INTO MODEL churn ... leaves CHURN, a name, and is taken.
    // INSERT INTO model (a) VALUES (1) leaves a parenthesis, and INSERT INTO model DEFAULT VALUES
    // leaves DEFAULT, so both remain rows for a table called model. Nothing after MODEL is
    // declined as well.
    return !next.empty() && next.front() != '(' && !starts_with_words(next, "VALUES") &&
           !starts_with_words(next, "SELECT") && !starts_with_words(next, "DEFAULT");
}

// Closes the table. It must belong to the last row, because no row placed after it could ever be
// reached.
bool any_statement(const Engine& /*engine*/, const Statement& /*s*/) { return true; }

// --- transaction words not answered at the entry ---

// The first word of `text`, up to a blank or a comma.
std::string_view leading_word(std::string_view text) {
    text = trim(text);
    // A semicolon ends the word too. If no delimiter is found, find_first_of gives npos and substr
    // keeps the whole text; an empty text gives an empty word.
    return text.substr(0, text.find_first_of(" \t\r\n,;"));
}

// BEGIN [WORK | TRANSACTION] or START TRANSACTION, with its modes, opens a transaction; any
// other BEGIN starts an anonymous block.
QueryResult begin_words(Engine& engine, const Statement& s) {
    // Both the begin row and the start transaction row come here. An empty optional means the
    // words do not open a transaction; otherwise it holds the modes that were written, which may
    // be empty text.
    const std::optional<std::string_view> written = transaction_start_modes(s.keys);
    // The block is given text rather than keys, so its literals and quoted names reach the block
    // handler as they stand in the normalised statement.
    if (!written) return exec_anonymous_block(engine, s.text);
    const std::optional<TransactionModes> modes = parse_transaction_modes(*written);
    // The words do open a transaction, but their modes do not parse. The statement is refused
    // before begin_transaction is called, so no transaction is left open. The message quotes the
    // first word of the modes: for BEGIN FOO BAR it names FOO.
    if (!modes) {
        return QueryResult::error("syntax error at or near \"" +
                                      std::string(leading_word(*written)) + "\"",
                                  "42601");
    }
    QueryResult begun = begin_transaction(engine, *modes);
    // One function opens the transaction for both spellings, so the tag is replaced to echo START
    // TRANSACTION. The test on ok keeps the message of a failed begin from being overwritten by a
    // success tag.
    if (begun.ok && starts_with(s.keys, "START")) begun.message = "START TRANSACTION";
    return begun;
}

// A savepoint statement whose name is T after its first `KeywordLength` bytes.
template <QueryResult (*F)(Engine&, std::string_view), std::size_t KeywordLength>
QueryResult savepoint_words(Engine& engine, const Statement& s) {
    // The length must equal that of the prefix in the same row: "ROLLBACK TO SAVEPOINT " is 22
    // bytes, "ROLLBACK TO " is 12. The longer row must also come first. If the 12-byte row took
    // ROLLBACK TO SAVEPOINT sp1, the name passed on would be "SAVEPOINT sp1" instead of "sp1".
    // With nothing after the keyword, the name is empty.
    return F(engine, trim(s.text.substr(KeywordLength)));
}

// The row cap's own log records exist only in the log: replay runs them, a client cannot.
bool row_cap_record_recogniser(const Engine& engine, const Statement& s) {
    // The replay flag is tested first, so outside replay the row declines whatever the text says,
    // and the statement goes on down the table like any other.
    return engine.replaying_log && is_row_cap_record(s.keys);
}

// So does a sharded table's re-logged record.
bool sharded_table_record_recogniser(const Engine& engine, const Statement& s) {
    // The flag guards this row in the same way as the row cap record. A record kind added to the
    // log needs a similar test if clients must not be able to run it.
    return engine.replaying_log && is_sharded_table_record(s.keys);
}

// --- the statement groups answered inline ---

QueryResult extension_statement(Engine& /*engine*/, const Statement& s) {
    // Nothing is installed or removed; only the command tag is returned. The row lets in just the
    // CREATE and DROP prefixes, so whatever is not CREATE is DROP.
    return QueryResult::command(starts_with(s.keys, "CREATE") ? "CREATE EXTENSION"
                                                              : "DROP EXTENSION");
}

// Serves SET, RESET and DISCARD. SET CONSTRAINTS also begins with SET and is kept away only
// because its row stands directly above this one.
QueryResult session_setting(Engine& engine, const Statement& s) {
    return answer_session_setting(engine, s);
}

QueryResult kill_session(Engine& engine, const Statement& s) {
    // The result is dereferenced without a test. This relies on answer_kill_session giving an
    // answer for every text the row admits, which is one that begins ALTER SYSTEM KILL SESSION.
    // Widening the row's prefix would break that.
    return *answer_kill_session(engine.activity->sessions, s.text);
}

// WITH whose main statement writes goes through the write-ahead stage as one statement.
QueryResult with_statement(Engine& engine, const Statement& s) {
    // A WITH whose main statement only reads runs at once and skips the write-ahead stage. WITH t
    // AS (...) INSERT INTO ... takes the other path.
    if (!is_logged_statement(s.keys)) return execute_with_query(engine, s.text);
    // The query is handed over as a function instead of being run here, so the stage controls when
    // it executes relative to the log.
    return run_logged_statement(engine, s, [](Engine& e, const Statement& statement) {
        return execute_with_query(e, statement.text);
    });
}

// A statement answered by its own handler that also goes through the write-ahead stage.
template <QueryResult (*F)(Engine&, std::string_view)>
QueryResult logged(Engine& engine, const Statement& s) {
    // Passes the adapted handler on without calling it. A row that names with_text directly never
    // enters this stage from the table, so a new statement whose change must be replayed from the
    // log should be wrapped in this adapter.
    return run_logged_statement(engine, s, with_text<F>);
}

// Everything no earlier group took: the write-ahead stage, the DDL and DML dispatch and the
// common exit.
QueryResult modifying_statement(Engine& engine, const Statement& s) {
    // The DDL and DML dispatch walks a second first-match table of its own. Text that no group
    // knows comes this way too, and it is refused there rather than in this table.
    return run_logged_statement(engine, s, dispatch_ddl_dml);
}

// Several neighbours depend on their order because one prefix contains the other: SET CONSTRAINTS
// before SET, CREATE DATABASE LINK before CREATE DATABASE, CREATE USER MAPPING before CREATE USER,
// CREATE MODEL TABLE before CREATE MODEL, RELEASE SAVEPOINT before RELEASE. Put a narrower prefix
// above the wider one. Where the wider row must stay first, as with SHOW and CLOSE, its recogniser
// has to exclude the narrower form. A row that matches anywhere in the text can also take
// statements meant for any row below it.
constexpr DispatchRow kStatementTable[] = {
    // Queries, prepared statements and settings.
    {"explain", starts_any<"EXPLAIN ">, with_text<explain_statement>},
    {"prepare", starts_any<"PREPARE ">, with_text<prepare_statement>},
    {"execute prepared", execute_prepared_recogniser, with_text<execute_prepared>},
    {"with", starts_any<"WITH ">, with_statement},
    {"select", starts_any<"SELECT">, route_select},
    {"parenthesised query", starts_any<"(">, route_parenthesised_query},
    {"set constraints", starts_any<"SET CONSTRAINTS ">, with_text<set_constraints>},
    {"settings", starts_any<"SET ", "RESET ", "DISCARD ">, session_setting},
    // A row-security call is taken whole even when written as a block (BEGIN DBMS_RLS...; END;).
    {"dbms_rls", mentions<"DBMS_RLS.ADD_POLICY", "DBMS_RLS.DROP_POLICY">, with_text<exec_dbms_rls>},
    // Blocks, before the rows that find a package call anywhere in a text (a block holding
    // DBMS_LOB.WRITE(...) is a block); BEGIN alone or with a transaction word opens a transaction.
    {"declare block", starts_any<"DECLARE ", "DECLARE\n", "DECLARE\r">,
     with_text<exec_anonymous_block>},
    {"do block", do_block_recogniser, with_text<exec_do_block>},
    {"begin", starts_any<"BEGIN">, begin_words},
    // Large objects: the calls are found anywhere in the statement.
    {"dbms_lob.createtemporary", mentions<"DBMS_LOB.CREATETEMPORARY">,
     with_text<dbms_lob_createtemporary>},
    {"dbms_lob.freetemporary", mentions<"DBMS_LOB.FREETEMPORARY">,
     with_text<dbms_lob_freetemporary>},
    {"dbms_lob.write", mentions<"DBMS_LOB.WRITE(", "DBMS_LOB.WRITEAPPEND">,
     with_text<dbms_lob_write>},
    {"dbms_lob.read", mentions<"DBMS_LOB.READ(">, with_text<dbms_lob_read>},
    {"dbms_lob.trim", mentions<"DBMS_LOB.TRIM(">, with_text<dbms_lob_trim>},
    {"dbms_lob.erase", mentions<"DBMS_LOB.ERASE(">, with_text<dbms_lob_erase>},
    {"dbms_lob.compare", mentions<"DBMS_LOB.COMPARE(">, with_text<dbms_lob_compare>},
    {"dbms_lob.copy", mentions<"DBMS_LOB.COPY(">, with_text<dbms_lob_copy>},
    // Column visibility, unused columns and index rebuild.
    {"column visibility", column_visibility_recogniser, with_text<alter_column_visibility>},
    {"unused columns", unused_columns_recogniser, with_text<alter_table_unused_columns>},
    {"index rebuild", index_rebuild_recogniser, with_text<alter_index_rebuild>},
    // Ownership and descriptions, which dumps write for every object. OWNER TO changes nothing
    // to log; OWNED BY and COMMENT ON are kept and logged.
    {"owner to", owner_recogniser, with_text<alter_owner>},
    {"owned by", owned_by_recogniser, logged<alter_sequence_owned_by>},
    {"comment on", starts_any<"COMMENT ON ">, logged<comment_on>},
    // Administrative packages and statements.
    {"database link",
     starts_any<"CREATE DATABASE LINK", "CREATE PUBLIC DATABASE LINK", "DROP DATABASE LINK",
                "DROP PUBLIC DATABASE LINK">,
     with_text<database_link_statement>},
    {"materialized view log",
     starts_any<"CREATE MATERIALIZED VIEW LOG", "DROP MATERIALIZED VIEW LOG">,
     with_text<materialized_view_log_statement>},
    {"recycle bin", recycle_bin_recogniser, with_text<recycle_bin_statement>},
    {"dbms_redact", mentions<"DBMS_REDACT.ADD_POLICY", "DBMS_REDACT.DROP_POLICY">,
     with_text<exec_dbms_redact>},
    {"audit policy",
     starts_any<"CREATE AUDIT POLICY", "AUDIT POLICY", "NOAUDIT POLICY", "DROP AUDIT POLICY">,
     with_text<audit_policy_statement>},
    {"dbms_macadm", mentions<"DBMS_MACADM.CREATE_REALM", "DBMS_MACADM.DELETE_REALM">,
     with_text<exec_dbms_macadm>},
    {"create pluggable database", starts_any<"CREATE PLUGGABLE DATABASE">,
     with_text<create_pluggable_database>},
    {"alter pluggable database", starts_any<"ALTER PLUGGABLE DATABASE">,
     with_text<alter_pluggable_database>},
    {"drop pluggable database", starts_any<"DROP PLUGGABLE DATABASE">,
     with_text<drop_pluggable_database>},
    {"set container", starts_any<"ALTER SESSION SET CONTAINER">,
     with_text<alter_session_set_container>},
    {"ords", mentions<"ORDS.ENABLE_SCHEMA", "ORDS.ENABLE_OBJECT">, with_text<exec_ords>},
    {"soda",
     mentions<"SODA.CREATE_COLLECTION", "SODA.INSERT_ONE", "SODA.FIND_ONE", "SODA.DROP_COLLECTION">,
     with_text<exec_soda>},
    // Output, locks and SHOW.
    {"dbms_output.put_line", starts_any<"DBMS_OUTPUT.PUT_LINE", "CALL DBMS_OUTPUT">,
     with_text<dbms_output_put_line>},
    {"dbms_lock.request", starts_any<"DBMS_LOCK.REQUEST(", "CALL DBMS_LOCK.REQUEST">,
     with_text<dbms_lock_request>},
    {"dbms_lock.release", starts_any<"DBMS_LOCK.RELEASE(", "CALL DBMS_LOCK.RELEASE">,
     with_text<dbms_lock_release>},
    {"dbms_lock.sleep", starts_any<"DBMS_LOCK.SLEEP(", "CALL DBMS_LOCK.SLEEP">,
     with_text<dbms_lock_sleep>},
    {"show migration", equals_any<"SHOW MIGRATION", "SHOW MIGRATION_ENABLED">,
     with_text<show_migration_enabled>},
    {"show", show_recogniser, with_upper<execute_show>},
    {"verify kivpound", starts_any<"VERIFY KIVPOUND">, with_engine<verify_archive_chain>},
    {"row cap record", row_cap_record_recogniser, with_text<replay_row_cap_record>},
    {"sharded table record", sharded_table_record_recogniser,
     with_text<replay_sharded_table_record>},
    {"deallocate", starts_any<"DEALLOCATE">, with_text<deallocate_prepared>},
    // Cursors, notifications and blocks.
    {"close", close_recogniser, with_text<close_statement>},
    {"unlisten", starts_any<"UNLISTEN">, with_text<unlisten_statement>},
    {"listen", starts_any<"LISTEN ">, with_text<listen_statement>},
    {"notify", starts_any<"NOTIFY ">, with_text<notify_statement>},
    // Transaction words, databases, users and privileges.
    {"start transaction", starts_any<"START TRANSACTION">, begin_words},
    {"commit", equals_any<"END", "COMMIT">, with_engine<commit_transaction>},
    {"rollback", equals_any<"ABORT", "ROLLBACK">, with_engine<rollback_transaction>},
    {"rollback to savepoint", starts_any<"ROLLBACK TO SAVEPOINT ">,
     savepoint_words<rollback_to_savepoint, 22>},
    {"rollback to", starts_any<"ROLLBACK TO ">, savepoint_words<rollback_to_savepoint, 12>},
    {"savepoint", starts_any<"SAVEPOINT ">, savepoint_words<create_savepoint, 10>},
    {"release savepoint", starts_any<"RELEASE SAVEPOINT ">, savepoint_words<release_savepoint, 18>},
    {"release", starts_any<"RELEASE ">, savepoint_words<release_savepoint, 8>},
    {"create database", starts_any<"CREATE DATABASE ">, with_text<create_database_statement>},
    {"drop database", starts_any<"DROP DATABASE ">, with_text<drop_database_statement>},
    {"use", starts_any<"USE ">, with_text<use_database_statement>},
    {"list databases", equals_any<"\\L">, with_engine<list_databases>},
    {"create user mapping", starts_any<"CREATE USER MAPPING ">, with_text<create_user_mapping>},
    {"create user", starts_any<"CREATE USER ", "CREATE ROLE ">, with_text<create_user>},
    {"drop user", starts_any<"DROP USER ", "DROP ROLE ">, with_text<drop_user>},
    {"alter user", starts_any<"ALTER USER ", "ALTER ROLE ">, with_text<alter_user>},
    {"grant", starts_any<"GRANT ">, with_text<grant_privilege>},
    {"revoke", starts_any<"REVOKE ">, with_text<revoke_privilege>},
    {"list users", equals_any<"\\DU">, with_engine<list_users>},
    // Tickets, indexes, restore points, snapshots, XA, models, backup, foreign data, schemas.
    {"create ticket", starts_any<"CREATE TICKET ", "OPEN TICKET ">, with_text<create_ticket>},
    {"update ticket", starts_any<"UPDATE TICKET ">, with_text<update_ticket>},
    {"close ticket", starts_any<"CLOSE TICKET ">, with_text<close_ticket>},
    {"show tickets", show_tickets_recogniser, with_upper<show_tickets>},
    {"show ticket", starts_any<"SHOW TICKET ">, with_text<show_ticket>},
    {"create fulltext index", starts_any<"CREATE FULLTEXT INDEX ">,
     with_text<create_fulltext_index>},
    {"create restore point", starts_any<"CREATE RESTORE POINT ">, with_text<create_restore_point>},
    {"drop restore point", starts_any<"DROP RESTORE POINT ">, with_text<drop_restore_point>},
    {"workload snapshot", mentions<"DBMS_WORKLOAD_REPOSITORY.CREATE_SNAPSHOT">,
     with_text<create_workload_snapshot>},
    {"xa start", starts_any<"XA START ", "XA BEGIN ">, with_text<xa_start>},
    {"xa end", starts_any<"XA END ">, with_text<xa_end>},
    {"xa prepare", starts_any<"XA PREPARE ">, with_text<xa_prepare>},
    {"xa commit", starts_any<"XA COMMIT ">, with_text<xa_commit>},
    {"xa rollback", starts_any<"XA ROLLBACK ">, with_text<xa_rollback>},
    {"xa recover", equals_any<"XA RECOVER">, with_text<xa_recover>},
    {"create vector index", starts_any<"CREATE VECTOR INDEX ">, with_text<create_vector_index>},
    {"drop vector index", starts_any<"DROP VECTOR INDEX ">, with_text<drop_vector_index>},
    {"create model table", starts_any<"CREATE MODEL TABLE ">, with_text<create_model_table>},
    {"create model", starts_any<"CREATE MODEL ">, with_text<create_model>},
    {"insert train", model_insert_recogniser, with_text<model_table_insert>},
    {"rollback model", starts_any<"ROLLBACK MODEL ">, with_text<rollback_model>},
    {"train model", starts_any<"TRAIN MODEL ">, with_text<train_model>},
    {"store model", starts_any<"STORE MODEL ">, with_text<store_model>},
    {"load model", starts_any<"LOAD MODEL ">, with_text<load_model>},
    {"drop model", starts_any<"DROP MODEL ">, with_text<drop_model>},
    {"export model", starts_any<"EXPORT MODEL ">, with_text<export_model>},
    {"alter model", starts_any<"ALTER MODEL ">, with_text<alter_model>},
    {"confirm fraud", starts_any<"CONFIRM FRAUD ">, with_text<confirm_fraud>},
    {"confirm legitimate", starts_any<"CONFIRM LEGITIMATE ">, with_text<confirm_legitimate>},
    {"verify contravention", starts_any<"VERIFY CONTRAVENTION ">, with_text<verify_contravention>},
    {"verify audit chain", starts_any<"VERIFY AUDIT CHAIN">, with_engine<verify_audit_chain>},
    {"backup database", starts_any<"BACKUP DATABASE">, with_text<backup_database>},
    {"restore database", starts_any<"RESTORE DATABASE">, with_text<restore_database>},
    {"extension", starts_any<"CREATE EXTENSION ", "DROP EXTENSION ">, extension_statement},
    {"create server", starts_any<"CREATE SERVER ">, with_text<create_server>},
    {"create foreign table", starts_any<"CREATE FOREIGN TABLE ">, with_text<create_foreign_table>},
    {"import foreign schema", starts_any<"IMPORT FOREIGN SCHEMA ">,
     with_text<import_foreign_schema>},
    {"create publication", starts_any<"CREATE PUBLICATION ">, with_text<create_publication>},
    {"drop publication", starts_any<"DROP PUBLICATION ">, with_text<drop_publication>},
    {"create subscription", starts_any<"CREATE SUBSCRIPTION ">, with_text<create_subscription>},
    {"drop subscription", starts_any<"DROP SUBSCRIPTION ">, with_text<drop_subscription>},
    {"alter publication", starts_any<"ALTER SUBSCRIPTION ", "ALTER PUBLICATION ">,
     with_text<alter_publication_or_subscription>},
    {"create schema", starts_any<"CREATE SCHEMA ">, with_text<create_schema>},
    {"drop schema", starts_any<"DROP SCHEMA ">, with_text<drop_schema>},
    {"create tablespace", starts_any<"CREATE TABLESPACE ">, with_text<create_tablespace>},
    {"drop tablespace", starts_any<"DROP TABLESPACE ">, with_text<drop_tablespace>},
    {"alter tablespace", starts_any<"ALTER TABLESPACE ">, with_text<alter_tablespace>},
    // High availability and cluster.
    {"cluster role", promote_recogniser, with_text<cluster_role_statement>},
    {"cluster node", starts_any<"ALTER CLUSTER ADD NODE", "ALTER CLUSTER REMOVE NODE">,
     with_text<cluster_role_statement>},
    {"escalate anomaly", starts_any<"ADMIN ESCALATE ANOMALY">, with_text<escalate_anomaly>},
    // Encryption and column protection.
    {"rotate encryption key", mentions<"ROTATE ENCRYPTION KEY", "ADMIN ROTATE KEY">,
     with_text<rotate_encryption_key>},
    {"set encrypted", set_encrypted_recogniser, logged<set_column_encrypted>},
    {"create dna table", starts_any<"CREATE DNA TABLE ">, logged<create_dna_table>},
    {"set dna", set_dna_recogniser, logged<set_column_dna>},
    // Scheduled jobs and file output.
    {"create scheduled job", starts_any<"CREATE SCHEDULED JOB ">, with_text<create_scheduled_job>},
    {"alter scheduled job", starts_any<"ALTER SCHEDULED JOB ">, with_text<alter_scheduled_job>},
    {"run scheduled job", starts_any<"RUN SCHEDULED JOB ">, with_text<run_scheduled_job>},
    {"drop scheduled job", starts_any<"DROP SCHEDULED JOB ">, with_text<drop_scheduled_job>},
    {"dbms_scheduler.create_job", mentions<"DBMS_SCHEDULER.CREATE_JOB">,
     with_text<dbms_scheduler_create_job>},
    {"dbms_scheduler.drop_job", mentions<"DBMS_SCHEDULER.DROP_JOB">,
     with_text<dbms_scheduler_drop_job>},
    {"utl_file.fopen", mentions<"UTL_FILE.FOPEN">, with_text<utl_file_fopen>},
    {"utl_file.put_line", mentions<"UTL_FILE.PUT_LINE">, with_text<utl_file_put_line>},
    {"utl_file.fclose", mentions<"UTL_FILE.FCLOSE">, with_text<utl_file_fclose>},
    // Large-object functions answered from their arguments.
    {"dbms_lob.instr", lob_call_with_arguments<"DBMS_LOB.INSTR">, with_text<dbms_lob_instr>},
    {"dbms_lob.append", lob_call_with_arguments<"DBMS_LOB.APPEND">, with_text<dbms_lob_append>},
    {"dbms_lob.getlength", lob_call_with_arguments<"DBMS_LOB.GETLENGTH">,
     with_text<dbms_lob_getlength>},
    {"dbms_lob.substr", lob_call_with_arguments<"DBMS_LOB.SUBSTR">, with_text<dbms_lob_substr>},
    // Statistics, cursors, dynamic SQL and package members.
    {"analyze table", starts_any<"ANALYZE TABLE ">, with_text<analyze_table>},
    {"analyze", equals_any<"ANALYZE">, with_text<analyze_table>},
    {"gather table stats", gather_table_stats_recogniser, with_text<gather_table_stats>},
    {"gather schema stats", mentions<"DBMS_STATS.GATHER_SCHEMA_STATS">,
     with_text<gather_schema_stats>},
    {"open cursor", open_cursor_recogniser, with_text<open_cursor_for>},
    {"fetch into", fetch_into_recogniser, with_text<fetch_cursor_into>},
    {"execute immediate", starts_any<"EXECUTE IMMEDIATE">, with_text<exec_execute_immediate>},
    {"dbms_sql",
     mentions<"DBMS_SQL.OPEN_CURSOR", "DBMS_SQL.PARSE", "DBMS_SQL.EXECUTE", "DBMS_SQL.CLOSE_CURSOR",
              "DBMS_SQL.DEFINE_COLUMN", "DBMS_SQL.BIND_VARIABLE", "DBMS_SQL.FETCH_ROWS",
              "DBMS_SQL.COLUMN_VALUE">,
     with_text<exec_dbms_sql>},
    {"package member call", package_member_call_recogniser, with_text<call_package_member>},
    // Other feature packages.
    {"dbms_datapump", mentions<"DBMS_DATAPUMP.">, with_text<exec_datapump>},
    {"spatial", spatial_recogniser, with_text<spatial_statement>},
    {"create property graph",
     starts_any<"CREATE PROPERTY GRAPH", "CREATE OR REPLACE PROPERTY GRAPH">,
     with_text<create_property_graph>},
    {"graph match", graph_match_recogniser, with_text<graph_match_query>},
    {"dbms_aq", mentions<"DBMS_AQ.", "DBMS_AQADM.">, with_text<exec_aq>},
    {"inmemory", inmemory_recogniser, with_text<alter_table_inmemory>},
    {"edition", starts_any<"CREATE EDITION ", "DROP EDITION ", "ALTER SESSION SET EDITION">,
     with_text<edition_statement>},
    {"dbms_resource_manager", mentions<"DBMS_RESOURCE_MANAGER.">, with_text<exec_resource_manager>},
    {"replication package", mentions<"DBMS_GOLDENGATE", "DBMS_KIVGATE">,
     with_text<exec_replication_package>},
    {"create sharded table", starts_any<"CREATE SHARDED TABLE">, with_text<create_sharded_table>},
    {"kill session", starts_any<"ALTER SYSTEM KILL SESSION">, kill_session},
    {"shard admin", starts_any<"ALTER SYSTEM ADD SHARD", "ALTER SYSTEM REMOVE SHARD">,
     with_text<shard_admin>},
    {"application continuity", mentions<"APPLICATION CONTINUITY", "APPLICATION_CONTINUITY">,
     with_text<application_continuity>},
    {"diskgroup", starts_any<"CREATE DISKGROUP", "DROP DISKGROUP", "ALTER DISKGROUP">,
     with_text<diskgroup_statement>},
    // Wallet, migration switch and key management.
    {"wallet open", wallet_open_recogniser, with_text<open_wallet_statement>},
    {"wallet close", wallet_close_recogniser, with_text<close_wallet_statement>},
    {"migration switch", starts_any<"ALTER SYSTEM SET MIGRATION_ENABLED">,
     with_text<alter_system_migration_enabled>},
    {"key management", mentions<"KEY ROTATION", "SET KEY IDENTIFIED BY">,
     with_text<key_management>},
    // Everything else may change data: logged ahead, dispatched, closed in one exit.
    {"modifying statement", any_statement, modifying_statement},
};

}  // namespace

// The span points at a constant with static storage, so callers may keep it for the life of the
// program.
std::span<const DispatchRow> statement_dispatch_table() { return kStatementTable; }

// Names the row that would take a text without running its handler, using the same search and the
// same recognisers, so the answer follows every change to the table.
std::string_view statement_group(const Engine& engine, std::string_view text) {
    // The text is copied into a named local that stays alive through the lookup, because the
    // Statement is made from it.
    const StatementViews views{std::string(text)};
    const Statement statement = views.statement();
    // The engine matters to the result as well as the text. The log record rows match only during
    // replay, and pay.run(7) is a package member call only while the catalog has a package pay.
    const DispatchRow* row = find_dispatch_row(kStatementTable, engine, statement);
    // While any_statement closes the table a row is always found, so the empty name would appear
    // only if the last row could decline. The group returned refers to the table's own literal,
    // not to the local copy, and stays valid after the return.
    return row == nullptr ? std::string_view() : row->group;
}

}  // namespace kivdb

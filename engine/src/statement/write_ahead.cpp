// The write-ahead stage: the logged-statement prefixes, the log record and the undo capture.
#include "statement/write_ahead.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/keywords.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "query/with_parse.h"
#include "state/engine.h"
#include "state/routine_watch.h"
#include "state/session_control_of.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

// Leading words of the statements whose text goes to the log before they run. Only "CALL "
// carries its blank; the others match longer words too ("UPDATES" is logged).
constexpr std::string_view kWriteAheadPrefixes[] = {
    // tables
    "CREATE TABLE", "CREATE TEMPORARY TABLE", "CREATE TEMP TABLE", "DROP TABLE", "ALTER TABLE",
    "TRUNCATE", "CREATE DNA TABLE", "CREATE IMMUTABLE TABLE",
    // views and materialized views
    "CREATE VIEW", "CREATE OR REPLACE VIEW", "DROP VIEW", "CREATE MATERIALIZED",
    "DROP MATERIALIZED", "REFRESH MATERIALIZED",
    // triggers, sequences, indexes
    "CREATE TRIGGER", "DROP TRIGGER", "CREATE COMPOUND TRIGGER", "CREATE SEQUENCE", "DROP SEQUENCE",
    "ALTER SEQUENCE", "CREATE INDEX", "CREATE UNIQUE INDEX", "CREATE BITMAP INDEX", "DROP INDEX",
    // routines, packages and types
    "CREATE FUNCTION", "CREATE OR REPLACE FUNCTION", "CREATE PROCEDURE",
    "CREATE OR REPLACE PROCEDURE", "DROP FUNCTION", "DROP PROCEDURE", "CALL ", "CREATE PACKAGE",
    "CREATE OR REPLACE PACKAGE", "DROP PACKAGE", "CREATE TYPE", "CREATE OR REPLACE TYPE",
    "DROP TYPE",
    // row-level security policies
    "CREATE POLICY", "DROP POLICY",
    // editions and property graphs (their usual forms are answered earlier)
    "CREATE EDITION", "DROP EDITION", "DROP PROPERTY GRAPH",
    // descriptions
    "COMMENT ON",
    // rows
    "INSERT", "UPDATE", "DELETE", "MERGE"};

// Whether the record about to be logged will be the one that repeats the statement's sequence
// calls on replay. Inside a transaction its end logs the positions; an enclosing record
// repeats them itself.
bool owns_sequence_calls(const Engine& engine) {
    return engine.statement_log != nullptr && !engine.sequences.empty() &&
           !engine.transaction.in_transaction &&
           !engine.statement().nesting.covered_by_enclosing_record();
}

// The words PostgreSQL names a write by, taken from its normal-form text: CREATE, DROP and
// ALTER with their object (past OR REPLACE, UNIQUE and TEMP[ORARY]), TRUNCATE TABLE, COMMENT,
// and the verb of any other statement.
std::string command_name(std::string_view text) {
    std::vector<std::string> words;
    std::string_view rest = trim(text);
    while (words.size() < 4 && !rest.empty()) {
        const std::size_t end = rest.find_first_of(" \t\r\n(;");
        words.push_back(to_upper_ascii(rest.substr(0, end)));
        if (end == std::string_view::npos) break;
        rest = trim(rest.substr(end));
    }
    if (words.empty()) return {};
    const std::string& verb = words.front();
    if (verb == "TRUNCATE") return "TRUNCATE TABLE";
    if (verb != "CREATE" && verb != "DROP" && verb != "ALTER") return verb;
    for (std::size_t i = 1; i < words.size(); ++i) {
        static constexpr std::string_view kSkipped[] = {"OR", "REPLACE", "UNIQUE", "TEMP",
                                                        "TEMPORARY"};
        if (std::find(std::begin(kSkipped), std::end(kSkipped), words[i]) != std::end(kSkipped)) {
            continue;
        }
        return verb + " " + words[i];
    }
    return verb;
}

}  // namespace

bool is_logged_statement(std::string_view upper) {
    // WITH ... INSERT / UPDATE / DELETE is logged whole: replaying the write alone would
    // lose the CTEs it reads.
    if (starts_with(upper, "WITH")) return with_statement_writes(upper);
    for (std::string_view prefix : kWriteAheadPrefixes) {
        if (starts_with(upper, prefix)) return true;
    }
    return false;
}

namespace {

std::variant<WriteAhead, QueryResult> log_statement(Engine& engine, std::string_view logged_text,
                                                    std::optional<std::string_view> upper) {
    if (statement_read_only(engine)) {
        return QueryResult::error(
            "cannot execute " + command_name(logged_text) + " in a read-only transaction", "25006");
    }
    WriteAhead stage;
    stage.logged = true;
    if (owns_sequence_calls(engine)) stage.sequences_at_start = engine.sequences;
    const bool own_record = engine.statement_log != nullptr &&
                            !engine.statement().nesting.covered_by_enclosing_record();
    const Status logged = record_statement(engine, logged_text, /*queue_in_transaction=*/true);
    if (!logged.ok()) {
        return QueryResult::error("WAL write failed: " + logged.error() +
                                  " — mutation aborted for data safety");
    }
    if (own_record) {
        stage.effects = watch_statement(engine, logged_text, upper);
        // A routine the CALL runs may end transactions inside it: its record then gives way to
        // theirs, which start from here.
        if (!engine.transaction.in_transaction && engine.statement().nesting.depth() == 1 &&
            starts_with_words(logged_text, "CALL")) {
            watch_routine(stage.effects->baseline);
        }
    }
    return stage;
}

}  // namespace

std::variant<WriteAhead, QueryResult> run_write_ahead_stage(Engine& engine,
                                                            std::string_view logged_text) {
    return log_statement(engine, logged_text, std::nullopt);
}

std::variant<WriteAhead, QueryResult> run_write_ahead_stage(Engine& engine,
                                                            const Statement& statement,
                                                            bool capture_undo) {
    if (!is_logged_statement(statement.keys)) return WriteAhead{};
    std::variant<WriteAhead, QueryResult> stage =
        log_statement(engine, statement.text, std::string_view(statement.keys));
    WriteAhead* logged = std::get_if<WriteAhead>(&stage);
    if (logged == nullptr) return stage;
    if (UndoJournal* journal = engine.undo_journal.get(); journal != nullptr && capture_undo) {
        logged->undo = journal->capture(engine, statement);
    }
    return stage;
}

}  // namespace kivdb

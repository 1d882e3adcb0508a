// The record loop: executes each record, checks it against the script, and tallies the outcome.
#include "slt_runner/script_runner.h"

#include <map>
#include <type_traits>
#include <utility>
#include <variant>

namespace kivdb::test {
namespace {

// State that lives for one run of one script.
struct RunState {
    // The script and the backend are held by reference and must outlive the run.
    const Script& script;
    SqlBackend& backend;
    RunReport report;
    // Zero until a hash-threshold record sets it, so by default the size of a result does not
    // bring out the hash line.
    std::size_t hash_threshold = 0;
    std::map<std::string, std::string, std::less<>> label_hashes;
    bool halted = false;

    // Counts and stores one failure. A statement or query either calls this once or raises passed
    // once, so each adds exactly one to the tally.
    void fail(const Record& record, FailureKind kind, std::string sql, std::string detail) {
        ++report.failed;
        report.failures.push_back({script.file, record.line, kind,
                                   std::holds_alternative<QueryRecord>(record.body), std::move(sql),
                                   std::move(detail)});
    }
};

// A mismatch of the command tag a record's tag line names; nothing when it has none.
std::optional<std::string> tag_mismatch(std::string_view expected, const SqlOutcome& outcome) {
    // Tags are compared exactly, and a record without one is not checked.
    if (expected.empty() || outcome.tag == expected) return std::nullopt;
    return "  expected tag '" + std::string(expected) + "', got '" + outcome.tag + "'\n";
}

void run_statement(RunState& state, const Record& record, const StatementRecord& statement) {
    // The second argument is true only when the record names a tag; otherwise the outcome's tag is
    // never looked at.
    const SqlOutcome outcome = state.backend.execute(statement.sql, !statement.tag.empty());
    if (!statement.expect_error) {
        if (!outcome.ok) {
            state.fail(record, FailureKind::UnexpectedError, statement.sql,
                       "  expected success, got error: " + outcome.error + "\n");
        } else if (auto wrong = tag_mismatch(statement.tag, outcome)) {
            state.fail(record, FailureKind::WrongTag, statement.sql, std::move(*wrong));
        } else {
            ++state.report.passed;
        }
        return;
    }
    // Past this check any error passes when the fragment is empty, because searching for an empty
    // string finds it at position 0. Tags are not compared for expected errors.
    if (outcome.ok) {
        state.fail(record, FailureKind::UnexpectedSuccess, statement.sql,
                   "  expected an error" +
                       (statement.error_fragment.empty()
                            ? std::string()
                            : " containing '" + statement.error_fragment + "'") +
                       ", but the statement succeeded\n");
    } else if (outcome.error.find(statement.error_fragment) == std::string::npos) {
        state.fail(record, FailureKind::WrongError, statement.sql,
                   "  expected an error containing '" + statement.error_fragment +
                       "'\n  actual error: " + outcome.error + "\n");
    } else {
        ++state.report.passed;
    }
}

// Results under one label must agree across records; the first one sets the hash.
std::optional<std::string> check_label(RunState& state, const QueryRecord& query,
                                       const Rows& formatted) {
    if (query.label.empty()) return std::nullopt;
    // Hashes the values in the query's own sort order, so sorted queries under one label may
    // return their rows in different orders and still agree.
    const std::string hash = hash_values(ordered_values(formatted, query.sort));
    // try_emplace leaves an existing entry alone, so later results are compared with the first
    // one, not with the latest.
    const auto [it, inserted] = state.label_hashes.try_emplace(query.label, hash);
    if (inserted || it->second == hash) return std::nullopt;
    return "  result differs from the earlier query labelled '" + query.label + "'\n";
}

void run_query(RunState& state, const Record& record, const QueryRecord& query) {
    const SqlOutcome outcome = state.backend.execute(query.sql, !query.tag.empty());
    if (!outcome.ok) {
        state.fail(record, FailureKind::UnexpectedError, query.sql,
                   "  expected rows, got error: " + outcome.error + "\n");
        return;
    }
    // Uses the backend's column count if it gives one, else the width of the first row. With
    // neither, an empty result says nothing about its width, so the expected count stands in and
    // the check passes.
    const std::size_t columns = outcome.column_count.value_or(
        outcome.rows.empty() ? query.types.size() : outcome.rows.front().size());
    // With types "IT" and rows of three cells this reports "expected 2 columns, got 3". It comes
    // before formatting, which picks each cell's type by position.
    if (columns != query.types.size()) {
        state.fail(record, FailureKind::WrongResult, query.sql,
                   "  expected " + std::to_string(query.types.size()) + " columns, got " +
                       std::to_string(columns) + "\n");
        return;
    }
    const Rows formatted = format_rows(outcome.rows, query.types);
    auto mismatch = compare_query(query, formatted, state.hash_threshold);
    // Runs only once the result matches the script, so a wrong result never becomes the reference
    // for its label. The tag is checked last, and only the first problem found is reported.
    if (!mismatch) mismatch = check_label(state, query, formatted);
    if (mismatch) {
        state.fail(record, FailureKind::WrongResult, query.sql, std::move(*mismatch));
    } else if (auto wrong = tag_mismatch(query.tag, outcome)) {
        state.fail(record, FailureKind::WrongTag, query.sql, std::move(*wrong));
    } else {
        ++state.report.passed;
    }
}

// A successful restart adds nothing to passed. A failed one is recorded and the run goes on with
// the next record.
void run_restart(RunState& state, const Record& record) {
    const Status status = state.backend.restart();
    if (!status)
        state.fail(record, FailureKind::RestartFailed, "restart", "  " + status.error() + "\n");
}

void run_record(RunState& state, const Record& record) {
    std::visit(
        [&](const auto& body) {
            using T = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<T, StatementRecord>) {
                run_statement(state, record, body);
            } else if constexpr (std::is_same_v<T, QueryRecord>) {
                run_query(state, record, body);
            } else if constexpr (std::is_same_v<T, HashThresholdRecord>) {
                // Holds for the records after this one until another hash-threshold record runs.
                state.hash_threshold = body.threshold;
            } else if constexpr (std::is_same_v<T, HaltRecord>) {
                state.halted = true;
            } else {
                // This branch takes every remaining type, so a new record type without a branch of
                // its own above would restart the server.
                run_restart(state, record);
            }
        },
        record.body);
}

}  // namespace

RunReport run_script(const Script& script, SqlBackend& backend, std::string_view engine_name) {
    // The initialisers follow the order of RunState's fields, so moving a field means changing
    // this line.
    RunState state{script, backend, {}, 0, {}, false};
    for (const Record& record : script.records) {
        // A skipped record has no effect at all: a skipped halt does not stop the run, and a
        // skipped hash-threshold leaves the old value.
        if (!applies_to(record, engine_name)) {
            ++state.report.skipped;
            continue;
        }
        run_record(state, record);
        // Records after a halt are counted neither as skipped nor in any other way.
        if (state.halted) break;
    }
    // The report is a member of a local object, which return would copy without the explicit move.
    return std::move(state.report);
}

std::string describe(const RecordFailure& failure) {
    // Indexed by the failure kind's value, so the texts must stay in the order of FailureKind, and
    // a new kind needs its text here.
    static constexpr const char* kWhat[] = {"unexpected error", "unexpected success", "wrong error",
                                            "wrong result",     "restart failed",     "wrong tag"};
    std::string out = failure.file + ":" + std::to_string(failure.line) + ": " +
                      kWhat[static_cast<std::size_t>(failure.kind)] + "\n";
    std::size_t pos = 0;
    // The <= lets empty SQL still print one "  > " line. Once the last line is written pos is one
    // past the size, which ends the loop.
    while (pos <= failure.sql.size()) {
        std::size_t end = failure.sql.find('\n', pos);
        if (end == std::string::npos) end = failure.sql.size();
        out += "  > " + failure.sql.substr(pos, end - pos) + "\n";
        pos = end + 1;
    }
    // The detail is added as it is, since the texts passed to fail already end with a line feed.
    return out + failure.detail;
}

}  // namespace kivdb::test

// The V$ views of sessions, statements, locks and transactions, from the instance's shared
// record (every door's sessions, the statement history) and the engine's lock and XA records.
#include <algorithm>
#include <string>

#include "catalog_views/catalog_rows.h"
#include "catalog_views/v_view_builders.h"
#include "compat/xa_branches.h"
#include "core/text_util.h"
#include "state/engine.h"
#include "state/instance_activity.h"

namespace kivdb {

using catalog::int8_col;
using catalog::num;
using catalog::relation;
using catalog::text_col;

namespace {

// Turns the instance's live records into rows for monitoring queries: connected sessions,
// statement statistics, query samples, user locks and transactions. Each view function reads its
// source when called, formats every value as text and pairs the rows with a column list by
// position. The session and statement views draw on the activity record reached through the
// engine, while the lock views read the engine's own lock map. Two small helpers shorten statement
// text and strip the port from client addresses. Some columns hold constants, so a value in a row
// is not always a measurement.
constexpr std::size_t kSqlTextBytes = 80;
constexpr std::size_t kTopSqlTextBytes = 60;
// Applied after sorting, so it keeps the statements with the largest elapsed time.
constexpr std::size_t kTopSqlRows = 20;

// The text cut at `bytes` (never inside a character), marked "..." when it was cut.
std::string shown_text(std::string_view text, std::size_t bytes) {
    // A text of exactly the limit is returned whole and unmarked. The limit counts bytes, not
    // characters.
    if (text.size() <= bytes) return std::string(text);
    // The dots come on top of the limit, so a text cut at 80 bytes can take up to 83.
    return std::string(truncate_utf8(text, bytes)) + "...";
}

// The client's address without its port: "10.0.0.5:51234" -> "10.0.0.5", "[::1]:5" -> "::1".
std::string peer_host(std::string_view peer) {
    if (peer.starts_with('[')) {
        const std::size_t close = peer.find(']');
        // The host starts after the bracket, hence the length of close - 1: in "[::1]:5" the
        // closing bracket is at 4 and three characters are taken. With no closing bracket the
        // rules below decide.
        if (close != std::string_view::npos) return std::string(peer.substr(1, close - 1));
    }
    const std::size_t colon = peer.rfind(':');
    // The first and last colon must be the same one. A bare IPv6 address such as "::1" has
    // several, and cutting at the last would damage it, so it is returned whole.
    if (colon != std::string_view::npos && peer.find(':') == colon) {
        return std::string(peer.substr(0, colon));
    }
    return std::string(peer);
}

}  // namespace

QueryResult v_session(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const auto& [id, info] : engine.activity->sessions.snapshot()) {
        // A session without a user name is shown as admin. The wait event is derived from sql_id:
        // empty means idle, and a recorded statement means ON CPU. STATUS reads ACTIVE in both
        // cases.
        rows.push_back({v_num(id), info.user.empty() ? "admin" : info.user, "ACTIVE", info.sql_id,
                        info.sql_id.empty() ? "idle" : "ON CPU", info.program, peer_host(info.peer),
                        v_num(info.connected_at)});
    }
    return relation(
        {text_col("SID"), text_col("USERNAME"), text_col("STATUS"), text_col("SQL_ID"),
         text_col("WAIT_EVENT"), text_col("PROGRAM"), text_col("MACHINE"), int8_col("LOGON_TIME")},
        std::move(rows));
}

QueryResult v_process(const Engine& engine) {
    std::vector<ResultRow> rows;
    std::uint64_t position = 0;
    for (const auto& [id, info] : engine.activity->sessions.snapshot()) {
        // The PID is made up from the session's place in the snapshot: the first gets 100, the
        // second 101. It can change between two queries as sessions come and go, so SID is the
        // value to join on.
        rows.push_back({v_num(100 + position++), v_num(id), info.program, "0"});
    }
    return relation(
        {int8_col("PID"), int8_col("SID"), text_col("PROGRAM"), int8_col("PGA_USED_MEM")},
        std::move(rows));
}

// Supplies the column list alone, so queries against it parse and return no rows.
QueryResult v_sql_plan(const Engine&) {
    return relation({text_col("SQL_ID"), int8_col("PLAN_HASH_VALUE"), text_col("OPERATION"),
                     text_col("OPTIONS"), text_col("OBJECT_NAME"), int8_col("COST"),
                     int8_col("CARDINALITY")});
}

QueryResult v_sql_monitor(const Engine&) {
    return relation({text_col("SQL_ID"), text_col("STATUS"), int8_col("ELAPSED_TIME"),
                     int8_col("CPU_TIME"), int8_col("BUFFER_GETS"), int8_col("DISK_READS")});
}

// Lists the statement statistics in the order entries() delivers them, with text cut at 80 bytes;
// v_top_sql sorts the same data and cuts shorter.
QueryResult v_sql(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const StatementStats& stats : engine.activity->statements.entries()) {
        rows.push_back({stats.sql_id, shown_text(stats.text, kSqlTextBytes),
                        v_num(stats.executions), v_num(stats.elapsed_us), v_num(stats.rows)});
    }
    return relation({text_col("SQL_ID"), text_col("SQL_TEXT"), int8_col("EXECUTIONS"),
                     int8_col("ELAPSED_TIME"), int8_col("ROWS_PROCESSED")},
                    std::move(rows));
}

QueryResult v_top_sql(const Engine& engine) {
    std::vector<StatementStats> entries = engine.activity->statements.entries();
    // A stable sort keeps statements with equal elapsed time in their entries() order, so ties do
    // not shuffle between two calls on the same data.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const StatementStats& a, const StatementStats& b) {
                         return a.elapsed_us > b.elapsed_us;
                     });
    // The test is needed because resize also grows: with 5 statements it would add 15 blank ones.
    // With 25 it drops the last 5.
    if (entries.size() > kTopSqlRows) entries.resize(kTopSqlRows);
    std::vector<ResultRow> rows;
    for (const StatementStats& stats : entries) {
        rows.push_back({stats.sql_id, shown_text(stats.text, kTopSqlTextBytes),
                        v_num(stats.executions), v_num(stats.elapsed_us)});
    }
    return relation({text_col("SQL_ID"), text_col("SQL_TEXT"), int8_col("EXECUTIONS"),
                     int8_col("ELAPSED_TIME")},
                    std::move(rows));
}

// Shows the user lock map by lock id, one row per lock, with its holder. v_lock reads the same
// map, so both views list the same locks.
QueryResult v_locked_object(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const auto& [id, holder] : engine.features.user_locks) {
        rows.push_back({num(id), holder, "EXCLUSIVE"});
    }
    return relation({int8_col("OBJECT_ID"), text_col("SESSION_USER"), text_col("LOCKED_MODE")},
                    std::move(rows));
}

QueryResult v_lock(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const auto& [id, holder] : engine.features.user_locks) {
        // Only the holder and the lock id vary. SID is a constant 1, so it cannot be joined to
        // v_session; USERNAME carries the holder instead.
        rows.push_back({"1", holder, "TX", num(id), "6", "0"});
    }
    return relation({int8_col("SID"), text_col("USERNAME"), text_col("TYPE"), int8_col("ID1"),
                     int8_col("LMODE"), int8_col("REQUEST")},
                    std::move(rows));
}

// The XA branches, then the asking session's open transaction: the engine's, when the session
// owns it (any other session reads the committed state, where none is open), or one whose
// BEGIN its door holds back until a statement needs it.
QueryResult v_transaction(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (auto& [xid, state] : xa_branches(engine)) {
        rows.push_back({std::move(xid), std::move(state), "0"});
    }
    const std::uint64_t session = engine.statement().asking_session;
    // The two conditions are joined, so a transaction known to both the engine and the session
    // record still gives one LOCAL row. Session id 0 is not looked up, which leaves the engine's
    // own flag to decide.
    if (engine.transaction.in_transaction ||
        (session != 0 && engine.activity->sessions.in_transaction(session))) {
        rows.push_back({"LOCAL", "ACTIVE", "0"});
    }
    return relation({text_col("XID"), text_col("STATUS"), int8_col("UNDO_BYTES")}, std::move(rows));
}

// Gives one row per stored sample, so a statement sampled several times appears several times. The
// text is passed on uncut, unlike in v_sql, and the wait event is constant.
QueryResult v_active_session_history(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const AshSample& sample : engine.activity->queries.samples()) {
        rows.push_back(
            {v_num(sample.sample_time), sample.sql_text, "ON CPU", v_num(sample.session_id)});
    }
    return relation({int8_col("SAMPLE_TIME"), text_col("SQL_TEXT"), text_col("WAIT_EVENT"),
                     int8_col("SESSION_ID")},
                    std::move(rows));
}

}  // namespace kivdb

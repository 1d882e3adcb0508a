// SQL cursors of one session: DECLARE ... CURSOR FOR, FETCH, MOVE and CLOSE.
//
// The engine keeps no per-connection state, so a door that speaks for one session keeps its
// cursors in one SqlCursors and hands it each statement first. A cursor does not build its
// query's result at DECLARE: it runs the query a page at a time (the query with LIMIT and
// OFFSET), so a FETCH of a thousand rows out of millions holds about a page. Pages are read in
// the query's own order; within the transaction that declared the cursor no other session
// writes (writers wait for the open transaction), so the pages join up. A query whose rows
// would differ from one run to the next (a volatile function, a writing WITH) and a cursor
// WITH HOLD, which outlives its transaction, are run once and kept whole.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"

namespace kivdb {

// Where a FETCH or MOVE goes, in PostgreSQL's terms. `count` is signed for ABSOLUTE and
// RELATIVE; FORWARD and BACKWARD carry a count >= 0, with `all` for ALL.
enum class FetchDirection : std::uint8_t { Forward, Backward, Absolute, Relative };

struct FetchMotion {
    FetchDirection direction = FetchDirection::Forward;
    std::int64_t count = 1;
    bool all = false;
};

struct DeclareCursorStatement {
    std::string name;
    std::string query;
    bool hold = false;
    bool no_scroll = false;
    bool binary = false;
};

struct FetchCursorStatement {
    std::string name;
    FetchMotion motion;
    bool move = false;  // MOVE: position only, answer the count
};

struct CloseCursorStatement {
    std::optional<std::string> name;  // nullopt: CLOSE ALL
};

using CursorStatement =
    std::variant<DeclareCursorStatement, FetchCursorStatement, CloseCursorStatement>;

// The cursor statement `text` is: nullopt when it is none (a procedural DECLARE block, a
// FETCH ... INTO, any other statement), an error for a cursor statement written wrong.
std::optional<Result<CursorStatement>> read_cursor_statement(std::string_view text);

// Runs one statement for the session and answers its result.
using CursorQueryRunner = std::function<QueryResult(std::string_view)>;

class SqlCursors {
  public:
    // The answer to `text` when it is a cursor statement this session answers; nullopt for any
    // other statement (CLOSE of a name the session has no cursor by goes on to the engine's
    // procedural cursors). `in_transaction`: the session is inside a transaction block.
    std::optional<QueryResult> answer(std::string_view text, bool in_transaction,
                                      const CursorQueryRunner& run);

    // The session's transaction ended: the cursors without HOLD are closed.
    void end_transaction();

    bool empty() const { return cursors_.empty(); }

  private:
    struct Cursor {
        std::string query;  // the declared query
        bool wrap = false;  // pages read it as a subquery (it has a LIMIT of its own ...)
        bool kept = false;  // `rows` holds every row from row 1
        bool no_scroll = false;
        bool hold = false;
        std::vector<ResultColumn> columns;
        std::uint64_t window_first = 1;  // row number of rows.front()
        std::vector<ResultRow> rows;     // a window of the result
        std::optional<std::uint64_t> total;
        std::uint64_t last_row_seen = 0;  // the highest row number a page has held
        std::uint64_t position = 0;       // 0 before the first row, total + 1 after the last
    };

    QueryResult declare(DeclareCursorStatement statement, bool in_transaction,
                        const CursorQueryRunner& run);
    QueryResult fetch(const FetchCursorStatement& statement, const CursorQueryRunner& run);
    std::optional<QueryResult> close(const CloseCursorStatement& statement);

    std::map<std::string, Cursor> cursors_;

    // Each returns the failed statement's result, or nullopt when it succeeded.
    static std::optional<QueryResult> learn_total(Cursor& cursor, const CursorQueryRunner& run);
    static std::optional<QueryResult> rows_between(Cursor& cursor, std::uint64_t first,
                                                   std::uint64_t count,
                                                   const CursorQueryRunner& run,
                                                   std::vector<ResultRow>& out);
    static std::optional<QueryResult> read_page(Cursor& cursor, std::uint64_t first,
                                                std::uint64_t count, const CursorQueryRunner& run);
};

}  // namespace kivdb

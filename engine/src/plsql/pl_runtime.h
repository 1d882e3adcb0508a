// What a running procedural body carries: the engine, its variables, the state behind
// SQL%FOUND and SQL%ROWCOUNT, and the error of the evaluation that failed last.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plsql/pl_value.h"

namespace kivdb {

class Engine;
struct QueryResult;
struct TransactionImage;

// An exception on its way out: its message, and the SQLSTATE it leaves the block with when no
// handler takes it (empty: the door's general code).
struct PlRaised {
    std::string message;
    std::string sqlstate;
};

class PlRuntime {
  public:
    explicit PlRuntime(Engine& engine) : engine_(engine) {}

    Engine& engine() { return engine_; }
    PlEnvironment& variables() { return variables_; }
    const PlEnvironment& variables() const { return variables_; }

    // Records the failure of an evaluation; always returns false, so a failing step can
    // `return runtime.fail(...)`.
    bool fail(std::string message, std::string sqlstate = {});
    bool fail(const QueryResult& failed);
    // The recorded failure, taken out (an empty message when none was recorded).
    PlRaised take_error();

    // `sql` with every visible variable written in as a literal, outside literals, quoted
    // names and comments. Names qualified by a table ("t.col") and function names are left
    // alone; "rec.field" of a loop record is a variable of its own.
    std::string substitute(std::string_view sql);

    // The attribute FOUND, NOTFOUND, ROWCOUNT or ISOPEN (upper case) of a cursor, or of "sql"
    // (the last embedded statement). nullopt after recording the failure for a cursor that
    // is not declared or not open.
    std::optional<PlValue> cursor_attribute(const std::string& cursor, std::string_view attribute);

    // Runs one SQL statement for the body, with the variables written in.
    QueryResult run_sql(std::string_view sql);

    // The block's statements may create, drop or alter objects, and a failed block (or a
    // ROLLBACK inside it) withdraws their log records: the catalogs are imaged when the block
    // begins and at each COMMIT or ROLLBACK inside it, and put back from that image. Costs a
    // copy of the catalogs, never of the rows, as BEGIN does.
    void image_catalogs();
    void restore_catalogs();

    // SQL%FOUND / SQL%ROWCOUNT: the last embedded statement.
    void note_statement(bool found, std::uint64_t rows) { sql_state_ = {true, found, rows}; }
    std::optional<bool> sql_found() const {
        return sql_state_.ran ? std::optional<bool>(sql_state_.found) : std::nullopt;
    }
    std::optional<std::uint64_t> sql_row_count() const {
        return sql_state_.ran ? std::optional<std::uint64_t>(sql_state_.rows) : std::nullopt;
    }

  private:
    struct SqlState {
        bool ran = false;
        bool found = false;
        std::uint64_t rows = 0;
    };

    Engine& engine_;
    PlEnvironment variables_;
    SqlState sql_state_;
    std::optional<PlRaised> error_;
    std::shared_ptr<const TransactionImage> catalog_image_;
};

}  // namespace kivdb

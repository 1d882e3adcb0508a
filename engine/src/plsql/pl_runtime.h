// What a running procedural body carries: the engine, its variables, the state behind
// SQL%FOUND and SQL%ROWCOUNT, and the error of the evaluation that failed last.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plsql/pl_assignment.h"
#include "plsql/pl_value.h"

namespace kivdb {

class Engine;
struct QueryResult;
struct TransactionImage;

// An exception on its way out: its message (with the DETAIL and HINT lines it carries, see
// core/error_fields.h), and the SQLSTATE it leaves the block with when no handler takes it
// (empty: the door's general code). The names a RAISE gives with USING COLUMN, CONSTRAINT,
// DATATYPE, TABLE and SCHEMA travel with it for GET STACKED DIAGNOSTICS.
struct PlRaisedNames {
    std::string column;
    std::string constraint;
    std::string datatype;
    std::string table;
    std::string schema;
};

struct PlRaised {
    std::string message;
    std::string sqlstate;
    PlRaisedNames names = {};
};

class PlRuntime {
  public:
    explicit PlRuntime(Engine& engine) : engine_(engine) {}

    Engine& engine() { return engine_; }
    // Oracle's rules for a body written as Oracle writes it (IS/AS BEGIN ... END, an anonymous
    // BEGIN block): SELECT INTO without STRICT still fails on no row or several. A body in
    // dollar quotes (CREATE FUNCTION ... AS $$, DO) follows PostgreSQL's.
    bool oracle_rules() const { return oracle_rules_; }
    void set_oracle_rules(bool oracle) { oracle_rules_ = oracle; }
    PlEnvironment& variables() { return variables_; }
    const PlEnvironment& variables() const { return variables_; }

    // Records the failure of an evaluation; always returns false, so a failing step can
    // `return runtime.fail(...)`.
    bool fail(std::string message, std::string sqlstate = {});
    bool fail(const QueryResult& failed);
    // `value` converted to a declared type (upper case, as written), as assignment converts;
    // nullopt after recording the failure. A type that converts nothing keeps the value.
    std::optional<PlValue> convert_to(const std::string& upper_type, PlValue value);
    // Stores `value` into the variable `name`, converted to its declared type; false after
    // recording the failure. `in_code` for a name written in the code (PlEnvironment).
    bool assign(const std::string& name, PlValue value, bool in_code = false);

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

    // SQL%FOUND / SQL%ROWCOUNT and GET DIAGNOSTICS ROW_COUNT: the last embedded statement.
    // Sets FOUND too, as each statement that PostgreSQL lets change it does.
    // EXECUTE leaves FOUND as it was (`sets_found` false).
    void note_statement(bool found, std::uint64_t rows, bool sets_found = true) {
        sql_state_ = {true, found, rows};
        if (sets_found) set_found(found);
    }
    // The variable FOUND, declared when a body begins.
    void set_found(bool found) {
        if (PlValue* variable = variables_.find(kFoundVariable)) *variable = PlValue::boolean(found);
    }
    static constexpr std::string_view kFoundVariable = "found";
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
    bool oracle_rules_ = false;
    PlEnvironment variables_;
    SqlState sql_state_;
    std::optional<PlRaised> error_;
    PlTypeCache types_;
    std::shared_ptr<const TransactionImage> catalog_image_;
};

}  // namespace kivdb

// Runs a parsed script against a SQL backend and reports every record that does not behave as
// the script says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "slt_runner/results.h"
#include "slt_runner/script.h"

namespace kivdb::test {

// What one SQL text produced: an error, or rows of raw text cells (SQL NULL as kNullCell).
struct SqlOutcome {
    bool ok = true;
    std::string error;
    Rows rows;
    std::optional<std::size_t> column_count;  // when the backend knows it even for zero rows
    std::string tag;  // the command tag of a success, when it was asked for
};

// Where the SQL runs: the engine in this process, or a server reached through psql.
class SqlBackend {
  public:
    virtual ~SqlBackend() = default;
    // `with_tag`: the outcome carries the command tag a client receives.
    virtual SqlOutcome execute(std::string_view sql, bool with_tag) = 0;
    // Reopens the database on the same data; fails when it cannot come back.
    virtual Status restart() = 0;
};

enum class FailureKind : std::uint8_t {
    UnexpectedError,    // statement ok or query answered with an error
    UnexpectedSuccess,  // statement error succeeded
    WrongError,         // statement error failed with another message
    WrongResult,        // query rows differ from the expectation
    RestartFailed,
    WrongTag,           // the command tag differs from the record's tag line
};

struct RecordFailure {
    std::string file;
    std::size_t line = 0;
    FailureKind kind = FailureKind::WrongResult;
    bool is_query = false;
    std::string sql;
    std::string detail;  // the engine's error, or the expected/actual listing
};

struct RunReport {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    std::vector<RecordFailure> failures;
};

// Runs every record that applies to `engine_name`, in order, until the end or `halt`.
RunReport run_script(const Script& script, SqlBackend& backend, std::string_view engine_name);

// A failure as printed for a person: "file:line: what", the SQL, then the detail.
std::string describe(const RecordFailure& failure);

}  // namespace kivdb::test

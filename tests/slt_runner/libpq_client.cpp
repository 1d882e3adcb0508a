// Running one SQL text over a fresh libpq connection.
#include "slt_runner/libpq_client.h"

#include <libpq-fe.h>

#include <memory>
#include <optional>

#include "core/null_cell.h"

namespace kivdb::test {
namespace {

// unique_ptr calls the deleters only for non-null pointers, so each early return below releases
// what it holds.
struct ConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;
using ResultHandle = std::unique_ptr<PGresult, ResultClearer>;

// libpq ends its messages with a newline; trailing newlines and spaces are cut so that the text
// compares cleanly.
SqlOutcome error_outcome(std::string message) {
    SqlOutcome out;
    out.ok = false;
    out.error = std::move(message);
    while (!out.error.empty() && (out.error.back() == '\n' || out.error.back() == ' ')) {
        out.error.pop_back();
    }
    return out;
}

SqlOutcome outcome_of(const PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    // Any other status is a failure, including the one libpq gives for an empty query.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        // The primary field has no severity prefix or detail lines. It is null for errors libpq
        // raises itself, and then the full message is used.
        const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        return error_outcome(primary != nullptr ? primary : PQresultErrorMessage(result));
    }
    SqlOutcome out;
    // PQcmdStatus takes a non-const pointer. The tag is copied, as its text is freed with the
    // result.
    out.tag = PQcmdStatus(const_cast<PGresult*>(result));
    if (status == PGRES_COMMAND_OK) return out;
    const int columns = PQnfields(result);
    out.column_count = static_cast<std::size_t>(columns);
    for (int row = 0; row < PQntuples(result); ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < columns; ++column) {
            cells.emplace_back(PQgetisnull(result, row, column)
                                   ? std::string(kNullCell)
                                   : std::string(PQgetvalue(result, row, column)));
        }
        out.rows.push_back(std::move(cells));
    }
    return out;
}

}  // namespace

SqlOutcome run_over_libpq(const std::string& conninfo, std::string_view sql) {
    const Connection connection(PQconnectdb(conninfo.c_str()));
    // A refused connection still yields an object, which holds the error text; null means libpq
    // could not allocate one.
    if (!connection || PQstatus(connection.get()) != CONNECTION_OK) {
        return error_outcome(connection ? PQerrorMessage(connection.get()) : "out of memory");
    }
    // The text may hold several statements. Sending it this way lets the loop below see each
    // result in turn, not just the last.
    if (PQsendQuery(connection.get(), std::string(sql).c_str()) == 0) {
        return error_outcome(PQerrorMessage(connection.get()));
    }
    // The last result answers, unless an earlier one failed; every result is read to the end.
    std::optional<SqlOutcome> outcome;
    for (ResultHandle result(PQgetResult(connection.get())); result;
         result.reset(PQgetResult(connection.get()))) {
        // The first failure sticks. With "SELECT 1; SELECT 2" the second result replaces the
        // first; if the first fails, its error stays.
        if (!outcome || outcome->ok) outcome = outcome_of(result.get());
    }
    return outcome ? std::move(*outcome) : error_outcome("the server sent no result");
}

}  // namespace kivdb::test

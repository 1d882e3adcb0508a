// The MySQL error code and SQLSTATE for an engine failure.
#include "mysql/mysql_errors.h"

namespace qorkiv {

namespace {

struct ErrorRow {
    std::string_view engine_sqlstate;
    MysqlError mysql;
};

constexpr ErrorRow kErrorRows[] = {
    {"23505", {1062, "23000"}},  // duplicate entry
    {"23502", {1048, "23000"}},  // column cannot be null
    {"23503", {1452, "23000"}},  // foreign key fails
    {"42P01", {1146, "42S02"}},  // no such table
    {"42703", {1054, "42S22"}},  // unknown column
    {"42601", {1064, "42000"}},  // syntax error
    {"22012", {1365, "22012"}},  // division by zero
    {"22021", {1300, "HY000"}},  // invalid character string
    {"55P03", {1205, "HY000"}},  // lock wait timeout
};

constexpr MysqlError kUnknownError{1105, "HY000"};

}  // namespace

MysqlError mysql_error_for(std::string_view engine_sqlstate) {
    for (const ErrorRow& row : kErrorRows) {
        if (row.engine_sqlstate == engine_sqlstate) return row.mysql;
    }
    return kUnknownError;
}

}  // namespace qorkiv

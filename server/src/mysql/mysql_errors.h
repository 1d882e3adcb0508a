// The MySQL error code and SQLSTATE a client gets for an engine failure: drivers pick their
// exception class by them (a duplicate key is an IntegrityError, not a syntax error).
#pragma once

#include <cstdint>
#include <string_view>

namespace qorkiv {

struct MysqlError {
    std::uint16_t code = 0;
    std::string_view sql_state;
};

// The failure's class from the engine's SQLSTATE; 1105/HY000 (unknown error) for the rest.
MysqlError mysql_error_for(std::string_view engine_sqlstate);

}  // namespace qorkiv

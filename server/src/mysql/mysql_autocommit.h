// MySQL's autocommit on a connection of the door: with autocommit off, each statement runs inside
// a transaction the connection opens implicitly and ends with COMMIT or ROLLBACK, as a MySQL
// server does, so a driver's rollback() undoes what it should.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/query_result.h"
#include "door/door_session.h"

namespace qorkiv {

// What a SET statement naming autocommit asks for.
enum class AutocommitSet : std::uint8_t {
    None,     // the statement does not set autocommit
    On,       // SET [SESSION | LOCAL] [@@[session. | local.]]autocommit = 1 | ON | TRUE
    Off,      // the same with 0 | OFF | FALSE (a value may be single-quoted)
    Refused,  // another form (GLOBAL, another value, more settings beside it)
};

// Reads a statement as a SET of autocommit; comments and literals never make one.
AutocommitSet read_autocommit_set(std::string_view statement);

class MysqlAutocommit {
  public:
    // Runs one statement of the connection with autocommit honoured.
    kivdb::QueryResult run(std::string_view statement, DoorSession& session);

    // The OK and EOF packets' status flags: autocommit, in transaction.
    std::uint16_t status(const DoorSession& session) const;

  private:
    kivdb::QueryResult set(AutocommitSet setting, DoorSession& session);

    bool autocommit_ = true;
};

}  // namespace qorkiv

// Recognises the statements that open and close a transaction, for ReadyForQuery's status.
#pragma once

#include <cstdint>
#include <string_view>

namespace qorkiv {

enum class TransactionEffect : std::uint8_t { None, Opens, Closes };

// BEGIN [WORK|TRANSACTION|ISOLATION ...|READ ...], START TRANSACTION open; COMMIT, END [WORK|
// TRANSACTION], ROLLBACK (not ROLLBACK TO) and ABORT close. A PL/SQL block (BEGIN NULL; END) is
// neither.
TransactionEffect transaction_effect(std::string_view statement);

}  // namespace qorkiv

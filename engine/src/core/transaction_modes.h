// The modes a transaction is opened with: BEGIN / START TRANSACTION, SET TRANSACTION and
// SET SESSION CHARACTERISTICS AS TRANSACTION take the same list.
#pragma once

#include <optional>
#include <string_view>

namespace kivdb {

struct TransactionModes {
    // READ ONLY (true) or READ WRITE (false); unset: the session's default.
    std::optional<bool> read_only;
};

// The modes of `upper` (upper-cased, literals blanked), a list in any order, separated by
// commas or blanks: ISOLATION LEVEL {SERIALIZABLE | REPEATABLE READ | READ COMMITTED |
// READ UNCOMMITTED}, READ ONLY, READ WRITE, [NOT] DEFERRABLE. Every level runs as the engine's
// one level. Nothing when the text holds anything else (a trailing ";" aside).
std::optional<TransactionModes> parse_transaction_modes(std::string_view upper);

// PostgreSQL's refusal (25001) of READ WRITE for a read-only transaction that ran a query.
inline constexpr std::string_view kReadWriteAfterQuery =
    "transaction read-write mode must be set before any query";

// The text after BEGIN [WORK | TRANSACTION] or START TRANSACTION when `upper` opens a
// transaction (its modes, possibly empty); nothing for any other statement, a block's BEGIN
// included.
std::optional<std::string_view> transaction_start_modes(std::string_view upper);

}  // namespace kivdb

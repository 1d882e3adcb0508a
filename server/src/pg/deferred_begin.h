// A session's BEGIN held back until its first statement.
//
// The engine runs one transaction at a time, so every other session waits while one is open.
// A plain BEGIN changes nothing and reads nothing, so the session answers it at once and opens
// the engine's transaction together with its first statement, under the same hold of the
// engine lock: the transaction then starts exactly where a BEGIN run on its own would have left
// it, and the others are not kept waiting across the round trip to the client that sends the
// next statement. A plain COMMIT or ROLLBACK of a transaction that never ran a statement ends it
// without the engine, with the tag the engine gives an empty transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/query_result.h"

namespace qorkiv {

// The text the engine runs to open the held-back transaction.
inline constexpr std::string_view kDeferredBeginText = "BEGIN";

// BEGIN, BEGIN WORK, BEGIN TRANSACTION or START TRANSACTION with nothing else (blanks and
// trailing semicolons aside): the forms that always open a transaction, with no options to
// check.
bool is_plain_begin(std::string_view statement);

// The text that opens the transaction of a BEGIN or START TRANSACTION that may be held back:
// "BEGIN", or "BEGIN READ ONLY" / "BEGIN READ WRITE" for one that names its access mode (its
// other modes change nothing here). Nothing for any other statement, or modes that the engine
// must refuse.
std::optional<std::string> held_back_begin_text(std::string_view statement);

// SET TRANSACTION inside a held-back transaction: `begin_text` opened with the access mode the
// statement names, when it names one, and its tag; PostgreSQL's refusal (25001) of READ WRITE
// for a read-only transaction that already ran a query (`queried`). Nothing for any other
// statement.
std::optional<kivdb::QueryResult> apply_held_back_set_transaction(std::string_view statement,
                                                                  std::string& begin_text,
                                                                  bool queried);

// SHOW transaction_read_only inside a held-back transaction opened by `begin_text`: the engine
// has no transaction of the session yet, so the session answers from the mode it will open with.
std::optional<kivdb::QueryResult> show_held_back_mode(std::string_view statement,
                                                      std::string_view begin_text);

// The tag of a transaction's start: START TRANSACTION for that statement, else BEGIN.
std::string_view begin_tag(std::string_view statement);

// "COMMIT" for COMMIT or END, "ROLLBACK" for ROLLBACK or ABORT, each alone (blanks and
// trailing semicolons aside); nullopt for anything else.
std::optional<std::string_view> plain_transaction_end(std::string_view statement);

}  // namespace qorkiv

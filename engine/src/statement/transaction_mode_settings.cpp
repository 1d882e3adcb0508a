// Read-only transactions set by SET TRANSACTION, the session's characteristics and
// default_transaction_read_only.
#include "statement/transaction_mode_settings.h"

#include <memory>
#include <string>

#include "core/boolean_text.h"
#include "core/keywords.h"
#include "core/statement_text.h"
#include "core/tag_warning.h"
#include "core/text_util.h"
#include "core/transaction_modes.h"
#include "state/engine.h"
#include "state/session_control_of.h"
#include "statement/setting_value.h"

namespace kivdb {

namespace {

// Answers the statements that decide whether transactions may write, at two levels: SET
// TRANSACTION changes the flag of the open transaction, while the characteristics and
// default_transaction_read_only forms store a default on the session's control record and leave
// the open transaction alone. The entry point matches the leading words and hands the rest to one
// handler, which parses it fully before it stores anything. note_transaction_query supplies the
// `queried` flag that SET TRANSACTION consults, so a query has to be noted before a later mode
// change can be refused because of it.
constexpr std::string_view kDefaultReadOnly = "DEFAULT_TRANSACTION_READ_ONLY";

// The leading words of statements that read nothing of the database.
constexpr std::string_view kWithoutSnapshot[] = {
    "SET",       "SHOW",    "RESET", "BEGIN", "START", "COMMIT", "END",    "ROLLBACK", "ABORT",
    "SAVEPOINT", "RELEASE", "LOCK",  "FETCH", "MOVE",  "LISTEN", "NOTIFY", "UNLISTEN", "CHECKPOINT",
};

// A statement whose leading word is not listed counts as reading, so a new kind of statement
// blocks a later switch to READ WRITE until its word is added. SET is listed, so SET TRANSACTION
// does not count as a query itself.
bool reads_database(std::string_view sql) {
    for (std::string_view word : kWithoutSnapshot) {
        if (starts_with_words(sql, word)) return false;
    }
    return true;
}

QueryResult syntax_error() {
    return QueryResult::error("syntax error in the transaction modes", "42601");
}

void set_default_read_only(const Engine& engine, bool read_only) {
    // The shared pointer keeps the record alive during the store; with no record, nothing is
    // stored. Relaxed order is enough for the flag's own value but orders no other data around it.
    if (const std::shared_ptr<SessionControl> session = asking_session_control(engine)) {
        session->default_read_only.store(read_only, std::memory_order_relaxed);
    }
}

// SET TRANSACTION <modes>: the open transaction's.
QueryResult set_transaction(Engine& engine, std::string_view written) {
    const std::optional<TransactionModes> modes = parse_transaction_modes(written);
    // Parsing comes before the transaction check, so unreadable modes are a syntax error outside a
    // transaction too, not a warning.
    if (!modes) return syntax_error();
    if (!engine.transaction.in_transaction) {
        return QueryResult::command(
            tag_with_warning("SET", "SET TRANSACTION can only be used in transaction blocks"));
    }
    TransactionState& transaction = engine.transaction;
    // An empty optional does not equal false, so this refuses only a written READ WRITE, and only
    // when the transaction is read-only and has queried. Turning READ ONLY on after a query still
    // passes.
    if (modes->read_only == false && transaction.read_only && transaction.queried) {
        return QueryResult::error(std::string(kReadWriteAfterQuery), "25001");
    }
    // This tests whether a mode was given, not its value: READ WRITE must get through to store
    // false, and a list without either mode leaves the flag as it was.
    if (modes->read_only) transaction.read_only = *modes->read_only;
    return QueryResult::command("SET");
}

// SET SESSION CHARACTERISTICS AS TRANSACTION <modes>: the session's later transactions'.
QueryResult set_characteristics(const Engine& engine, std::string_view written) {
    const std::optional<TransactionModes> modes = parse_transaction_modes(written);
    if (!modes) return syntax_error();
    if (modes->read_only) set_default_read_only(engine, *modes->read_only);
    return QueryResult::command("SET");
}

// SET default_transaction_read_only { = | TO } <boolean>.
QueryResult set_default(const Engine& engine, std::string_view rest) {
    const std::optional<std::string_view> given = setting_value_after(rest);
    if (!given) return QueryResult::error("syntax error at end of input", "42601");
    std::string_view value = *given;
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        value = value.substr(1, value.size() - 2);
    }
    // DEFAULT is no Boolean text, so it is handled before the parse; it stores false, the same
    // value RESET gives.
    if (iequals_ascii(value, "DEFAULT")) {
        set_default_read_only(engine, false);
        return QueryResult::command("SET");
    }
    const std::optional<bool> read_only = parse_boolean_text(value);
    if (!read_only) {
        return QueryResult::error(
            "parameter \"default_transaction_read_only\" requires a Boolean value", "22023");
    }
    set_default_read_only(engine, *read_only);
    return QueryResult::command("SET");
}

}  // namespace

std::optional<QueryResult> answer_transaction_mode_setting(Engine& engine,
                                                           const Statement& statement) {
    const std::string_view keys = statement.keys;
    const std::string_view text = statement.text;
    if (const auto at = match_leading_words(keys, {"SET", "TRANSACTION"})) {
        // SET TRANSACTION SNAPSHOT is no list of modes; it is left unanswered here rather than
        // refused as a syntax error.
        if (match_leading_words(keys.substr(*at), {"SNAPSHOT"})) return std::nullopt;
        return set_transaction(engine, keys.substr(*at));
    }
    if (const auto at =
            match_leading_words(keys, {"SET", "SESSION", "CHARACTERISTICS", "AS", "TRANSACTION"})) {
        return set_characteristics(engine, keys.substr(*at));
    }
    // The bare and SESSION forms do the same thing; SET LOCAL matches neither and ends in the
    // empty answer below.
    for (const auto& words : {std::initializer_list<std::string_view>{"SET", kDefaultReadOnly},
                              {"SET", "SESSION", kDefaultReadOnly}}) {
        if (const auto at = match_leading_words(keys, words)) {
            // The offset comes from `keys` but the value is cut from `text`, so both views must
            // have the same byte positions.
            return set_default(engine, text.substr(*at));
        }
    }
    if (match_leading_words(keys, {"RESET", kDefaultReadOnly})) {
        set_default_read_only(engine, false);
        return QueryResult::command("RESET");
    }
    return std::nullopt;
}

void note_transaction_query(Engine& engine, std::string_view sql) {
    // The flag is only ever raised here, so a later SET or SHOW does not undo an earlier query's
    // mark.
    if (engine.transaction.in_transaction && reads_database(sql)) engine.transaction.queried = true;
}

}  // namespace kivdb

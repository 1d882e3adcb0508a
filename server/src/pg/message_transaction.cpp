// The implicit transaction of a simple query message of several statements.
#include "pg/message_transaction.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/keywords.h"
#include "core/tag_warning.h"
#include "core/transaction_modes.h"
#include "main/statement_entry.h"
#include "pg/deferred_begin.h"

namespace qorkiv {

namespace {

using Words = std::initializer_list<std::string_view>;

// BEGIN or START TRANSACTION, with or without modes; `upper` is the recognition copy.
bool opens_transaction(std::string_view upper) {
    return kivdb::transaction_start_modes(upper).has_value();
}

// The words that end a transaction or work on its savepoints: outside a transaction they run as
// they are (they open none).
const std::array<Words, 6> kTransactionWords = {{
    {"COMMIT"},
    {"END"},
    {"ROLLBACK"},
    {"ABORT"},
    {"SAVEPOINT"},
    {"RELEASE"},
}};

// COMMIT, END, ROLLBACK or ABORT, but not ROLLBACK TO a savepoint.
bool ends_transaction(std::string_view upper) {
    for (const Words& words : {Words{"COMMIT"}, Words{"END"}, Words{"ABORT"}}) {
        if (kivdb::match_leading_words(upper, words)) return true;
    }
    const std::optional<std::size_t> rollback = kivdb::match_leading_words(upper, {"ROLLBACK"});
    return rollback && !kivdb::find_word(upper.substr(*rollback), "TO");
}

bool is_transaction_word(std::string_view upper) {
    for (const Words& words : kTransactionWords) {
        if (kivdb::match_leading_words(upper, words)) return true;
    }
    return false;
}

// The leading words of the statements that run only outside a transaction block.
const std::array<Words, 5> kOutsideTransactionWords = {{
    {"USE"},
    {"CREATE", "DATABASE"},
    {"DROP", "DATABASE"},
    {"BACKUP", "DATABASE"},
    {"RESTORE", "DATABASE"},
}};

bool runs_outside_transaction(const ScriptStatement& statement) {
    const std::string upper = kivdb::recognition_copy(statement.text);
    for (const Words& words : kOutsideTransactionWords) {
        if (kivdb::match_leading_words(upper, words)) return true;
    }
    return false;
}

constexpr std::string_view kCommitText = "COMMIT";
constexpr std::string_view kRollbackText = "ROLLBACK";

}  // namespace

MessageTransaction::MessageTransaction(std::span<const ScriptStatement> statements,
                                       SessionState& state, const SessionContext& context)
    : several_(statements.size() > 1 &&
               std::none_of(statements.begin(), statements.end(), runs_outside_transaction)),
      state_(state),
      context_(context) {}

std::optional<kivdb::QueryResult> MessageTransaction::before(std::string_view statement) {
    if (!several_) return std::nullopt;
    // A COMMIT or ROLLBACK of the message ended it.
    if (!state_.owns_transaction) implicit_ = false;
    const std::string upper = kivdb::recognition_copy(statement);
    if (opens_transaction(upper)) {
        if (!implicit_) return std::nullopt;
        implicit_ = false;
        return kivdb::QueryResult::command("BEGIN", 0);
    }
    // COMMIT or ROLLBACK of the implicit transaction ends it, but PostgreSQL warns that no
    // transaction block was open.
    ends_implicit_ = implicit_ && state_.owns_transaction && ends_transaction(upper);
    if (state_.owns_transaction || is_transaction_word(upper)) return std::nullopt;
    kivdb::QueryResult opened = run_transaction_word(kDeferredBeginText, state_, context_);
    if (!opened.ok) return opened;
    implicit_ = true;
    return std::nullopt;
}

void MessageTransaction::after(kivdb::QueryResult& result) {
    if (!std::exchange(ends_implicit_, false) || !result.ok) return;
    result.message = kivdb::tag_with_warning(kivdb::split_tag_warning(result.message).tag,
                                             kivdb::kNoTransactionWarning);
}

void MessageTransaction::failed() {
    if (!several_ || !state_.owns_transaction) return;
    if (implicit_) {
        implicit_ = false;
        (void)run_transaction_word(kRollbackText, state_, context_);
        return;
    }
    // A T1000 kernel keeps its transaction to itself: it stays open as the failed statement
    // left it.
    if (context_.t1000) return;
    if (state_.begin_deferred && open_held_back(state_, context_)) return;
    state_.transaction_failed = abort_session_transaction(*context_.engine, state_.connection_id);
}

std::optional<kivdb::QueryResult> MessageTransaction::finish() {
    if (!implicit_ || !state_.owns_transaction) return std::nullopt;
    implicit_ = false;
    kivdb::QueryResult committed = run_transaction_word(kCommitText, state_, context_);
    if (committed.ok) return std::nullopt;
    return committed;
}

}  // namespace qorkiv

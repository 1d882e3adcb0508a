// The stop request and statement_timeout of a statement whose rows are being sent.
#include "pg/sending_watch.h"

#include <string>

#include "core/session_control.h"

namespace qorkiv {

// Marks the statement as running in the registry entry's control for the object's lifetime, while
// cut() polls that control for a reason to stop; with a null entry all three do nothing.
SendingWatch::SendingWatch(kivdb::SessionRegistry::Entry* entry,
                           std::chrono::steady_clock::time_point began)
    : entry_(entry) {
    if (entry_) entry_->control.mark_statement_start(began);
}

SendingWatch::~SendingWatch() {
    if (entry_) entry_->control.mark_statement_end();
}

std::optional<kivdb::QueryResult> SendingWatch::cut() const {
    if (!entry_) return std::nullopt;
    const kivdb::SessionControl& control = entry_->control;
    std::string_view message = kivdb::stop_message(control.stop_requested());
    // A stop request takes precedence: the deadline is looked at only when none is pending.
    if (message.empty()) {
        const auto now = std::chrono::steady_clock::now();
        const auto deadline = control.statement_deadline(now);
        // Reaching the deadline exactly already counts as timed out.
        if (!deadline || now < *deadline) return std::nullopt;
        message = kivdb::kStatementTimeoutMessage;
    }
    return kivdb::QueryResult::error(std::string(message),
                                     std::string(kivdb::stop_sqlstate(message).value_or("57014")));
}

}  // namespace qorkiv

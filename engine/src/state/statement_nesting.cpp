// The statement-nesting record: one frame per running statement, and logging through it.
#include "state/statement_nesting.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "core/time_zone.h"
#include "state/covered_schema.h"
#include "state/engine.h"
#include "state/routine_watch.h"

namespace kivdb {

bool StatementNesting::covered_by_enclosing_record() const {
    return std::any_of(frames.begin(), frames.end(),
                       [](const StatementFrame& frame) { return frame.logged; });
}

StatementScope::StatementScope(Engine& engine)
    : engine_(engine), undo_mark_(engine.transaction.undo_log.size()) {
    engine_.statement().nesting.frames.emplace_back();
}

StatementScope::~StatementScope() {
    // Reached without finish() only while an exception unwinds the statement.
    if (!finished_) finish(false);
    engine_.statement().nesting.frames.pop_back();
}

void StatementScope::finish(bool ok) {
    if (finished_) return;
    finished_ = true;
    auto& frames = engine_.statement().nesting.frames;
    StatementFrame& frame = frames.back();
    settle_covered_schema(frames.size(), ok);
    if (ok && frames.size() > 1) {
        // An enclosing statement that fails later undoes this one's changes too, so its
        // records settle or leave with the outermost statement's.
        StatementFrame& parent = frames[frames.size() - 2];
        parent.tickets.insert(parent.tickets.end(), frame.tickets.begin(), frame.tickets.end());
        if (frame.queued_at) {
            if (!parent.queued_at) parent.queued_at = frame.queued_at;
            parent.queued_count = *frame.queued_at + frame.queued_count - *parent.queued_at;
        }
        parent.may_checkpoint = parent.may_checkpoint || frame.may_checkpoint;
    } else if (StatementLog* log = engine_.statement_log.get()) {
        // Newest first: withdrawing from the end of the log's queue moves nothing else.
        for (auto ticket = frame.tickets.rbegin(); ticket != frame.tickets.rend(); ++ticket) {
            if (ok) {
                log->settle(*ticket);
            } else {
                log->withdraw(*ticket);
            }
        }
    }
    frame.tickets.clear();
    auto& pending = engine_.transaction.pending_statements;
    if (!ok && frame.queued_at && *frame.queued_at < pending.size()) {
        const auto first = pending.begin() + static_cast<std::ptrdiff_t>(*frame.queued_at);
        const auto count = std::min(frame.queued_count, pending.size() - *frame.queued_at);
        pending.erase(first, first + static_cast<std::ptrdiff_t>(count));
    }
    frame.queued_at.reset();
    frame.queued_count = 0;
    UndoLog& undo = engine_.transaction.undo_log;
    if (!ok) undo.revert_to(engine_.store(), engine_.key_indexes, undo_mark_);
    // A fresh log rather than a cleared one: the entries of a bulk load (one per row) would
    // otherwise keep their room after the statement.
    if (engine_.statement().nesting.frames.size() == 1) {
        end_routine_watch();
        if (!engine_.transaction.in_transaction) undo = UndoLog();
    }
}

Status commit_running_statement(Engine& engine) {
    if (Status allowed = transaction_words_allowed(engine); !allowed) return allowed;
    StatementFrame& frame = engine.statement().nesting.frames.back();
    if (StatementLog* log = engine.statement_log.get()) {
        for (const LogTicket ticket : frame.tickets) log->settle(ticket);
    }
    frame.tickets.clear();
    engine.transaction.undo_log.clear();
    return ok_status();
}

Status roll_back_running_statement(Engine& engine) {
    if (Status allowed = transaction_words_allowed(engine); !allowed) return allowed;
    StatementFrame& frame = engine.statement().nesting.frames.back();
    if (StatementLog* log = engine.statement_log.get()) {
        for (auto ticket = frame.tickets.rbegin(); ticket != frame.tickets.rend(); ++ticket) {
            log->withdraw(*ticket);
        }
    }
    frame.tickets.clear();
    engine.transaction.undo_log.revert_to(engine.store(), engine.key_indexes, 0);
    return ok_status();
}

Status record_statement(Engine& engine, std::string_view statement_text,
                        bool queue_in_transaction) {
    StatementNesting& nesting = engine.statement().nesting;
    StatementLog* log = engine.statement_log.get();
    if (log == nullptr) return ok_status();
    if (nesting.covered_by_enclosing_record()) {
        // Named first should the enclosing record give way to its statement's effects.
        if (!is_row_write_text(statement_text) && !statement_text.starts_with('\0')) {
            note_covered_schema(nesting.depth(), statement_text);
        }
        return ok_status();
    }
    // Only a session outside UTC pays for a marked copy of the text. A record that is no
    // statement (row effects begin with a NUL byte) holds its values whatever the zone.
    std::string zoned;
    std::string_view text = statement_text;
    if (const TimeZone& zone = session_time_zone();
        record_needs_marks(zone, session_date_style().order) && !statement_text.starts_with('\0')) {
        zoned = zoned_record_text(statement_text, zone, session_date_style().order);
        text = zoned;
    }
    if (nesting.frames.empty()) {
        // Called outside any statement (start-up work): the record is complete at once.
        Result<LogTicket> ticket = log->append(text);
        if (!ticket.ok()) return Error{ticket.error()};
        log->settle(*ticket);
        return ok_status();
    }
    StatementFrame& frame = nesting.frames.back();
    if (queue_in_transaction && engine.transaction.in_transaction) {
        frame.queued_at = engine.transaction.pending_statements.size();
        frame.queued_count = 1;
        engine.transaction.pending_statements.emplace_back(text);
        frame.logged = true;
        return ok_status();
    }
    Result<LogTicket> ticket = log->append(text);
    if (!ticket.ok()) return Error{ticket.error()};
    frame.tickets.push_back(*ticket);
    frame.logged = true;
    return ok_status();
}

Status record_statement_texts(Engine& engine, std::vector<std::string> texts) {
    StatementNesting& nesting = engine.statement().nesting;
    StatementLog* log = engine.statement_log.get();
    if (texts.empty() || log == nullptr || nesting.covered_by_enclosing_record()) {
        return ok_status();
    }
    if (nesting.frames.empty()) {
        for (const std::string& text : texts) {
            if (Status one = record_statement(engine, text, true); !one) return one;
        }
        return ok_status();
    }
    if (const TimeZone& zone = session_time_zone();
        record_needs_marks(zone, session_date_style().order)) {
        // The mark goes in front of each text where it lies: a bulk load's texts are not copied
        // whole a second time.
        // A row-effects record (it begins with a NUL byte) holds its values whatever the zone.
        const std::string mark = zoned_record_text("", zone, session_date_style().order);
        for (std::string& text : texts) {
            if (!text.starts_with('\0')) text.insert(0, mark);
        }
    }
    StatementFrame& frame = nesting.frames.back();
    frame.logged = true;
    if (engine.transaction.in_transaction) {
        auto& pending = engine.transaction.pending_statements;
        frame.queued_at = pending.size();
        frame.queued_count = texts.size();
        pending.insert(pending.end(), std::make_move_iterator(texts.begin()),
                       std::make_move_iterator(texts.end()));
        return ok_status();
    }
    // Several records of one statement (a bulk load's batches) go inside the batch frame, as a
    // transaction's do, so that a crash while they are written leaves none of them to replay.
    if (texts.size() > 1) {
        texts.insert(texts.begin(), std::string(kBatchOpenText));
        texts.emplace_back(kBatchCloseText);
    }
    for (std::string& text : texts) {
        Result<LogTicket> ticket = log->append_owned(std::move(text));
        if (!ticket.ok()) return Error{ticket.error()};
        frame.tickets.push_back(*ticket);
    }
    return ok_status();
}

}  // namespace kivdb
